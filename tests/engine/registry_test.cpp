// The operation table, parameter widths and the validation of recipe bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/registry.h"

namespace ombrel {
namespace {

// Pins the operation table and the byte layout of recipes to fixed literals, so that a change in
// the registry which would make stored documents read differently fails here. One group of tests
// looks descriptors up by id and compares them with rows written out by hand; the other passes
// small byte vectors to the validator, the decoder and the default encoder. Both rest on one
// record layout: an id byte, a layer byte, then the parameters packed in descriptor order. The
// tests share only constant tables and the program's registry, so they can run in any order.
struct OperationRow {
  uint32_t id;
  const char* name;
  uint32_t flags;
  // Includes the two header bytes. Noise, for example, has two 4-byte parameters: 2 + 4 + 4 = 10.
  uint32_t recordBytes;
  // Counts descriptor entries, including those that take no bytes in the record: Blur has one
  // parameter, yet its record is just the 2-byte header.
  int32_t parameterCount;
};

// Ids, names (byte for byte), flags and record lengths as documents store them.
const OperationRow kTable[] = {
    {1, "Environment Map", 0, 4, 2},        {2, "Sineplasma", 0, 7, 5},
    {3, "Subplasma", 1, 4, 2},              {4, "Fractalplasma", 1, 5, 3},
    {5, "Offset", 0, 4, 2},                 {6, "Flip X", 0, 2, 0},
    {7, "Flip Y", 0, 2, 0},                 {8, "Rotate 90\xF8 CW", 0, 2, 0},
    {9, "Rotate 90\xF8 Anti-CW", 0, 2, 0},  {10, "Rotate 180\xF8", 0, 2, 0},
    {11, "Twirl", 0, 7, 2},                 {12, "Lens", 0, 6, 1},
    {13, "Sinedistort", 0, 14, 6},          {14, "Diffuse", 1, 2, 0},
    {15, "Area Blur", 0, 3, 1},             {16, "Blur", 0, 2, 1},
    {17, "Sharpen", 0, 3, 1},               {18, "Motion Blur", 0, 4, 2},
    {19, "Radial Blur", 0, 3, 2},           {20, "Zoom Blur", 0, 3, 2},
    {21, "Contrast", 0, 3, 1},              {22, "Lens Flare", 0, 7, 5},
    {23, "Hue/Saturation", 0, 9, 4},        {24, "Invert", 0, 2, 0},
    {25, "Exchange Channels", 0, 5, 3},     {26, "Cutoff Channel", 0, 4, 2},
    {27, "Range Channel", 0, 5, 3},         {28, "Channel to RGB", 0, 9, 7},
    {29, "Phong", 0, 9, 7},                 {30, "Bump", 0, 6, 1},
    {31, "Noise", 1, 10, 2},                {32, "Mix Layers", 0, 5, 3},
    {33, "Multiply Layers", 0, 3, 1},       {34, "Mix With Map", 0, 5, 3},
    {35, "Map Distort", 0, 12, 4},          {36, "Copy", 2, 3, 1},
    {37, "Twist", 0, 6, 1},                 {38, "Mix Channels", 0, 7, 5},
    {39, "Multiply Channels", 0, 5, 3},     {40, "Brick", 1, 8, 6},
    {41, "Crystallize", 1, 6, 1},           {42, "Cells", 1, 5, 3},
    {43, "Maximum", 0, 3, 1},               {44, "Threshold", 0, 4, 2},
    {45, "Quantize", 0, 3, 1},              {46, "Gamma Curve", 0, 5, 3},
    {47, "Copy Channel", 2, 5, 3},          {48, "Rotate", 0, 6, 1},
    {49, "Tile Horizontal", 0, 4, 3},       {50, "Tile Vertical", 0, 4, 3},
    {51, "Gaussian Blur", 0, 3, 1},         {52, "Import", 0, 0x40002, 1},
    {53, "Mandelbrot Fractal", 0, 15, 4},
};

TEST(Registry, TableMatchesTheDocumentFormat) {
  // Together with the rows for ids 1 to 53, the exact count means that an operation added to the
  // registry fails here until it gets a row.
  ASSERT_EQ(Operations().Count(), 53u);
  for (const OperationRow& row : kTable) {
    SCOPED_TRACE(row.id);
    const OperationDescriptor* d = FindOperation(row.id);
    // Has to be an ASSERT, because the lines below dereference the descriptor.
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, row.name);
    EXPECT_EQ(d->flags, row.flags);
    EXPECT_EQ(2 + ParametersWidth(row.id), row.recordBytes);
    EXPECT_EQ(d->parameterCount, row.parameterCount);
    // The argument list fits: at most 7 parameters, 6 with the random state.
    EXPECT_LE(3 + d->parameterCount + ((d->flags & kFlagRandom) ? 1 : 0), kMaxArguments);
    // The executor reports the layer named by the first parameter as the changed one for these
    // operations, so that parameter must be a Layer. Copy with bytes 36, 0, 3 changes layer 3, not
    // layer 0.
    if (d->flags & kFlagDestination) {
      EXPECT_EQ(d->parameters[0].type, ParameterType::Layer);
    }
  }
  EXPECT_EQ(FindOperation(0), nullptr);
  // Runs to 255 because the id is a single byte; these are the remaining values a record could
  // hold.
  for (uint32_t id = 54; id < 256; ++id) EXPECT_EQ(FindOperation(id), nullptr);
}

// A Constant takes no bytes in the record, but its default is still passed to the function.
// Changing such a default therefore changes how existing documents render, though their bytes stay
// the same.
TEST(Registry, SharedFunctionsAreToldApartByConstants) {
  // Blur is Area Blur with radius 1; Radial/Zoom Blur and Tile Horizontal/Vertical differ by a Constant.
  EXPECT_EQ(FindOperation(15)->function, FindOperation(16)->function);
  EXPECT_EQ(FindOperation(16)->parameters[0].type, ParameterType::Constant);
  EXPECT_EQ(FindOperation(16)->parameters[0].defaultValue, 1);
  EXPECT_EQ(FindOperation(19)->function, FindOperation(20)->function);
  EXPECT_EQ(FindOperation(19)->parameters[1].defaultValue, 0);
  EXPECT_EQ(FindOperation(20)->parameters[1].defaultValue, 1);
  EXPECT_EQ(FindOperation(49)->function, FindOperation(50)->function);
  EXPECT_EQ(FindOperation(49)->parameters[2].defaultValue, 0);
  EXPECT_EQ(FindOperation(50)->parameters[2].defaultValue, 1);
}

// In these rows an Integer takes one byte when its range fits 0 to 255, as Edge Grain does, and
// four otherwise: Noise's Amount goes up to 40000 and Turbulence goes below zero. Moving a limit
// across that boundary would shift every byte after it in stored records.
TEST(Registry, ParameterRowsOfWideAndSelectionTypes) {
  struct Row {
    uint32_t id;
    int index;
    ParameterType type;
    const char* name;
    int32_t min, max, def;
    uint32_t width;
  };
  const Row rows[] = {
      {31, 0, ParameterType::Integer, "Amount", 0, 40000, 0, 4},
      {31, 1, ParameterType::Integer, "Turbulence", -255, 255, 0, 4},
      {53, 2, ParameterType::Integer, "Position X", -100000, 100000, -25000, 4},
      {23, 0, ParameterType::Integer, "Hue", -180, 180, 0, 4},
      {23, 3, ParameterType::HueRange, "Edit", 0, 0, 0, 1},
      {1, 1, ParameterType::ApplyTo, "Apply to", 0, 0, 3, 1},
      {25, 1, ParameterType::RgbChannel, "Green", 0, 0, 1, 1},
      {27, 0, ParameterType::Channel, "Apply to", 0, 0, 0, 1},
      {36, 0, ParameterType::Layer, "Destination", 0, 0, 0, 1},
      {40, 4, ParameterType::Integer, "Edge Grain", 0, 255, 128, 1},
      {52, 0, ParameterType::EmbeddedImage, "Image", 0, 0, 0, 0x40000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.id << "/" << r.index);
    const ParameterDescriptor& p = FindOperation(r.id)->parameters[r.index];
    EXPECT_EQ(p.type, r.type);
    EXPECT_STREQ(p.name, r.name);
    // Limits are compared for Integer rows alone; the zeros in the other rows are fillers.
    if (p.type == ParameterType::Integer) {
      EXPECT_EQ(p.min, r.min);
      EXPECT_EQ(p.max, r.max);
    }
    EXPECT_EQ(p.defaultValue, r.def);
    EXPECT_EQ(ParameterWidth(p), r.width);
  }
}

struct ValidateCase {
  const char* what;
  std::vector<uint8_t> bytes;
  bool valid;
  std::vector<uint8_t> clamped;  // the bytes after validation, when they change
  RecipeError::Kind error;
};

// Out-of-range integers are clamped in place and the recipe stays valid, while a bad id, layer or
// selection, or a cut record, is rejected. In the 50000 case, 50 C3 00 00 becomes 40 9C 00 00
// (40000), and the second value, 00 FF FF FF or -256, is also raised to its minimum of -255.
TEST(Registry, ValidateRecipe) {
  using K = RecipeError::Kind;
  const ValidateCase cases[] = {
      {"empty range", {}, true, {}, K::None},
      {"lone id byte", {6}, false, {}, K::TruncatedRecord},
      {"id 0", {0, 0}, false, {}, K::UnknownOperation},
      {"id 54", {54, 0}, false, {}, K::UnknownOperation},
      {"id 255", {255, 0}, false, {}, K::UnknownOperation},
      {"layer 5", {6, 5}, true, {}, K::None},
      {"layer 6", {6, 6}, false, {}, K::LayerOutOfRange},
      {"two parameterless records", {6, 0, 7, 1}, true, {}, K::None},
      {"Offset", {5, 2, 10, 20}, true, {}, K::None},
      {"Subplasma block 0 becomes 1", {3, 0, 3, 0}, true, {3, 0, 3, 1}, K::None},
      {"Subplasma block 200 becomes 7", {3, 0, 3, 200}, true, {3, 0, 3, 7}, K::None},
      {"Noise amount -5 becomes 0",
       {31, 0, 0xFB, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0},
       true,
       {31, 0, 0, 0, 0, 0, 1, 0, 0, 0},
       K::None},
      {"Noise amount 50000 becomes 40000",
       {31, 0, 0x50, 0xC3, 0, 0, 0x00, 0xFF, 0xFF, 0xFF},
       true,
       {31, 0, 0x40, 0x9C, 0, 0, 0x01, 0xFF, 0xFF, 0xFF},
       K::None},
      {"Exchange Channels channel 3", {25, 0, 0, 1, 3}, false, {}, K::SelectionOutOfRange},
      {"Hue/Saturation edit 6", {23, 0, 0, 0, 0, 0, 100, 100, 6}, true, {}, K::None},
      {"Hue/Saturation edit 7", {23, 0, 0, 0, 0, 0, 100, 100, 7}, false, {}, K::SelectionOutOfRange},
      {"ApplyTo 5", {1, 0, 200, 5}, false, {}, K::SelectionOutOfRange},
      {"Channel 4", {26, 0, 4, 0}, false, {}, K::SelectionOutOfRange},
      {"Layer 6", {33, 0, 6}, false, {}, K::SelectionOutOfRange},
      {"cut-off parameters", {31, 0, 1, 0, 0}, false, {}, K::TruncatedRecord},
      {"good record then a cut one", {6, 0, 5, 0, 1}, false, {}, K::TruncatedRecord},
  };
  for (const ValidateCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, since validation writes clamped values into the buffer it is given.
    std::vector<uint8_t> bytes = c.bytes;
    RecipeError error;
    // The 6 is the number of layers, so layer bytes 0 to 5 pass.
    EXPECT_EQ(ValidateRecipe(bytes.data(), static_cast<uint32_t>(bytes.size()), 6, &error), c.valid);
    EXPECT_EQ(error.kind, c.error);
    // An empty clamped list means the bytes must come back untouched, which covers the rejected
    // cases too.
    EXPECT_EQ(bytes, c.clamped.empty() ? c.bytes : c.clamped);
    if (!c.valid) {
      EXPECT_FALSE(error.Describe().empty());
    }
  }
}

TEST(Registry, ErrorsNameTheirPlace) {
  std::vector<uint8_t> bytes = {6, 0, 7, 0, 99, 0};
  RecipeError error;
  ASSERT_FALSE(ValidateRecipe(bytes.data(), 6, 6, &error));
  EXPECT_EQ(error.offset, 4u);
  // The argument is added to the printed offset: the bad id is at 4 within these bytes, and 4 + 5
  // gives 9.
  EXPECT_EQ(error.Describe(5), "unknown operation id 99 at offset 9");

  bytes = {6, 0, 6, 9};
  ASSERT_FALSE(ValidateRecipe(bytes.data(), 4, 6, &error));
  // For a layer error the offset is that of the layer byte, 3, and the record's own start, 2, is
  // given separately.
  EXPECT_EQ(error.Describe(), "layer byte out of range at offset 3: 9 (record at offset 2)");
}

TEST(Registry, ImportRecordAcceptsAnyPictureBytes) {
  std::vector<uint8_t> bytes(0x40002, 0xFF);
  bytes[0] = 52;
  bytes[1] = 3;
  EXPECT_TRUE(ValidateRecipe(bytes.data(), static_cast<uint32_t>(bytes.size()), 6));
  // One byte short of 2 + 0x40000 is already a truncated record.
  bytes.pop_back();
  EXPECT_FALSE(ValidateRecipe(bytes.data(), static_cast<uint32_t>(bytes.size()), 6));
}

TEST(Registry, DecodeAndDefaults) {
  const OperationDescriptor* noise = FindOperation(31);
  // Parameter bytes alone, without the header, low byte first: 9C FF FF FF is -100 and 10 27 00 00
  // is 0x2710, or 10000.
  const uint8_t bytes[] = {0x9C, 0xFF, 0xFF, 0xFF, 0x10, 0x27, 0, 0};
  EXPECT_EQ(DecodeParameter(noise, bytes, 0), -100);
  EXPECT_EQ(DecodeParameter(noise, bytes, 1), 10000);

  uint8_t out[16] = {};
  EncodeDefaultParameters(FindOperation(53), out);
  // Position X starts at byte 5, and its default of -25000 is 0xFFFF9E58, stored as 58 9E FF FF.
  // The 13 bytes plus the header give the record length of 15.
  const uint8_t mandelbrot[] = {3, 0, 0, 0, 0, 0x58, 0x9E, 0xFF, 0xFF, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(out, mandelbrot, sizeof mandelbrot), 0);
}

}  // namespace
}  // namespace ombrel
