/*
 * Builds a window's menu bar, the toolbar that mirrors its icon items and the accelerator table
 * from one set of entry objects, and turns their commands into callbacks. An entry's slot in
 * table_ is its command id in all three, while the Win32 item data holds the entry pointer, which
 * is how positions are found again. The window is subclassed, so commands, owner drawing,
 * mnemonics and tooltip requests reach HandleMessage first and the rest goes on to the previous
 * procedure. Changes mostly set flags, and UpdateMenuBar must be called afterwards to rebuild the
 * accelerators, resize the toolbar and redraw the bar.
 */
#include "menu/main_menu.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace ombrel {
namespace {

// The static window procedure finds its MainMenu through the first property. The second lets it
// forward messages while the first is not set.
constexpr char kMenuProperty[] = "MainMenu";
constexpr char kOldProcProperty[] = "MainMenuOldWndProc";

int g_nativeMenus = -1;  // -1 until the first entry asks

// Wine reports visual styles like Windows does, but its menus copy an item bitmap with a plain BitBlt (inverted
// while highlighted) instead of blending its alpha channel: every icon would sit on a black square and never be
// greyed. Its menus therefore get the owner-drawn mode, which draws the icons through the image list's mask.
bool MenusIgnoreBitmapAlpha() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool ComputeNativeMenus() {
  // The low byte of GetVersion is the major version. Menus blend the alpha channel of item bitmaps
  // from version 6 on, so older systems get owner-drawn popups.
  if (LOBYTE(LOWORD(GetVersion())) < 6 || MenusIgnoreBitmapAlpha()) return false;
  bool themed = false;
  // Loading the library at run time lets a system without it end up with themed false instead of
  // failing to start the program.
  if (HMODULE theme = LoadLibraryA("uxtheme.dll")) {
    using GetThemeAppPropertiesFn = DWORD(WINAPI*)();
    if (auto fn = reinterpret_cast<GetThemeAppPropertiesFn>(
            reinterpret_cast<void*>(GetProcAddress(theme, "GetThemeAppProperties")))) {
      themed = fn() != 0;
    }
    FreeLibrary(theme);
  }
  return themed;
}

// The position of an entry in a menu (found by its item data, the entry object), or -1.
int FindPosition(HMENU menu, const MenuEntry* entry) {
  // An invalid menu handle gives -1 here, so the loop does not run and the entry counts as not
  // found.
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    if (GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info) &&
        reinterpret_cast<const MenuEntry*>(info.dwItemData) == entry) {
      return i;
    }
  }
  return -1;
}

MenuEntry* EntryAt(HMENU menu, int position) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA;
  if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &info)) return nullptr;
  return reinterpret_cast<MenuEntry*>(info.dwItemData);
}

// The entries of a menu and its nested submenus, depth first; `direct` tells whether each lies in the menu itself.
void CollectDepthFirst(HMENU menu, bool direct, std::vector<std::pair<MenuEntry*, bool>>& out) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MenuEntry* entry = EntryAt(menu, i);
    if (!entry) continue;
    // A submenu is listed before its own contents: A, Sub{B}, C gives A, Sub, B, C, with direct
    // false only for B when the walk starts with true. AddButton relies on this order.
    out.emplace_back(entry, direct);
    if (auto* sub = dynamic_cast<SubMenu*>(entry)) CollectDepthFirst(sub->handle, false, out);
  }
}

// Caption and accelerator text of an owner-drawn entry: the part after a tab is the accelerator text, unless the
// entry itself has one.
void SplitCaption(const MenuEntry* entry, std::string& caption, std::string& accelerator) {
  caption = entry->caption;
  accelerator.clear();
  // "&Open\tCtrl+O" splits into the caption "&Open" and the accelerator text "Ctrl+O".
  const size_t tab = caption.find('\t');
  if (tab != std::string::npos) {
    accelerator = caption.substr(tab + 1);
    caption.resize(tab);
  }
  const std::string own = entry->AcceleratorText();
  if (!own.empty()) accelerator = own;
}

HFONT CreateMenuFont() {
  // The 340-byte form of the structure (without the padded border width), which every system version accepts.
  NONCLIENTMETRICSA metrics{};
  metrics.cbSize = offsetof(NONCLIENTMETRICSA, iPaddedBorderWidth);
  SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
  // The caller owns the font and has to delete it, after selecting it out of any device context.
  return CreateFontIndirectA(&metrics.lfMenuFont);
}

}  // namespace

// The answer is computed once and then kept. Entries copy it when they are constructed, so a later
// ForceNativeMenus changes the mode of new entries but not of existing ones.
bool NativeMenus() {
  if (g_nativeMenus < 0) g_nativeMenus = ComputeNativeMenus() ? 1 : 0;
  return g_nativeMenus != 0;
}

void ForceNativeMenus(bool native) { g_nativeMenus = native ? 1 : 0; }

