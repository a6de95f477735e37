#include "editor/parameter_controls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/dialog.h"
#include "recipe/values.h"

namespace ombrel {
namespace {

constexpr int kTrackWidth = 180;

void SetFont(HWND window, HFONT font) { SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE); }

HWND CreateLabel(HWND parent, const char* name, int x, int y, HFONT font) {
  const int width = 8 * static_cast<int>(std::strlen(name)) + 7;
  HWND label = CreateWindowExA(0, "STATIC", name, WS_CHILD | WS_VISIBLE | SS_SIMPLE, x, y, width, 19, parent, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  SetFont(label, font);
  return label;
}

// A drop-down list of the selection's labels, in order: an entry's index is the value the record stores.
HWND CreateChoiceBox(HWND parent, int x, int y, int width, int initial, SelectionChoices choices, HFONT font) {
  HWND box = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, x, y, width, 150, parent,
                             nullptr, GetModuleHandleA(nullptr), nullptr);
  for (uint32_t i = 0; i < choices.count; ++i) {
    SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(choices.labels[i]));
  }
  SendMessageA(box, CB_SETCURSEL, static_cast<WPARAM>(initial), 0);
  SetFont(box, font);
  return box;
}

// Where each kind of choice box goes and which entry it starts with.
struct ChoicePlace {
  int x;
  int width;
  bool fromDefault;  // start at the parameter's default, else at `initial`
  int initial;
};

ChoicePlace PlaceOf(ParameterType type) {
  switch (type) {
    case ParameterType::ApplyTo: return {76, 110, false, 3};  // "Red/Green/Blue"
    case ParameterType::RgbChannel: return {106, 80, true, 0};
    case ParameterType::Channel: return {106, 80, true, 0};
    case ParameterType::Layer: return {86, 100, false, 0};     // "Layer 1"
    case ParameterType::HueRange: return {86, 100, false, 0};  // "Master"
    default: return {0, 0, false, 0};
  }
}

void CreateSlideBarGroup(Dialog& dialog, const ParameterDescriptor& p, int y, HFONT font, ParameterListener* listener,
                         ParameterControls& controls) {
  auto bar = std::make_unique<SlideBar>(listener, p);
  bar->Create(dialog.Window(), 6, y + 18);
  char text[16];
  std::snprintf(text, sizeof text, "%d", p.defaultValue);
  bar->edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", text, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 126, y - 6, 60,
                              20, dialog.Window(), nullptr, GetModuleHandleA(nullptr), nullptr);
  SetFont(bar->edit, font);
  CreateLabel(dialog.Window(), p.name, 16, y - 2, font);
  dialog.AddTabStop(bar->edit);
  dialog.AddTabStop(bar->Handle());  // the keys move the bar as the mouse does
  dialog.SetupNumericEdit(bar->edit, p.min, p.max, p.defaultValue);
  controls.slideBars.push_back(std::move(bar));
}

}  // namespace

int BuildControls(Dialog& dialog, const OperationDescriptor* descriptor, HFONT font, ParameterListener* listener,
                  ParameterControls& controls) {
  int boxY = 10, labelY = 13;
  for (int32_t i = 0; i < descriptor->parameterCount; ++i) {
    const ParameterDescriptor& p = descriptor->parameters[i];
    if (!IsSelection(p.type)) continue;
    CreateLabel(dialog.Window(), p.name, 10, labelY, font);
    const ChoicePlace place = PlaceOf(p.type);
    auto box = std::make_unique<ChoiceBox>();
    box->window = CreateChoiceBox(dialog.Window(), place.x, boxY, place.width,
                                  place.fromDefault ? p.defaultValue : place.initial, ChoicesOf(p.type), font);
    dialog.AddTabStop(box->window);
    controls.choiceBoxes.push_back(std::move(box));
    boxY += 36;
    labelY += 36;
  }
  const int f = boxY;
  int y = f + 94;
  for (int32_t i = 0; i < descriptor->parameterCount; ++i) {
    const ParameterDescriptor& p = descriptor->parameters[i];
    if (p.type != ParameterType::Integer) continue;
    CreateSlideBarGroup(dialog, p, y, font, listener, controls);
    y += 42;
  }
  return f;
}

