/*
 * Runs a modal dialog as an ordinary top-level window with a message loop of its own. The controls
 * carry their state as window properties: the procedure a hook replaced, the Dialog pointer, and a
 * numeric edit box's range, default and applied value. DoModal offers each fetched message to
 * PreDispatch, which handles keys and the wheel, and dispatches what it lets through to
 * HandleMessage and the hooks. Neither path closes the window: they raise okRequested_ or
 * cancelRequested_, and the loop ends on seeing a flag. Controls are registered with AddControl,
 * AddTabStop and SetupNumericEdit beforehand, because key handling works from those lists.
 */
#include "app/dialog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace ombrel {
namespace {

// A missing property reads as null and so as 0, which makes an unset number and a stored 0 look
// alike. Properties tested for presence, such as "numeric", therefore hold 1.
int32_t PropInt(HWND window, const char* name) {
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(GetPropA(window, name)));
}
void SetPropInt(HWND window, const char* name, int32_t value) {
  SetPropA(window, name, reinterpret_cast<HANDLE>(static_cast<intptr_t>(value)));
}

int Digits(int32_t value) {
  // Widened to 64 bits so that the smallest int32_t can be negated: -2147483648 counts 10 digits
  // and a sign, 11 in all. Zero never enters the loop and counts 0.
  int64_t v = value < 0 ? -static_cast<int64_t>(value) : value;
  int n = 0;
  while (v > 0) {
    ++n;
    v /= 10;
  }
  return n + (value < 0 ? 1 : 0);
}

std::string WindowText(HWND window, int limit) {
  // One more than the limit for the terminator, and zero-filled, so a window without text gives an
  // empty string.
  std::vector<char> text(static_cast<size_t>(limit) + 1, 0);
  GetWindowTextA(window, text.data(), limit + 1);
  return text.data();
}

// An optional minus sign followed by at least one digit and nothing else.
bool ReadsAsInteger(const std::string& text, int32_t* value) {
  // A lone "-" leaves i at 1, equal to the size, and is refused like an empty text. On refusal
  // *value keeps what the caller put there.
  size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
  if (i >= text.size()) return false;
  for (size_t k = i; k < text.size(); ++k) {
    if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
  }
  *value = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
  return true;
}

// A numeric edit box shows the value that was last taken from it: an emptied box its default, "007" 7, a lone "-"
// the value the dialog took for it. The dialog is not told of this text, which stands for that value already.
void ShowAppliedValue(HWND edit) {
  char number[16];
  std::snprintf(number, sizeof number, "%d", PropInt(edit, "applied"));
  // An unchanged text is left alone, which keeps the caret and the selection where they are.
  if (WindowText(edit, 127) == number) return;
  // SetWindowTextA sends EN_CHANGE to the dialog before it returns; HandleMessage skips the
  // notification while this property is set.
  SetPropA(edit, "ignorechange", reinterpret_cast<HANDLE>(1));
  SetWindowTextA(edit, number);
  RemovePropA(edit, "ignorechange");
}

// True when the window, or the combo box it is the edit field of, shows its drop-down list: Escape and Enter then
// close the list (Enter picking the highlighted entry) rather than the dialog.
bool ListDropped(HWND window) {
  // The window itself is tried first, then its parent, because in a combo box with an edit field
  // the focus is in that inner field. With no focus window both entries are null and the answer is
  // false.
  for (HWND w : {window, window ? GetParent(window) : nullptr}) {
    char name[16] = {};
    if (w && GetClassNameA(w, name, sizeof name) && _stricmp(name, "ComboBox") == 0) {
      return SendMessageA(w, CB_GETDROPPEDSTATE, 0, 0) != 0;
    }
  }
  return false;
}

