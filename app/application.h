// The application object: the main window with its menu bar, toolbar and status bar, the shared image list, the
// product information, the command line, the settings, the message loop and the fatal-error guard around it all.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/product_info.h"
#include "app/settings.h"
#include "app/window.h"
#include "menu/main_menu.h"

namespace ombrel {

class HostLinkClient;  // the host link; none unless the program was started by a host

// The main window's object (Window<Application>): every message of the main window reaches HandleMessage.
class Application : public Window<Application> {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  virtual bool PreRun() { return true; }
  virtual void CreateMenus() {}
  virtual HWND CreateContent(HWND parent, int x, int y, int width, int height) = 0;
  virtual void OnStartup() {}
  virtual bool QueryClose() { return true; }
  virtual void ShowAbout();
  virtual void AttachContent(HWND window);
  // The main window's messages; an override handles its own and passes the rest on to its base.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  WindowClass Class() const { return {className_.c_str(), CS_SAVEBITS, nullptr, product_.Icon()}; }

  // The whole life of the main window; returns when the message loop ends.
  void Run();

  int ShowMessage(const std::string& text, UINT type);
  void ShowError(const std::string& text) { ShowMessage(text, MB_ICONERROR); }
  const std::string& ProductName() const { return product_.ProductName(); }
  std::string TitleSuffix() const { return ProductName() + " 64-bit"; }
  void SetTitle(const std::string& text);
  HWND MainWindow() const { return Handle(); }
  MainMenu* MenuBar() const { return menuBar_; }
  HostLinkClient* HostLink() const { return hostLink_; }
  HWND StatusBar() const { return statusBar_; }
  SubMenu* FileMenu() const { return fileMenu_; }
  SubMenu* HelpMenu() const { return helpMenu_; }
  MenuItem* ExitItem() const { return exitItem_; }
  UserSettings* Settings() const { return settings_.get(); }
  CommandLine& GetCommandLine() { return commandLine_; }
  const ProductInfo& Product() const { return product_; }

  void ShowStatusBar(bool show);
  // While a menu is open the status bar shows one line of help for the item under the mouse (empty for items
  // without help) in place of its parts; null when the menu closes gives the parts back.
  virtual void ShowMenuHelp(const char* text);
  RECT ContentRect() const;
  void FitClientSize(int width, int height);
  int AddImageListBitmap(HBITMAP bitmap, int* count = nullptr);
  int AddImageListBitmapFile(const unsigned char* bytes, size_t size);
  LONG ReportFatalError(DWORD code, EXCEPTION_POINTERS* information);

  void SetResizable(bool resizable) { resizable_ = resizable; }
  void SetInitialSize(int width, int height) {
    initialWidth_ = width;
    initialHeight_ = height;
  }
  std::string WindowClassName() const { return ProductName() + "Class"; }

  // Lets tests answer message boxes: the hook receives the text and type and returns the button.
  using MessageHook = int (*)(const std::string& text, UINT type);
  static void SetMessageHook(MessageHook hook);

  // The parts of Run before the message loop and after it; Run is Setup, the loop, Teardown. Tests drive a window
  // without a loop of their own through these.
  bool Setup();
  void Teardown();
  void CloseForTesting() { DestroyWindow(Handle()); }

 protected:
  static void ExitCommand(uint64_t argument, uint16_t id);
  static void AboutCommand(uint64_t argument, uint16_t id);

  // Owned; the concrete application creates it (see editor/host_link.h).
  HostLinkClient* hostLink_ = nullptr;

 private:
  void OnDestroy();
  bool ApplyMinimumSize(WPARAM edge, RECT* proposed);
  void Cascade(int* x, int* y, int width, int height);
  void StorePlacement();

  CommandLine commandLine_;
  ProductInfo product_;
  std::string className_;
  bool resizable_ = true;
  std::unique_ptr<RegistryStore> registryStore_;
  std::unique_ptr<UserSettings> settings_;
  int windowState_ = 1;
  RECT normalRect_{0, 0, 0, 0};
  int initialWidth_ = CW_USEDEFAULT;
  int initialHeight_ = CW_USEDEFAULT;
  MainMenu* menuBar_ = nullptr;
  SubMenu* fileMenu_ = nullptr;
  SubMenu* helpMenu_ = nullptr;
  MenuItem* exitItem_ = nullptr;
  MenuItem* aboutItem_ = nullptr;
  HWND statusBar_ = nullptr;
  HIMAGELIST imageList_ = nullptr;
  HWND contentWindow_ = nullptr;
  int showCommand_ = SW_SHOWNORMAL;
};

Application* GetApplication();

}  // namespace ombrel
