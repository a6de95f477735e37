// The operation table. The order of registration is each operation's id, stored in every document: never reorder,
// never insert; new operations go at the end.
#include "engine/operation_call.h"
#include "engine/registry.h"
#include "engine/sizes.h"
#include "ops/operation_ids.h"
#include "ops/operations.h"

namespace ombrel {
namespace {

using T = ParameterType;
using namespace ops;

// Shorthands for the parameter rows: type, label, min, max, default.
constexpr ParameterDescriptor Int(const char* name, int32_t min, int32_t max, int32_t def) {
  // The braces follow the field order of ParameterDescriptor, so the default goes last, after both
  // limits. The default isn't compared with the limits here; whoever adds a row must keep it
  // between them, as Position X does with -25000 inside -100000 to 100000.
  return {T::Integer, name, min, max, def};
}
// Selector rows leave min and max at 0 because the choices depend on the type, not on a numeric
// range. The two zeros are therefore no limits: clamping the Apply to default of 3 to them would
// turn it into 0.
constexpr ParameterDescriptor Sel(T type, const char* name, int32_t def) { return {type, name, 0, 0, def}; }
// The fixed value sits in the default slot, with no range. A constant lets several operations
// share one function: Tile Horizontal and Tile Vertical both bind Tile and differ only in a
// constant 0 or 1.
constexpr ParameterDescriptor Const(const char* name, int32_t value) { return {T::Constant, name, 0, 0, value}; }

// Shared by each row that offers this choice, so a change to the label or default reaches all of
// them. Its place within a row varies: it comes second in kEnvironmentMap but first in the others
// that use it.
constexpr ParameterDescriptor kApplyTo = Sel(T::ApplyTo, "Apply to", 3);

const ParameterDescriptor kEnvironmentMap[] = {Int("Size", 0, 255, 200), kApplyTo};
const ParameterDescriptor kSineplasma[] = {kApplyTo, Int("X Period", 1, 7, 2), Int("X Offset", 0, 255, 0),
                                           Int("Y Period", 1, 7, 2), Int("Y Offset", 0, 255, 0)};
const ParameterDescriptor kSubplasma[] = {kApplyTo, Int("Block Size", 1, 7, 5)};
const ParameterDescriptor kFractalplasma[] = {kApplyTo, Int("Grain", 0, 100, 50), Int("Decrease", 0, 100, 50)};
const ParameterDescriptor kOffset[] = {Int("X Offset", 0, 255, 0), Int("Y Offset", 0, 255, 0)};
const ParameterDescriptor kTwirl[] = {Int("Amplitude", -100, 100, 0), Int("Periods", 0, 100, 0)};
const ParameterDescriptor kLens[] = {Int("Amplitude", -100, 100, 0)};
const ParameterDescriptor kSinedistort[] = {Int("X Period", 1, 7, 6),         Int("X Offset", 0, 255, 0),
                                            Int("X Turbulence", -128, 128, 0), Int("Y Period", 1, 7, 6),
                                            Int("Y Offset", 0, 255, 0),        Int("Y Turbulence", -128, 128, 0)};
const ParameterDescriptor kAreaBlur[] = {Int("Radius", 0, 30, 0)};
// Blur is bound to the same function as Area Blur, so this row needs the same shape as kAreaBlur:
// one value, here fixed at 1 instead of chosen from 0 to 30.
const ParameterDescriptor kBlur[] = {Const("Radius", 1)};
const ParameterDescriptor kSharpen[] = {Int("Factor", 0, 100, 10)};
const ParameterDescriptor kMotionBlur[] = {Int("Radius", 0, 50, 0), Int("Angle", 0, 180, 0)};
const ParameterDescriptor kRadialBlur[] = {Int("Radius", 0, 20, 0), Const("", 0)};
// Must stay parallel to kRadialBlur, since both rows feed the RadialBlur function. The trailing
// constant, 0 there and 1 here, is the only difference between the two rows and so what tells the
// function which operation is running.
const ParameterDescriptor kZoomBlur[] = {Int("Radius", 0, 20, 0), Const("", 1)};
const ParameterDescriptor kContrast[] = {Int("Contrast", 0, 100, 10)};
const ParameterDescriptor kLensFlare[] = {Int("Linear", 0, 100, 10), Int("Gauss", 0, 200, 20), Int("Mix", 0, 100, 50),
                                          Int("Ring Size", 0, 50, 20), Int("Ring Width", 0, 100, 30)};
const ParameterDescriptor kHueSaturation[] = {Int("Hue", -180, 180, 0), Int("Saturation", 0, 200, 100),
                                              Int("Lightness", 0, 200, 100), Sel(T::HueRange, "Edit", 0)};
const ParameterDescriptor kExchangeChannels[] = {Sel(T::RgbChannel, "Red", 0), Sel(T::RgbChannel, "Green", 1),
                                                 Sel(T::RgbChannel, "Blue", 2)};
const ParameterDescriptor kCutoffChannel[] = {Sel(T::Channel, "Channel", 0), Int("Cutoff", 0, 255, 255)};
// The two ranges are independent, so a row can't demand that Low stay below High: Low 200 with
// High 100 satisfies both limits and can reach the function.
const ParameterDescriptor kRangeChannel[] = {Sel(T::Channel, "Apply to", 0), Int("Low", 0, 255, 0),
                                             Int("High", 0, 255, 255)};
// Start and End are limited separately for each colour, so a Start above its End is a permitted
// setting, for example Red from 255 down to 0.
const ParameterDescriptor kChannelToRgb[] = {Sel(T::Channel, "Source Channel", 0),
                                             Int("Red Start", 0, 255, 0),   Int("Red End", 0, 255, 255),
                                             Int("Green Start", 0, 255, 0), Int("Green End", 0, 255, 255),
                                             Int("Blue Start", 0, 255, 0),  Int("Blue End", 0, 255, 255)};
const ParameterDescriptor kPhong[] = {Sel(T::Channel, "Source Channel", 0),
                                      Int("Red", 0, 255, 128),   Int("Green", 0, 255, 128),
                                      Int("Blue", 0, 255, 128),  Int("Light", 0, 255, 128),
                                      Int("Reflection", 0, 255, 128), Int("Ambient", 0, 255, 32)};
const ParameterDescriptor kBump[] = {Int("Light", -100, 100, 0)};
const ParameterDescriptor kNoise[] = {Int("Amount", 0, 40000, 0), Int("Turbulence", -255, 255, 0)};
// Source and Add are separate values, not two shares of a whole. The defaults add up to 100, but
// 100 and 100 or 0 and 0 are equally within range.
const ParameterDescriptor kMixLayers[] = {Sel(T::Layer, "Mix With", 0), Int("Source", 0, 100, 50),
                                          Int("Add", 0, 100, 50)};
const ParameterDescriptor kMultiplyLayers[] = {Sel(T::Layer, "Multiply With", 0)};
const ParameterDescriptor kMixWithMap[] = {Sel(T::Layer, "Mix Layer", 0), Sel(T::Layer, "Map Layer", 0),
                                           Sel(T::Channel, "Map Channel", 0)};
const ParameterDescriptor kMapDistort[] = {Sel(T::Layer, "Map Layer", 0), Sel(T::Channel, "Map Channel", 0),
                                           Int("X-Amplitude", -100, 100, 0), Int("Y-Amplitude", -100, 100, 0)};
// The selected layer is the one written to, which is why the Copy row carries the destination
// flag. Copy Channel is the other flagged row, and it too has its destination layer as the first
// parameter.
const ParameterDescriptor kCopy[] = {Sel(T::Layer, "Destination", 0)};
const ParameterDescriptor kTwist[] = {Int("Amplitude", -30, 30, 0)};
const ParameterDescriptor kMixChannels[] = {Sel(T::Layer, "Mix Layer", 0), Sel(T::Channel, "Output Channel", 0),
                                            Sel(T::Channel, "Mix Channel", 0), Int("Source", 0, 100, 50),
                                            Int("Add", 0, 100, 50)};
const ParameterDescriptor kMultiplyChannels[] = {Sel(T::Layer, "Mix Layer", 0), Sel(T::Channel, "Output Channel", 0),
                                                 Sel(T::Channel, "Mix Channel", 0)};
const ParameterDescriptor kBrick[] = {kApplyTo,
                                      Int("Horizontal", 1, 40, 10),
                                      Int("Vertical", 1, 80, 20),
                                      Int("Spacing", 0, 100, 5),
                                      Int("Edge Grain", 0, 255, 128),
                                      Int("Shift", 0, 255, 128)};
const ParameterDescriptor kCrystallize[] = {Int("Cells", 1, 1000, 20)};
const ParameterDescriptor kCells[] = {kApplyTo, Int("Amount", 1, 255, 20), Int("Intensity", 0, 255, 128)};
const ParameterDescriptor kMaximum[] = {Int("Radius", 0, 100, 10)};
const ParameterDescriptor kThreshold[] = {kApplyTo, Int("Threshold", 0, 255, 128)};
const ParameterDescriptor kQuantize[] = {Int("Number of Colors", 1, 64, 16)};
// The lower limit is 0, so GammaCurve has to accept a zero for any of the three colours.
const ParameterDescriptor kGammaCurve[] = {Int("Red", 0, 250, 100), Int("Green", 0, 250, 100),
                                           Int("Blue", 0, 250, 100)};
const ParameterDescriptor kCopyChannel[] = {Sel(T::Layer, "Dest Layer", 0), Sel(T::Channel, "Source Channel", 0),
                                            Sel(T::Channel, "Dest Channel", 0)};
const ParameterDescriptor kRotate[] = {Int("Angle", -360, 360, 0)};
const ParameterDescriptor kTileHorizontal[] = {Int("Number of tiles", 1, 16, 2), Int("Tile shift", 0, 255, 0),
                                               Const("Direction", 0)};
// Keep the order and count in step with kTileHorizontal: both rows are bound to Tile, and to
// TileScaled in the scaled replay, so the direction must be the third value in each.
const ParameterDescriptor kTileVertical[] = {Int("Number of tiles", 1, 16, 2), Int("Tile shift", 0, 255, 0),
                                             Const("Direction", 1)};
const ParameterDescriptor kGaussianBlur[] = {Int("Radius", 0, 255, 1)};
const ParameterDescriptor kImport[] = {{T::EmbeddedImage, "Image", 0, 0, 0}};
// The positions go up to 100000 either way, beyond what 16 bits can hold; code that carries
// parameter values has to keep the full int32_t.
const ParameterDescriptor kMandelbrot[] = {kApplyTo, Int("Zoom", 0, 10000, 0),
                                           Int("Position X", -100000, 100000, -25000),
                                           Int("Position Y", -100000, 100000, 0)};

// A row of the table: the descriptor with the name its id has in operation_ids.h.
struct Row {
  // Used only by the compile-time check below. Registration passes on the descriptor alone, so
  // changing this field doesn't change the id an operation receives; only the row's position does.
  OperationId id;
  // Registration hands out the address of this member, which stays valid for the whole run because
  // the table has static storage.
  OperationDescriptor descriptor;
};

// N is deduced from the array, so the parameter count can't drift from the row: kBrick gives 6
// without anyone counting. Only the array's address goes into the descriptor, so the parameter
// arrays must live at namespace scope for the table to remain a constant expression.
template <std::size_t N>
constexpr Row Op(OperationId id, const char* name, OperationFunction function, const ParameterDescriptor (&p)[N],
                 uint32_t flags = 0) {
  return {id, {name, function, p, static_cast<int32_t>(N), flags}};
}
// For operations without parameters, since C++ has no empty arrays to pass to the template. The
// parameter pointer is null and the count 0, so readers must go by the count. Diffuse, which
// passes R as its fourth argument, lands here because a number can't bind to an array reference.
constexpr Row Op(OperationId id, const char* name, OperationFunction function, uint32_t flags = 0) {
  return {id, {name, function, nullptr, 0, flags}};
}

// One-letter names keep each table row on a single line. R marks the rows whose operation draws on
// randomness; a new operation of that kind needs it too, as nothing here checks for it.
constexpr uint32_t R = kFlagRandom;
constexpr uint32_t D = kFlagDestination;

// Ids 1 to 53, in this order. The names of 8, 9 and 10 carry byte 0xF8, the degree sign of code page 437.
constexpr Row kOperations[] = {
    Op(OperationId::EnvironmentMap, "Environment Map", BindOperation<&EnvironmentMap>, kEnvironmentMap),
    Op(OperationId::Sineplasma, "Sineplasma", BindOperation<&Sineplasma>, kSineplasma),
    Op(OperationId::Subplasma, "Subplasma", BindOperation<&Subplasma>, kSubplasma, R),
    Op(OperationId::Fractalplasma, "Fractalplasma", BindOperation<&Fractalplasma>, kFractalplasma, R),
    Op(OperationId::Offset, "Offset", BindOperation<&Offset>, kOffset),
    Op(OperationId::FlipX, "Flip X", BindOperation<&FlipX>),
    Op(OperationId::FlipY, "Flip Y", BindOperation<&FlipY>),
    Op(OperationId::Rotate90Clockwise, "Rotate 90\xF8 CW", BindOperation<&Rotate90Clockwise>),
    Op(OperationId::Rotate90AntiClockwise, "Rotate 90\xF8 Anti-CW", BindOperation<&Rotate90AntiClockwise>),
    Op(OperationId::Rotate180, "Rotate 180\xF8", BindOperation<&Rotate180>),
    Op(OperationId::Twirl, "Twirl", BindOperation<&Twirl>, kTwirl),
    Op(OperationId::Lens, "Lens", BindOperation<&Lens>, kLens),
    Op(OperationId::Sinedistort, "Sinedistort", BindOperation<&Sinedistort>, kSinedistort),
    Op(OperationId::Diffuse, "Diffuse", BindOperation<&Diffuse>, R),
    Op(OperationId::AreaBlur, "Area Blur", BindOperation<&AreaBlur>, kAreaBlur),
    Op(OperationId::Blur, "Blur", BindOperation<&AreaBlur>, kBlur),
    Op(OperationId::Sharpen, "Sharpen", BindOperation<&Sharpen>, kSharpen),
    Op(OperationId::MotionBlur, "Motion Blur", BindOperation<&MotionBlur>, kMotionBlur),
    Op(OperationId::RadialBlur, "Radial Blur", BindOperation<&RadialBlur>, kRadialBlur),
    Op(OperationId::ZoomBlur, "Zoom Blur", BindOperation<&RadialBlur>, kZoomBlur),
    Op(OperationId::Contrast, "Contrast", BindOperation<&Contrast>, kContrast),
    Op(OperationId::LensFlare, "Lens Flare", BindOperation<&LensFlare>, kLensFlare),
    Op(OperationId::HueSaturation, "Hue/Saturation", BindOperation<&HueSaturation>, kHueSaturation),
    Op(OperationId::Invert, "Invert", BindOperation<&Invert>),
    Op(OperationId::ExchangeChannels, "Exchange Channels", BindOperation<&ExchangeChannels>, kExchangeChannels),
    Op(OperationId::CutoffChannel, "Cutoff Channel", BindOperation<&CutoffChannel>, kCutoffChannel),
    Op(OperationId::RangeChannel, "Range Channel", BindOperation<&RangeChannel>, kRangeChannel),
    Op(OperationId::ChannelToRgb, "Channel to RGB", BindOperation<&ChannelToRgb>, kChannelToRgb),
    Op(OperationId::Phong, "Phong", BindOperation<&Phong>, kPhong),
    Op(OperationId::Bump, "Bump", BindOperation<&Bump>, kBump),
    Op(OperationId::Noise, "Noise", BindOperation<&Noise>, kNoise, R),
    Op(OperationId::MixLayers, "Mix Layers", BindOperation<&MixLayers>, kMixLayers),
    Op(OperationId::MultiplyLayers, "Multiply Layers", BindOperation<&MultiplyLayers>, kMultiplyLayers),
    Op(OperationId::MixWithMap, "Mix With Map", BindOperation<&MixWithMap>, kMixWithMap),
    Op(OperationId::MapDistort, "Map Distort", BindOperation<&MapDistort>, kMapDistort),
    Op(OperationId::Copy, "Copy", BindOperation<&Copy>, kCopy, D),
    Op(OperationId::Twist, "Twist", BindOperation<&Twist>, kTwist),
    Op(OperationId::MixChannels, "Mix Channels", BindOperation<&MixChannels>, kMixChannels),
    Op(OperationId::MultiplyChannels, "Multiply Channels", BindOperation<&MultiplyChannels>, kMultiplyChannels),
    Op(OperationId::Brick, "Brick", BindOperation<&Brick>, kBrick, R),
    Op(OperationId::Crystallize, "Crystallize", BindOperation<&Crystallize>, kCrystallize, R),
    Op(OperationId::Cells, "Cells", BindOperation<&Cells>, kCells, R),
    Op(OperationId::Maximum, "Maximum", BindOperation<&Maximum>, kMaximum),
    Op(OperationId::Threshold, "Threshold", BindOperation<&Threshold>, kThreshold),
    Op(OperationId::Quantize, "Quantize", BindOperation<&Quantize>, kQuantize),
    Op(OperationId::GammaCurve, "Gamma Curve", BindOperation<&GammaCurve>, kGammaCurve),
    Op(OperationId::CopyChannel, "Copy Channel", BindOperation<&CopyChannel>, kCopyChannel, D),
    Op(OperationId::Rotate, "Rotate", BindOperation<&Rotate>, kRotate),
    Op(OperationId::TileHorizontal, "Tile Horizontal", BindOperation<&Tile>, kTileHorizontal),
    Op(OperationId::TileVertical, "Tile Vertical", BindOperation<&Tile>, kTileVertical),
    Op(OperationId::GaussianBlur, "Gaussian Blur", BindOperation<&GaussianBlur>, kGaussianBlur),
    Op(OperationId::Import, "Import", BindOperation<&Import>, kImport),
    Op(OperationId::MandelbrotFractal, "Mandelbrot Fractal", BindOperation<&MandelbrotFractal>, kMandelbrot),
};
// Must hold before the check below means anything: that loop runs to kOperationCount, so a longer
// table would have unchecked rows at its end. Adding an operation means raising the count along
// with the table and the enum.
static_assert(sizeof(kOperations) / sizeof(kOperations[0]) == kOperationCount);

// Registration gives row i the id i + 1: every row must carry the name of that id.
constexpr bool RowsMatchTheirIds() {
  // Evaluated by the compiler, so it costs nothing at run time. Ids start at 1, so index 0 must
  // hold id 1 and index 52 id 53; no row has id 0.
  for (uint32_t i = 0; i < kOperationCount; ++i) {
    // If Offset (5) and Flip X (6) were swapped, i = 4 would find id 6 where 5 is expected, and
    // the build would stop.
    if (static_cast<uint32_t>(kOperations[i].id) != i + 1) return false;
  }
  return true;
}
// This compares the table with the enum, not with saved documents. Reordering both together would
// still compile, yet every stored id that moved would then run a different operation.
static_assert(RowsMatchTheirIds(), "a row of the table stands at another place than its OperationId says");

// The scaled replay's versions, by id; the operations not listed give the document's look at any size as they are
// (per-pixel colour and mixing, flips and turns, the distortions and Rotate, whose reach is a fraction of the
// layer, Subplasma, Cells, Crystallize and Mandelbrot, which measure everything against the layer).
struct ScaledEntry {
  OperationId id;
  OperationFunction function;
};
// Looked up by id, so the order here is free, unlike in kOperations. No compile-time check covers
// this list: an operation whose result depends on the layer size but which is left out runs its
// ordinary function without any error. Entries hold only a function, so parameters are still
// described by the operation's row above. Operations sharing a function there share a scaled one
// here, as Area Blur and Blur do.
const ScaledEntry kScaled[] = {
    {OperationId::EnvironmentMap, BindOperation<&EnvironmentMapScaled>},
    {OperationId::Sineplasma, BindOperation<&SineplasmaScaled>},
    {OperationId::Fractalplasma, BindOperation<&FractalplasmaScaled>},
    {OperationId::Offset, BindOperation<&OffsetScaled>},
    {OperationId::Diffuse, BindOperation<&DiffuseScaled>},
    {OperationId::AreaBlur, BindOperation<&AreaBlurScaled>},
    {OperationId::Blur, BindOperation<&AreaBlurScaled>},
    {OperationId::Sharpen, BindOperation<&SharpenScaled>},
    {OperationId::MotionBlur, BindOperation<&MotionBlurScaled>},
    {OperationId::RadialBlur, BindOperation<&RadialBlurScaled>},
    {OperationId::ZoomBlur, BindOperation<&RadialBlurScaled>},
    {OperationId::LensFlare, BindOperation<&LensFlareScaled>},
    {OperationId::Bump, BindOperation<&BumpScaled>},
    {OperationId::Noise, BindOperation<&NoiseScaled>},
    {OperationId::Brick, BindOperation<&BrickScaled>},
    {OperationId::Maximum, BindOperation<&MaximumScaled>},
    {OperationId::Quantize, BindOperation<&QuantizeScaled>},
    {OperationId::TileHorizontal, BindOperation<&TileScaled>},
    {OperationId::TileVertical, BindOperation<&TileScaled>},
    {OperationId::GaussianBlur, BindOperation<&GaussianBlurScaled>},
    {OperationId::Import, BindOperation<&ImportScaled>},
};

}  // namespace

// The ids come out as i + 1 only if the registry is still empty. Anything registered earlier would
// push each of these operations to a higher id, which the compile-time checks can't notice.
void RegisterBuiltinOperations(OperationRegistry& registry) {
  // The loop variable has to be a reference: with a copy, the registry would be given the address
  // of a local that is gone after each pass.
  for (const Row& row : kOperations) registry.RegisterOperation(&row.descriptor);
}

// Picks the function for replaying an operation at another size. Blur, id 16, is found in the list
// and gives AreaBlurScaled; Invert, id 24, isn't listed and falls through to the function it was
// registered with.
OperationFunction ScaledOperationFunction(uint32_t id) {
  for (const ScaledEntry& entry : kScaled) {
    if (Id(entry.id) == id) return entry.function;
  }
  // Reached for operations whose ordinary function already suits any size, and also for ids that
  // don't exist, so the result has to be tested before use.
  const OperationDescriptor* descriptor = FindOperation(id);
  // An unknown id yields null instead of an error; callers must check for it before calling the
  // result.
  return descriptor ? descriptor->function : nullptr;
}

}  // namespace ombrel