// The low 16 bits are a virtual key code and the flags add the prefixes in a fixed order: Ctrl
// with 0x53 gives "Ctrl+S", and Alt with 0x73 gives "Alt+F4", since 0x73 - 0x6F is 4. A key
// outside the handled ranges leaves just the prefixes.
std::string AcceleratorText(uint32_t accelerator) {
  if (accelerator == 0) return std::string();
  std::string text;
  if (accelerator & kAccelAlt) text += "Alt+";
  if (accelerator & kAccelShift) text += "Shift+";
  if (accelerator & kAccelCtrl) text += "Ctrl+";
  const uint32_t key = accelerator & 0xFFFF;
  if ((key >= 0x41 && key <= 0x5A) || (key >= 0x30 && key <= 0x39)) {
    text += static_cast<char>(key);
  } else if (key >= 0x70 && key <= 0x7B) {
    text += "F" + std::to_string(key - 0x6F);
  } else if (key == 3) {
    text += "Break";
  }
  return text;
}

// Reduces a caption to plain words: "&Open...\tCtrl+O" becomes "Open". bufferSize includes the
// terminating zero, so a size of 4 cuts that to "Ope", and callers can copy size() + 1 bytes
// without overrunning their buffer.
std::string TooltipText(const std::string& caption, size_t bufferSize) {
  std::string text;
  for (size_t i = 0; i < caption.size(); ++i) {
    const char c = caption[i];
    if (c == '\t' || caption.compare(i, 3, "...") == 0) break;
    if (c != '&') text += c;
  }
  if (bufferSize == 0) return std::string();
  if (text.size() >= bufferSize) text.resize(bufferSize - 1);
  return text;
}

// ---- entries -----------------------------------------------------------------------------------------------------

MenuEntry::MenuEntry(MainMenu* owner_, Menu* parent_, const char* caption_)
    : caption(caption_ ? caption_ : ""), owner(owner_), parent(parent_), native(NativeMenus()) {
  // The slot index becomes the command id, so an id arriving in WM_COMMAND leads straight back to
  // this object.
  id = owner->TakeSlot(this);
}

MenuEntry::~MenuEntry() {
  if (parent && parent->handle) {
    const int position = FindPosition(parent->handle, this);
    // RemoveMenu, not DeleteMenu: a submenu's popup handle is destroyed by the SubMenu itself.
    if (position >= 0) RemoveMenu(parent->handle, static_cast<UINT>(position), MF_BYPOSITION);
  }
  // Clearing the slot frees the id for the next entry. An entry that got no slot has id 0xFFFF,
  // which lies beyond the largest possible table, so the range check skips it.
  if (id < owner->table_.size() && owner->table_[id] == this) owner->table_[id] = nullptr;
  owner->needsRedraw_ = true;
}

Menu::~Menu() = default;

MenuItem::~MenuItem() {
  if (bitmap) DeleteObject(bitmap);
  // The toolbar button and accelerator carry this item's command id, which the next entry may take over.
  if (owner->toolbar_) {
    // TB_COMMANDTOINDEX gives -1 when no button has this id, which is the normal case for an item
    // without an icon.
    const LRESULT index = SendMessageA(owner->toolbar_, TB_COMMANDTOINDEX, id, 0);
    if (index >= 0) {
      SendMessageA(owner->toolbar_, TB_DELETEBUTTON, static_cast<WPARAM>(index), 0);
      owner->toolbarNeedsAutosize_ = true;
    }
  }
  auto& accels = owner->accelerators_;
  const auto end = std::remove_if(accels.begin(), accels.end(), [this](const ACCEL& a) { return a.cmd == id; });
  if (end != accels.end()) {
    accels.erase(end, accels.end());
    // This changes the list only. The accelerator table in use keeps the old key until
    // UpdateMenuBar rebuilds it.
    owner->acceleratorsChanged_ = true;
  }
}

SubMenu::~SubMenu() {
  // Detach from the parent first (MenuEntry's destructor would run after the handle is gone).
  if (parent && parent->handle) {
    const int position = FindPosition(parent->handle, this);
    if (position >= 0) RemoveMenu(parent->handle, static_cast<UINT>(position), MF_BYPOSITION);
  }
  // DestroyMenu also destroys popups still attached below the one it is given. That is why this
  // popup had to be taken out of its parent first, and why handle is cleared afterwards: the base
  // destructors still run.
  if (handle) DestroyMenu(handle);
  handle = nullptr;
}

// ---- the menu bar ------------------------------------------------------------------------------------------------

MainMenu::MainMenu(HWND window, HIMAGELIST images) : window_(window), images_(images), table_(16, nullptr) {
  handle = CreateMenu();
  SetMenu(window_, handle);
  needsRedraw_ = true;
  oldProc_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window_, GWLP_WNDPROC));
  // WindowProc can be called as soon as the procedure is replaced. This property therefore has to
  // be set before that, so messages can be forwarded until the object's own property follows as
  // the last step.
  SetPropA(window_, kOldProcProperty, reinterpret_cast<HANDLE>(oldProc_));
  SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainMenu::WindowProc));
  SetPropA(window_, kMenuProperty, reinterpret_cast<HANDLE>(this));
}

