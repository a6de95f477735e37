/*
 * Runs the main window from creation to exit. Run installs the fatal-error guard, has Setup read
 * the stored placement and create the window, menus, status bar and content, and then pumps
 * messages until OnDestroy posts the quit message; Teardown comes last. HandleMessage tracks the
 * window state and lays out the children, with ContentRect as the shared answer to where the
 * content fits between toolbar and status bar. Derived applications plug in through virtual calls
 * such as CreateMenus and CreateContent, whose order Setup fixes.
 */
#include "app/application.h"

#include <objbase.h>

#include <algorithm>
#include <vector>

#include "app/about_box.h"
#include "app/fatal_error.h"
#include "app/framework_art.h"

namespace ombrel {
namespace {

Application* g_application = nullptr;
Application::MessageHook g_messageHook = nullptr;

struct CascadeSearch {
  const std::string* className;
  std::vector<WINDOWPLACEMENT> placements;
};

BOOL CALLBACK CollectPlacements(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<CascadeSearch*>(param);
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  if (*search->className != name) return TRUE;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (GetWindowPlacement(window, &placement) && placement.showCmd != 2 && placement.showCmd != 3) {
    search->placements.push_back(placement);
  }
  return TRUE;
}

LONG FatalReporter(void* context, DWORD code, EXCEPTION_POINTERS* information) {
  return static_cast<Application*>(context)->ReportFatalError(code, information);
}

}  // namespace

Application* GetApplication() { return g_application; }

void Application::SetMessageHook(MessageHook hook) { g_messageHook = hook; }

Application::Application() : product_(GetModuleHandleA(nullptr)) {
  CoInitialize(nullptr);
  g_application = this;
  imageList_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 256);
}

Application::~Application() {
  if (imageList_) ImageList_Destroy(imageList_);
  g_application = nullptr;
  CoUninitialize();
}

int Application::ShowMessage(const std::string& text, UINT type) {
  if (g_messageHook) return g_messageHook(text, type);
  return MessageBoxA(Handle(), text.c_str(), ProductName().c_str(), type);
}

void Application::SetTitle(const std::string& text) { SetWindowTextA(Handle(), text.c_str()); }

void Application::ShowAbout() { ShowAboutBox(Handle(), product_); }

