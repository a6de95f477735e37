#include "recipe/menus.h"

namespace ombrel {
namespace {

constexpr MenuItemData kSeparator{MenuCommand::Separator, nullptr, 0, -1, 0};
constexpr MenuItemData Op(const char* caption, uint32_t id, int icon = -1, char ctrlKey = 0) {
  return MenuItemData{MenuCommand::Operation, caption, id, icon, ctrlKey};
}

constexpr MenuItemData kEdit[] = {
    {MenuCommand::Undo, "&Undo", 0, 2, 'Z'},
    {MenuCommand::Redo, "&Redo", 0, 13, 'Y'},
    kSeparator,
    {MenuCommand::CopyToClipboard, "&Copy to Clipboard", 0, 14, 'C'},
    Op("Copy &Layer...", 36, 4),
    Op("Copy Cha&nnel...", 47, 3),
    kSeparator,
    {MenuCommand::Recalculate, "Recalculate", 0, 15, 'R'},
};
constexpr MenuItemData kAdjust[] = {
    Op("&Offset...", 5, 12),        kSeparator,
    Op("Flip Horizontal", 6, 7),    Op("Flip Vertical", 7, 8),
    Op("&Rotate 90° CW", 8, 9),     Op("Rotate 90° &Anti-CW", 9, 10),
    Op("Rotate 180°", 10, 11),      Op("Rotate Arbitrary...", 48, 16),
    kSeparator,                     Op("Tile Horizontal...", 49),
    Op("Tile Vertical...", 50),
};
constexpr MenuItemData kGeneration[] = {
    Op("&Fractal Plasma...", 4),    Op("S&ub Plasma...", 3),  Op("&Sine Plasma...", 2), kSeparator,
    Op("&Environment Map...", 1),   Op("&Lens Flare...", 22), Op("&Brick...", 40),      Op("&Cells...", 42),
    Op("&Mandelbrot Fractal...", 53),
};
constexpr MenuItemData kDistortion[] = {
    Op("&Twirl...", 11),        Op("T&wist...", 37),        Op("&Lens...", 12), kSeparator,
    Op("&Sine Distort...", 13), Op("&Map Distort...", 35), kSeparator,         Op("&Bump...", 30),
};
constexpr MenuItemData kBlur[] = {
    Op("&Blur", 16),          Op("&Gaussian Blur...", 51), Op("&Area Blur...", 15),  Op("&Motion Blur...", 18),
    Op("&Radial Blur...", 19), Op("&Zoom Blur...", 20),    Op("Ma&ximum...", 43),     kSeparator,
    Op("&Sharpen...", 17),    kSeparator,                  Op("&Diffuse", 14),       Op("&Crystallize...", 41),
    Op("Add &Noise...", 31),
};
constexpr MenuItemData kMix[] = {
    Op("Mix &Layers...", 32),  Op("Mix Layers with &Map...", 34), Op("M&ultiply Layers...", 33), kSeparator,
    Op("Mix &Channels...", 38), Op("Multiply Channels...", 39),
};
constexpr MenuItemData kColor[] = {
    Op("&Hue/Saturation...", 23, -1, 'U'),   Op("&Quantize...", 45, -1, 'Q'),   Op("&Invert", 24, -1, 'I'),
    Op("&Contrast...", 21),                  Op("&Gamma...", 46, -1, 'G'),      Op("&Threshold...", 44, -1, 'T'),
    kSeparator,                              Op("&Exchange Channels...", 25),   Op("C&utoff Channel...", 26),
    Op("Ra&nge Channel...", 27),             Op("Channel To &RGB...", 28),      Op("Channel To &Phong...", 29, -1, 'P'),
};

constexpr MenuData kMenus[] = {
    {"&Edit", kEdit},   {"&Adjust", kAdjust}, {"&Generation", kGeneration}, {"&Distortion", kDistortion},
    {"&Blur", kBlur},   {"&Mix", kMix},       {"&Color", kColor},
};

constexpr MenuItemData kImport = Op("&Import Layer...", 52);

}  // namespace

std::span<const MenuData> OperationMenus() { return kMenus; }
const MenuItemData& ImportMenuItem() { return kImport; }

}  // namespace ombrel
