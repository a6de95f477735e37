// The random source, the recipe stream and the executor: masks, progress, argument decoding.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/document.h"
#include "engine/executor.h"
#include "engine/random.h"
#include "engine/recipe.h"
#include "support/layer_fixtures.h"

namespace ombrel {
namespace {

TEST(Random, SequenceFromZero) {
  RandomState state = 0;
  const uint32_t expected[] = {0, 29587, 13286, 3963, 29961};
  for (uint32_t e : expected) EXPECT_EQ(NextRandom(&state), e);
  state = 0;
  EXPECT_EQ(RandomScaled(&state, 1000), 0);
  // (n * r) >> 15 with r = 29587: 1000 * 29587 >> 15 = 902; one draw per call.
  EXPECT_EQ(RandomScaled(&state, 1000), 902);
  EXPECT_EQ(RandomScaled(&state, 65536), 13286 * 2);
}

TEST(Recipe, AppendGrowUndoTail) {
  Recipe recipe;
  const uint8_t offset[] = {5, 2, 10, 20};
  recipe.AppendBytes(offset, 4);
  EXPECT_EQ(recipe.Capacity(), 4u);  // the first allocation is exactly the required length
  recipe.AppendByte(6);
  recipe.AppendByte(0);
  EXPECT_EQ(recipe.Capacity(), 5u + 4u);  // the required length plus the old capacity
  EXPECT_EQ(recipe.AppliedLength(), 6u);
  EXPECT_EQ(recipe.LastRecordStart(), 4u);
  EXPECT_EQ(recipe.RecordLength(0), 4u);

  uint32_t position = 0;
  EXPECT_EQ(recipe.ReadByte(&position), 5);
  recipe.SetAppliedLength(4);
  EXPECT_EQ(recipe.AvailableEnd(), 6u);
  recipe.AppendByte(7);  // appending discards the redo tail
  EXPECT_EQ(recipe.AppliedLength(), 5u);
  EXPECT_EQ(recipe.AvailableEnd(), 5u);

  const uint8_t minus100[] = {0x9C, 0xFF, 0xFF, 0xFF};
  recipe.Assign(minus100, 4);
  position = 0;
  EXPECT_EQ(recipe.ReadInt32(&position), -100);
  EXPECT_EQ(position, 4u);
}

struct Report {
  float fraction;
  std::string text;
  bool hasText;
};

std::vector<Report> Execute(Recipe& recipe, const LayerSet& layers, uint32_t* mask, uint32_t start = 0) {
  std::vector<Report> reports;
  RandomState random = 0;
  *mask = ExecuteRecipe(recipe, start, layers, &random, [&](float f, const char* text) {
    reports.push_back({f, text ? text : "", text != nullptr});
  });
  return reports;
}

TEST(Executor, EmptyRangeStillReportsTheEnd) {
  OwnedLayers layers;
  Recipe recipe;
  uint32_t mask = 99;
  const std::vector<Report> reports = Execute(recipe, layers.Set(), &mask);
  EXPECT_EQ(mask, 0u);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].fraction, 1.0f);
  EXPECT_FALSE(reports[0].hasText);
  EXPECT_EQ(layers[0][0], kClearPixel);
}

TEST(Executor, MasksNameTheChangedLayers) {
  OwnedLayers layers;
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t mask;
  };
  const Case cases[] = {
      {{36, 0, 3}, 0x08},           // Copy from layer 0 to layer 3 changes layer 3
      {{6, 1, 7, 4}, 0x12},         // two records on layers 1 and 4
      {{47, 5, 2, 0, 1}, 0x04},     // Copy Channel from layer 5 into layer 2
      {{24, 0, 24, 0}, 0x01},
  };
  for (const Case& c : cases) {
    Recipe recipe;
    recipe.Assign(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
    uint32_t mask = 0;
    Execute(recipe, layers.Set(), &mask);
    EXPECT_EQ(mask, c.mask);
  }
}

TEST(Executor, ProgressFractionsAndTexts) {
  OwnedLayers layers;
  Recipe recipe;
  // Offset (4 bytes), Rotate 90 CW (2 bytes), Invert (2 bytes): 8 bytes in all.
  const std::vector<uint8_t> bytes = {5, 0, 1, 2, 8, 1, 24, 0};
  recipe.Assign(bytes.data(), 8);
  uint32_t mask = 0;
  const std::vector<Report> reports = Execute(recipe, layers.Set(), &mask);
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].fraction, 2.0f / 8.0f);  // taken past the header, never exactly 0
  EXPECT_EQ(reports[0].text, " Filter: Offset");
  EXPECT_EQ(reports[1].fraction, 6.0f / 8.0f);  // (length of the first + 2) / total
  EXPECT_EQ(reports[1].text, std::string(" Filter: Rotate 90\xF8 CW"));
  EXPECT_EQ(reports[2].fraction, 8.0f / 8.0f);
  EXPECT_EQ(reports[2].text, " Filter: Invert");
  EXPECT_EQ(reports[3].fraction, 1.0f);
  EXPECT_FALSE(reports[3].hasText);
  EXPECT_EQ(mask, 0x03u);
}