void Application::Run() {
  FatalErrorGuard guard(&FatalReporter, this);
  if (!Setup()) {
    Teardown();
    return;
  }
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (menuBar_ && menuBar_->TranslateMenuAccelerator(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  Teardown();
}

bool Application::Setup() {
  if (!PreRun()) return false;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);

  // Class() hands out a pointer into className_, so the name must be set before Create; Teardown
  // needs it again.
  className_ = WindowClassName();
  registryStore_ = std::make_unique<RegistryStore>(product_.ProductName(), product_.CompanyName());
  settings_ = std::make_unique<CurrentUserSettings>(registryStore_.get());

  int width = initialWidth_, height = initialHeight_;
  if (resizable_) {
    width = settings_->GetInt("WindowWidth", initialWidth_);
    height = settings_->GetInt("WindowHeight", initialHeight_);
  }
  int x = settings_->GetInt("WindowX", CW_USEDEFAULT);
  int y = settings_->GetInt("WindowY", CW_USEDEFAULT);
  showCommand_ = SW_SHOWNORMAL;
  const int type = settings_->GetInt("WindowType", 0);
  // These are the values WM_SIZE keeps in windowState_ and StorePlacement writes: 3 for maximized,
  // 6 for minimized. Any other value, including the default 0, opens a normal window.
  if (resizable_ && type == 3) showCommand_ = SW_SHOWMAXIMIZED;
  if (resizable_ && type == 6) showCommand_ = SW_MINIMIZE;
  if (showCommand_ == SW_SHOWNORMAL) Cascade(&x, &y, width, height);

  const DWORD style = (resizable_ ? WS_OVERLAPPEDWINDOW : 0) | WS_CLIPCHILDREN | WS_SYSMENU;
  if (!Create(0, TitleSuffix().c_str(), style, x, y, width, height, nullptr)) return false;

  // Index of the strip's first image, or negative to go without icons. If the list already held 10
  // images, About gets 10 and Exit 11.
  const int helpIcons = AddImageListBitmapFile(kHelpExitStripBmp, kHelpExitStripBmpSize);
  menuBar_ = new MainMenu(Handle(), imageList_);
  fileMenu_ = menuBar_->AddSubMenu(menuBar_, "&File");
  exitItem_ = menuBar_->AddMenuItem(fileMenu_, "E&xit", &Application::ExitCommand, reinterpret_cast<uint64_t>(this));
  exitItem_->help = "Ends the program, asking first about unsaved changes";
  helpMenu_ = menuBar_->AddSubMenu(menuBar_, "&Help");
  const std::string about = ProductName().empty() ? "&About" : "&About " + ProductName();
  aboutItem_ =
      menuBar_->AddMenuItem(helpMenu_, about.c_str(), &Application::AboutCommand, reinterpret_cast<uint64_t>(this));
  aboutItem_->help = "Shows the program's name, version and copyright";
  if (helpIcons >= 0) {
    menuBar_->SetItemIcon(aboutItem_, helpIcons);
    menuBar_->SetItemIcon(exitItem_, helpIcons + 1);
  }
  menuBar_->UpdateMenuBar();
  ShowStatusBar(true);
  CreateMenus();
  menuBar_->UpdateMenuBar();

  RECT client;
  GetClientRect(Handle(), &client);
  const int w = std::max<int>(client.right - client.left, 0);
  const int h = std::max<int>(client.bottom - client.top, 0);
  contentWindow_ = CreateContent(Handle(), client.left, client.top, w, h);
  if (!contentWindow_) {  // the application has said why; there is nothing to show
    // Sends WM_DESTROY at once, so OnDestroy stores the placement and frees the menu while the
    // settings still exist; Run calls Teardown afterwards.
    DestroyWindow(Handle());
    return false;
  }
  menuBar_->UpdateMenuBar();

  ShowWindow(Handle(), showCommand_);
  if (contentWindow_) SetFocus(contentWindow_);
  InvalidateRect(Handle(), nullptr, TRUE);
  UpdateWindow(Handle());
  OnStartup();
  return true;
}

// Call it only once the window is gone: a class cannot be unregistered while a window of it
// exists. The settings were built on the store's raw pointer, so they are released first.
void Application::Teardown() {
  settings_.reset();
  registryStore_.reset();
  if (!className_.empty()) UnregisterClassA(className_.c_str(), GetModuleHandleA(nullptr));
  className_.clear();
}

// Moves a new window off the spots held by windows of the same class, 32 pixels at a time. It runs
// before Create, so the window does not find itself. CW_USEDEFAULT matches no real position and
// comes back unchanged.
void Application::Cascade(int* x, int* y, int width, int height) {
  const std::string className = WindowClassName();
  CascadeSearch search{&className, {}};
  EnumWindows(CollectPlacements, reinterpret_cast<LPARAM>(&search));
  if (search.placements.empty()) return;
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  const int W = desktop.right - desktop.left, H = desktop.bottom - desktop.top;
  bool wrapX = false, wrapY = false;
  for (;;) {
    bool taken = false;
    for (const WINDOWPLACEMENT& p : search.placements) {
      if (p.rcNormalPosition.left == *x && p.rcNormalPosition.top == *y) {
        taken = true;
        break;
      }
    }
    if (!taken) return;
    *x += 32;
    // Wraps once the middle of the window would reach the edge: on a desktop 1920 wide, a window
    // of 800 moved from 1500 to 1532 has its middle at 1932 and goes back to 32.
    if (*x + width / 2 >= W) {
      *x = 32;
      wrapX = true;
    }
    *y += 32;
    if (*y + height / 2 >= H) {
      *y = 32;
      wrapY = true;
    }
    // Once both directions have wrapped, the current spot is accepted even if occupied, so a
    // crowded desktop cannot keep the loop running.
    if (wrapX && wrapY) return;
  }
}

LRESULT Application::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      if (!QueryClose()) return 0;
      break;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_SIZE: {
      if (wParam == SIZE_MINIMIZED) {
        windowState_ = 6;
      } else if (wParam == SIZE_MAXIMIZED) {
        windowState_ = 3;
      } else {
        windowState_ = 1;
        // Taken only in the normal state, so that maximizing does not overwrite the rectangle to
        // go back to next time.
        GetWindowRect(Handle(), &normalRect_);
      }
      if (wParam != SIZE_MINIMIZED) {
        const RECT content = ContentRect();
        if (contentWindow_) {
          SetWindowPos(contentWindow_, nullptr, content.left, content.top, content.right - content.left,
                       content.bottom - content.top, SWP_NOZORDER);
        }
        if (statusBar_) {
          RECT bar;
          GetWindowRect(statusBar_, &bar);
          MoveWindow(statusBar_, 0, content.bottom, content.right - content.left, bar.bottom - bar.top, TRUE);
          InvalidateRect(statusBar_, nullptr, TRUE);
        }
      }
      break;
    }
    case WM_SETFOCUS:
      if (contentWindow_) SetFocus(contentWindow_);
      break;
    case WM_MENUSELECT: {
      // The item under the mouse or the keyboard: its one line of help, or nothing for a submenu, a separator and
      // the system menu. The menu closing ends the help.
      const UINT flags = HIWORD(wParam);
      if (flags == 0xFFFF && lParam == 0) {
        ShowMenuHelp(nullptr);
        break;
      }
      std::string help;
      // For a popup the low word is a position rather than a command id, so it must not be looked
      // up. The cast leaves the help empty for an entry that is no MenuItem.
      if (!(flags & (MF_POPUP | MF_SYSMENU | MF_SEPARATOR)) && menuBar_) {
        if (auto* item = dynamic_cast<MenuItem*>(menuBar_->Entry(LOWORD(wParam)))) help = item->help;
      }
      ShowMenuHelp(help.c_str());
      break;
    }
    case WM_SYSCOLORCHANGE:
      if (contentWindow_) SendMessageA(contentWindow_, message, wParam, lParam);
      break;
    case WM_ACTIVATEAPP:
      if (wParam && contentWindow_) InvalidateRect(contentWindow_, nullptr, FALSE);
      break;
    case WM_SIZING:
      if (ApplyMinimumSize(wParam, reinterpret_cast<RECT*>(lParam))) return TRUE;
      break;
    default:
      break;
  }
  return DefWindowProcA(Handle(), message, wParam, lParam);
}

