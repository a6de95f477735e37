// The menu bar built in code: entries with command ids, their callbacks, icons and accelerators, the accelerator
// table and the toolbar that shows every item created with an icon.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ombrel {

// A menu command: receives the item's argument and its command id. A plain function or a function object that
// carries its own target (the window whose command it is).
using MenuCommandCallback = std::function<void(uint64_t argument, uint16_t commandId)>;

// Accelerator values: the virtual-key code in bits 0-15 plus these modifier bits.
constexpr uint32_t kAccelCtrl = 0x10000;
constexpr uint32_t kAccelAlt = 0x20000;
constexpr uint32_t kAccelShift = 0x40000;

class MainMenu;
class Menu;

// Whether menus are plain system menus with item bitmaps (visual styles in use) or drawn by the MainMenu. Computed
// once, when the first entry is created; ForceNativeMenus fixes the answer beforehand (the tests use both modes).
bool NativeMenus();
void ForceNativeMenus(bool native);

// "Alt+", "Shift+", "Ctrl+" (in this order) and the key: letters and digits as themselves, F1 to F12, "Break".
std::string AcceleratorText(uint32_t accelerator);
// The caption without "&", ending at the first tab or "...", cut to bufferSize - 1 characters.
std::string TooltipText(const std::string& caption, size_t bufferSize);

class MenuEntry {
 public:
  MenuEntry(MainMenu* owner, Menu* parent, const char* caption);
  virtual ~MenuEntry();
  virtual std::string AcceleratorText() const { return std::string(); }
  virtual int IconIndex() const { return -1; }

  uint16_t id = 0;
  std::string caption;
  MainMenu* owner;
  Menu* parent;
  bool native;
};

class Menu {
 public:
  virtual ~Menu();
  HMENU handle = nullptr;
  // Owner-draw measurements of the popup: widest caption, tallest caption or accelerator text, widest accelerator.
  int widestCaption = 0;
  int tallestCaption = 0;
  int widestAccelerator = 0;
};

class MenuItem : public MenuEntry {
 public:
  MenuItem(MainMenu* owner, Menu* parent, const char* caption) : MenuEntry(owner, parent, caption) {}
  ~MenuItem() override;
  std::string AcceleratorText() const override { return ombrel::AcceleratorText(accelerator); }
  int IconIndex() const override { return icon; }

  MenuCommandCallback callback = nullptr;
  uint64_t argument = 0;
  int icon = -1;
  uint32_t accelerator = 0;
  HBITMAP bitmap = nullptr;  // the item bitmap in native menus
  std::string help;          // one line on what the item does, for the status bar while it is highlighted
};

class MenuSeparator : public MenuEntry {
 public:
  MenuSeparator(MainMenu* owner, Menu* parent) : MenuEntry(owner, parent, "") {}
};

class SubMenu : public MenuEntry, public Menu {
 public:
  SubMenu(MainMenu* owner, Menu* parent, const char* caption) : MenuEntry(owner, parent, caption) {}
  ~SubMenu() override;
};

class MainMenu : public Menu {
 public:
  MainMenu(HWND window, HIMAGELIST images);
  ~MainMenu() override;
  MainMenu(const MainMenu&) = delete;
  MainMenu& operator=(const MainMenu&) = delete;

  SubMenu* AddSubMenu(Menu* parent, const char* caption, MenuEntry* before = nullptr);
  MenuItem* AddMenuItem(Menu* parent, const char* caption, MenuCommandCallback callback, uint64_t argument,
                        int icon = -1, MenuEntry* before = nullptr, uint32_t accelerator = 0);
  MenuSeparator* AddMenuSeparator(Menu* parent, MenuEntry* before = nullptr);

  void SetItemEnabled(MenuItem* item, bool enabled);
  void SetItemChecked(MenuItem* item, bool on);
  bool IsItemChecked(MenuEntry* entry) const;
  bool IsItemEnabled(MenuEntry* entry) const;
  void SetItemIcon(MenuItem* item, int icon);
  void UpdateMenuBar();
  bool TranslateMenuAccelerator(MSG* message);
  int ToolbarHeight() const;
  void ClearMenu(Menu* menu);

  HWND Window() const { return window_; }
  HWND Toolbar() const { return toolbar_; }
  HACCEL AcceleratorTable() const { return acceleratorTable_; }
  const std::vector<ACCEL>& Accelerators() const { return accelerators_; }
  uint32_t TableCapacity() const { return static_cast<uint32_t>(table_.size()); }
  MenuEntry* Entry(uint32_t id) const { return id < table_.size() ? table_[id] : nullptr; }

 private:
  friend class MenuEntry;
  friend class MenuItem;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT CallOld(UINT message, WPARAM wParam, LPARAM lParam);

  uint16_t TakeSlot(MenuEntry* entry);
  void InsertEntry(MenuEntry* entry, Menu* parent, MenuEntry* before, MENUITEMINFOA& info);
  void AddButton(MenuItem* item);
  HBITMAP MakeItemBitmap(int icon) const;
  void Measure(MEASUREITEMSTRUCT* measure);
  void Draw(const DRAWITEMSTRUCT* draw);
  LRESULT MenuChar(WPARAM wParam, LPARAM lParam);
  void CreateToolbar();

  HWND window_;
  WNDPROC oldProc_ = nullptr;
  HIMAGELIST images_;
  std::vector<MenuEntry*> table_;
  bool needsRedraw_ = true;
  std::vector<ACCEL> accelerators_;
  bool acceleratorsChanged_ = false;
  HACCEL acceleratorTable_ = nullptr;
  HWND toolbar_ = nullptr;
  bool toolbarNeedsAutosize_ = false;
};

}  // namespace ombrel