TEST(Executor, RunsFromTheStartPosition) {
  OwnedLayers layers;
  Recipe recipe;
  const std::vector<uint8_t> bytes = {24, 0, 24, 2, 6, 3};  // Invert layer 0, Invert layer 2, Flip X layer 3
  recipe.Assign(bytes.data(), 6);
  uint32_t mask = 0;
  const std::vector<Report> reports = Execute(recipe, layers.Set(), &mask, 2);
  EXPECT_EQ(mask, 0x0Cu);
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].fraction, 2.0f / 4.0f);
  EXPECT_EQ(layers[0][0], kClearPixel);  // the record before the start is not replayed
}

// An operation that keeps the argument words it was given, to check the decoding of every parameter type.
uintptr_t gSeen[kMaxArguments];
void Recorder(const uintptr_t* words) {
  for (int i = 0; i < kMaxArguments; ++i) gSeen[i] = words[i];
}

TEST(Executor, ArgumentListDecodesEveryType) {
  static const ParameterDescriptor parameters[] = {
      {ParameterType::Integer, "byte", 0, 255, 0},  {ParameterType::Integer, "wide", -5, 5000, 0},
      {ParameterType::ApplyTo, "a", 0, 0, 0},       {ParameterType::Layer, "l", 0, 0, 0},
      {ParameterType::Channel, "c", 0, 0, 0},       {ParameterType::Constant, "k", 0, 0, -7},
  };
  static const OperationDescriptor probe = {"probe", Recorder, parameters, 6, kFlagRandom};
  OwnedLayers layers(8, 4);
  RandomState random = 0;
  const uint8_t bytes[] = {200, 0xFB, 0xFF, 0xFF, 0xFF, 4, 5, 3};
  EXPECT_EQ(InvokeDescriptor(&probe, 2, bytes, layers.Set(), &random), 2u);
  EXPECT_EQ(gSeen[0], reinterpret_cast<uintptr_t>(layers[2]));
  EXPECT_EQ(gSeen[1], 8u);
  EXPECT_EQ(gSeen[2], 4u);
  EXPECT_EQ(gSeen[3], 200u);                                     // a byte is taken unsigned
  EXPECT_EQ(static_cast<int32_t>(gSeen[4]), -5);                 // a 4-byte value is signed
  EXPECT_EQ(gSeen[5], 0xFF000000u);                              // ApplyTo 4 is the alpha mask
  EXPECT_EQ(gSeen[6], reinterpret_cast<uintptr_t>(layers[5]));   // Layer 5's pixels
  EXPECT_EQ(gSeen[7], 3u);                                       // a channel index
  EXPECT_EQ(static_cast<int32_t>(gSeen[8]), -7);                 // a Constant passes its default
  EXPECT_EQ(gSeen[9], reinterpret_cast<uintptr_t>(&random));     // the random state comes last

  // Eleven arguments would not fit: the function is not called, the target is still reported.
  static const ParameterDescriptor eight[8] = {};
  static const OperationDescriptor tooMany = {"too many", Recorder, eight, 8, 0};
  gSeen[0] = 0;
  EXPECT_EQ(InvokeDescriptor(&tooMany, 1, bytes, layers.Set(), &random), 1u);
  EXPECT_EQ(gSeen[0], 0u);

  // Through the program's registry, destination operations report the layer they change.
  EXPECT_EQ(testing::Run(36, layers.Set(), 1, {5}), 5u);
  EXPECT_EQ(testing::Run(47, layers.Set(), 0, {3, 0, 1}), 3u);
  EXPECT_EQ(testing::Run(32, layers.Set(), 4, {4, 50, 50}), 4u);
}

TEST(Registry, PrivateRegistryNumbersFromOne) {
  static const OperationDescriptor a = {"a", Recorder, nullptr, 0, 0};
  OperationRegistry registry;
  EXPECT_EQ(registry.RegisterOperation(&a), 1u);
  EXPECT_EQ(registry.RegisterOperation(&a), 2u);
  EXPECT_EQ(registry.FindOperation(0), nullptr);
  EXPECT_EQ(registry.FindOperation(2), &a);
  EXPECT_EQ(registry.FindOperation(3), nullptr);
}

}  // namespace
}  // namespace ombrel
