// The filter dialog in process, on the editor with a sample document: heights, title and control placement, the
// slide bar's arithmetic under the mouse, typed and emptied values, selections into record bytes, the live preview's
// timer and "Preview" box, restoring on Cancel, previews equal to the appended result (random operations too), and
// Copy previewing into its destination layer.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "editor_test_support.h"
#include "engine/executor.h"
#include "image/checkerboard.h"
#include "image/resample.h"
#include "private_desktop.h"

namespace ombrel {
namespace {

using testing::Close;
using testing::LayerPixels;
using testing::Pump;
using testing::WaitFor;
using testing::WithFilterDialog;

const bool g_desktop = testing::UsePrivateDesktop();

constexpr char kKey[] = "Software\\Windows_filter_dialog_test";

std::string Text(HWND window) {
  char text[64] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

void Type(HWND edit, const std::string& keys) {
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  for (char c : keys) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 0);
}

void Choose(FilterDialog& run, size_t box, int index) {
  HWND window = run.Controls().choiceBoxes[box]->window;
  SendMessageA(window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  SendMessageA(run.Window(), WM_COMMAND, MAKEWPARAM(0, CBN_SELENDOK), reinterpret_cast<LPARAM>(window));
}

std::vector<uint32_t> SmallBits(const FilterDialog& run) {
  return std::vector<uint32_t>(run.Preview().Bits(), run.Preview().Bits() + kPreviewSize * kPreviewSize);
}

// How the small preview shows a 256 x 256 layer: reduced to 64 x 64, composited, bottom-up rows.
std::vector<uint32_t> SmallPicture(const uint32_t* layer) {
  std::vector<uint32_t> reduced(kPreviewSize * kPreviewSize), out(kPreviewSize * kPreviewSize);
  ResampleArgb32(reduced.data(), kPreviewSize, kPreviewSize, layer, kLayerSize, kLayerSize);
  CompositeOverCheckerboard(reduced.data(), kPreviewSize, kPreviewSize, out.data(), kPreviewSize, true);
  return out;
}

std::vector<uint32_t> ViewPicture(const std::vector<uint32_t>& layer) {
  std::vector<uint32_t> bits(kLayerPixels);
  CompositeOverCheckerboard(layer.data(), bits.data());
  return bits;
}

// Layer `target` after the operation with these parameter bytes on copies of the given layers.
std::vector<uint32_t> AppliedLayer(uint32_t id, uint32_t target, const std::vector<uint8_t>& parameters,
                              const std::vector<uint32_t>& layers, RandomState random, uint32_t* changed = nullptr) {
  std::vector<uint32_t> copy = layers;
  LayerSet set;
  for (uint32_t i = 0; i < kLayerCount; ++i) set.layers[i] = copy.data() + static_cast<size_t>(i) * kLayerPixels;
  const uint32_t layer = InvokeOperation(id, target, parameters.data(), set, &random);
  if (changed) *changed = layer;
  return std::vector<uint32_t>(set.layers[layer], set.layers[layer] + kLayerPixels);
}

std::vector<uint8_t> Defaults(uint32_t id) {
  std::vector<uint8_t> bytes(ParametersWidth(id));
  EncodeDefaultParameters(FindOperation(id), bytes.data());
  return bytes;
}

// A window's rectangle in its dialog's client coordinates: x, y, width, height.
std::vector<int> Placement(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

HWND Child(HWND dialog, const char* className, const char* text) {
  return FindWindowExA(dialog, nullptr, className, text);
}

class FilterDialogTest : public testing::EditorFixture {
 protected:
  FilterDialogTest() : EditorFixture(kKey) {}
  void SetUp() override {
    EditorFixture::SetUp();
    if (HasFatalFailure()) return;
    testing::g_answer = IDNO;
    OpenShowcase();
  }
  uint32_t Applied() const { return app_->GetDocument()->GetRecipe().AppliedLength(); }
  // The record bytes appended since the applied length `from`.
  std::vector<uint8_t> RecordsSince(uint32_t from) const {
    const Recipe& recipe = app_->GetDocument()->GetRecipe();
    return std::vector<uint8_t>(recipe.Data() + from, recipe.Data() + recipe.AppliedLength());
  }
};

TEST_F(FilterDialogTest, HeightsTitlesAndFocus) {
  const struct {
    const char* caption;
    int height;
    const char* title;
  } cases[] = {
      {"&Exchange Channels...", 208, " Exchange Channels - Layer 1"},  // three selections, no slide bar
      {"&Lens...", 142, " Lens - Layer 1"},
      {"Copy &Layer...", 136, " Copy - Layer 1"},
      {"&Hue/Saturation...", 262, " Hue/Saturation - Layer 1"},
      {"&Mandelbrot Fractal...", 262, " Mandelbrot Fractal - Layer 1"},
  };
  for (const auto& c : cases) {
    WithFilterDialog(*app_, c.caption, [&](FilterDialog& run) {
      RECT client;
      GetClientRect(run.Window(), &client);
      EXPECT_EQ(client.right, 200) << c.caption;
      EXPECT_EQ(client.bottom, c.height) << c.caption;
      EXPECT_EQ(Text(run.Window()), c.title);
      EXPECT_EQ(GetFocus(), run.OkButton()) << c.caption;
      EXPECT_FALSE(IsWindowEnabled(app_->MainWindow()));
      return Close::Cancel;
    });
  }
  // The title names the current layer.
  SetFocus(app_->View(4)->Handle());
  WithFilterDialog(*app_, "&Lens...", [](FilterDialog& run) {
    EXPECT_EQ(Text(run.Window()), " Lens - Layer 5");
    return Close::Cancel;
  });
}

// A filter dialog opens where the user last left one as long as it can still be taken by its caption there, even
// partly off the screen. A place where it cannot (on a monitor unplugged since, or its caption above the screen's
// top) is pulled into the work area of the nearest monitor, as little as it takes.
TEST_F(FilterDialogTest, APlaceOffTheDisplaysOpensInsideTheWorkArea) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(app_->MainWindow(), MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT work = monitor.rcWork;
  SIZE size{};
  WithFilterDialog(*app_, "&Lens...", [&](FilterDialog& run) {
    RECT r{};
    GetWindowRect(run.Window(), &r);
    size = SIZE{r.right - r.left, r.bottom - r.top};
    return Close::Cancel;
  });
  ASSERT_LT(size.cx, work.right - work.left);
  const struct {
    POINT left;   // where the user leaves the dialog
    POINT shown;  // where it opens the next time
  } cases[] = {
      {{30000, 20000}, {work.right - size.cx, work.bottom - size.cy}},
      {{-30000, -20000}, {work.left, work.top}},
      {{work.left - 20, work.top + 40}, {work.left - 20, work.top + 40}},
      {{work.left + 100, work.top - 10}, {work.left + 100, work.top}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.left.x) + ", " + std::to_string(c.left.y));
    WithFilterDialog(*app_, "&Lens...", [&](FilterDialog& run) {
      // Where a drag by the caption would leave it.
      SetWindowPos(run.Window(), nullptr, c.left.x, c.left.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
      return Close::Cancel;
    });
    RECT shown{};
    WithFilterDialog(*app_, "&Lens...", [&](FilterDialog& run) {
      GetWindowRect(run.Window(), &shown);
      return Close::Cancel;
    });
    EXPECT_EQ(shown.left, c.shown.x);
    EXPECT_EQ(shown.top, c.shown.y);
  }
}

TEST_F(FilterDialogTest, ControlPlacementAndTabOrder) {
  // Mix Channels: a Layer and two Channel boxes, then two Integer parameters. f = 10 + 3 * 36 = 118.
  WithFilterDialog(*app_, "Mix &Channels...", [](FilterDialog& run) {
    HWND d = run.Window();
    const auto& boxes = run.Controls().choiceBoxes;
    const auto& bars = run.Controls().slideBars;
    EXPECT_EQ(boxes.size(), 3u);
    EXPECT_EQ(bars.size(), 2u);
    const struct {
      HWND window;
      std::vector<int> place;  // x, y, width, height (-1: not checked)
    } table[] = {
        {Child(d, "Static", "Mix Layer"), {10, 13, 79, 19}},
        {Child(d, "Static", "Output Channel"), {10, 49, 119, 19}},
        {Child(d, "Static", "Mix Channel"), {10, 85, 95, 19}},
        {boxes[0]->window, {86, 10, 100, -1}},
        {boxes[1]->window, {106, 46, 80, -1}},
        {boxes[2]->window, {106, 82, 80, -1}},
        {run.OkButton(), {130, 118, 55, 20}},
        {run.CancelButton(), {130, 146, 55, 20}},
        {run.Preview().Handle(), {24, 118, 66, 66}},
        {Child(d, "Static", "Source"), {16, 210, 55, 19}},
        {bars[0]->edit, {126, 206, 60, 20}},
        {bars[0]->Handle(), {6, 230, 189, 11}},
        {Child(d, "Static", "Add"), {16, 252, 31, 19}},
        {bars[1]->edit, {126, 248, 60, 20}},
        {bars[1]->Handle(), {6, 272, 189, 11}},
    };
    for (const auto& row : table) {
      if (!row.window) {
        ADD_FAILURE() << "a control is missing";
        continue;
      }
      std::vector<int> place = Placement(row.window);
      if (row.place[3] < 0) place[3] = -1;
      EXPECT_EQ(place, row.place) << Text(row.window);
    }
    // "Preview" is right-aligned to x = 185 at y = f + 62, at least 16 high.
    const std::vector<int> box = Placement(run.PreviewBox());
    EXPECT_EQ(box[0] + box[2], 185);
    EXPECT_EQ(box[1], 180);
    EXPECT_GE(box[3], 16);
    EXPECT_EQ(SendMessageA(run.PreviewBox(), BM_GETCHECK, 0, 0), BST_CHECKED);
    // Selections start at their defaults; the small preview has its one-pixel black frame.
    for (const auto& b : boxes) EXPECT_EQ(SendMessageA(b->window, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(SendMessageA(boxes[0]->window, CB_GETCOUNT, 0, 0), 6);
    // Tab visits OK, Cancel, Preview, the choice boxes, each edit box with its slide bar, and wraps.
    const std::vector<HWND> order = {run.CancelButton(), run.PreviewBox(), boxes[0]->window,
                                     boxes[1]->window,   boxes[2]->window, bars[0]->edit,
                                     bars[0]->Handle(),  bars[1]->edit,    bars[1]->Handle(),
                                     run.OkButton()};
    for (HWND expected : order) {
      MSG tab{};
      tab.hwnd = GetFocus();
      tab.message = WM_CHAR;
      tab.wParam = VK_TAB;
      EXPECT_FALSE(run.PreDispatch(tab));
      EXPECT_EQ(GetFocus(), expected);
    }
    return Close::Cancel;
  });
}

TEST_F(FilterDialogTest, SlideBarArithmeticUnderTheMouse) {
  WithFilterDialog(*app_, "Add &Noise...", [](FilterDialog& run) {
    SlideBar& amount = *run.Controls().slideBars[0];        // 0 to 40000
    SlideBar& turbulence = *run.Controls().slideBars[1];    // -255 to 255, default 0
    EXPECT_EQ(turbulence.position, 90);
    const struct {
      int x;
      int32_t value, position;
    } cases[] = {{-20, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 222, 1}, {6, 444, 2}, {94, 20000, 90},
                 {183, 39778, 179}, {184, 40000, 180}, {500, 40000, 180}};
    for (const auto& c : cases) {
      int32_t position = -1;
      EXPECT_EQ(SlideBarValueAt(amount, c.x, &position), c.value) << c.x;
      EXPECT_EQ(position, c.position) << c.x;
    }
    // A press left of the track gives min, dragging beyond the right end keeps max; the edit box follows with its
    // text selected and the focus.
    auto mouse = [&](UINT message, int x, WPARAM keys) {
      SendMessageA(turbulence.Handle(), message, keys, MAKELPARAM(x, 5));
    };
    mouse(WM_LBUTTONDOWN, 2, MK_LBUTTON);
    EXPECT_TRUE(run.Controls().Dragging());
    EXPECT_EQ(turbulence.value, -255);
    EXPECT_EQ(Text(turbulence.edit), "-255");
    EXPECT_EQ(GetFocus(), turbulence.edit);
    DWORD from = 1, to = 0;
    SendMessageA(turbulence.edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(to, 4u);
    mouse(WM_MOUSEMOVE, 500, MK_LBUTTON);
    EXPECT_EQ(turbulence.value, 255);
    EXPECT_EQ(turbulence.position, 180);
    EXPECT_EQ(Text(turbulence.edit), "255");
    mouse(WM_LBUTTONUP, 500, 0);
    EXPECT_FALSE(run.Controls().Dragging());
    mouse(WM_MOUSEMOVE, 50, 0);  // no drag: nothing moves
    EXPECT_EQ(turbulence.value, 255);
    return Close::Ok;
  });
  // The record holds the values the slide bars ended with: Amount 0 and Turbulence 255, four bytes each.
  const std::vector<uint8_t> expected = {31, 0, 0, 0, 0, 0, 255, 0, 0, 0};
  const Recipe& recipe = app_->GetDocument()->GetRecipe();
  const uint32_t end = recipe.AppliedLength();
  EXPECT_EQ(std::vector<uint8_t>(recipe.Data() + end - 10, recipe.Data() + end), expected);
}

TEST_F(FilterDialogTest, TypedValuesAndSelectionsReachTheRecord) {
  uint32_t before = Applied();
  WithFilterDialog(*app_, "&Threshold...", [](FilterDialog& run) {
    SlideBar& bar = *run.Controls().slideBars[0];  // 0 to 255, default 128
    const std::vector<uint32_t> small = SmallBits(run);
    Type(bar.edit, "300");  // out of bounds: the box shows 255 and the thumb goes to the end
    EXPECT_EQ(Text(bar.edit), "255");
    EXPECT_EQ(bar.value, 255);
    EXPECT_EQ(bar.position, 180);
    EXPECT_NE(SmallBits(run), small);  // the small preview followed
    SetWindowTextA(bar.edit, "");      // an emptied box: the default, shown once the box is left
    EXPECT_EQ(bar.value, 128);
    EXPECT_EQ(bar.position, 90);
    SetFocus(run.OkButton());
    EXPECT_EQ(Text(bar.edit), "128");
    Type(bar.edit, "7");
    Choose(run, 0, 1);  // Apply to: Green
    return Close::Ok;
  });
  EXPECT_EQ(RecordsSince(before), (std::vector<uint8_t>{44, 0, 1, 7}));

  before = Applied();
  WithFilterDialog(*app_, "Mix &Layers...", [](FilterDialog& run) {
    Choose(run, 0, 2);  // Layer 3
    return Close::Ok;
  });
  EXPECT_EQ(RecordsSince(before), (std::vector<uint8_t>{32, 0, 2, 50, 50}));
}

TEST_F(FilterDialogTest, ALoneMinusShowsTheValueApplied) {
  const uint32_t before = Applied();
  WithFilterDialog(*app_, "&Twirl...", [](FilterDialog& run) {
    SlideBar& amplitude = *run.Controls().slideBars[0];  // -100 to 100
    SetFocus(amplitude.edit);
    SetWindowTextA(amplitude.edit, "-25");
    EXPECT_EQ(amplitude.value, -25);
    SetWindowTextA(amplitude.edit, "-");  // what OK would apply is 0, and leaving the box shows it
    EXPECT_EQ(amplitude.value, 0);
    SetFocus(run.OkButton());
    EXPECT_EQ(Text(amplitude.edit), "0");
    EXPECT_EQ(amplitude.position, 90);
    return Close::Ok;
  });
  EXPECT_EQ(RecordsSince(before), (std::vector<uint8_t>{11, 0, 0, 0, 0, 0, 0}));  // Amplitude 0, Periods 0
}

TEST_F(FilterDialogTest, SlideBarKeysAndWheel) {
  const uint32_t before = Applied();
  WithFilterDialog(*app_, "Add &Noise...", [](FilterDialog& run) {
    SlideBar& amount = *run.Controls().slideBars[0];      // 0 to 40000: a step of 222, a page of 4000
    SlideBar& turbulence = *run.Controls().slideBars[1];  // -255 to 255, default 0: a step of 2, a page of 51
    EXPECT_EQ(SlideBarStep(amount), 222);
    EXPECT_EQ(SlideBarPage(amount), 4000);
    EXPECT_EQ(SlideBarStep(turbulence), 2);
    EXPECT_EQ(SlideBarPage(turbulence), 51);
    SetFocus(turbulence.Handle());
    const struct {
      UINT key;
      int32_t value;
    } steps[] = {{VK_RIGHT, 2}, {VK_UP, 4}, {VK_LEFT, 2}, {VK_DOWN, 0}, {VK_PRIOR, 51},  {VK_NEXT, 0},
                 {VK_END, 255}, {VK_RIGHT, 255}, {VK_PRIOR, 255}, {VK_HOME, -255}, {VK_LEFT, -255}, {VK_NEXT, -255},
                 {VK_RIGHT, -253}};
    const uint32_t previews = run.LivePreviews();
    for (const auto& step : steps) {
      MSG key{turbulence.Handle(), WM_KEYDOWN, step.key, 0};
      if (run.PreDispatch(key)) DispatchMessageA(&key);
      EXPECT_EQ(turbulence.value, step.value) << step.key;
      EXPECT_EQ(Text(turbulence.edit), std::to_string(step.value)) << step.key;
      EXPECT_EQ(turbulence.position, SlideBarPositionOf(turbulence, step.value)) << step.key;
      EXPECT_EQ(GetFocus(), turbulence.Handle());  // the keyboard stays with the bar
    }
    // The live preview follows as after a drag, 200 ms after the last step.
    EXPECT_TRUE(testing::WaitFor([&] { return run.LivePreviews() > previews; }));
    // The wheel over a bar turns that bar, wherever the keyboard is: two notches up, then one down.
    SetFocus(turbulence.edit);
    RECT r{};
    GetWindowRect(amount.Handle(), &r);
    const LPARAM over = MAKELPARAM(r.left + 20, r.top + 5);
    for (int delta : {WHEEL_DELTA, WHEEL_DELTA, -WHEEL_DELTA}) {
      MSG wheel{turbulence.edit, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), over};
      if (run.PreDispatch(wheel)) DispatchMessageA(&wheel);
    }
    EXPECT_EQ(amount.value, 222);
    EXPECT_EQ(Text(amount.edit), "222");
    EXPECT_EQ(turbulence.value, -253);
    return Close::Ok;
  });
  // Amount 222 and Turbulence -253, four bytes each.
  EXPECT_EQ(RecordsSince(before), (std::vector<uint8_t>{31, 0, 222, 0, 0, 0, 0x03, 0xff, 0xff, 0xff}));
}

TEST_F(FilterDialogTest, LivePreviewTimerAndPreviewBox) {
  const std::vector<uint32_t> layers = LayerPixels(*app_);
  const std::vector<uint32_t> layer0(layers.begin(), layers.begin() + kLayerPixels);
  const RandomState random = app_->GetDocument()->Random();
  const uint32_t before = Applied();
  auto contrast = [&](uint8_t value) { return AppliedLayer(21, 0, {value}, layers, random); };
  WithFilterDialog(*app_, "&Contrast...", [&](FilterDialog& run) {
    HWND edit = run.Controls().slideBars[0]->edit;
    // The first live preview comes 200 ms after the dialog opened, with the defaults.
    EXPECT_TRUE(WaitFor([&] { return run.LivePreviews() == 1; }));
    EXPECT_EQ(LayerPixels(*app_, 0), contrast(10));
    // Two changes within 200 ms give one live preview, of the last value.
    SetWindowTextA(edit, "50");
    Pump(50);
    SetWindowTextA(edit, "60");
    EXPECT_TRUE(WaitFor([&] { return run.LivePreviews() == 2; }));
    Pump(400);
    EXPECT_EQ(run.LivePreviews(), 2u);
    EXPECT_EQ(LayerPixels(*app_, 0), contrast(60));
    EXPECT_EQ(std::vector<uint32_t>(app_->View(0)->Bits(), app_->View(0)->Bits() + kLayerPixels),
              ViewPicture(contrast(60)));  // the view shows it
    // Unchecking "Preview" restores the layer at once and stops the live preview; the small preview still follows.
    SendMessageA(run.PreviewBox(), BM_CLICK, 0, 0);
    EXPECT_FALSE(run.LivePreviewOn());
    EXPECT_TRUE(WaitFor([&] { return LayerPixels(*app_, 0) == layer0; }));
    const std::vector<uint32_t> small = SmallBits(run);
    SetWindowTextA(edit, "90");
    EXPECT_NE(SmallBits(run), small);
    Pump(400);
    EXPECT_EQ(run.LivePreviews(), 2u);
    EXPECT_EQ(LayerPixels(*app_, 0), layer0);
    // Checked again, it previews 200 ms later.
    SendMessageA(run.PreviewBox(), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return run.LivePreviews() == 3; }));
    EXPECT_EQ(LayerPixels(*app_, 0), contrast(90));
    SendMessageA(run.PreviewBox(), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return LayerPixels(*app_, 0) == layer0; }));
    return Close::Ok;  // with "Preview" unchecked the operation is still applied
  });
  EXPECT_EQ(RecordsSince(before), (std::vector<uint8_t>{21, 0, 90}));
  EXPECT_EQ(LayerPixels(*app_, 0), contrast(90));
  EXPECT_TRUE(app_->Modified());
}

TEST_F(FilterDialogTest, CancelRestoresEveryLayerAndAppendsNothing) {
  const std::vector<uint32_t> layers = LayerPixels(*app_);
  const uint32_t before = Applied();
  app_->SetModified(false);
  MainMenu* bar = app_->MenuBar();
  const bool undo = bar->IsItemEnabled(app_->UndoItem()), redo = bar->IsItemEnabled(app_->RedoItem());
  WithFilterDialog(*app_, "&Fractal Plasma...", [&](FilterDialog& run) {
    EXPECT_TRUE(WaitFor([&] { return run.LivePreviews() == 1; }));
    EXPECT_NE(LayerPixels(*app_, 0), std::vector<uint32_t>(layers.begin(), layers.begin() + kLayerPixels));
    return Close::Cancel;
  });
  EXPECT_EQ(LayerPixels(*app_), layers);
  EXPECT_EQ(Applied(), before);
  EXPECT_FALSE(app_->Modified());
  EXPECT_EQ(bar->IsItemEnabled(app_->UndoItem()), undo);
  EXPECT_EQ(bar->IsItemEnabled(app_->RedoItem()), redo);
  EXPECT_EQ(std::vector<uint32_t>(app_->View(0)->Bits(), app_->View(0)->Bits() + kLayerPixels),
            ViewPicture(std::vector<uint32_t>(layers.begin(), layers.begin() + kLayerPixels)));
}

TEST_F(FilterDialogTest, RandomOperationsEqualInPreviewAndAfterOk) {
  const struct {
    const char* caption;
    uint32_t id;
    int slideBar;  // a slide bar to type a value into, or -1
    const char* value;
  } cases[] = {
      {"S&ub Plasma...", 3, -1, ""},     {"&Fractal Plasma...", 4, 0, "80"}, {"Add &Noise...", 31, 0, "6000"},
      {"&Brick...", 40, 3, "40"},        {"&Crystallize...", 41, 0, "60"},   {"&Cells...", 42, -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    SetFocus(app_->View(2)->Handle());
    const std::vector<uint32_t> layers = LayerPixels(*app_);
    const RandomState random = app_->GetDocument()->Random();
    std::vector<uint8_t> parameters;
    std::vector<uint32_t> expected;
    WithFilterDialog(*app_, c.caption, [&](FilterDialog& run) {
      if (c.slideBar >= 0) Type(run.Controls().slideBars[static_cast<size_t>(c.slideBar)]->edit, c.value);
      parameters.resize(ParametersWidth(c.id));
      EncodeControlValues(parameters.data(), run.Descriptor(), run.Controls());
      expected = AppliedLayer(c.id, 2, parameters, layers, random);
      EXPECT_TRUE(WaitFor([&] { return LayerPixels(*app_, 2) == expected; })) << "live preview";
      return Close::Ok;
    });
    EXPECT_EQ(LayerPixels(*app_, 2), expected) << "after OK";
    if (c.slideBar >= 0) {
      EXPECT_NE(parameters, Defaults(c.id));
    }
  }
}

TEST_F(FilterDialogTest, CopyPreviewsIntoTheDestinationLayer) {
  const std::vector<uint32_t> layers = LayerPixels(*app_);
  const std::vector<uint32_t> layer0(layers.begin(), layers.begin() + kLayerPixels);
  const std::vector<uint32_t> layer3(layers.begin() + 3 * kLayerPixels, layers.begin() + 4 * kLayerPixels);
  ASSERT_NE(layer0, layer3);
  WithFilterDialog(*app_, "Copy &Layer...", [&](FilterDialog& run) {
    Choose(run, 0, 3);  // Destination: Layer 4
    EXPECT_EQ(SmallBits(run), SmallPicture(layer0.data()));  // the small preview shows the current layer
    EXPECT_TRUE(WaitFor([&] { return LayerPixels(*app_, 3) == layer0; }));
    EXPECT_EQ(LayerPixels(*app_, 0), layer0);
    EXPECT_TRUE(WaitFor([&] {
      return std::vector<uint32_t>(app_->View(3)->Bits(), app_->View(3)->Bits() + kLayerPixels) == ViewPicture(layer0);
    }));
    return Close::Cancel;
  });
  EXPECT_EQ(LayerPixels(*app_, 3), layer3);
  EXPECT_EQ(std::vector<uint32_t>(app_->View(3)->Bits(), app_->View(3)->Bits() + kLayerPixels), ViewPicture(layer3));
}

}  // namespace
}  // namespace ombrel
