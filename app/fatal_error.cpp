/*
 * Catches fatal errors of the program and hands them to a reporter callback, and provides the
 * report text and the dialog that can show it. FatalErrorGuard installs a vectored handler, an
 * unhandled-exception filter and a terminate handler, which share the state in g_guard and all end
 * in Report. An uncaught C++ exception is first dressed up as a structured exception, so the
 * reporter sees one form for both. FormatExceptionReport writes into a static buffer, and
 * ShowFatalErrorDialog shows a copy of such a text in a window with a message loop of its own.
 */
#include "app/fatal_error.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>

#include "app/window.h"

namespace ombrel {
namespace {

// Static, so that building and showing a report takes no heap memory and little stack in a process
// that has already failed. Each new report overwrites the one before.
char g_report[2048];
char g_display[2048];

// The system calls the handlers as plain functions without a pointer of ours, so what they need is
// kept here. A null reporter means that no guard is active. The image range includes imageStart
// and excludes imageEnd.
struct GuardState {
  FatalErrorGuard::Reporter reporter = nullptr;
  void* context = nullptr;
  volatile LONG reporting = 0;
  uintptr_t imageStart = 0;
  uintptr_t imageEnd = 0;
};
GuardState g_guard;

// Heights of the client area with and without the extended information. kHideHeight is also the
// top of the report's edit box, so at that height the box lies just below the visible part and
// needs no hiding.
constexpr int kFullHeight = 300;
constexpr int kHideHeight = 117;

}  // namespace

const char* ExceptionName(DWORD code) {
  switch (code) {
    case 0x80000002: return "Data Type Misalignment";
    case 0x80000003: return "Breakpoint";
    case 0x80000004: return "Single Step";
    case 0xC0000005: return "Access Violation";
    case 0xC0000025: return "Non-continuable Exception";
    case 0xC000008C: return "Array Bounds Exceeded";
    case 0xC000008D: return "Floating Point Denormal Operand";
    case 0xC000008E: return "Floating Point Division by Zero";
    case 0xC000008F: return "Floating Point Inexact Result";
    case 0xC0000090: return "Floating Point Invalid Operation";
    case 0xC0000091: return "Floating Point Overflow";
    case 0xC0000092: return "Floating Point Stack Overflow";
    case 0xC0000093: return "Floating Point Underflow";
    case 0xC0000094: return "Integer Division By Zero";
    case 0xC0000095: return "Integer Overflow";
    case 0xC0000096: return "Priviliged Instruction";
    case kOutOfMemoryCode: return "Out of Memory";
    default: return "Unknown Exception";
  }
}

// Either part of the information, or all of it, may be null: the address then comes from the
// exception record, or is 0, and the register block is left out. The result points to the static
// buffer and holds until the next call.
const char* FormatExceptionReport(DWORD code, const EXCEPTION_POINTERS* information) {
  using U = unsigned long long;
  const CONTEXT* c = information ? information->ContextRecord : nullptr;
  const EXCEPTION_RECORD* r = information ? information->ExceptionRecord : nullptr;
  const U rip = c ? c->Rip : (r ? reinterpret_cast<uintptr_t>(r->ExceptionAddress) : 0);
  int n = std::snprintf(g_report, sizeof g_report, "An exception has occurred at 0x%016llx\n0x%X: %s", rip,
                        static_cast<unsigned>(code), ExceptionName(code));
  // snprintf returns the length it wanted to write, so n can pass the end of the buffer. The room
  // left is then 0 and the later parts are skipped; with n at 100 it is 2048 - 100 = 1948.
  auto room = [&n]() -> size_t { return n >= 0 && static_cast<size_t>(n) < sizeof g_report ? sizeof g_report - n : 0; };
  // An access violation carries two parameters, the kind of access (0 for a read) and the address
  // touched. They extend the name just written, as in "Access Violation (Read of Address 0x...)".
  if (code == 0xC0000005 && r && r->NumberParameters >= 2 && room()) {
    n += std::snprintf(g_report + n, room(), "%s of Address 0x%016llx)",
                       r->ExceptionInformation[0] ? " (Write" : " (Read", static_cast<U>(r->ExceptionInformation[1]));
  }
  if (c && room()) {
    n += std::snprintf(g_report + n, room(),
                       "\n\nRegisters:\nRAX: 0x%016llx     R8: 0x%016llx\nRBX: 0x%016llx     R9: 0x%016llx\n"
                       "RCX: 0x%016llx    R10: 0x%016llx\nRDX: 0x%016llx    R11: 0x%016llx\n"
                       "RSP: 0x%016llx    R12: 0x%016llx\nRBP: 0x%016llx    R13: 0x%016llx\n"
                       "RSI: 0x%016llx    R14: 0x%016llx\nRDI: 0x%016llx    R15: 0x%016llx\nRIP: 0x%016llx\n",
                       U(c->Rax), U(c->R8), U(c->Rbx), U(c->R9), U(c->Rcx), U(c->R10), U(c->Rdx), U(c->R11),
                       U(c->Rsp), U(c->R12), U(c->Rbp), U(c->R13), U(c->Rsi), U(c->R14), U(c->Rdi), U(c->R15),
                       U(c->Rip));
  } else if (room()) {
    n += std::snprintf(g_report + n, room(), "\n");
  }
  g_report[sizeof g_report - 1] = 0;
  return g_report;
}

// ---- the dialog ----------------------------------------------------------------------------------------------------

namespace {

// The report dialog's window object: its two buttons, which of them is the default, whether the extended information
// shows and whether the dialog was closed. The buttons' replaced procedure reaches it through their user-data slot.
class ErrorDialog : public Window<ErrorDialog> {
 public:
  explicit ErrorDialog(HICON classIcon) : classIcon_(classIcon) {}