MainMenu::~MainMenu() {
  // The old procedure goes back first, so messages sent during the teardown, such as those caused
  // by SetMenu, no longer enter this object.
  SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(oldProc_));
  RemovePropA(window_, kOldProcProperty);
  RemovePropA(window_, kMenuProperty);
  // A menu still attached to a window is destroyed together with it. Detaching the bar leaves
  // DestroyMenu below as the one call that frees it.
  SetMenu(window_, nullptr);
  // The entries' destructors look into table_, the accelerator list and their parent's handle, so
  // the entries are deleted while these still exist. Each one empties its own slot, which leaves
  // the table's size unchanged during the loop.
  for (size_t id = table_.size(); id-- > 0;) {
    if (table_[id]) delete table_[id];
  }
  table_.clear();
  if (acceleratorTable_) DestroyAcceleratorTable(acceleratorTable_);
  if (handle) DestroyMenu(handle);
  handle = nullptr;
}

// Takes the lowest free slot, so the id of a deleted entry is soon reused. Anything else keyed by
// that id, such as a toolbar button or an accelerator, must be gone by then, or it would trigger
// the new entry.
uint16_t MainMenu::TakeSlot(MenuEntry* entry) {
  for (size_t i = 0; i < table_.size(); ++i) {
    if (!table_[i]) {
      table_[i] = entry;
      return static_cast<uint16_t>(i);
    }
  }
  // No slot is empty: the table doubles and the entry takes the first new slot. The capacity is a 16-bit count.
  const size_t old = table_.size();
  // From 16 slots the table doubles up to 32768, and the next step is cut from 65536 to 65535. The
  // highest id handed out from a slot is thus 0xFFFE.
  const size_t grown = std::min<size_t>(old * 2, 0xFFFF);
  if (grown <= old) return 0xFFFF;  // the table is full; the entry gets an id that is never dispatched
  table_.resize(grown, nullptr);
  table_[old] = entry;
  return static_cast<uint16_t>(old);
}

// The shared last step of the Add methods: the caller fills in what the entry shows, and this adds
// the id and the entry pointer that FindPosition, EntryAt and the drawing code depend on.
void MainMenu::InsertEntry(MenuEntry* entry, Menu* parent, MenuEntry* before, MENUITEMINFOA& info) {
  info.cbSize = sizeof info;
  // MIIM_FTYPE sets the type alone and can be combined with MIIM_STRING and MIIM_BITMAP, which the
  // older MIIM_TYPE cannot.
  info.fMask |= MIIM_ID | MIIM_DATA | MIIM_FTYPE;
  info.wID = entry->id;
  info.dwItemData = reinterpret_cast<ULONG_PTR>(entry);
  int position = before ? FindPosition(parent->handle, before) : -1;
  // A null `before`, or one that is not in this parent, appends the entry: the item count is the
  // position just past the end.
  if (position < 0) position = GetMenuItemCount(parent->handle);
  InsertMenuItemA(parent->handle, static_cast<UINT>(position), TRUE, &info);
  needsRedraw_ = true;
}

SubMenu* MainMenu::AddSubMenu(Menu* parent, const char* caption, MenuEntry* before) {
  auto* sub = new SubMenu(this, parent, caption);
  sub->handle = CreatePopupMenu();
  MENUITEMINFOA info{};
  info.fMask = MIIM_SUBMENU;
  info.hSubMenu = sub->handle;
  // Entries directly in the bar stay plain strings in both modes. Owner drawing is used inside
  // popups only, where Measure and Draw lay out the icon and accelerator columns.
  if (parent == this || sub->native) {
    info.fMask |= MIIM_STRING;
    info.fType = MFT_STRING;
    info.dwTypeData = sub->caption.data();
  } else {
    info.fType = MFT_OWNERDRAW;
  }
  InsertEntry(sub, parent, before, info);
  return sub;
}

MenuItem* MainMenu::AddMenuItem(Menu* parent, const char* caption, MenuCommandCallback callback, uint64_t argument,
                                int icon, MenuEntry* before, uint32_t accelerator) {
  auto* item = new MenuItem(this, parent, caption);
  item->callback = callback;
  item->argument = argument;
  item->icon = icon;
  item->accelerator = accelerator;
  MENUITEMINFOA info{};
  std::string text;
  if (item->native) {
    text = item->caption;
    // The tab makes the system place the accelerator text in its own column. The menu copies the
    // string during the insertion, so the local text may go out of scope afterwards.
    if (accelerator) text += "\t" + item->AcceleratorText();
    info.fMask = MIIM_STRING;
    info.fType = MFT_STRING;
    info.dwTypeData = text.data();
    if (icon != -1) {
      // The menu refers to the bitmap without owning it. It has to live as long as the item shows
      // it, and the item's destructor deletes it.
      item->bitmap = MakeItemBitmap(icon);
      info.fMask |= MIIM_BITMAP;
      info.hbmpItem = item->bitmap;
    }
  } else {
    info.fType = MFT_OWNERDRAW;
  }
  InsertEntry(item, parent, before, info);
  if (accelerator) {
    ACCEL accel{};
    // FVIRTKEY makes the key a virtual key code instead of a character. The Shift and Ctrl flags
    // work only with it.
    accel.fVirt = FVIRTKEY;
    if (accelerator & kAccelCtrl) accel.fVirt |= FCONTROL;
    if (accelerator & kAccelAlt) accel.fVirt |= FALT;
    if (accelerator & kAccelShift) accel.fVirt |= FSHIFT;
    accel.key = static_cast<WORD>(accelerator & 0xFFFF);
    accel.cmd = item->id;
    if (accelerators_.size() == accelerators_.capacity()) {
      accelerators_.reserve(std::max<size_t>(16, accelerators_.capacity() * 2));
    }
    accelerators_.push_back(accel);
    acceleratorsChanged_ = true;
  }
  // This has to follow InsertEntry, because AddButton works out the button's place from the item's
  // position in the menu.
  if (icon != -1) AddButton(item);
  return item;
}