// Where a width x height window remembered at `at` is shown. A place the user chose stands as long as the window can
// still be taken by its caption: at least kGrabWidth pixels of it across, and the whole caption strip (the frame and
// the caption bar at the window's top) down, inside the work area of the monitor nearest to it. A place that has
// gone off the displays since (a monitor unplugged, a lower resolution) is pulled into that work area, as little as
// it takes: the right and bottom edges first and the left and top ones last, so that a window larger than the area
// keeps its caption on the screen.
POINT IntoWorkArea(POINT at, int width, int height) {
  constexpr int kGrabWidth = 48;
  const RECT wanted{at.x, at.y, at.x + width, at.y + height};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoA(MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST), &monitor)) return at;
  const RECT& area = monitor.rcWork;
  // Negative when the window lies wholly beside the work area.
  const int across = std::min(wanted.right, area.right) - std::max(wanted.left, area.left);
  const int caption = GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYCAPTION);
  // A window narrower than kGrabWidth has to be visible over its full width only, otherwise it
  // could never pass.
  if (across >= std::min(kGrabWidth, width) && wanted.top >= area.top && wanted.top + caption <= area.bottom) {
    return at;
  }
  // With a work area 0 to 1920 across, a 400 wide window remembered at x 2500 has across = 1920 -
  // 2500 = -580 and is moved to min(2500, 1520) = 1520. A 2000 wide one would get -80 from the
  // min, and the max brings it back to 0.
  at.x = std::max(std::min(at.x, area.right - width), area.left);
  at.y = std::max(std::min(at.y, area.bottom - height), area.top);
  return at;
}

}  // namespace

// For -50 to 1000 the counts are 3 and 4, so the limit is 4. The 1 covers the range 0 to 0, where
// Digits gives 0 twice.
int NumericTextLimit(int32_t minimum, int32_t maximum) { return std::max({Digits(minimum), Digits(maximum), 1}); }

// The font must exist before the first AddControl, which hands it to the control. Messages sent
// while the window is being created, WM_CREATE among them, reach Dialog's own HandleMessage and
// not an override, since a derived object does not exist yet.
Dialog::Dialog(HWND owner, const char* title, HICON icon) : owner_(owner) {
  LOGFONTA lf{};
  SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0);
  font_ = CreateFontIndirectA(&lf);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  const DWORD style = WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | (icon ? 0 : WS_POPUP);
  HWND window = Create(WS_EX_DLGMODALFRAME, title, style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                       owner);
  if (icon) SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  ok_ = CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_CENTER | BS_DEFPUSHBUTTON, 0, 0, 75, 23, window,
                        nullptr, instance, nullptr);
  AddControl(ok_);
  AddTabStop(ok_);
  cancel_ = CreateWindowExA(0, "BUTTON", "Cancel", WS_CHILD | WS_VISIBLE | BS_CENTER, 0, 0, 75, 23, window, nullptr,
                            instance, nullptr);
  AddControl(cancel_);
  AddTabStop(cancel_);
}

// The window goes first, while the members the hooks use are still alive, and the font after it,
// when no control can draw with it any more. A derived class's override no longer takes part in
// these last messages.
Dialog::~Dialog() {
  if (Handle()) DestroyWindow(Handle());
  if (font_) DeleteObject(font_);
}

// Meant for buttons, since ButtonHook sends button style messages to the window. The properties
// are stored before the procedure is replaced because the hook needs them from its first message.
// Call it once for a window: a second call would record ButtonHook as its own predecessor and
// recurse endlessly. SetupNumericEdit uses the same "oldwndproc" property, so a window can take
// only one of the two.
void Dialog::AddControl(HWND window) {
  buttons_.push_back(window);
  SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  SetPropA(window, "oldwndproc", reinterpret_cast<HANDLE>(GetWindowLongPtrA(window, GWLP_WNDPROC)));
  SetPropA(window, "dialog", this);
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Dialog::ButtonHook));
}

void Dialog::AddTabStop(HWND window) { tabOrder_.push_back(window); }

bool Dialog::IsButton(HWND window) const {
  return std::find(buttons_.begin(), buttons_.end(), window) != buttons_.end();
}

// The edit box should already hold its starting text: if that reads as an integer it becomes the
// applied value, otherwise the default does. The starting text is neither validated nor rewritten
// here. The hook goes in last, when the properties it reads are in place.
void Dialog::SetupNumericEdit(HWND edit, int32_t minimum, int32_t maximum, int32_t defaultValue) {
  SetPropA(edit, "oldwndproc", reinterpret_cast<HANDLE>(GetWindowLongPtrA(edit, GWLP_WNDPROC)));
  SetPropInt(edit, "default", defaultValue);
  SetPropInt(edit, "allownegative", minimum < 0 ? 1 : 0);
  SetPropInt(edit, "minvalue", minimum);
  SetPropInt(edit, "maxvalue", maximum);
  SetPropInt(edit, "numeric", 1);
  int32_t shown = defaultValue;
  SetPropInt(edit, "applied", ReadsAsInteger(WindowText(edit, 127), &shown) ? shown : defaultValue);
  SendMessageA(edit, EM_LIMITTEXT, static_cast<WPARAM>(NumericTextLimit(minimum, maximum)), 0);
  SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Dialog::NumericHook));
}