std::vector<int32_t> ControlValues(const OperationDescriptor* descriptor, const ParameterControls& controls) {
  std::vector<int32_t> values = DefaultValues(descriptor);
  size_t choice = 0, slide = 0;
  for (int32_t i = 0; i < descriptor->parameterCount; ++i) {
    const ParameterDescriptor& p = descriptor->parameters[i];
    if (p.type == ParameterType::Integer && slide < controls.slideBars.size()) {
      values[i] = controls.slideBars[slide++]->value;
    } else if (IsSelection(p.type) && choice < controls.choiceBoxes.size()) {
      const LRESULT selection = SendMessageA(controls.choiceBoxes[choice++]->window, CB_GETCURSEL, 0, 0);
      // A list with nothing selected (CB_ERR) stores the first entry rather than a byte no record may hold.
      values[i] = selection < 0 ? 0 : static_cast<int32_t>(selection);
    }
  }
  return values;
}

void EncodeControlValues(uint8_t* buffer, const OperationDescriptor* descriptor, const ParameterControls& controls) {
  EncodeValues(descriptor, ControlValues(descriptor, controls), buffer);
}

int32_t SlideBarPositionOf(const SlideBar& bar, int32_t value) {
  if (bar.max <= bar.min) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(bar.trackWidth) * (static_cast<int64_t>(value) - bar.min) /
                              (static_cast<int64_t>(bar.max) - bar.min));
}

int32_t SlideBarValueAt(const SlideBar& bar, int x, int32_t* position) {
  const int32_t p = std::clamp(x - 4, 0, bar.trackWidth);
  if (position) *position = p;
  if (bar.trackWidth <= 0) return bar.min;
  const int64_t range = static_cast<int64_t>(bar.max) - bar.min;
  return static_cast<int32_t>(bar.min + (range * p + bar.trackWidth / 2) / bar.trackWidth);
}

void SetSlideBarValue(SlideBar& bar, int32_t value) {
  bar.value = value;
  bar.position = SlideBarPositionOf(bar, value);
  if (bar.Handle()) InvalidateRect(bar.Handle(), nullptr, TRUE);
}

SlideBar* ParameterControls::SlideBarOf(HWND edit) const {
  for (const auto& bar : slideBars) {
    if (bar->edit == edit) return bar.get();
  }
  return nullptr;
}

bool ParameterControls::IsChoiceBox(HWND window) const {
  for (const auto& box : choiceBoxes) {
    if (box->window == window) return true;
  }
  return false;
}

bool ParameterControls::Dragging() const {
  for (const auto& bar : slideBars) {
    if (bar->Dragging() || bar->Steering()) return true;
  }
  return false;
}

int32_t SlideBarStep(const SlideBar& bar) {
  const int64_t range = static_cast<int64_t>(bar.max) - bar.min;
  return static_cast<int32_t>(std::max<int64_t>(1, bar.trackWidth > 0 ? range / bar.trackWidth : 1));
}

int32_t SlideBarPage(const SlideBar& bar) {
  const int64_t range = static_cast<int64_t>(bar.max) - bar.min;
  return static_cast<int32_t>(std::max<int64_t>(SlideBarStep(bar), range / 10));
}

int32_t SlideBarValueAfterKey(const SlideBar& bar, UINT key) {
  int64_t value = bar.value;
  switch (key) {
    case VK_LEFT:
    case VK_DOWN: value -= SlideBarStep(bar); break;
    case VK_RIGHT:
    case VK_UP: value += SlideBarStep(bar); break;
    case VK_PRIOR: value += SlideBarPage(bar); break;
    case VK_NEXT: value -= SlideBarPage(bar); break;
    case VK_HOME: return bar.min;
    case VK_END: return bar.max;
    default: return bar.value;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(value, bar.min, bar.max));
}

// ---- SlideBar ------------------------------------------------------------------------------------------------------

SlideBar::SlideBar(ParameterListener* listener, const ParameterDescriptor& parameter) : listener_(listener) {
  min = parameter.min;
  max = parameter.max;
  trackWidth = kTrackWidth;
  value = parameter.defaultValue;
  position = SlideBarPositionOf(*this, parameter.defaultValue);
}