MenuSeparator* MainMenu::AddMenuSeparator(Menu* parent, MenuEntry* before) {
  auto* separator = new MenuSeparator(this, parent);
  MENUITEMINFOA info{};
  info.fType = MFT_SEPARATOR;
  // Even a separator line is an entry with an id and item data, so walks over a menu meet it and
  // have to tell it apart by type.
  InsertEntry(separator, parent, before, info);
  return separator;
}

// A 32-bit item bitmap: the icon drawn over 0x00FF00FF, then every pixel still exactly that colour made fully
// transparent (0) and every other pixel opaque.
HBITMAP MainMenu::MakeItemBitmap(int icon) const {
  int width = 16, height = 16;
  if (images_) ImageList_GetIconSize(images_, &width, &height);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!bitmap || !bits) return bitmap;
  auto* pixels = static_cast<uint32_t*>(bits);
  const size_t count = static_cast<size_t>(width) * height;
  // The fill has a zero top byte and serves as a colour key. A pixel the icon leaves alone still
  // equals it exactly in the loop below.
  std::fill(pixels, pixels + count, 0x00FF00FFu);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  if (images_) ImageList_Draw(images_, icon, dc, 0, 0, ILD_NORMAL);
  SelectObject(dc, old);
  DeleteDC(dc);
  // GDI may queue drawing calls, so the queue has to be emptied before the pixels are read
  // directly from memory.
  GdiFlush();
  for (size_t i = 0; i < count; ++i) {
    // An icon pixel 0x00336699 becomes 0xFF336699. Without the forced top byte a blending menu
    // would treat it as fully transparent.
    pixels[i] = pixels[i] == 0x00FF00FFu ? 0u : (pixels[i] | 0xFF000000u);
  }
  return bitmap;
}

void MainMenu::CreateToolbar() {
  // The window starts with no size. TB_AUTOSIZE in UpdateMenuBar gives it its real one once there
  // are buttons.
  toolbar_ = CreateWindowExA(0, TOOLBARCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS, 0, 0,
                             0, 0, window_, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!toolbar_) return;
  // The control needs the structure size before the first button is inserted, since it uses it to
  // tell which version of TBBUTTON the caller has.
  SendMessageA(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  SendMessageA(toolbar_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images_));
  toolbarNeedsAutosize_ = true;
}

// Keeps the buttons in menu order whatever order the items are added in. It lists the item's own
// menu depth first, inserts the button in front of the next entry that has one, and then decides
// whether a separator is needed before it.
void MainMenu::AddButton(MenuItem* item) {
  if (!toolbar_) CreateToolbar();
  if (!toolbar_) return;
  std::vector<std::pair<MenuEntry*, bool>> order;
  CollectDepthFirst(item->parent->handle, true, order);
  size_t self = order.size();
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i].first == item) self = i;
  }
  auto buttonIndex = [this](MenuEntry* e) -> LRESULT {
    // Toolbar separators are inserted with command 0, which is also the first id TakeSlot hands
    // out. The type check keeps a submenu or menu separator with that id from being matched to one
    // of them.
    if (!dynamic_cast<MenuItem*>(e)) return -1;
    return SendMessageA(toolbar_, TB_COMMANDTOINDEX, e->id, 0);
  };
  LRESULT insertAt = SendMessageA(toolbar_, TB_BUTTONCOUNT, 0, 0);
  // With buttons for A and C and a new item B between them in the menu, C is found at index 1 and
  // B goes in there, pushing C to 2. If nothing later has a button, the new one goes to the end of
  // the toolbar.
  for (size_t i = self + 1; i < order.size(); ++i) {
    const LRESULT index = buttonIndex(order[i].first);
    if (index >= 0) {
      insertAt = index;
      break;
    }
  }
  TBBUTTON button{};
  button.iBitmap = item->icon;
  button.idCommand = item->id;
  button.fsState = TBSTATE_ENABLED;
  button.fsStyle = BTNS_BUTTON;
  // The toolbar hands this pointer back as lParam when it asks for a tooltip, so the item is found
  // without a lookup by id.
  button.dwData = reinterpret_cast<DWORD_PTR>(item);
  button.iString = -1;
  SendMessageA(toolbar_, TB_INSERTBUTTONA, static_cast<WPARAM>(insertAt), reinterpret_cast<LPARAM>(&button));
  const LRESULT n = SendMessageA(toolbar_, TB_COMMANDTOINDEX, item->id, 0);
  // A button at index 0 has nothing in front of it to be separated from.
  if (n > 0) {
    // The buttons of one menu form a group: a separator goes in front of the first button of each group.
    bool previousDirect = false, found = false;
    for (size_t i = self; i-- > 0;) {
      if (buttonIndex(order[i].first) >= 0) {
        found = true;
        previousDirect = order[i].second;
        break;
      }
    }
    // A separator is needed when no earlier entry of this menu has a button, or when the nearest
    // one that does lies in a nested submenu. If it lies directly in this menu, the new button
    // joins its group.
    if (!found || !previousDirect) {
      TBBUTTON separator{};
      separator.fsStyle = BTNS_SEP;
      separator.iString = -1;
      SendMessageA(toolbar_, TB_INSERTBUTTONA, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(&separator));
    }
  }
  toolbarNeedsAutosize_ = true;
  needsRedraw_ = true;
}