void Application::StorePlacement() {
  // A plain move changes no size and so does not reach the WM_SIZE branch; without this the stored
  // position could be an old one.
  if (windowState_ == 1) GetWindowRect(Handle(), &normalRect_);
  if (!settings_) return;
  settings_->SetInt("WindowX", normalRect_.left);
  settings_->SetInt("WindowY", normalRect_.top);
  if (resizable_) {
    settings_->SetInt("WindowWidth", normalRect_.right - normalRect_.left);
    settings_->SetInt("WindowHeight", normalRect_.bottom - normalRect_.top);
    settings_->SetInt("WindowType", windowState_);
  }
}

// The placement is stored first, while window and settings are alive. The submenu and item
// pointers came from menuBar_ and are cleared with it; the layout methods test menuBar_ for null.
void Application::OnDestroy() {
  StorePlacement();
  delete menuBar_;
  menuBar_ = nullptr;
  fileMenu_ = helpMenu_ = nullptr;
  exitItem_ = aboutItem_ = nullptr;
  PostQuitMessage(0);
}

// Corrects the rectangle being dragged and returns true if it changed. It peels off frame, status
// bar and toolbar until only the content area is left, applies the menu's width and the content
// window's own wishes, then adds everything back in reverse order.
bool Application::ApplyMinimumSize(WPARAM edge, RECT* r) {
  const DWORD style = static_cast<DWORD>(GetWindowLongPtrA(Handle(), GWL_STYLE));
  RECT f{0, 0, 0, 0};
  // Applied to an empty rectangle, this yields the frame's thickness, with left and top negative.
  // With a frame of -8, -51, 8, 8 an outer rectangle of 100, 100, 500, 400 becomes a client area
  // of 108, 151, 492, 392.
  AdjustWindowRect(&f, style, TRUE);
  RECT c{r->left - f.left, r->top - f.top, r->right - f.right, r->bottom - f.bottom};
  MENUBARINFO last{}, whole{};
  last.cbSize = whole.cbSize = sizeof(MENUBARINFO);
  const int items = menuBar_ ? GetMenuItemCount(menuBar_->handle) : 0;
  int m = 0;
  if (items > 0 && GetMenuBarInfo(Handle(), OBJID_MENU, items, &last) &&
      GetMenuBarInfo(Handle(), OBJID_MENU, 0, &whole)) {
    // Items count from 1 and 0 means the whole bar, so this is the distance from the bar's left
    // edge to the end of the last item. A value of 120 keeps the client area at least 126 wide.
    m = last.rcBar.right - whole.rcBar.left;
  }
  c.right = std::max<LONG>(c.right, c.left + m + 6);
  int s = 0;
  if (statusBar_) {
    RECT bar;
    GetWindowRect(statusBar_, &bar);
    s = bar.bottom - bar.top;
  }
  const int t = menuBar_ ? menuBar_->ToolbarHeight() : 0;
  c.bottom -= s;
  c.top += t;
  c.bottom = std::max(c.bottom, c.top);
  c.right = std::max(c.right, c.left);
  if (contentWindow_) {
    // The content window is told that the bottom right corner is being dragged, whichever edge it
    // really is. It may make the area narrower, hence the second check of the width.
    SendMessageA(contentWindow_, WM_SIZING, WMSZ_BOTTOMRIGHT, reinterpret_cast<LPARAM>(&c));
    c.right = std::max<LONG>(c.right, c.left + m + 6);
  }
  c.top -= t;
  c.bottom += s;
  AdjustWindowRect(&c, style, TRUE);
  // The size was settled from the top left corner. When the left or top edge is dragged, the
  // rectangle shifts so that the opposite edge stays put: a right edge grown from 500 to 542 moves
  // everything 42 to the left.
  if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT) OffsetRect(&c, r->right - c.right, 0);
  if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT) OffsetRect(&c, 0, r->bottom - c.bottom);
  if (EqualRect(&c, r)) return false;
  *r = c;
  return true;
}