LRESULT Dialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      // FALSE gives this window its own copy of the system menu, so the deletions touch no other
      // window.
      HMENU system = GetSystemMenu(Handle(), FALSE);
      for (UINT command : {0xF000u, 0xF020u, 0xF030u, 0xF120u}) DeleteMenu(system, command, MF_BYCOMMAND);
      break;
    }
    case WM_ACTIVATE:
      // The focus is noted when the dialog is deactivated. On activation the default handling
      // gives the focus to the dialog window itself, and WM_SETFOCUS then passes it back to the
      // noted control, once.
      if (LOWORD(wParam) == WA_INACTIVE) savedFocus_ = GetFocus();
      break;
    case WM_SETFOCUS:
      if (savedFocus_) {
        SetFocus(savedFocus_);
        savedFocus_ = nullptr;
      }
      break;
    case WM_CLOSE:
      // Not passed on to DefWindowProcA, which would destroy the window; DoModal only hides it,
      // and its controls can still be read afterwards.
      cancelRequested_ = true;
      return 0;
    case WM_COMMAND: {
      HWND control = reinterpret_cast<HWND>(lParam);
      // BN_CLICKED is 0, the same high word a menu command has, so the control handle is what
      // tells a button click apart.
      if (HIWORD(wParam) == BN_CLICKED && control) {
        if (control == ok_) {
          okRequested_ = true;
          return 0;
        }
        if (control == cancel_) {
          cancelRequested_ = true;
          return 0;
        }
        if (IsButton(control)) OnButton(control);
      } else if (HIWORD(wParam) == EN_CHANGE && control) {
        // Each edit is validated as it is typed. If ValidateValue answers 200 for a typed 250, the
        // text becomes 200 and is selected, so that the next digit replaces it. An emptied box
        // counts as its default and a lone "-" as 0; if that value is accepted the text stays as
        // it is, so typing can go on, and ShowAppliedValue fills in the number later.
        const bool numeric = GetPropA(control, "numeric") != nullptr;
        if (numeric && !GetPropA(control, "ignorechange")) {
          const std::string text = WindowText(control, 15);
          const int32_t fallback = PropInt(control, "default");
          const int32_t value = text.empty() ? fallback : static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
          const int32_t validated =
              ValidateValue(control, value, PropInt(control, "minvalue"), PropInt(control, "maxvalue"), fallback);
          SetPropInt(control, "applied", validated);
          if (validated != value) {
            // Keeps the EN_CHANGE caused by the replacement text from being validated again.
            SetPropA(control, "ignorechange", reinterpret_cast<HANDLE>(1));
            char number[16];
            std::snprintf(number, sizeof number, "%d", validated);
            SetWindowTextA(control, number);
            SendMessageA(control, EM_SETSEL, 0, -1);
            RemovePropA(control, "ignorechange");
          }
        }
      }
      break;
    }
    default:
      break;
  }
  return DefWindowProcA(Handle(), message, wParam, lParam);
}

// Moves the default-button look with the focus: the button gaining it takes the look from OK, and
// the one losing it gives it back. When the window is OK itself, the first message is all that is
// needed.
LRESULT CALLBACK Dialog::ButtonHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto old = reinterpret_cast<WNDPROC>(GetPropA(window, "oldwndproc"));
  auto* self = static_cast<Dialog*>(GetPropA(window, "dialog"));
  if (self && (message == WM_SETFOCUS || message == WM_KILLFOCUS)) {
    const bool gaining = message == WM_SETFOCUS;
    SendMessageA(window, BM_SETSTYLE, gaining ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    if (window != self->ok_) SendMessageA(self->ok_, BM_SETSTYLE, gaining ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON, TRUE);
  }
  return CallWindowProcA(old, window, message, wParam, lParam);
}