void MainMenu::SetItemEnabled(MenuItem* item, bool enabled) {
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STATE;
  info.fState = enabled ? MFS_ENABLED : MFS_GRAYED;
  const int position = FindPosition(item->parent->handle, item);
  if (position >= 0) SetMenuItemInfoA(item->parent->handle, static_cast<UINT>(position), TRUE, &info);
  needsRedraw_ = true;
  if (toolbar_) {
    TBBUTTONINFOA button{};
    button.cbSize = sizeof button;
    button.dwMask = TBIF_STATE;
    // A negative result means the item has no button. Otherwise the current state is read, one bit
    // is changed and the whole is written back, so that the other state bits survive.
    if (SendMessageA(toolbar_, TB_GETBUTTONINFOA, item->id, reinterpret_cast<LPARAM>(&button)) >= 0) {
      if (enabled) {
        button.fsState |= TBSTATE_ENABLED;
      } else {
        button.fsState &= static_cast<BYTE>(~TBSTATE_ENABLED);
      }
      SendMessageA(toolbar_, TB_SETBUTTONINFOA, item->id, reinterpret_cast<LPARAM>(&button));
    }
  }
}

void MainMenu::SetItemChecked(MenuItem* item, bool on) {
  const int position = FindPosition(item->parent->handle, item);
  if (position >= 0) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    // The state is written as a whole, so it is read first. Otherwise checking a greyed item would
    // enable it.
    GetMenuItemInfoA(item->parent->handle, static_cast<UINT>(position), TRUE, &info);
    info.fState = on ? (info.fState | MFS_CHECKED) : (info.fState & ~static_cast<UINT>(MFS_CHECKED));
    SetMenuItemInfoA(item->parent->handle, static_cast<UINT>(position), TRUE, &info);
  }
  needsRedraw_ = true;
  if (toolbar_) {
    TBBUTTONINFOA button{};
    button.cbSize = sizeof button;
    button.dwMask = TBIF_STATE | TBIF_STYLE;
    if (SendMessageA(toolbar_, TB_GETBUTTONINFOA, item->id, reinterpret_cast<LPARAM>(&button)) >= 0) {
      if (on) {
        button.fsState |= TBSTATE_CHECKED;
      } else {
        button.fsState &= static_cast<BYTE>(~TBSTATE_CHECKED);
      }
      // Buttons are created as plain push buttons. The first call for an item, with on either true
      // or false, turns its button into one that stays pressed and is released when a neighbour of
      // the same style is clicked.
      button.fsStyle = BTNS_CHECKGROUP;
      SendMessageA(toolbar_, TB_SETBUTTONINFOA, item->id, reinterpret_cast<LPARAM>(&button));
    }
  }
}

static UINT EntryState(const MenuEntry* entry) {
  const int position = entry->parent ? FindPosition(entry->parent->handle, entry) : -1;
  // An entry that is not found in its parent yields 0, which the two callers below read as
  // unchecked and enabled.
  if (position < 0) return 0;
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STATE;
  GetMenuItemInfoA(entry->parent->handle, static_cast<UINT>(position), TRUE, &info);
  return info.fState;
}

bool MainMenu::IsItemChecked(MenuEntry* entry) const { return (EntryState(entry) & MFS_CHECKED) != 0; }
bool MainMenu::IsItemEnabled(MenuEntry* entry) const { return (EntryState(entry) & MFS_GRAYED) == 0; }

void MainMenu::SetItemIcon(MenuItem* item, int icon) {
  item->icon = icon;
  if (item->native) {
    HBITMAP old = item->bitmap;
    item->bitmap = MakeItemBitmap(icon);
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_BITMAP;
    info.hbmpItem = item->bitmap;
    const int position = FindPosition(item->parent->handle, item);
    // The menu is switched to the new bitmap before the old one is deleted, so it does not refer
    // to a deleted object in between. Owner-drawn items need no bitmap, as Draw takes the icon
    // from the image list.
    if (position >= 0) SetMenuItemInfoA(item->parent->handle, static_cast<UINT>(position), TRUE, &info);
    if (old) DeleteObject(old);
  }
  needsRedraw_ = true;
}

