/*
 * Builds a modal box without a dialog template: ShowAboutBox creates a hidden window, measures the
 * texts with the fonts that will show them, places the child controls from those sizes and only
 * then sizes, centres and shows the window. The AboutBox object carries the header's texts, fonts
 * and icon to Paint, and its quit flag carries the wish to close back to the private message loop.
 * The owner is disabled while that loop runs and enabled again before the box is destroyed.
 */
#include "app/about_box.h"

#include <commctrl.h>
#include <shlwapi.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/product_info.h"
#include "app/window.h"

namespace ombrel {

// Loads the library only for the length of the query and packs the answer so that versions compare
// as plain numbers: 5.82 gives 0x50052 and 6.0 gives 0x60000.
uint32_t ComctlVersion(const char* library) {
  HMODULE module = LoadLibraryA(library);
  if (!module) return 0;
  uint32_t version = 0;
  using DllGetVersionFn = HRESULT(CALLBACK*)(DLLVERSIONINFO*);
  if (auto fn = reinterpret_cast<DllGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetVersion")))) {
    DLLVERSIONINFO info{};
    info.cbSize = sizeof info;  // 20 bytes
    if (SUCCEEDED(fn(&info))) version = (info.dwMajorVersion << 16) | info.dwMinorVersion;
  }
  FreeLibrary(module);
  return version;
}

namespace {

// DT_CALCRECT makes DrawTextA grow the rectangle instead of drawing. The old font goes back into
// the device context, since a font must not be deleted while it is selected there.
SIZE Measure(HDC dc, HFONT font, const std::string& text) {
  HGDIOBJ old = SelectObject(dc, font);
  RECT r{0, 0, 0, 0};
  DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

// The about box's window object: what its header shows, its button and whether it was closed.
class AboutBox : public Window<AboutBox> {
 public:
  static WindowClass Class() { return {"AboutBoxClass", CS_CLASSDC, GetSysColorBrush(COLOR_BTNFACE)}; }

  HWND Create(HWND owner, const std::string& title, DWORD style) {
    return Window::Create(WS_EX_DLGMODALFRAME, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, 300, 200, owner);
  }

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = Handle();
    switch (message) {
      case WM_CREATE: {
        // FALSE yields this window's own copy of the system menu, so the deletions leave other
        // windows' menus alone.
        HMENU system = GetSystemMenu(window, FALSE);
        for (UINT command : {0xF000u, 0xF020u, 0xF030u, 0xF120u}) DeleteMenu(system, command, MF_BYCOMMAND);
        break;
      }
      case WM_SETFOCUS:
        // The box itself has no use for the keyboard, so focus goes on to the button; the handle
        // is still null while the window is being built.
        if (button) SetFocus(button);
        return 0;
      case WM_PAINT:
        Paint();
        return 0;
      case WM_CLOSE:
      case WM_COMMAND:
        // Only raises the flag that ends ShowAboutBox's loop. WM_CLOSE returns here because the
        // default handling would destroy the window before the owner is enabled again.
        quit = true;
        if (message == WM_CLOSE) return 0;
        break;
      default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  std::string heading, subHeading;
  HFONT normal = nullptr, bold = nullptr;
  HICON icon = nullptr;
  HWND button = nullptr;
  int headerHeight = 0;
  bool quit = false;

 private:
  // The white header with the icon, the heading in bold and the sub-heading below it, over an etched line.
  void Paint() {
    HWND window = Handle();
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    RECT top{0, 0, client.right, headerHeight};
    FillRect(dc, &top, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RECT edge{0, headerHeight, client.right, headerHeight + 2};
    DrawEdge(dc, &edge, EDGE_ETCHED, BF_TOP);
    if (icon) DrawIconEx(dc, 8, headerHeight > 32 ? (headerHeight - 32) / 2 : 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
    if (bold) {
      SetBkMode(dc, TRANSPARENT);
      HGDIOBJ old = SelectObject(dc, bold);
      RECT r{48, 6, client.right, headerHeight};
      DrawTextA(dc, heading.c_str(), -1, &r, DT_SINGLELINE | DT_NOPREFIX);
      // Measured while the bold font is still selected, because the sub-heading's top depends on
      // it: a heading 16 high gives 6 + 16 + 3 = 25.
      RECT calc{0, 0, 0, 0};
      DrawTextA(dc, heading.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(dc, normal);
      RECT sub{48, 6 + (calc.bottom - calc.top) + 3, client.right, headerHeight};
      DrawTextA(dc, subHeading.c_str(), -1, &sub, DT_SINGLELINE | DT_NOPREFIX);
      SelectObject(dc, old);
    }
    EndPaint(window, &ps);
  }
};

}  // namespace

void ShowAboutBox(HWND owner, const ProductInfo& product) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  AboutBox box;
  box.heading = product.ProductName() + " (64-bit)";
  box.subHeading = product.LegalNotice();
  const std::string title = "About " + product.ProductName();
  const std::vector<std::string> lines = {"Version " + product.Version() + " (build " + product.BuildNumber() + ")",
                                          "Built on " + product.BuildDate()};

  const DWORD style = WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU;
  HWND window = box.Create(owner, title, style);
  box.icon = product.Icon();

  LOGFONTA lf{};
  SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof lf, &lf, 0);
  box.normal = CreateFontIndirectA(&lf);
  lf.lfWeight = 700;
  box.bold = CreateFontIndirectA(&lf);

  HDC dc = GetDC(window);
  const SIZE heading = Measure(dc, box.bold, box.heading);
  const SIZE sub = Measure(dc, box.normal, box.subHeading);
  // The header must hold both lines and the gap, but also the icon: two lines of 13 give 29,
  // raised to 32, so the header is 44 high and the version lines start at 52.
  const int h = std::max(static_cast<int>(heading.cy + 3 + sub.cy), 32);
  const int headerHeight = h + 12;
  int contentWidth = std::max(heading.cx, sub.cx);
  int y = h + 20;
  for (size_t i = 0; i < lines.size(); ++i) {
    const SIZE s = Measure(dc, box.normal, lines[i]);
    HWND line = CreateWindowExA(0, "STATIC", lines[i].c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 48, y, s.cx, s.cy,
                                window, nullptr, instance, nullptr);
    SendMessageA(line, WM_SETFONT, reinterpret_cast<WPARAM>(box.normal), TRUE);
    contentWidth = std::max<int>(contentWidth, s.cx);
    y += s.cy + 4;
  }
  y -= 4;
  y += 8;
  CreateWindowExA(WS_EX_STATICEDGE, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 48, y, contentWidth + 16, 2,
                  window, nullptr, instance, nullptr);
  y += 12;

  HWND button = CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 0, 22, 21, window,
                                reinterpret_cast<HMENU>(1), instance, nullptr);
  SendMessageA(button, WM_SETFONT, reinterpret_cast<WPARAM>(box.normal), TRUE);
  SIZE size{22, 21};
  SIZE ideal{0, 0};
  // The button is asked for its ideal size only from version 6 on; otherwise, or if the message
  // fails, the size of its text plus 8 serves.
  if (ComctlVersion("comctl32.dll") > 0x5FFFF && SendMessageA(button, BCM_GETIDEALSIZE, 0,
                                                                reinterpret_cast<LPARAM>(&ideal)) &&
      ideal.cx > 0) {
    size = ideal;
  } else {
    const SIZE ok = Measure(dc, box.normal, "OK");
    size = SIZE{ok.cx + 8, ok.cy + 8};
  }
  ReleaseDC(window, dc);
  // Two and a half times the width, so 22 becomes 55. The button's right edge then lies at
  // contentWidth + 48, which is 12 short of the client width set below.
  size.cx = size.cx / 2 + 2 * size.cx;
  SetWindowPos(button, nullptr, contentWidth - size.cx + 48, y, size.cx, size.cy, SWP_NOZORDER);
  box.button = button;
  box.headerHeight = headerHeight;
  y += size.cy;
  SetFocus(button);

  RECT r{0, 0, contentWidth + 60, y + 12};
  AdjustWindowRect(&r, style, FALSE);
  RECT area;
  GetWindowRect(owner ? owner : GetDesktopWindow(), &area);
  const int w = r.right - r.left, hh = r.bottom - r.top;
  SetWindowPos(window, nullptr, ((area.left + area.right) >> 1) - (w >> 1), ((area.top + area.bottom) >> 1) - (hh >> 1),
               w, hh, SWP_NOZORDER);

  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(window, SW_SHOW);
  SetFocus(button);
  MSG msg;
  while (!box.quit) {
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      WaitMessage();
      continue;
    }
    // WM_QUIT was only peeked at and stays in the queue, so the caller's own loop still sees it
    // and can end.
    if (msg.message == WM_QUIT) break;
    PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && msg.hwnd == button) break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (owner) {
    // The owner must be enabled before DestroyWindow; otherwise the system would find it disabled
    // and activate some other window.
    EnableWindow(owner, TRUE);
    ShowWindow(owner, SW_SHOW);
    SetFocus(owner);
  }
  DestroyWindow(window);
  if (owner) SetForegroundWindow(owner);
  // The child controls used this font until DestroyWindow, so it is deleted after them.
  DeleteObject(box.normal);
  DeleteObject(box.bold);
}

}  // namespace ombrel