// Filters what can enter a numeric edit box; returning 0 swallows the message before the control
// sees it. The range is not checked here but in HandleMessage, once the text has changed.
LRESULT CALLBACK Dialog::NumericHook(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  auto old = reinterpret_cast<WNDPROC>(GetPropA(edit, "oldwndproc"));
  const bool negatives = PropInt(edit, "allownegative") != 0;
  DWORD start = 0, end = 0;
  switch (message) {
    case WM_KILLFOCUS:
      ShowAppliedValue(edit);
      break;
    case WM_CHAR: {
      SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      const std::string text = WindowText(edit, 127);
      const bool startsWithMinus = !text.empty() && text[0] == '-';
      const bool nothingSelected = start == end;
      if (wParam == '-') {
        // A minus is taken only at the very start, and not in front of an existing one unless the
        // selection, which the character replaces, begins there and so covers it.
        if (!negatives || start != 0 || (nothingSelected && startsWithMinus)) return 0;
      } else if (wParam >= '0' && wParam <= '9') {
        // Stops a digit typed before the sign, which would turn "-5" into "3-5".
        if (negatives && start == 0 && nothingSelected && startsWithMinus) return 0;
      } else if (wParam != 3 && wParam != 8 && wParam != 22 && wParam != 24 && wParam != 26) {
        return 0;
      }
      break;
    }
    case WM_PASTE: {
      std::string clip;
      bool haveText = false;
      if (OpenClipboard(edit)) {
        if (HANDLE data = GetClipboardData(CF_TEXT)) {
          if (const char* p = static_cast<const char*>(GlobalLock(data))) {
            // Copied while the block is locked, because the handle belongs to the clipboard and
            // must not be used after CloseClipboard.
            clip = p;
            haveText = true;
            GlobalUnlock(data);
          }
        }
        CloseClipboard();
      }
      if (!haveText) return 0;
      size_t i = !clip.empty() && clip[0] == '-' ? 1 : 0;
      for (size_t k = i; k < clip.size(); ++k) {
        // One unsuitable character refuses the whole paste: "12 3" inserts nothing rather than
        // 123.
        if (clip[k] < '0' || clip[k] > '9') return 0;
      }
      if (i == 1) {
        SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        const std::string text = WindowText(edit, 127);
        const bool startsWithMinus = !text.empty() && text[0] == '-';
        if (!negatives || start != 0 || (start == end && startsWithMinus)) return 0;
      }
      break;
    }
    default:
      break;
  }
  return CallWindowProcA(old, edit, message, wParam, lParam);
}

bool Dialog::PreDispatch(const MSG& msg) {
  HWND focus = GetFocus();
  // Screen coordinates are signed: on a monitor left of the primary one a low word of 0xFFF6 means
  // -10, hence the int16_t casts.
  if (msg.message == WM_MOUSEWHEEL) {
    // The wheel turns the control under the mouse, not the one with the keyboard.
    const POINT at{static_cast<int16_t>(LOWORD(msg.lParam)), static_cast<int16_t>(HIWORD(msg.lParam))};
    HWND hover = WindowFromPoint(at);
    if (hover && hover != msg.hwnd && IsChild(Handle(), hover)) {
      SendMessageA(hover, WM_MOUSEWHEEL, msg.wParam, msg.lParam);
      return false;
    }
  } else if (msg.message == WM_KEYDOWN) {
    const bool dropped = ListDropped(focus);
    // The key message is still dispatched and closes the list, so by the time its WM_CHAR arrives
    // the list no longer counts as dropped. The flag carries the answer over, and each new Enter
    // key press sets it afresh.
    if (msg.wParam == VK_RETURN) enterClosedList_ = dropped;
    if (msg.wParam == VK_ESCAPE && !dropped) cancelRequested_ = true;
    if (msg.wParam == VK_LEFT || msg.wParam == VK_UP || msg.wParam == VK_RIGHT || msg.wParam == VK_DOWN) {
      if (focus == cancel_) {
        SetFocus(ok_);
      } else if (focus == ok_) {
        SetFocus(cancel_);
      }
    }
  } else if (msg.message == WM_CHAR && msg.wParam == VK_RETURN) {
    if (enterClosedList_) {
      enterClosedList_ = false;
    } else if (focus == cancel_) {
      cancelRequested_ = true;
    } else if (focus == ok_) {
      okRequested_ = true;
    } else if (IsButton(focus)) {
      OnButton(focus);
    } else {
      okRequested_ = true;
    }
    // The Enter character is not dispatched, whichever branch took it; a single-line edit box
    // would beep at it.
    return false;
  } else if (msg.message == WM_CHAR && msg.wParam == VK_TAB) {
    const auto at = std::find(tabOrder_.begin(), tabOrder_.end(), msg.hwnd);
    if (at != tabOrder_.end() && !tabOrder_.empty()) {
      const size_t n = tabOrder_.size();
      size_t i = static_cast<size_t>(at - tabOrder_.begin());
      // Adding n before subtracting keeps the unsigned index from wrapping below zero: with 4
      // stops, Shift+Tab from 0 gives (0 + 3) % 4 = 3.
      i = GetKeyState(VK_SHIFT) < 0 ? (i + n - 1) % n : (i + 1) % n;
      HWND next = tabOrder_[i];
      SetFocus(next);
      char name[16] = {};
      GetClassNameA(next, name, sizeof name);
      if (_stricmp(name, "EDIT") == 0) SendMessageA(next, EM_SETSEL, 0, -1);
    }
    return false;
  }
  return true;
}

