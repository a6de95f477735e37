#include "recipe/menus.h"

#include "ops/operation_ids.h"

namespace ombrel {
namespace {

constexpr MenuItemData kSeparator{MenuCommand::Separator, nullptr, 0, -1, 0};
constexpr MenuItemData Op(const char* caption, OperationId id, int icon = -1, char ctrlKey = 0) {
  return MenuItemData{MenuCommand::Operation, caption, Id(id), icon, ctrlKey};
}

constexpr MenuItemData kEdit[] = {
    {MenuCommand::Undo, "&Undo", 0, 2, 'Z'},
    {MenuCommand::Redo, "&Redo", 0, 13, 'Y'},
    kSeparator,
    {MenuCommand::CopyToClipboard, "&Copy to Clipboard", 0, 14, 'C'},
    Op("Copy &Layer...", OperationId::Copy, 4),
    Op("Copy Cha&nnel...", OperationId::CopyChannel, 3),
    kSeparator,
    {MenuCommand::Recalculate, "Recalculate", 0, 15, 'R'},
};
constexpr MenuItemData kAdjust[] = {
    Op("&Offset...", OperationId::Offset, 12),
    kSeparator,
    Op("Flip Horizontal", OperationId::FlipX, 7),
    Op("Flip Vertical", OperationId::FlipY, 8),
    Op("&Rotate 90° CW", OperationId::Rotate90Clockwise, 9),
    Op("Rotate 90° &Anti-CW", OperationId::Rotate90AntiClockwise, 10),
    Op("Rotate 180°", OperationId::Rotate180, 11),
    Op("Rotate Arbitrary...", OperationId::Rotate, 16),
    kSeparator,
    Op("Tile Horizontal...", OperationId::TileHorizontal),
    Op("Tile Vertical...", OperationId::TileVertical),
};
constexpr MenuItemData kGeneration[] = {
    Op("&Fractal Plasma...", OperationId::Fractalplasma),
    Op("S&ub Plasma...", OperationId::Subplasma),
    Op("&Sine Plasma...", OperationId::Sineplasma),
    kSeparator,
    Op("&Environment Map...", OperationId::EnvironmentMap),
    Op("&Lens Flare...", OperationId::LensFlare),
    Op("&Brick...", OperationId::Brick),
    Op("&Cells...", OperationId::Cells),
    Op("&Mandelbrot Fractal...", OperationId::MandelbrotFractal),
};
constexpr MenuItemData kDistortion[] = {
    Op("&Twirl...", OperationId::Twirl),
    Op("T&wist...", OperationId::Twist),
    Op("&Lens...", OperationId::Lens),
    kSeparator,
    Op("&Sine Distort...", OperationId::Sinedistort),
    Op("&Map Distort...", OperationId::MapDistort),
    kSeparator,
    Op("&Bump...", OperationId::Bump),
};
constexpr MenuItemData kBlur[] = {
    Op("&Blur", OperationId::Blur),
    Op("&Gaussian Blur...", OperationId::GaussianBlur),
    Op("&Area Blur...", OperationId::AreaBlur),
    Op("&Motion Blur...", OperationId::MotionBlur),
    Op("&Radial Blur...", OperationId::RadialBlur),
    Op("&Zoom Blur...", OperationId::ZoomBlur),
    Op("Ma&ximum...", OperationId::Maximum),
    kSeparator,
    Op("&Sharpen...", OperationId::Sharpen),
    kSeparator,
    Op("&Diffuse", OperationId::Diffuse),
    Op("&Crystallize...", OperationId::Crystallize),
    Op("Add &Noise...", OperationId::Noise),
};
constexpr MenuItemData kMix[] = {
    Op("Mix &Layers...", OperationId::MixLayers),
    Op("Mix Layers with &Map...", OperationId::MixWithMap),
    Op("M&ultiply Layers...", OperationId::MultiplyLayers),
    kSeparator,
    Op("Mix &Channels...", OperationId::MixChannels),
    Op("Multiply Channels...", OperationId::MultiplyChannels),
};
constexpr MenuItemData kColor[] = {
    Op("&Hue/Saturation...", OperationId::HueSaturation, -1, 'U'),
    Op("&Quantize...", OperationId::Quantize, -1, 'Q'),
    Op("&Invert", OperationId::Invert, -1, 'I'),
    Op("&Contrast...", OperationId::Contrast),
    Op("&Gamma...", OperationId::GammaCurve, -1, 'G'),
    Op("&Threshold...", OperationId::Threshold, -1, 'T'),
    kSeparator,
    Op("&Exchange Channels...", OperationId::ExchangeChannels),
    Op("C&utoff Channel...", OperationId::CutoffChannel),
    Op("Ra&nge Channel...", OperationId::RangeChannel),
    Op("Channel To &RGB...", OperationId::ChannelToRgb),
    Op("Channel To &Phong...", OperationId::Phong, -1, 'P'),
};

constexpr MenuData kMenus[] = {
    {"&Edit", kEdit},   {"&Adjust", kAdjust}, {"&Generation", kGeneration}, {"&Distortion", kDistortion},
    {"&Blur", kBlur},   {"&Mix", kMix},       {"&Color", kColor},
};

constexpr MenuItemData kImport = Op("&Import Layer...", OperationId::Import);

}  // namespace

std::span<const MenuData> OperationMenus() { return kMenus; }
const MenuItemData& ImportMenuItem() { return kImport; }

}  // namespace ombrel