bool SlideBar::Create(HWND dialog, int x, int y) {
  return Window::Create(0, "", WS_CHILD | WS_VISIBLE, x, y, trackWidth + 9, 11, dialog) != nullptr;
}

// Track, end marks and thumb in black: the track is the line (4, 3)-(w - 4, 4), the marks reach up from its ends,
// and the thumb is a triangle outline pointing up at the track from (p + 4, 4).
void SlideBar::Paint() {
  HWND window = Handle();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  RECT client;
  GetClientRect(window, &client);
  const int w = client.right;
  auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  const RECT track{4, 3, w - 4, 4}, left{4, 0, 5, 4}, right{w - 5, 0, w - 4, 4};
  FillRect(dc, &track, black);
  FillRect(dc, &left, black);
  FillRect(dc, &right, black);
  const int p = position;
  const POINT thumb[4] = {{p + 4, 4}, {p - 1, 9}, {p + 9, 9}, {p + 4, 4}};
  Polyline(dc, thumb, 4);
  if (GetFocus() == window) DrawFocusRect(dc, &client);
  EndPaint(window, &ps);
}

// The value under the mouse becomes the bar's; the edit box shows it, selected and with the keyboard, and the
// listener hears of the change.
void SlideBar::FollowMouse(LPARAM lParam) {
  const int x = static_cast<int16_t>(LOWORD(lParam));
  const int32_t before = value;
  value = SlideBarValueAt(*this, x, &position);
  InvalidateRect(Handle(), nullptr, TRUE);
  if (value == before) return;
  ShowInEdit();
  SetFocus(edit);
  if (listener_) listener_->ParameterChanged();
}

// A key or the wheel moved the bar to this value: the edit box shows it and the listener hears of it, as for a drag;
// the keyboard stays with the bar.
void SlideBar::StepTo(int32_t next) {
  if (next == value) return;
  SetSlideBarValue(*this, next);
  ShowInEdit();
  if (listener_) listener_->ParameterChanged();
}

// The edit box's text becomes the value. The dialog hears of the new text and would check it against the bounds
// again; while the bar steers the box it takes the value as it is.
void SlideBar::ShowInEdit() {
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  steering_ = true;
  SetWindowTextA(edit, text);
  steering_ = false;
  SendMessageA(edit, EM_SETSEL, 0, -1);
}

LRESULT SlideBar::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = Handle();
  switch (message) {
    case WM_PAINT:
      Paint();
      break;
    case WM_LBUTTONDOWN:
      SetCapture(window);
      dragging_ = true;
      FollowMouse(lParam);
      return 0;
    case WM_MOUSEMOVE:
      if (dragging_) FollowMouse(lParam);
      break;
    case WM_LBUTTONUP:
      ReleaseCapture();
      dragging_ = false;
      break;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS;
    case WM_KEYDOWN:
      if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN || wParam == VK_PRIOR ||
          wParam == VK_NEXT || wParam == VK_HOME || wParam == VK_END) {
        StepTo(SlideBarValueAfterKey(*this, static_cast<UINT>(wParam)));
        return 0;
      }
      break;
    case WM_MOUSEWHEEL: {
      // Each notch away from the user moves one step up, each notch towards the user one step down.
      wheel_ += GET_WHEEL_DELTA_WPARAM(wParam);
      const int notches = wheel_ / WHEEL_DELTA;
      wheel_ -= notches * WHEEL_DELTA;
      const int64_t next = static_cast<int64_t>(value) + static_cast<int64_t>(notches) * SlideBarStep(*this);
      StepTo(static_cast<int32_t>(std::clamp<int64_t>(next, min, max)));
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      InvalidateRect(window, nullptr, TRUE);  // the focus frame comes and goes
      break;
    case WM_CAPTURECHANGED:
      // The drag ends also when another window takes the mouse (a dialog closing, Alt+Tab) before the button is
      // released; otherwise the edit boxes would stop being checked against their bounds.
    case WM_DESTROY:
      dragging_ = false;
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace ombrel
