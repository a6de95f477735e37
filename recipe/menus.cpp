/*
 * Holds the operation menus as constant tables that a user interface walks to build its menu bar
 * and accelerators. Each menu is an array of items, and one top table pairs the arrays with their
 * titles in display order. An item either names a built-in command or carries an operation id to
 * apply. The Import item is kept outside the menus and is fetched by its own function.
 */
#include "recipe/menus.h"

#include "ops/operation_ids.h"

namespace ombrel {
namespace {

// Shared by the menus as a divider; its caption and help are null, so a reader must check the
// command before using either.
constexpr MenuItemData kSeparator{MenuCommand::Separator, nullptr, 0, -1, 0, nullptr};
// Builds an item that applies an operation, with the enum turned into the number MenuItemData
// holds. The icon comes before the Ctrl letter, so an item with a letter but no icon has to pass
// -1 first.
constexpr MenuItemData Op(const char* caption, OperationId id, const char* help, int icon = -1, char ctrlKey = 0) {
  return MenuItemData{MenuCommand::Operation, caption, Id(id), icon, ctrlKey, help};
}

// Commands are written out in braces with operation 0, because Op would mark them as operations.
// The two copy items do change layers through the recipe, so they use Op. Icon numbers index the
// strip and don't follow menu order: Undo is 2 and Redo is 13.
constexpr MenuItemData kEdit[] = {
    {MenuCommand::Undo, "&Undo", 0, 2, 'Z', "Takes back the last operation"},
    {MenuCommand::Redo, "&Redo", 0, 13, 'Y', "Applies the operation taken back last again"},
    kSeparator,
    {MenuCommand::CopyToClipboard, "&Copy to Clipboard", 0, 14, 'C',
     "Copies the current layer to the clipboard as a picture"},
    Op("Copy &Layer...", OperationId::Copy, "Copies the current layer into another layer", 4),
    Op("Copy Cha&nnel...", OperationId::CopyChannel,
       "Copies one channel of the current layer into a channel of another layer", 3),
    kSeparator,
    {MenuCommand::Recalculate, "Recalculate", 0, 15, 'R', "Computes every layer again from the recipe"},
};
// The degree signs are typed straight into the captions, so this source must stay UTF-8. Tile
// Horizontal and Tile Vertical keep the default icon of -1.
constexpr MenuItemData kAdjust[] = {
    Op("&Offset...", OperationId::Offset, "Shifts the layer, wrapping around its edges", 12),
    kSeparator,
    Op("Flip Horizontal", OperationId::FlipX, "Mirrors the layer left to right", 7),
    Op("Flip Vertical", OperationId::FlipY, "Mirrors the layer top to bottom", 8),
    Op("&Rotate 90° CW", OperationId::Rotate90Clockwise, "Turns the layer a quarter turn clockwise", 9),
    Op("Rotate 90° &Anti-CW", OperationId::Rotate90AntiClockwise, "Turns the layer a quarter turn anticlockwise", 10),
    Op("Rotate 180°", OperationId::Rotate180, "Turns the layer upside down", 11),
    Op("Rotate Arbitrary...", OperationId::Rotate, "Turns the layer by any angle", 16),
    kSeparator,
    Op("Tile Horizontal...", OperationId::TileHorizontal, "Repeats the layer side by side"),
    Op("Tile Vertical...", OperationId::TileVertical, "Repeats the layer one above the other"),
};
// The mnemonic letters differ within this menu: Sub Plasma uses U because S belongs to Sine
// Plasma. A new item needs a letter not yet used here, or none.
constexpr MenuItemData kGeneration[] = {
    Op("&Fractal Plasma...", OperationId::Fractalplasma, "Fills the layer with cloudy fractal plasma"),
    Op("S&ub Plasma...", OperationId::Subplasma, "Fills the layer with smooth plasma from a random lattice"),
    Op("&Sine Plasma...", OperationId::Sineplasma, "Fills the layer with waves of sines"),
    kSeparator,
    Op("&Environment Map...", OperationId::EnvironmentMap, "Draws a round light spot for lighting"),
    Op("&Lens Flare...", OperationId::LensFlare, "Draws a lens flare with glow, ring and streaks"),
    Op("&Brick...", OperationId::Brick, "Draws a wall of bricks"),
    Op("&Cells...", OperationId::Cells, "Draws a pattern of cells"),
    Op("&Mandelbrot Fractal...", OperationId::MandelbrotFractal, "Draws the Mandelbrot set"),
};
// Twist takes W as its mnemonic, since Twirl has T in the same menu.
constexpr MenuItemData kDistortion[] = {
    Op("&Twirl...", OperationId::Twirl, "Twists the layer in waves around its centre"),
    Op("T&wist...", OperationId::Twist, "Twists the layer around its centre"),
    Op("&Lens...", OperationId::Lens, "Bulges the layer as seen through a lens"),
    kSeparator,
    Op("&Sine Distort...", OperationId::Sinedistort, "Shifts the layer in sine waves"),
    Op("&Map Distort...", OperationId::MapDistort, "Shifts the layer by the values of another layer"),
    kSeparator,
    Op("&Bump...", OperationId::Bump, "Lights the layer as a relief from one of its channels"),
};
// Maximum takes X because Motion Blur has M. Blur and Diffuse carry no dots in their captions, the
// usual sign that an item asks for nothing more before it runs.
constexpr MenuItemData kBlur[] = {
    Op("&Blur", OperationId::Blur, "Softens the layer slightly"),
    Op("&Gaussian Blur...", OperationId::GaussianBlur, "Softens the layer with a Gaussian blur"),
    Op("&Area Blur...", OperationId::AreaBlur, "Averages the layer over a square area"),
    Op("&Motion Blur...", OperationId::MotionBlur, "Smears the layer along one direction"),
    Op("&Radial Blur...", OperationId::RadialBlur, "Smears the layer in circles around a point"),
    Op("&Zoom Blur...", OperationId::ZoomBlur, "Smears the layer outwards from a point"),
    Op("Ma&ximum...", OperationId::Maximum, "Spreads the brightest pixels of each area"),
    kSeparator,
    Op("&Sharpen...", OperationId::Sharpen, "Makes edges stand out"),
    kSeparator,
    Op("&Diffuse", OperationId::Diffuse, "Scatters the pixels a little"),
    Op("&Crystallize...", OperationId::Crystallize, "Breaks the layer into crystals of one colour each"),
    Op("Add &Noise...", OperationId::Noise, "Adds random grain"),
};
// Multiply Layers uses U, as M marks the map item; Multiply Channels has no mnemonic.
constexpr MenuItemData kMix[] = {
    Op("Mix &Layers...", OperationId::MixLayers, "Blends another layer into the current layer"),
    Op("Mix Layers with &Map...", OperationId::MixWithMap, "Blends two layers through a map layer"),
    Op("M&ultiply Layers...", OperationId::MultiplyLayers, "Multiplies the current layer by another layer"),
    kSeparator,
    Op("Mix &Channels...", OperationId::MixChannels, "Blends a channel of another layer into a channel"),
    Op("Multiply Channels...", OperationId::MultiplyChannels, "Multiplies a channel by a channel of another layer"),
};
// The Ctrl letters share one space with those of the Edit menu, so a new one must differ from both
// sets. Contrast has only its mnemonic C; Ctrl+C belongs to Copy to Clipboard.
constexpr MenuItemData kColor[] = {
    Op("&Hue/Saturation...", OperationId::HueSaturation, "Changes hue, saturation and lightness", -1, 'U'),
    Op("&Quantize...", OperationId::Quantize, "Reduces the layer to a few colours", -1, 'Q'),
    Op("&Invert", OperationId::Invert, "Turns the layer into its negative", -1, 'I'),
    Op("&Contrast...", OperationId::Contrast, "Changes contrast and brightness"),
    Op("&Gamma...", OperationId::GammaCurve, "Brightens or darkens the middle tones", -1, 'G'),
    Op("&Threshold...", OperationId::Threshold, "Turns the layer into black and white at a level", -1, 'T'),
    kSeparator,
    Op("&Exchange Channels...", OperationId::ExchangeChannels, "Swaps two channels of the layer"),
    Op("C&utoff Channel...", OperationId::CutoffChannel, "Clears the values of a channel outside a range"),
    Op("Ra&nge Channel...", OperationId::RangeChannel, "Stretches a channel to a new range"),
    Op("Channel To &RGB...", OperationId::ChannelToRgb, "Shows one channel as grey"),
    Op("Channel To &Phong...", OperationId::Phong, "Lights the layer with Phong shading from a channel", -1, 'P'),
};

// The order here is the order on the menu bar. Each span takes its length from the array, so
// adding an item to a menu needs no change in this table.
constexpr MenuData kMenus[] = {
    {"&Edit", kEdit},   {"&Adjust", kAdjust}, {"&Generation", kGeneration}, {"&Distortion", kDistortion},
    {"&Blur", kBlur},   {"&Mix", kMix},       {"&Color", kColor},
};

// Left out of kMenus because it belongs to the File menu; code that looks for every operation item
// has to read this one as well.
constexpr MenuItemData kImport =
    Op("&Import Layer...", OperationId::Import, "Replaces the current layer with a picture file");

}  // namespace

// The span refers to constants with static lifetime, so callers may keep it, and the item pointers
// in it, as long as the program runs.
std::span<const MenuData> OperationMenus() { return kMenus; }
const MenuItemData& ImportMenuItem() { return kImport; }

}  // namespace ombrel