// Applies a batch of changes at once. needsRedraw_ guards the whole method, so code that sets
// acceleratorsChanged_ or toolbarNeedsAutosize_ has to set it as well, or its change waits for
// another one.
void MainMenu::UpdateMenuBar() {
  if (!needsRedraw_) return;
  if (acceleratorsChanged_) {
    if (acceleratorTable_) DestroyAcceleratorTable(acceleratorTable_);
    // A table needs at least one entry, so an empty list is represented by null, which
    // TranslateMenuAccelerator checks for.
    acceleratorTable_ = accelerators_.empty()
                            ? nullptr
                            : CreateAcceleratorTableA(accelerators_.data(), static_cast<int>(accelerators_.size()));
    acceleratorsChanged_ = false;
  }
  if (toolbar_ && toolbarNeedsAutosize_) {
    SendMessageA(toolbar_, TB_AUTOSIZE, 0, 0);
    toolbarNeedsAutosize_ = false;
  }
  DrawMenuBar(window_);
  needsRedraw_ = false;
}

bool MainMenu::TranslateMenuAccelerator(MSG* message) {
  // A match sends WM_COMMAND to the window with a null lParam, so a key press takes the same path
  // through HandleMessage as a menu click. When this returns true the message has been handled and
  // must not be dispatched again.
  return acceleratorTable_ && TranslateAcceleratorA(window_, acceleratorTable_, message) != 0;
}

int MainMenu::ToolbarHeight() const {
  if (!toolbar_) return 0;
  RECT r;
  GetWindowRect(toolbar_, &r);
  return r.bottom - r.top;
}

void MainMenu::ClearMenu(Menu* menu) {
  // Deleting an entry removes it from the menu, so position 0 holds the next one each time and the
  // loop ends when the menu is empty.
  while (MenuEntry* entry = GetMenuItemCount(menu->handle) > 0 ? EntryAt(menu->handle, 0) : nullptr) {
    delete entry;
  }
}

// ---- window procedure: dispatch and owner drawing ----------------------------------------------------------------

LRESULT CALLBACK MainMenu::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<MainMenu*>(GetPropA(window, kMenuProperty));
  // Reached while the constructor or destructor has only one of the two properties in place. The
  // message goes to the original procedure, or to the default one if that is not recorded either.
  if (!self) {
    auto old = reinterpret_cast<WNDPROC>(GetPropA(window, kOldProcProperty));
    return old ? CallWindowProcA(old, window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
  }
  return self->HandleMessage(message, wParam, lParam);
}

LRESULT MainMenu::CallOld(UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcA(oldProc_, window_, message, wParam, lParam);
}

LRESULT MainMenu::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const HWND source = reinterpret_cast<HWND>(lParam);
      // Menus and accelerators send a null lParam, other controls their window handle. Commands
      // from controls besides the toolbar go on to the old procedure, since their ids may coincide
      // with entry ids.
      if (source == nullptr || (toolbar_ && source == toolbar_)) {
        const uint32_t id = LOWORD(wParam);
        auto* item = dynamic_cast<MenuItem*>(Entry(id));
        if (item && item->callback) {
          item->callback(item->argument, static_cast<uint16_t>(id));
          return 0;
        }
      }
      break;
    }
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      // Owner-drawn controls in the same window send this message too, and their item data is not
      // an entry pointer.
      if (measure->CtlType == ODT_MENU) {
        Measure(measure);
        return TRUE;
      }
      break;
    }
    case WM_DRAWITEM: {
      auto* draw = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
      if (draw->CtlType == ODT_MENU) {
        Draw(draw);
        return 0;
      }
      break;
    }
    case WM_MENUCHAR:
      return MenuChar(wParam, lParam);
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (toolbar_ && header->hwndFrom == toolbar_) {
        if (header->code == TBN_GETINFOTIPA) {
          auto* tip = reinterpret_cast<NMTBGETINFOTIPA*>(lParam);
          if (auto* item = reinterpret_cast<MenuItem*>(tip->lParam); item && tip->pszText && tip->cchTextMax > 0) {
            const std::string text = TooltipText(item->caption, static_cast<size_t>(tip->cchTextMax));
            // TooltipText keeps the text shorter than cchTextMax, so the copy with its terminating
            // zero fits.
            std::memcpy(tip->pszText, text.c_str(), text.size() + 1);
          }
        } else if (header->code == TBN_GETINFOTIPW) {
          // A toolbar that talks Unicode to its parent asks with the wide form; the captions are system code page.
          auto* tip = reinterpret_cast<NMTBGETINFOTIPW*>(lParam);
          if (auto* item = reinterpret_cast<MenuItem*>(tip->lParam); item && tip->pszText && tip->cchTextMax > 0) {
            const std::string text = TooltipText(item->caption, static_cast<size_t>(tip->cchTextMax));
            const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, tip->pszText, tip->cchTextMax);
            // After a failed conversion the buffer's contents are not defined, so the tip is made
            // empty.
            if (n == 0) tip->pszText[0] = 0;
          }
        }
      }
      break;
    }
    case WM_SIZE:
      if (toolbar_) {
        RECT r;
        GetWindowRect(toolbar_, &r);
        // The toolbar follows the client width from lParam and keeps its height. The message then
        // goes on to the old procedure, which can lay out the rest of the window.
        SetWindowPos(toolbar_, nullptr, 0, 0, LOWORD(lParam), r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    default:
      break;
  }
  return CallOld(message, wParam, lParam);
}

