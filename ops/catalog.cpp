// The operation table. The order of registration is each operation's id, stored in every document: never reorder,
// never insert; new operations go at the end.
#include "engine/operation_call.h"
#include "engine/registry.h"
#include "engine/sizes.h"
#include "ops/operations.h"

namespace ombrel {
namespace {

using T = ParameterType;
using namespace ops;

// Shorthands for the parameter rows: type, label, min, max, default.
constexpr ParameterDescriptor Int(const char* name, int32_t min, int32_t max, int32_t def) {
  return {T::Integer, name, min, max, def};
}
constexpr ParameterDescriptor Sel(T type, const char* name, int32_t def) { return {type, name, 0, 0, def}; }
constexpr ParameterDescriptor Const(const char* name, int32_t value) { return {T::Constant, name, 0, 0, value}; }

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
const ParameterDescriptor kBlur[] = {Const("Radius", 1)};
const ParameterDescriptor kSharpen[] = {Int("Factor", 0, 100, 10)};
const ParameterDescriptor kMotionBlur[] = {Int("Radius", 0, 50, 0), Int("Angle", 0, 180, 0)};
const ParameterDescriptor kRadialBlur[] = {Int("Radius", 0, 20, 0), Const("", 0)};
const ParameterDescriptor kZoomBlur[] = {Int("Radius", 0, 20, 0), Const("", 1)};
const ParameterDescriptor kContrast[] = {Int("Contrast", 0, 100, 10)};
const ParameterDescriptor kLensFlare[] = {Int("Linear", 0, 100, 10), Int("Gauss", 0, 200, 20), Int("Mix", 0, 100, 50),
                                          Int("Ring Size", 0, 50, 20), Int("Ring Width", 0, 100, 30)};
const ParameterDescriptor kHueSaturation[] = {Int("Hue", -180, 180, 0), Int("Saturation", 0, 200, 100),
                                              Int("Lightness", 0, 200, 100), Sel(T::HueRange, "Edit", 0)};
const ParameterDescriptor kExchangeChannels[] = {Sel(T::RgbChannel, "Red", 0), Sel(T::RgbChannel, "Green", 1),
                                                 Sel(T::RgbChannel, "Blue", 2)};
const ParameterDescriptor kCutoffChannel[] = {Sel(T::Channel, "Channel", 0), Int("Cutoff", 0, 255, 255)};
const ParameterDescriptor kRangeChannel[] = {Sel(T::Channel, "Apply to", 0), Int("Low", 0, 255, 0),
                                             Int("High", 0, 255, 255)};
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
const ParameterDescriptor kMixLayers[] = {Sel(T::Layer, "Mix With", 0), Int("Source", 0, 100, 50),
                                          Int("Add", 0, 100, 50)};
const ParameterDescriptor kMultiplyLayers[] = {Sel(T::Layer, "Multiply With", 0)};
const ParameterDescriptor kMixWithMap[] = {Sel(T::Layer, "Mix Layer", 0), Sel(T::Layer, "Map Layer", 0),
                                           Sel(T::Channel, "Map Channel", 0)};
const ParameterDescriptor kMapDistort[] = {Sel(T::Layer, "Map Layer", 0), Sel(T::Channel, "Map Channel", 0),
                                           Int("X-Amplitude", -100, 100, 0), Int("Y-Amplitude", -100, 100, 0)};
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
const ParameterDescriptor kGammaCurve[] = {Int("Red", 0, 250, 100), Int("Green", 0, 250, 100),
                                           Int("Blue", 0, 250, 100)};
const ParameterDescriptor kCopyChannel[] = {Sel(T::Layer, "Dest Layer", 0), Sel(T::Channel, "Source Channel", 0),
                                            Sel(T::Channel, "Dest Channel", 0)};
const ParameterDescriptor kRotate[] = {Int("Angle", -360, 360, 0)};
const ParameterDescriptor kTileHorizontal[] = {Int("Number of tiles", 1, 16, 2), Int("Tile shift", 0, 255, 0),
                                               Const("Direction", 0)};
const ParameterDescriptor kTileVertical[] = {Int("Number of tiles", 1, 16, 2), Int("Tile shift", 0, 255, 0),
                                             Const("Direction", 1)};
const ParameterDescriptor kGaussianBlur[] = {Int("Radius", 0, 255, 1)};
const ParameterDescriptor kImport[] = {{T::EmbeddedImage, "Image", 0, 0, 0}};
const ParameterDescriptor kMandelbrot[] = {kApplyTo, Int("Zoom", 0, 10000, 0),
                                           Int("Position X", -100000, 100000, -25000),
                                           Int("Position Y", -100000, 100000, 0)};

template <std::size_t N>
constexpr OperationDescriptor Op(const char* name, OperationFunction function, const ParameterDescriptor (&p)[N],
                                 uint32_t flags = 0) {
  return {name, function, p, static_cast<int32_t>(N), flags};
}
constexpr OperationDescriptor Op(const char* name, OperationFunction function) {
  return {name, function, nullptr, 0, 0};
}

constexpr uint32_t R = kFlagRandom;
constexpr uint32_t D = kFlagDestination;

// Ids 1 to 53, in this order. The names of 8, 9 and 10 carry byte 0xF8, the degree sign of code page 437.
const OperationDescriptor kOperations[] = {
    Op("Environment Map", BindOperation<&EnvironmentMap>, kEnvironmentMap),          // 1
    Op("Sineplasma", BindOperation<&Sineplasma>, kSineplasma),                       // 2
    Op("Subplasma", BindOperation<&Subplasma>, kSubplasma, R),                       // 3
    Op("Fractalplasma", BindOperation<&Fractalplasma>, kFractalplasma, R),           // 4
    Op("Offset", BindOperation<&Offset>, kOffset),                                   // 5
    Op("Flip X", BindOperation<&FlipX>),                                             // 6
    Op("Flip Y", BindOperation<&FlipY>),                                             // 7
    Op("Rotate 90\xF8 CW", BindOperation<&Rotate90Clockwise>),                       // 8
    Op("Rotate 90\xF8 Anti-CW", BindOperation<&Rotate90AntiClockwise>),              // 9
    Op("Rotate 180\xF8", BindOperation<&Rotate180>),                                 // 10
    Op("Twirl", BindOperation<&Twirl>, kTwirl),                                      // 11
    Op("Lens", BindOperation<&Lens>, kLens),                                         // 12
    Op("Sinedistort", BindOperation<&Sinedistort>, kSinedistort),                    // 13
    {"Diffuse", BindOperation<&Diffuse>, nullptr, 0, R},                             // 14
    Op("Area Blur", BindOperation<&AreaBlur>, kAreaBlur),                            // 15
    Op("Blur", BindOperation<&AreaBlur>, kBlur),                                     // 16
    Op("Sharpen", BindOperation<&Sharpen>, kSharpen),                                // 17
    Op("Motion Blur", BindOperation<&MotionBlur>, kMotionBlur),                      // 18
    Op("Radial Blur", BindOperation<&RadialBlur>, kRadialBlur),                      // 19
    Op("Zoom Blur", BindOperation<&RadialBlur>, kZoomBlur),                          // 20
    Op("Contrast", BindOperation<&Contrast>, kContrast),                             // 21
    Op("Lens Flare", BindOperation<&LensFlare>, kLensFlare),                         // 22
    Op("Hue/Saturation", BindOperation<&HueSaturation>, kHueSaturation),             // 23
    Op("Invert", BindOperation<&Invert>),                                            // 24
    Op("Exchange Channels", BindOperation<&ExchangeChannels>, kExchangeChannels),    // 25
    Op("Cutoff Channel", BindOperation<&CutoffChannel>, kCutoffChannel),             // 26
    Op("Range Channel", BindOperation<&RangeChannel>, kRangeChannel),                // 27
    Op("Channel to RGB", BindOperation<&ChannelToRgb>, kChannelToRgb),               // 28
    Op("Phong", BindOperation<&Phong>, kPhong),                                      // 29
    Op("Bump", BindOperation<&Bump>, kBump),                                         // 30
    Op("Noise", BindOperation<&Noise>, kNoise, R),                                   // 31
    Op("Mix Layers", BindOperation<&MixLayers>, kMixLayers),                         // 32
    Op("Multiply Layers", BindOperation<&MultiplyLayers>, kMultiplyLayers),          // 33
    Op("Mix With Map", BindOperation<&MixWithMap>, kMixWithMap),                     // 34
    Op("Map Distort", BindOperation<&MapDistort>, kMapDistort),                      // 35
    Op("Copy", BindOperation<&Copy>, kCopy, D),                                      // 36
    Op("Twist", BindOperation<&Twist>, kTwist),                                      // 37
    Op("Mix Channels", BindOperation<&MixChannels>, kMixChannels),                   // 38
    Op("Multiply Channels", BindOperation<&MultiplyChannels>, kMultiplyChannels),    // 39
    Op("Brick", BindOperation<&Brick>, kBrick, R),                                   // 40
    Op("Crystallize", BindOperation<&Crystallize>, kCrystallize, R),                 // 41
    Op("Cells", BindOperation<&Cells>, kCells, R),                                   // 42
    Op("Maximum", BindOperation<&Maximum>, kMaximum),                                // 43
    Op("Threshold", BindOperation<&Threshold>, kThreshold),                          // 44
    Op("Quantize", BindOperation<&Quantize>, kQuantize),                             // 45
    Op("Gamma Curve", BindOperation<&GammaCurve>, kGammaCurve),                      // 46
    Op("Copy Channel", BindOperation<&CopyChannel>, kCopyChannel, D),                // 47
    Op("Rotate", BindOperation<&Rotate>, kRotate),                                   // 48
    Op("Tile Horizontal", BindOperation<&Tile>, kTileHorizontal),                    // 49
    Op("Tile Vertical", BindOperation<&Tile>, kTileVertical),                        // 50
    Op("Gaussian Blur", BindOperation<&GaussianBlur>, kGaussianBlur),                // 51
    Op("Import", BindOperation<&Import>, kImport),                                   // 52
    Op("Mandelbrot Fractal", BindOperation<&MandelbrotFractal>, kMandelbrot),        // 53
};
static_assert(sizeof(kOperations) / sizeof(kOperations[0]) == kOperationCount);

// The scaled replay's versions, by id; the operations not listed give the document's look at any size as they are
// (per-pixel colour and mixing, flips and turns, the distortions and Rotate, whose reach is a fraction of the
// layer, Subplasma, Cells, Crystallize and Mandelbrot, which measure everything against the layer).
struct ScaledEntry {
  uint32_t id;
  OperationFunction function;
};
const ScaledEntry kScaled[] = {
    {1, BindOperation<&EnvironmentMapScaled>}, {2, BindOperation<&SineplasmaScaled>},
    {4, BindOperation<&FractalplasmaScaled>},  {5, BindOperation<&OffsetScaled>},
    {14, BindOperation<&DiffuseScaled>},       {15, BindOperation<&AreaBlurScaled>},
    {16, BindOperation<&AreaBlurScaled>},      {17, BindOperation<&SharpenScaled>},
    {18, BindOperation<&MotionBlurScaled>},    {19, BindOperation<&RadialBlurScaled>},
    {20, BindOperation<&RadialBlurScaled>},    {22, BindOperation<&LensFlareScaled>},
    {30, BindOperation<&BumpScaled>},          {31, BindOperation<&NoiseScaled>},
    {40, BindOperation<&BrickScaled>},         {43, BindOperation<&MaximumScaled>},
    {45, BindOperation<&QuantizeScaled>},
    {49, BindOperation<&TileScaled>},          {50, BindOperation<&TileScaled>},
    {51, BindOperation<&GaussianBlurScaled>},  {52, BindOperation<&ImportScaled>},
};

}  // namespace

void RegisterBuiltinOperations(OperationRegistry& registry) {
  for (const OperationDescriptor& descriptor : kOperations) registry.RegisterOperation(&descriptor);
}

OperationFunction ScaledOperationFunction(uint32_t id) {
  for (const ScaledEntry& entry : kScaled) {
    if (entry.id == id) return entry.function;
  }
  const OperationDescriptor* descriptor = FindOperation(id);
  return descriptor ? descriptor->function : nullptr;
}

}  // namespace ombrel