// Goes through the tab stops, so a numeric edit box that was not given to AddTabStop is not
// reached. Enter confirms without taking the focus from the box, and so without the WM_KILLFOCUS
// that normally refreshes it. DoModal calls this only after OnOK has agreed; an OnOK that reads
// texts can call it first.
void Dialog::ShowValidatedValues() {
  for (HWND window : tabOrder_) {
    if (GetPropA(window, "numeric")) ShowAppliedValue(window);
  }
}

bool Dialog::MovedByUser() const {
  RECT now{};
  if (!shown_ || !GetWindowRect(Handle(), &now)) return false;
  return now.left != shownAt_.x || now.top != shownAt_.y;
}

bool Dialog::DoModal(HWND focus) {
  RECT owner{}, self{};
  if (owner_) GetWindowRect(owner_, &owner);
  GetWindowRect(Handle(), &self);
  const int w = self.right - self.left, h = self.bottom - self.top;
  // Centre minus half the size: an owner from 100 to 900 and a dialog 300 wide give 500 - 150 =
  // 350.
  POINT at{((owner.left + owner.right) >> 1) - (w >> 1), ((owner.top + owner.bottom) >> 1) - (h >> 1)};
  if (placed_) at = IntoWorkArea(place_, w, h);
  SetWindowPos(Handle(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Read back, so that MovedByUser compares with where the window really stands and not with the
  // position asked for.
  GetWindowRect(Handle(), &self);
  shownAt_ = POINT{self.left, self.top};
  shown_ = true;
  if (owner_) EnableWindow(owner_, FALSE);
  ShowWindow(Handle(), SW_SHOW);
  SetFocus(focus ? focus : ok_);
  // Cleared on each run, so a dialog shown again does not end on the previous answer.
  cancelRequested_ = okRequested_ = false;
  MSG msg;
  bool quit = false;
  int quitCode = 0;
  while (!cancelRequested_ && !okRequested_) {
    const BOOL fetched = GetMessageA(&msg, nullptr, 0, 0);
    if (fetched == 0) {  // the program is asked to end: the dialog is cancelled and the request passed on
      quit = true;
      quitCode = static_cast<int>(msg.wParam);
      break;
    }
    if (fetched < 0) {
      cancelRequested_ = true;
      break;
    }
    TranslateMessage(&msg);
    const bool dispatch = PreDispatch(msg);
    if (dispatch) DispatchMessageA(&msg);
    // OnOK is asked after the message has been handled; when it refuses, the request is withdrawn
    // and the dialog stays open.
    if (!(msg.message == WM_CHAR && msg.wParam == VK_TAB) && okRequested_ && !OnOK()) okRequested_ = false;
  }
  if (okRequested_) ShowValidatedValues();
  // The owner is enabled before the dialog is hidden; while it is disabled Windows would activate
  // some other window instead.
  if (owner_) {
    EnableWindow(owner_, TRUE);
  }
  ShowWindow(Handle(), SW_HIDE);
  if (owner_) {
    ShowWindow(owner_, SW_SHOW);
    SetFocus(owner_);
    SetForegroundWindow(owner_);
  }
  if (quit) {
    // GetMessageA has consumed the WM_QUIT, so it is posted again for the loop outside this one.
    PostQuitMessage(quitCode);
    return false;
  }
  return okRequested_;
}

}  // namespace ombrel
