// The operations' ids by name. An id is stored in every record of every document and never moves; the operation
// table (catalog.cpp) lists each descriptor beside its name here and fails to compile when the two disagree.
#pragma once

#include <cstdint>

namespace ombrel {

enum class OperationId : uint8_t {
  EnvironmentMap = 1,
  Sineplasma = 2,
  Subplasma = 3,
  Fractalplasma = 4,
  Offset = 5,
  FlipX = 6,
  FlipY = 7,
  Rotate90Clockwise = 8,
  Rotate90AntiClockwise = 9,
  Rotate180 = 10,
  Twirl = 11,
  Lens = 12,
  Sinedistort = 13,
  Diffuse = 14,
  AreaBlur = 15,
  Blur = 16,
  Sharpen = 17,
  MotionBlur = 18,
  RadialBlur = 19,
  ZoomBlur = 20,
  Contrast = 21,
  LensFlare = 22,
  HueSaturation = 23,
  Invert = 24,
  ExchangeChannels = 25,
  CutoffChannel = 26,
  RangeChannel = 27,
  ChannelToRgb = 28,
  Phong = 29,
  Bump = 30,
  Noise = 31,
  MixLayers = 32,
  MultiplyLayers = 33,
  MixWithMap = 34,
  MapDistort = 35,
  Copy = 36,
  Twist = 37,
  MixChannels = 38,
  MultiplyChannels = 39,
  Brick = 40,
  Crystallize = 41,
  Cells = 42,
  Maximum = 43,
  Threshold = 44,
  Quantize = 45,
  GammaCurve = 46,
  CopyChannel = 47,
  Rotate = 48,
  TileHorizontal = 49,
  TileVertical = 50,
  GaussianBlur = 51,
  Import = 52,
  MandelbrotFractal = 53,
};

// The id as the record byte and registry index: Id(OperationId::Import) is 52.
constexpr uint8_t Id(OperationId id) { return static_cast<uint8_t>(id); }

}  // namespace ombrel