// Takes the status bar's height, not its place, so the result holds even before the bar has been
// moved; WM_SIZE puts the bar at this rectangle's bottom.
RECT Application::ContentRect() const {
  RECT r;
  GetClientRect(Handle(), &r);
  if (menuBar_) r.top += menuBar_->ToolbarHeight();
  if (statusBar_) {
    RECT bar;
    GetWindowRect(statusBar_, &bar);
    r.bottom -= bar.bottom - bar.top;
  }
  return r;
}

void Application::ShowMenuHelp(const char* text) {
  if (!statusBar_) return;
  SendMessageA(statusBar_, SB_SIMPLE, text ? TRUE : FALSE, 0);
  if (text) SendMessageA(statusBar_, SB_SETTEXTA, SB_SIMPLEID, reinterpret_cast<LPARAM>(text));
}

void Application::ShowStatusBar(bool show) {
  if ((statusBar_ != nullptr) == show) return;
  if (contentWindow_) SendMessageA(contentWindow_, WM_SETREDRAW, FALSE, 0);
  if (!show) {
    DestroyWindow(statusBar_);
    statusBar_ = nullptr;
  } else {
    statusBar_ = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr, GetModuleHandleA(nullptr), nullptr);
  }
  if (contentWindow_) {
    const RECT r = ContentRect();
    SetWindowPos(contentWindow_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
    SendMessageA(contentWindow_, WM_SETREDRAW, TRUE, 0);
    // Turning redraw back on paints nothing by itself, so the content and its children are redrawn
    // here.
    RedrawWindow(contentWindow_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
}

void Application::FitClientSize(int width, int height) {
  const int toolbar = menuBar_ ? menuBar_->ToolbarHeight() : 0;
  int status = 0;
  if (statusBar_) {
    RECT bar;
    GetWindowRect(statusBar_, &bar);
    status = bar.bottom - bar.top;
  }
  // Width and height are meant for the content, so the bars come on top: 400 with a toolbar of 28
  // and a status bar of 22 needs a client height of 450.
  RECT r{0, 0, width, height + toolbar + status};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(Handle(), GWL_STYLE)), GetMenu(Handle()) != nullptr,
                     static_cast<DWORD>(GetWindowLongPtrA(Handle(), GWL_EXSTYLE)));
  SetWindowPos(Handle(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
}

void Application::AttachContent(HWND window) {
  SetParent(window, Handle());
  const RECT r = ContentRect();
  SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER);
  contentWindow_ = window;
}

// Returns the index of the first added image or -1, and treats magenta as transparent. A strip 48
// wide makes three images of 16: a list that held 10 returns 10, with a count of 3.
int Application::AddImageListBitmap(HBITMAP bitmap, int* count) {
  const int before = ImageList_GetImageCount(imageList_);
  const int first = ImageList_AddMasked(imageList_, bitmap, RGB(0xFF, 0x00, 0xFF));
  if (count) *count = first < 0 ? 0 : ImageList_GetImageCount(imageList_) - before;
  return first;
}

// Expects a bitmap file in memory, the info header right after the file header. The image list
// copies the pixels, so the bitmap is deleted after adding.
int Application::AddImageListBitmapFile(const unsigned char* bytes, size_t size) {
  if (size < sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER)) return -1;
  const auto* file = reinterpret_cast<const BITMAPFILEHEADER*>(bytes);
  if (file->bfOffBits >= size) return -1;
  const auto* info = reinterpret_cast<const BITMAPINFO*>(bytes + sizeof(BITMAPFILEHEADER));
  HDC dc = GetDC(Handle());
  HBITMAP bitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, bytes + file->bfOffBits, info, DIB_RGB_COLORS);
  ReleaseDC(Handle(), dc);
  if (!bitmap) return -1;
  const int first = AddImageListBitmap(bitmap);
  DeleteObject(bitmap);
  return first;
}

LONG Application::ReportFatalError(DWORD code, EXCEPTION_POINTERS* information) {
  const char* report = FormatExceptionReport(code, information);
  ShowFatalErrorDialog(report, Handle(), ProductName().c_str(), product_.Icon());
  return EXCEPTION_EXECUTE_HANDLER;
}

void Application::ExitCommand(uint64_t argument, uint16_t) {
  auto* app = reinterpret_cast<Application*>(argument);
  // Destroys the window directly instead of sending WM_CLOSE, which would ask QueryClose a second
  // time.
  if (app->QueryClose()) DestroyWindow(app->Handle());
}

void Application::AboutCommand(uint64_t argument, uint16_t) { reinterpret_cast<Application*>(argument)->ShowAbout(); }

}  // namespace ombrel
