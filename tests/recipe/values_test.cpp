// Parameter values: the encoder against DecodeParameter over every operation, the one table of choices against
// validation, records built from values, and operation names as text.
#include "recipe/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/layers.h"
#include "engine/registry.h"
#include "ops/operation_ids.h"

namespace ombrel {
namespace {

using Bytes = std::vector<uint8_t>;

// Values worth trying for a parameter: an integer's ends, default and neighbours of zero inside the range; every
// choice of a selection; a constant's fixed value.
std::vector<int32_t> SampleValues(const ParameterDescriptor& p) {
  if (IsSelection(p.type)) {
    std::vector<int32_t> all;
    for (uint32_t i = 0; i < ChoicesOf(p.type).count; ++i) all.push_back(static_cast<int32_t>(i));
    return all;
  }
  // A constant has no range to sample: its default is the one value that decoding can give back.
  if (p.type != ParameterType::Integer) return {p.defaultValue};
  // The last entry is an interior value, a third of the way up: a range of 0 to 100 gives 33.
  // Duplicates, such as a default equal to the minimum, only repeat a check.
  std::vector<int32_t> values = {p.min, p.max, p.defaultValue, p.min + (p.max - p.min) / 3};
  // 255 and 256 sit on either side of the carry into the second byte, and -1 sets every bit. The
  // range test drops what the parameter cannot hold.
  for (int32_t v : {-1, 0, 1, 255, 256}) {
    if (v >= p.min && v <= p.max) values.push_back(v);
  }
  return values;
}

TEST(EncodeParameter, IsTheInverseOfDecodeParameterForEveryOperation) {
  int checked = 0;
  // The descriptor is used unchecked, so this relies on ids running from 1 to kOperationCount
  // without a gap.
  for (uint32_t id = 1; id <= kOperationCount; ++id) {
    const OperationDescriptor* d = FindOperation(id);
    for (int32_t i = 0; i < d->parameterCount; ++i) {
      const ParameterDescriptor& p = d->parameters[i];
      // A picture is not an integer that could make the round trip; its bytes are compared in the
      // AppendRecord test.
      if (p.type == ParameterType::EmbeddedImage) continue;
      for (int32_t value : SampleValues(p)) {
        SCOPED_TRACE(std::string(d->name) + " parameter " + std::to_string(i) + " = " + std::to_string(value));
        // Over bytes of a pattern, so that a write outside the parameter's own bytes shows.
        Bytes bytes(ParametersWidth(d));
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(0xA5 ^ k);
        const Bytes before = bytes;
        EncodeParameter(d, bytes.data(), i, value);
        EXPECT_EQ(DecodeParameter(d, bytes.data(), i), value);
        // The other parameters hold pattern bytes rather than chosen values, so each is compared
        // with its own decoding from before the write.
        for (int32_t other = 0; other < d->parameterCount; ++other) {
          if (other == i) continue;
          EXPECT_EQ(DecodeParameter(d, bytes.data(), other), DecodeParameter(d, before.data(), other));
        }
        ++checked;
      }
    }
  }
  // Guards against the loops passing because they checked next to nothing.
  EXPECT_GT(checked, 400);
}

TEST(EncodeParameter, WritesBackTheBytesItDecodes) {
  // Integers in their width little-endian, selections one byte: encoding what was decoded gives the same bytes.
  const struct {
    OperationId id;
    Bytes parameters;
  } cases[] = {
      {OperationId::Noise, {0x40, 0x9C, 0, 0, 0x9C, 0xFF, 0xFF, 0xFF}},
      {OperationId::MandelbrotFractal, {3, 0x2C, 1, 0, 0, 0x58, 0x9E, 0xFF, 0xFF, 0, 0, 0, 0}},
      {OperationId::HueSaturation, {0xE2, 0xFF, 0xFF, 0xFF, 100, 0, 6}},
      {OperationId::MixChannels, {5, 3, 0, 17, 99}},
  };
  // In the Noise row 0x40, 0x9C, 0, 0 is 0x9C40 = 40000, and 0x9C, 0xFF, 0xFF, 0xFF is -100 in
  // two's complement.
  for (const auto& c : cases) {
    const OperationDescriptor* d = FindOperation(Id(c.id));
    // Fatal on a mismatch, because decoding and encoding below work through bare pointers that
    // carry no length.
    ASSERT_EQ(ParametersWidth(d), c.parameters.size()) << d->name;
    Bytes encoded(c.parameters.size(), 0);
    EncodeValues(d, DecodeValues(d, c.parameters.data()), encoded.data());
    EXPECT_EQ(encoded, c.parameters) << d->name;
  }
}

TEST(SelectionChoices, TheirCountIsWhatValidationAllows) {
  // A record of each operation with one selection at its last choice passes; one past it is refused there.
  int selections = 0;
  for (uint32_t id = 1; id <= kOperationCount; ++id) {
    const OperationDescriptor* d = FindOperation(id);
    for (int32_t i = 0; i < d->parameterCount; ++i) {
      const ParameterType type = d->parameters[i].type;
      if (!IsSelection(type)) continue;
      ++selections;
      const int32_t last = static_cast<int32_t>(ChoicesOf(type).count) - 1;
      // All other parameters stay at their defaults, so the selection under test is the only one
      // that can be refused.
      std::vector<int32_t> values = DefaultValues(d);
      for (int32_t past : {0, 1}) {
        // For RgbChannel, with 3 choices, this tries 2 and then 3. AppendRecord has to write the 3
        // as given, or validation would never see it.
        values[i] = last + past;
        Bytes record;
        AppendRecord(&record, id, 0, values);
        RecipeError error;
        EXPECT_EQ(ValidateRecipe(record.data(), static_cast<uint32_t>(record.size()), kLayerCount, &error), !past)
            << d->name << " parameter " << i << " = " << values[i];
        // The kind is checked too, so that a refusal for some other reason does not count as a
        // pass.
        EXPECT_EQ(error.kind, past ? RecipeError::Kind::SelectionOutOfRange : RecipeError::Kind::None);
      }
    }
  }
  // Pins the total over all operations: adding or removing a selection parameter means changing
  // this number.
  EXPECT_EQ(selections, 33);
}

TEST(SelectionChoices, WordsOfTheValues) {
  const struct {
    ParameterType type;
    int32_t value;
    const char* text;
  } cases[] = {
      {ParameterType::ApplyTo, 3, "Red/Green/Blue"}, {ParameterType::ApplyTo, 4, "Alpha"},
      {ParameterType::RgbChannel, 2, "Blue"},        {ParameterType::Channel, 3, "Alpha"},
      {ParameterType::Layer, 0, "Layer 1"},          {ParameterType::Layer, 5, "Layer 6"},
      {ParameterType::HueRange, 6, "Magentas"},      {ParameterType::Integer, -25000, "-25000"},
      {ParameterType::Constant, 1, "1"},             {ParameterType::EmbeddedImage, 0, "256x256 picture"},
  };
  // The descriptor's range is 0 to 0, yet -25000 must be printed in full: the text depends on type
  // and value, not on the limits.
  for (const auto& c : cases) EXPECT_EQ(ValueText({c.type, "", 0, 0, 0}, c.value), c.text);
  EXPECT_EQ(ChoicesOf(ParameterType::RgbChannel).count, 3u);
  EXPECT_EQ(ChoicesOf(ParameterType::Integer).count, 0u);
}

TEST(AppendRecord, IdLayerAndParameterBytes) {
  Bytes records;
  AppendRecord(&records, OperationId::Noise, 5, std::vector<int32_t>{40000, -100});
  AppendRecord(&records, OperationId::FlipX, 1, {});
  AppendRecord(&records, OperationId::RadialBlur, 2, std::vector<int32_t>{3, 0});  // the constant takes no byte
  // Records follow one another with no length or separator, so a reader needs the id to know where
  // the next begins: 2 + 8 bytes for Noise, 2 for FlipX, 2 + 1 for RadialBlur.
  EXPECT_EQ(records, (Bytes{31, 5, 0x40, 0x9C, 0, 0, 0x9C, 0xFF, 0xFF, 0xFF, 6, 1, 19, 2, 3}));

  // Defaults as the engine writes them.
  for (uint32_t id = 1; id <= kOperationCount; ++id) {
    const OperationDescriptor* d = FindOperation(id);
    Bytes record, expected(2 + ParametersWidth(d));
    // Import takes part without a picture, and its record must still have the full width.
    AppendRecord(&record, id, 3, DefaultValues(d));
    expected[0] = static_cast<uint8_t>(id);
    expected[1] = 3;
    EncodeDefaultParameters(d, expected.data() + 2);
    EXPECT_EQ(record, expected) << d->name;
  }

  // An Import carries its picture whole.
  Bytes picture(kLayerBytes);
  // k * 7 alone repeats every 256 bytes; adding k / 256 shifts each block by one (byte 0 is 0,
  // byte 256 is 1), so a copy displaced by one block shows.
  for (size_t k = 0; k < picture.size(); ++k) picture[k] = static_cast<uint8_t>(k * 7 + k / 256);
  Bytes import;
  AppendRecord(&import, OperationId::Import, 4, std::vector<int32_t>{0}, picture.data());
  ASSERT_EQ(import.size(), 2 + kLayerBytes);
  EXPECT_EQ(import[0], 52);
  EXPECT_EQ(import[1], 4);
  EXPECT_EQ(std::memcmp(import.data() + 2, picture.data(), kLayerBytes), 0);
}

TEST(OperationNames, TextFormsFindEveryOperation) {
  for (uint32_t id = 1; id <= kOperationCount; ++id) {
    const char* stored = FindOperation(id)->name;
    const std::string text = OperationNameText(stored);
    EXPECT_EQ(StoredOperationName(text), stored);
    std::string upper = text;
    // Only ASCII letters are raised; the two UTF-8 bytes of a degree sign must pass through
    // unchanged.
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    // Getting the same id back also shows that no two operations have names differing only in
    // case.
    EXPECT_EQ(FindOperationByName(upper), id) << text;
    EXPECT_EQ(FindOperationByName(stored), id) << text;
  }
  EXPECT_EQ(OperationNameText(FindOperation(Id(OperationId::Rotate180))->name), "Rotate 180\xC2\xB0");
  EXPECT_EQ(FindOperationByName("Rotate 90\xC2\xB0 anti-cw"), Id(OperationId::Rotate90AntiClockwise));
  // Without the degree sign the name does not match. 0 can mean "not found" because ids start at
  // 1.
  EXPECT_EQ(FindOperationByName("Rotate 90 CW"), 0u);
}

TEST(ParameterLabel, LabelOrPosition) {
  const OperationDescriptor* zoom = FindOperation(Id(OperationId::ZoomBlur));
  EXPECT_EQ(ParameterLabel(zoom, 0), "Radius");
  // A parameter without a label is named by its position counted from one, so index 1 gives #2.
  EXPECT_EQ(ParameterLabel(zoom, 1), "#2");
}

}  // namespace
}  // namespace ombrel