  WindowClass Class() const { return {"ErrorDialogClass", CS_CLASSDC, GetSysColorBrush(COLOR_BTNFACE), classIcon_}; }

  // The size is provisional: ShowFatalErrorDialog sets the final one when the controls exist, and
  // shows the window only then.
  HWND Create(HWND owner, const char* title) {
    return Window::Create(WS_EX_DLGMODALFRAME, title, WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                          CW_USEDEFAULT, 400, 300, owner);
  }

  // A push button of the dialog whose keys the dialog handles.
  HWND AddButton(const char* caption, int x, int width, int id, HFONT font) {
    HWND b = CreateWindowExA(0, "BUTTON", caption, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, 86, width, 23, Handle(),
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    SendMessageA(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    // The old procedure and the object pointer are stored before the procedure is replaced, since
    // ButtonProc looks both up for every message.
    SetPropA(b, "OldWndProc", reinterpret_cast<HANDLE>(GetWindowLongPtrA(b, GWLP_WNDPROC)));
    SetWindowLongPtrA(b, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(b, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ErrorDialog::ButtonProc));
    // The array has room for exactly the two buttons this dialog has; a third needs a larger one.
    buttons_[count_++] = b;
    return b;
  }

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  HWND ok = nullptr;
  HWND show = nullptr;
  HICON icon = nullptr;
  // Ends the loop in ShowFatalErrorDialog, which tests it before fetching the next message.
  bool quit = false;

 private:
  static LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam);
  void SetDefaultButton(HWND button);
  void Toggle();
  void MoveFocus(bool forward);

  HICON classIcon_;
  HWND buttons_[2] = {};
  int count_ = 0;
  // The button that last had the focus; the dialog passes the focus back to it when it receives
  // the focus itself.
  HWND defaultControl_ = nullptr;
  // Starts false, in step with the initial kHideHeight and the "Show" caption.
  bool extended_ = false;
};

// The low four style bits select the kind of button. Only a button whose kind changes gets the
// message, which spares the others a repaint.
void ErrorDialog::SetDefaultButton(HWND button) {
  defaultControl_ = button;
  for (int i = 0; i < count_; ++i) {
    HWND b = buttons_[i];
    const LONG_PTR style = GetWindowLongPtrA(b, GWL_STYLE);
    const LONG_PTR want = (style & ~static_cast<LONG_PTR>(0xF)) | (b == button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    if (want != style) SendMessageA(b, BM_SETSTYLE, static_cast<WPARAM>(want & 0xFFFF), TRUE);
  }
}

void ErrorDialog::Toggle() {
  extended_ = !extended_;
  const int height = extended_ ? kFullHeight : kHideHeight;
  SetWindowTextA(show, extended_ ? "Hide &Extended Information" : "Show &Extended Information");
  RECT window, client;
  GetWindowRect(Handle(), &window);
  GetClientRect(Handle(), &client);
  // The frame's share is the outer height less the client height. With 146 outside and 117 inside
  // it is 29, so extending to 300 makes the window 329 high.
  const int newHeight = (window.bottom - window.top) - (client.bottom - client.top) + height;
  SetWindowPos(Handle(), nullptr, 0, 0, window.right - window.left, newHeight, SWP_NOMOVE | SWP_NOZORDER);
}

void ErrorDialog::MoveFocus(bool forward) {
  if (count_ == 0) return;
  HWND focus = GetFocus();
  int at = -1;
  for (int i = 0; i < count_; ++i) {
    if (buttons_[i] == focus) at = i;
  }
  int next;
  if (at < 0) {
    // The focus is on neither button, for instance in the report text: forward starts at the first
    // button, backward at the last.
    next = forward ? 0 : count_ - 1;
  } else {
    // Adding count_ - 1 is one step back around the ring without a negative index: from 0 with two
    // buttons, (0 + 1) % 2 = 1.
    next = (at + (forward ? 1 : count_ - 1)) % count_;
  }
  SetFocus(buttons_[next]);
}

// The keyboard focus is normally on a button, so the dialog would not see the keys by itself.
// Enter is turned into the command a click sends, Space stays with the button, which clicks
// itself, and the other keys go to the dialog's HandleMessage.
LRESULT CALLBACK ErrorDialog::ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  auto old = reinterpret_cast<WNDPROC>(GetPropA(button, "OldWndProc"));
  auto* self = reinterpret_cast<ErrorDialog*>(GetWindowLongPtrA(button, GWLP_USERDATA));
  HWND dialog = GetParent(button);
  switch (message) {
    case WM_SETFOCUS:
      if (self) self->SetDefaultButton(button);
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_SYSCHAR:
      if (message == WM_KEYDOWN && wParam == VK_RETURN) {
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
                     reinterpret_cast<LPARAM>(button));
        return 0;
      }
      if (wParam != VK_SPACE && !(message == WM_SYSCHAR && wParam == ' ')) {
        return SendMessageA(dialog, message, wParam, lParam);
      }
      break;
    default:
      break;
  }
  return CallWindowProcA(old, button, message, wParam, lParam);
}

LRESULT ErrorDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND dialog = Handle();
  switch (message) {
    case WM_SETFOCUS:
      if (defaultControl_) SetFocus(defaultControl_);
      break;
    case WM_PAINT: {
      // The default handling comes first because it validates and erases the window; the icon is
      // then drawn over the result through a separate device context.
      DefWindowProcA(dialog, message, wParam, lParam);
      if (icon) {
        HDC dc = GetDC(dialog);
        DrawIconEx(dc, 24, 24, icon, 32, 32, 0, nullptr, DI_NORMAL);
        ReleaseDC(dialog, dc);
      }
      return 0;
    }
    case WM_CLOSE:
      quit = true;
      break;
    case WM_COMMAND: {
      HWND source = reinterpret_cast<HWND>(lParam);
      if (source && source == ok) {
        quit = true;
      } else if (source && source == show) {
        Toggle();
        return 0;
      }
      break;
    }
    // Key messages are sent on by ButtonProc. As both kinds are handled alike, E and O work with
    // and without Alt.
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      switch (wParam) {
        case VK_TAB: MoveFocus(GetKeyState(VK_SHIFT) >= 0); return 0;
        case VK_LEFT:
        case VK_UP: MoveFocus(false); return 0;
        case VK_RIGHT:
        case VK_DOWN: MoveFocus(true); return 0;
        case 'E': Toggle(); return 0;
        case 'O': quit = true; return 0;
        default: break;
      }
      break;
    case WM_SYSCHAR:
      // The key press has already toggled the information. The default handling would look for a
      // menu with this letter and beep when it finds none.
      if (wParam == 'e' || wParam == 'E') return 0;
      break;
    default:
      break;
  }
  return DefWindowProcA(dialog, message, wParam, lParam);
}

// Without an owner the window is centred on the desktop window's rectangle.
void CentreOn(HWND window, HWND owner) {
  RECT area, self;
  if (owner) {
    GetWindowRect(owner, &area);
  } else {
    GetWindowRect(GetDesktopWindow(), &area);
  }
  GetWindowRect(window, &self);
  const int w = self.right - self.left, h = self.bottom - self.top;
  const int x = ((area.left + area.right) >> 1) - (w >> 1);
  const int y = ((area.top + area.bottom) >> 1) - (h >> 1);
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Returns only when the dialog has been closed, and then with true. The owner takes no input in
// the meantime. The report must be a terminated string; its line feeds are converted here, so it
// is passed with plain ones.
bool ShowFatalErrorDialog(const char* report, HWND owner, const char* title, HICON classIcon) {
  if (owner) EnableWindow(owner, FALSE);
  HINSTANCE instance = GetModuleHandleA(nullptr);
  ErrorDialog box(classIcon);
  HWND dialog = box.Create(owner, title);
  box.icon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_ERROR));
  LOGFONTA iconFont{};
  SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof iconFont, &iconFont, 0);
  HFONT font = CreateFontIndirectA(&iconFont);

  CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_ETCHEDFRAME, 8, 8, 384, 70, dialog, nullptr, instance,
                  nullptr);
  HWND text = CreateWindowExA(0, "STATIC",
                              "The program has been terminated due to a fatal error.\nPlease forward the extended "
                              "information below when contacting customer support.",
                              WS_CHILD | WS_VISIBLE, 64, 16, 312, 46, dialog, nullptr, instance, nullptr);
  SendMessageA(text, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);

  box.ok = box.AddButton("&OK", 8, 75, 1, font);
  // 400 - 168 = 232, and with a width of 160 the button ends at 392, leaving the same margin of 8
  // as on the left.
  box.show = box.AddButton("Show &Extended Information", 400 - 168, 160, 2, font);

  // The display copy: a carriage return before every line feed, within the static buffer.
  size_t j = 0;
  // Each turn may write two characters, and the terminator needs one more. The last j let in is
  // 2045, which fills at most 2045 and 2046 and leaves 2047 for the zero. A longer text is cut
  // off.
  for (size_t i = 0; report[i] && j + 2 < sizeof g_display; ++i) {
    if (report[i] == '\n') g_display[j++] = '\r';
    g_display[j++] = report[i];
  }
  g_display[j] = 0;
  // From 117 the box is 300 - 8 - 117 = 175 high and ends at 292, a margin of 8 above the bottom
  // of the extended dialog.
  HWND edit = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", g_display,
                              WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_READONLY | ES_AUTOHSCROLL |
                                  ES_MULTILINE,
                              8, kHideHeight, 384, kFullHeight - 8 - kHideHeight, dialog, nullptr, instance, nullptr);
  HFONT fixed = CreateFontA(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, "Courier New");
  SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(fixed), TRUE);

  RECT r{0, 0, 400, kHideHeight};
  // Turns the wanted client size of 400 x 117 into the outer size that SetWindowPos expects.
  AdjustWindowRect(&r, static_cast<DWORD>(GetWindowLongPtrA(dialog, GWL_STYLE)), FALSE);
  SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  CentreOn(dialog, owner);
  ShowWindow(dialog, SW_SHOW);
  // Reaches ButtonProc as WM_SETFOCUS, which makes OK the default button.
  SetFocus(box.ok);

  // Besides the quit flag, a return of 0 (WM_QUIT) or -1 (an error) from GetMessageA ends the
  // loop.
  MSG msg;
  // Messages of the dialog and its children only: the rest of the program is in a failed state.
  while (!box.quit && GetMessageA(&msg, dialog, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // The window goes before the fonts, which its controls use until then.
  DestroyWindow(dialog);
  DeleteObject(font);
  DeleteObject(fixed);
  if (owner) EnableWindow(owner, TRUE);
  return true;
}

// ---- the guard -----------------------------------------------------------------------------------------------------

namespace {

// Decides what the vectored handler may report. That handler runs before any frame's own handler,
// so it has to be selective: the code must have both top bits set (severity error) or be the
// misalignment code, and the address must lie in the program's own image. A breakpoint,
// 0x80000003, does not pass, nor does a fault inside a DLL, which some frame may still handle.
bool Qualifies(const EXCEPTION_RECORD* r) {
  const DWORD code = r->ExceptionCode;
  if (code == 0xC00000FD) return false;  // stack overflow: no stack left to show a dialog on
  const bool fatal = (code & 0xC0000000u) == 0xC0000000u || code == 0x80000002u;
  const auto at = reinterpret_cast<uintptr_t>(r->ExceptionAddress);
  return fatal && at >= g_guard.imageStart && at < g_guard.imageEnd;
}

// The callers have made sure that there is a reporter. The exchange lets one report run at a time:
// a fault inside the reporter, or on another thread meanwhile, finds the flag at 1 and goes on to
// the next handler. An answer of EXCEPTION_EXECUTE_HANDLER ends the process here; with another
// answer the flag is released and the answer returned to the system.
LONG Report(EXCEPTION_POINTERS* information) {
  if (InterlockedExchange(&g_guard.reporting, 1) != 0) return EXCEPTION_CONTINUE_SEARCH;
  const LONG result = g_guard.reporter(g_guard.context, information->ExceptionRecord->ExceptionCode, information);
  if (result == EXCEPTION_EXECUTE_HANDLER) ExitProcess(0);
  InterlockedExchange(&g_guard.reporting, 0);
  return result;
}

LONG CALLBACK VectoredHandler(EXCEPTION_POINTERS* information) {
  if (!g_guard.reporter || !Qualifies(information->ExceptionRecord)) return EXCEPTION_CONTINUE_SEARCH;
  return Report(information);
}

// The code libgcc raises a C++ throw with. When no frame takes the exception, execution continues in the thrower,
// which then calls std::terminate with the exception as the current one (as the C runtime's own filter does); the
// terminate handler below names it.
constexpr DWORD kGccThrowCode = 0x20474343;

// Called when no frame has taken the exception, so unlike the vectored handler it does not test
// the code or the address.
LONG WINAPI UnhandledFilter(EXCEPTION_POINTERS* information) {
  if (!g_guard.reporter) return EXCEPTION_CONTINUE_SEARCH;
  const EXCEPTION_RECORD* record = information->ExceptionRecord;
  // An exception marked as noncontinuable cannot be resumed, so it is reported here instead.
  if (record->ExceptionCode == kGccThrowCode && !(record->ExceptionFlags & EXCEPTION_NONCONTINUABLE)) {
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return Report(information);
}

std::terminate_handler g_previousTerminate = nullptr;

// An exception nothing catches (a failed allocation above all) ends in std::terminate, which would abort without a
// word. It is reported like a structured exception from the place where terminate was reached.
[[noreturn]] void ReportUncaughtException() {
  DWORD code = kUncaughtExceptionCode;
  // Null when terminate was reached without an exception being handled; the general code then
  // stays.
  if (const std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrowing is how the type behind an exception_ptr is found out. The empty catch-all keeps
      // every other type inside this function under the general code.
      std::rethrow_exception(current);
    } catch (const std::bad_alloc&) {
      code = kOutOfMemoryCode;
    } catch (...) {
    }
  }
  if (g_guard.reporter) {
    // CONTEXT must be aligned to 16 bytes on x64. The registers are those of this function, not of
    // the original throw, and so is the address in the report.
    alignas(16) CONTEXT context{};
    RtlCaptureContext(&context);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = code;
    record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
    EXCEPTION_POINTERS pointers{&record, &context};
    Report(&pointers);  // ends the process when the reporter answers EXCEPTION_EXECUTE_HANDLER
  }
  // Reached when there is no reporter or it did not end the process. The earlier handler has its
  // turn, and abort makes sure that the function never returns.
  if (g_previousTerminate) g_previousTerminate();
  std::abort();
}

}  // namespace

// The size in the executable's own headers gives the address range Qualifies tests. The state is
// filled in before the handlers are installed, because they can be called at once. It is shared by
// all guards, so only one may exist at a time: a second would save ReportUncaughtException as the
// previous terminate handler and make it call itself.
FatalErrorGuard::FatalErrorGuard(Reporter reporter, void* context) {
  auto* base = reinterpret_cast<const uint8_t*>(GetModuleHandleA(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  g_guard.imageStart = reinterpret_cast<uintptr_t>(base);
  g_guard.imageEnd = g_guard.imageStart + nt->OptionalHeader.SizeOfImage;
  g_guard.reporter = reporter;
  g_guard.context = context;
  g_guard.reporting = 0;
  // The 1 puts the handler at the front of the list, ahead of those registered earlier.
  vectoredHandle_ = AddVectoredExceptionHandler(1, VectoredHandler);
  previousFilter_ = SetUnhandledExceptionFilter(UnhandledFilter);
  g_previousTerminate = std::set_terminate(ReportUncaughtException);
}

// Takes the handlers out and puts the previous ones back before the reporter is cleared; a handler
// called after that finds no reporter and passes the exception on.
FatalErrorGuard::~FatalErrorGuard() {
  if (vectoredHandle_) RemoveVectoredExceptionHandler(vectoredHandle_);
  SetUnhandledExceptionFilter(previousFilter_);
  std::set_terminate(g_previousTerminate);
  g_guard.reporter = nullptr;
}

}  // namespace ombrel