// The popup's first entry triggers the measuring of the whole popup and stores the maxima in it.
// Later entries reuse them, so the first must be measured before the others, and all rows get the
// same size.
void MainMenu::Measure(MEASUREITEMSTRUCT* measure) {
  auto* entry = reinterpret_cast<MenuEntry*>(measure->itemData);
  if (!entry || !entry->parent) return;
  Menu* popup = entry->parent;
  // GetMenuItemID returns -1 for an entry that opens a submenu. When the first entry is one, its
  // id cannot be compared, and the position is looked up instead.
  if (entry->id == GetMenuItemID(popup->handle, 0) || (GetMenuItemID(popup->handle, 0) == static_cast<UINT>(-1) &&
                                                        FindPosition(popup->handle, entry) == 0)) {
    HDC dc = GetDC(window_);
    HFONT font = CreateMenuFont();
    HGDIOBJ oldFont = SelectObject(dc, font);
    popup->widestCaption = popup->tallestCaption = popup->widestAccelerator = 0;
    const int count = GetMenuItemCount(popup->handle);
    for (int i = 0; i < count; ++i) {
      MENUITEMINFOA info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_FTYPE | MIIM_DATA;
      if (!GetMenuItemInfoA(popup->handle, static_cast<UINT>(i), TRUE, &info)) continue;
      if (info.fType & MFT_SEPARATOR) continue;
      auto* e = reinterpret_cast<MenuEntry*>(info.dwItemData);
      if (!e) continue;
      std::string caption, accelerator;
      SplitCaption(e, caption, accelerator);
      RECT r{0, 0, 0, 0};
      // DT_CALCRECT only computes the size and draws nothing. An ampersand prefix takes no width,
      // just as when Draw paints the text.
      DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &r, DT_CALCRECT);
      popup->widestCaption = std::max<int>(popup->widestCaption, r.right - r.left);
      popup->tallestCaption = std::max<int>(popup->tallestCaption, r.bottom - r.top);
      if (!accelerator.empty()) {
        RECT a{0, 0, 0, 0};
        DrawTextA(dc, accelerator.c_str(), static_cast<int>(accelerator.size()), &a, DT_CALCRECT);
        popup->widestAccelerator = std::max<int>(popup->widestAccelerator, a.right - a.left);
        popup->tallestCaption = std::max<int>(popup->tallestCaption, a.bottom - a.top);
      }
    }
    // A font must not be deleted while it is selected into a device context, so the previous one
    // goes back first.
    SelectObject(dc, oldFont);
    DeleteObject(font);
    ReleaseDC(window_, dc);
  }
  // A widest caption of 80 and a widest accelerator of 40 give a width of 156. A text height of 15
  // gives 17, raised to the minimum of 20, which leaves room for a 16-pixel icon and its frame.
  measure->itemWidth = static_cast<UINT>(popup->widestCaption + popup->widestAccelerator + 36);
  measure->itemHeight = static_cast<UINT>(std::max(popup->tallestCaption + 2, 20));
}

void MainMenu::Draw(const DRAWITEMSTRUCT* draw) {
  auto* entry = reinterpret_cast<MenuEntry*>(draw->itemData);
  if (!entry) return;
  HDC dc = draw->hDC;
  RECT r = draw->rcItem;
  std::string caption, accelerator;
  SplitCaption(entry, caption, accelerator);
  const bool selected = (draw->itemState & ODS_SELECTED) != 0;
  const bool grayed = (draw->itemState & ODS_GRAYED) != 0;
  const bool checked = (draw->itemState & ODS_CHECKED) != 0;
  if (selected) {
    FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    // Text is drawn opaque by default, so its background has to match the fill, or each string
    // would sit in a box of another colour.
    SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  } else {
    FillRect(dc, &r, GetSysColorBrush(COLOR_MENU));
    SetBkColor(dc, GetSysColor(COLOR_MENU));
    SetTextColor(dc, GetSysColor(COLOR_MENUTEXT));
  }
  // Centres the 16-pixel icon: a row from 100 to 120 puts its top at 102.
  const int y = (r.top + r.bottom - 16) >> 1;
  const int icon = entry->IconIndex();
  if (icon != -1) {
    if (checked) {
      // A checked item with an icon has no room for a check mark, so a pressed button frame one
      // pixel larger than the icon on the left and top shows the state.
      RECT frame{r.left + 1, y - 1, r.left + 19, y + 16};
      DrawFrameControl(dc, &frame, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED);
    }
    if (grayed) {
      // Blended half and half with the colour the item was just filled with, which is what "no blend colour"
      // means on Windows; Wine takes no colour as the highlight colour and would tint the icon blue.
      const COLORREF fill = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_MENU);
      ImageList_DrawEx(images_, icon, dc, r.left + 2, y, 0, 0, CLR_NONE, fill, ILD_BLEND50 | ILD_TRANSPARENT);
    } else {
      ImageList_Draw(images_, icon, dc, r.left + 2, y, ILD_TRANSPARENT);
    }
  } else if (checked) {
    HDC mono = CreateCompatibleDC(dc);
    // Copying a monochrome bitmap to a colour context paints its black pixels in the text colour
    // and its white ones in the background colour. The mark therefore follows the colours chosen
    // above, highlighted or not.
    HBITMAP mark = CreateBitmap(16, 16, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(mono, mark);
    RECT m{0, 0, 16, 16};
    DrawFrameControl(mono, &m, DFC_MENU, DFCS_MENUCHECK);
    BitBlt(dc, r.left + 4, y, 16, 16, mono, 0, 0, SRCCOPY);
    SelectObject(mono, old);
    DeleteObject(mark);
    DeleteDC(mono);
  }
  RECT text{r.left + 22, r.top, r.right, r.bottom};
  RECT calc{0, 0, 0, 0};
  DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &calc, DT_CALCRECT);
  // Centres the text vertically: a row of 20 and a text height of 15 give a shift of 2. Text
  // taller than the row is not moved up.
  const int shift = std::max<int>(0, ((r.bottom - r.top) - (calc.bottom - calc.top)) >> 1);
  text.top += shift;
  text.bottom += shift;
  // widestCaption comes from Measure and is shared by the popup, so the accelerators of all its
  // rows start beyond the longest caption and line up at the right.
  RECT accelRect{text.left + entry->parent->widestCaption + 8, text.top, r.right - 16, text.bottom};
  // The rectangle is passed by value, so the offset does not carry over to the grey text that is
  // drawn at the original place afterwards.
  auto drawShifted = [dc](const std::string& s, RECT rc, UINT format) {
    OffsetRect(&rc, 1, 1);
    DrawTextA(dc, s.c_str(), static_cast<int>(s.size()), &rc, format);
  };
  if (grayed) {
    if (!selected) {
      SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
      drawShifted(caption, text, 0);
      // The grey text goes over the light copy drawn one pixel lower and to the right. An opaque
      // background would wipe that copy out and with it the engraved look.
      SetBkMode(dc, TRANSPARENT);
    }
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &text, 0);
    if (!accelerator.empty()) {
      SetBkMode(dc, OPAQUE);
      if (!selected) {
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        drawShifted(accelerator, accelRect, DT_RIGHT);
        SetBkMode(dc, TRANSPARENT);
      }
      SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
      DrawTextA(dc, accelerator.c_str(), static_cast<int>(accelerator.size()), &accelRect, DT_RIGHT);
    }
  } else {
    DrawTextA(dc, caption.c_str(), static_cast<int>(caption.size()), &text, 0);
    if (!accelerator.empty()) {
      DrawTextA(dc, accelerator.c_str(), static_cast<int>(accelerator.size()), &accelRect, DT_RIGHT);
    }
  }
}

// The system cannot find mnemonics in owner-drawn items, as they have no string of their own, so
// they are searched for here in the captions. The reply carries the chosen position in its low
// word and the action in its high word.
LRESULT MainMenu::MenuChar(WPARAM wParam, LPARAM lParam) {
  const HMENU popup = reinterpret_cast<HMENU>(lParam);
  const int c = std::toupper(static_cast<unsigned char>(LOWORD(wParam) & 0xFF));
  const int count = GetMenuItemCount(popup);
  int highlighted = -1;
  std::vector<int> matches;
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE | MIIM_DATA;
    if (!GetMenuItemInfoA(popup, static_cast<UINT>(i), TRUE, &info) || !info.dwItemData) continue;
    // Noted before the disabled check, so that a greyed entry under the highlight still marks
    // where the search for the next match starts.
    if (info.fState & MFS_HILITE) highlighted = i;
    if (info.fState & (MFS_DISABLED | MFS_GRAYED)) continue;
    const std::string& caption = reinterpret_cast<MenuEntry*>(info.dwItemData)->caption;
    // The bound k + 1 < size() means a trailing ampersand is not read past, and an empty caption
    // skips the loop without the unsigned size wrapping.
    for (size_t k = 0; k + 1 < caption.size(); ++k) {
      if (caption[k] == '&' && std::toupper(static_cast<unsigned char>(caption[k + 1])) == c) {
        matches.push_back(i);
        break;
      }
    }
  }
  if (matches.empty()) return CallOld(WM_MENUCHAR, wParam, lParam);
  // A unique mnemonic runs its entry at once. Shared ones only move the highlight, so the user can
  // step through them and confirm.
  if (matches.size() == 1) return MAKELRESULT(matches[0], MNC_EXECUTE);
  int pick = matches[0];
  // With matches at 1, 4 and 6 and the highlight on 4, the pick is 6. From 6 nothing later
  // matches, so it wraps to 1, which is also the choice when nothing is highlighted.
  if (highlighted >= 0) {
    for (int m : matches) {
      if (m > highlighted) {
        pick = m;
        break;
      }
    }
  }
  return MAKELRESULT(pick, MNC_SELECT);
}

}  // namespace ombrel
