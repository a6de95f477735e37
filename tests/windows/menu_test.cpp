// The menu model on a real window: command ids and table growth, dispatch, accelerators, the toolbar with its
// groups, states and tooltips, owner-drawn measuring and mnemonic selection.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "menu/main_menu.h"
#include "private_desktop.h"

namespace ombrel {
namespace {

// Drives a MainMenu attached to a plain window by sending that window the messages Windows would
// send, then checks the recorded callbacks, the live menu and toolbar controls, and drawn pixels.
// Initialising g_desktop restarts the program on a private desktop, so the tests run only in the
// copy. The fixture makes a new window and image list for each test; a test then calls Make once
// to choose native or owner-drawn popups and adds its entries. Commands end up either in g_calls,
// through Record, or in g_oldProcCommands, through the window's own procedure.
const bool g_desktop = testing::UsePrivateDesktop();

std::vector<std::pair<uint64_t, uint16_t>> g_calls;
std::vector<WPARAM> g_oldProcCommands;

// Callback given to the menu items. It keeps the argument together with the id, so a test can tell
// which item fired and that its argument arrived intact.
void Record(uint64_t argument, uint16_t id) { g_calls.emplace_back(argument, id); }

// The window's own procedure from before the menu is attached. A WM_COMMAND recorded here is one
// the menu did not handle itself but passed on.
LRESULT CALLBACK TestProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) g_oldProcCommands.push_back(wParam);
  return DefWindowProcA(window, message, wParam, lParam);
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The window class lasts for the whole process, while SetUp runs for each test. The flag is
    // set only on success, so a failed registration is tried again by the next test.
    static bool registered = false;
    if (!registered) {
      INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES | ICC_BAR_CLASSES};
      InitCommonControlsEx(&controls);
      WNDCLASSA wc{};
      wc.lpfnWndProc = TestProc;
      wc.hInstance = GetModuleHandleA(nullptr);
      wc.lpszClassName = "MenuTestWindow";
      registered = RegisterClassA(&wc) != 0;
    }
    window_ = CreateWindowExA(0, "MenuTestWindow", "menu test", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window_, nullptr) << "error " << GetLastError();
    images_ = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 256);
    HDC screen = GetDC(nullptr);
    // 320 by 16 pixels, so the masked add yields 20 icons with indexes 0 to 19. The bitmap is made
    // from the screen DC because one compatible with a fresh memory DC would be monochrome. The
    // image list copies the pixels, so the strip can be deleted at once.
    HBITMAP strip = CreateCompatibleBitmap(screen, 16 * 20, 16);
    ReleaseDC(nullptr, screen);
    ImageList_AddMasked(images_, strip, RGB(255, 0, 255));
    DeleteObject(strip);
    g_calls.clear();
    g_oldProcCommands.clear();
  }
  void TearDown() override {
    // The bar was built on the window and the image list, so it goes first, while both still
    // exist. Googletest runs TearDown even when SetUp failed; bar_ is then null and the delete
    // does nothing.
    delete bar_;
    DestroyWindow(window_);
    ImageList_Destroy(images_);
  }
  // The fixture owns the returned bar and deletes it in TearDown. Call this once per test, since a
  // second call would overwrite the only owning pointer.
  MainMenu* Make(bool native) {
    ForceNativeMenus(native);
    bar_ = new MainMenu(window_, images_);
    return bar_;
  }
  // Reads the buttons back from the toolbar control, not from the menu model, and writes a
  // separator as "|". Captions are looked up by command id, so each button's id must belong to a
  // live entry.
  std::vector<std::string> ToolbarLayout() const {
    std::vector<std::string> out;
    HWND toolbar = bar_->Toolbar();
    const LRESULT count = SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
      TBBUTTON button{};
      SendMessageA(toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
      if (button.fsStyle & BTNS_SEP) {
        out.push_back("|");
      } else {
        out.push_back(bar_->Entry(static_cast<uint32_t>(button.idCommand))->caption);
      }
    }
    return out;
  }
  HWND window_ = nullptr;
  HIMAGELIST images_ = nullptr;
  MainMenu* bar_ = nullptr;
};

TEST_F(MenuTest, IdsAreTableSlotsThatGrowAndAreReused) {
  MainMenu* bar = Make(true);
  SubMenu* file = bar->AddSubMenu(bar, "&File");
  EXPECT_EQ(file->id, 0);
  EXPECT_EQ(bar->TableCapacity(), 16u);
  std::vector<MenuItem*> items;
  // Capacity doubles only when the next entry no longer fits: ids 0 to 15 fill 16 slots, the 17th
  // entry makes it 32, the 33rd 64 and the 65th 128.
  const struct {
    int entries;  // total entries created so far
    uint32_t capacity;
  } growth[] = {{16, 16}, {17, 32}, {32, 32}, {33, 64}, {64, 64}, {65, 128}, {90, 128}};
  // The popup already took id 0, so the count of entries made so far is also the next id expected.
  int created = 1;
  for (const auto& step : growth) {
    while (created < step.entries) {
      items.push_back(bar->AddMenuItem(file, "item", &Record, 0));
      EXPECT_EQ(items.back()->id, created);
      ++created;
    }
    EXPECT_EQ(bar->TableCapacity(), step.capacity) << step.entries;
  }
  // items[0] has id 1, so items[4] has id 5. Slots from 90 up are free as well, so this shows that
  // the lowest gap is taken first.
  delete items[4];  // id 5 becomes free and is the next id handed out
  EXPECT_EQ(bar->Entry(5), nullptr);
  MenuItem* again = bar->AddMenuItem(file, "again", &Record, 0);
  EXPECT_EQ(again->id, 5);
  // 90 entries less the popup itself. The count holds only if the delete also removed the item
  // from the Windows menu.
  EXPECT_EQ(GetMenuItemCount(file->handle), 89);
}

TEST_F(MenuTest, DispatchReachesOnlyCommandItems) {
  MainMenu* bar = Make(true);
  SubMenu* file = bar->AddSubMenu(bar, "&File");
  // The argument needs more than 32 bits, so a callback path that truncated it would fail the
  // comparison below.
  MenuItem* plain = bar->AddMenuItem(file, "&Plain", &Record, 0x1234567890ull);
  MenuItem* withIcon = bar->AddMenuItem(file, "&Icon", &Record, 7, 0);
  MenuItem* noCallback = bar->AddMenuItem(file, "&None", nullptr, 0);
  HWND other = CreateWindowExA(0, "BUTTON", "b", WS_CHILD, 0, 0, 10, 10, window_, nullptr, nullptr, nullptr);
  SendMessageA(window_, WM_COMMAND, plain->id, 0);                                                  // menu
  SendMessageA(window_, WM_COMMAND, MAKEWPARAM(withIcon->id, 1), 0);                                // accelerator
  SendMessageA(window_, WM_COMMAND, withIcon->id, reinterpret_cast<LPARAM>(bar->Toolbar()));        // toolbar
  // Carries the id of a valid item, but lParam names a control that is not the toolbar. Control
  // ids may coincide with menu ids, so the sender has to be checked too.
  SendMessageA(window_, WM_COMMAND, plain->id, reinterpret_cast<LPARAM>(other));                    // other control
  SendMessageA(window_, WM_COMMAND, 0, 0);                                                          // the popup
  SendMessageA(window_, WM_COMMAND, noCallback->id, 0);
  SendMessageA(window_, WM_COMMAND, 200, 0);                                                        // outside table
  const std::vector<std::pair<uint64_t, uint16_t>> expected = {
      {0x1234567890ull, plain->id}, {7, withIcon->id}, {7, withIcon->id}};
  EXPECT_EQ(g_calls, expected);
  // The four passed on are the foreign button, the popup's id 0, the item with no callback, and id
  // 200, which lies beyond the 16-slot table.
  EXPECT_EQ(g_oldProcCommands.size(), 4u);
  DestroyWindow(other);
}

TEST_F(MenuTest, AcceleratorEntriesAndTable) {
  MainMenu* bar = Make(true);
  SubMenu* edit = bar->AddSubMenu(bar, "&Edit");
  MenuItem* undo = bar->AddMenuItem(edit, "&Undo", &Record, 0, -1, nullptr, kAccelCtrl | 'Z');
  bar->AddMenuItem(edit, "No key", &Record, 0);
  MenuItem* odd = bar->AddMenuItem(edit, "&Odd", &Record, 0, -1, nullptr, kAccelAlt | kAccelShift | 0x71);
  ASSERT_EQ(bar->Accelerators().size(), 2u);
  EXPECT_EQ(bar->AcceleratorTable(), nullptr);  // built by UpdateMenuBar
  bar->UpdateMenuBar();
  ASSERT_NE(bar->AcceleratorTable(), nullptr);
  ACCEL table[4] = {};
  // There is room for four entries though two are expected, so a surplus entry would show in the
  // count.
  ASSERT_EQ(CopyAcceleratorTableA(bar->AcceleratorTable(), table, 4), 2);
  EXPECT_EQ(table[0].fVirt & ~0x80, FVIRTKEY | FCONTROL);
  EXPECT_EQ(table[0].key, 'Z');
  EXPECT_EQ(table[0].cmd, undo->id);
  EXPECT_EQ(table[1].fVirt & ~0x80, FVIRTKEY | FALT | FSHIFT);
  EXPECT_EQ(table[1].key, 0x71);
  EXPECT_EQ(table[1].cmd, odd->id);
  // In native menus the accelerator text follows a tab in the item text.
  char text[64] = {};
  GetMenuStringA(edit->handle, undo->id, text, sizeof text, MF_BYCOMMAND);
  EXPECT_STREQ(text, "&Undo\tCtrl+Z");
  // A destroyed item takes its accelerator with it: its id may go to another entry.
  delete odd;
  bar->UpdateMenuBar();
  // With a null destination the call returns the number of entries in the table. Undo is the one
  // left.
  EXPECT_EQ(CopyAcceleratorTableA(bar->AcceleratorTable(), nullptr, 0), 1);
}

TEST_F(MenuTest, ToolbarGroupsFollowTheMenus) {
  MainMenu* bar = Make(true);
  SubMenu* file = bar->AddSubMenu(bar, "&File");
  // Exit is added first and then passed as the insertion point for later entries, so they line up
  // in front of it in the order they are added.
  MenuItem* exit = bar->AddMenuItem(file, "E&xit", &Record, 0);
  bar->AddMenuItem(file, "&New", &Record, 0, 0, exit);
  bar->AddMenuItem(file, "&Open...", &Record, 0, 1, exit);
  SubMenu* recent = bar->AddSubMenu(file, "Open &Recent", exit);
  bar->AddMenuItem(recent, "&1 a.vex", &Record, 0);
  bar->AddMenuSeparator(file, exit);
  MenuItem* save = bar->AddMenuItem(file, "&Save", &Record, 0, 2, exit);
  bar->SetItemIcon(exit, 3);  // an icon given later adds no button
  SubMenu* help = bar->AddSubMenu(bar, "&Help");
  SubMenu* edit = bar->AddSubMenu(bar, "&Edit", help);
  MenuItem* undo = bar->AddMenuItem(edit, "&Undo", &Record, 0, 4);
  bar->AddMenuItem(edit, "&Redo", &Record, 0, 5);
  bar->AddMenuSeparator(edit);
  bar->AddMenuItem(edit, "Recalculate", &Record, 0, 6);
  SubMenu* adjust = bar->AddSubMenu(bar, "&Adjust", help);
  bar->AddMenuItem(adjust, "Flip Horizontal", &Record, 0, 7);
  // Inserted in front of an item that has a button: its button goes in front of that one's, in the same group.
  bar->AddMenuItem(file, "&Print", &Record, 0, 8, save);
  bar->UpdateMenuBar();
  // One group per top-level menu that has buttons. Help and Open Recent have no icons and add no
  // group, and the menu separator before Recalculate does not split the Edit group.
  const std::vector<std::string> expected = {"&New",  "&Open...", "&Print", "&Save",       "|",
                                             "&Undo", "&Redo",    "Recalculate", "|", "Flip Horizontal"};
  EXPECT_EQ(ToolbarLayout(), expected);
  EXPECT_GT(bar->ToolbarHeight(), 0);

  // Greying an item greys its button; tooltips leave out "&" and stop at "...".
  bar->SetItemEnabled(undo, false);
  EXPECT_FALSE(bar->IsItemEnabled(undo));
  EXPECT_EQ(SendMessageA(bar->Toolbar(), TB_ISBUTTONENABLED, undo->id, 0), 0);
  bar->SetItemEnabled(undo, true);
  EXPECT_TRUE(bar->IsItemEnabled(undo));
  EXPECT_NE(SendMessageA(bar->Toolbar(), TB_ISBUTTONENABLED, undo->id, 0), 0);
  bar->SetItemChecked(undo, true);
  EXPECT_TRUE(bar->IsItemChecked(undo));
  EXPECT_NE(SendMessageA(bar->Toolbar(), TB_ISBUTTONCHECKED, undo->id, 0), 0);

  // Entry 2 is "&New": File took id 0 and Exit took 1. The item index in the notification stays 0
  // for both entries, so the right text can come only from the entry pointer in lParam.
  for (MenuEntry* entry : {bar->Entry(2), static_cast<MenuEntry*>(undo)}) {
    char buffer[80] = {};
    NMTBGETINFOTIPA tip{};
    tip.hdr.hwndFrom = bar->Toolbar();
    tip.hdr.code = TBN_GETINFOTIPA;
    tip.pszText = buffer;
    tip.cchTextMax = sizeof buffer;
    tip.lParam = reinterpret_cast<LPARAM>(entry);
    SendMessageA(window_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip));
    EXPECT_EQ(std::string(buffer), TooltipText(entry->caption, 80));
  }
  EXPECT_EQ(TooltipText(bar->Entry(2)->caption, 80), "New");
}

TEST_F(MenuTest, OwnerDrawnPopupsMeasureAlike) {
  MainMenu* bar = Make(false);
  SubMenu* color = bar->AddSubMenu(bar, "&Color");
  MenuItem* first = bar->AddMenuItem(color, "&Hue/Saturation...", &Record, 0, -1, nullptr, kAccelCtrl | 'U');
  bar->AddMenuSeparator(color);
  MenuItem* longer = bar->AddMenuItem(color, "Channel To &Phong and a much longer caption...", &Record, 0);
  SubMenu* nested = bar->AddSubMenu(color, "Nested");
  MENUITEMINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE;
  GetMenuItemInfoA(color->handle, first->id, FALSE, &info);
  EXPECT_TRUE(info.fType & MFT_OWNERDRAW);
  GetMenuItemInfoA(bar->handle, color->id, FALSE, &info);
  EXPECT_FALSE(info.fType & MFT_OWNERDRAW);  // menu-bar titles are text
  // Looked up by position: the first item is 0, the separator 1, the long caption 2 and the nested
  // popup 3.
  GetMenuItemInfoA(color->handle, 3, TRUE, &info);
  EXPECT_TRUE(info.fType & MFT_OWNERDRAW);  // a submenu inside a popup is drawn too

  // Sends the measuring request Windows makes before it first shows an owner-drawn popup, and
  // returns the width and height filled in.
  auto measure = [this](MenuEntry* entry) {
    MEASUREITEMSTRUCT m{};
    m.CtlType = ODT_MENU;
    m.itemID = entry->id;
    m.itemData = reinterpret_cast<ULONG_PTR>(entry);
    SendMessageA(window_, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&m));
    return std::make_pair(m.itemWidth, m.itemHeight);
  };
  // Before the first item is measured the popup has no measurements: width 36, height 20.
  EXPECT_EQ(measure(longer), std::make_pair(36u, 20u));
  // Measuring the first item measures the whole popup, and the other entries then reuse the
  // result. With a widest caption of 150 and a widest accelerator of 40, each would report 150 +
  // 40 + 36 = 226.
  const auto a = measure(first);
  EXPECT_EQ(measure(longer), a);
  EXPECT_EQ(measure(nested), a);
  EXPECT_EQ(static_cast<int>(a.first), color->widestCaption + color->widestAccelerator + 36);
  EXPECT_EQ(static_cast<int>(a.second), std::max(color->tallestCaption + 2, 20));
  EXPECT_GT(color->widestCaption, 0);
  EXPECT_GT(color->widestAccelerator, 0);
  // The widest caption is the long one: a popup without it measures narrower.
  SubMenu* small = bar->AddSubMenu(bar, "&Small");
  MenuItem* only = bar->AddMenuItem(small, "&Hue/Saturation...", &Record, 0, -1, nullptr, kAccelCtrl | 'U');
  EXPECT_LT(measure(only).first, a.first);
}

TEST_F(MenuTest, OwnerDrawnItemsDrawIconBackgroundAndGreyedState) {
  // A red icon with a transparent magenta top-left pixel.
  BITMAPINFO bi{};
  // The negative height makes the bitmap top-down, so px[0] is the top-left pixel. Pixels are
  // 0x00RRGGBB.
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP red = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  auto* px = static_cast<uint32_t*>(bits);
  for (int i = 0; i < 256; ++i) px[i] = 0x00FF0000;
  px[0] = 0x00FF00FF;
  // The index is taken from the return value because SetUp has already put icons in the list.
  const int icon = ImageList_AddMasked(images_, red, RGB(255, 0, 255));
  DeleteObject(red);
  MainMenu* bar = Make(false);
  SubMenu* edit = bar->AddSubMenu(bar, "&Edit");
  MenuItem* undo = bar->AddMenuItem(edit, "&Undo", &Record, 0, icon, nullptr, kAccelCtrl | 'Z');
  // Measured before drawing, in the order Windows uses, so the popup has its column widths when
  // the item is painted.
  MEASUREITEMSTRUCT m{ODT_MENU, 0, undo->id, 0, 0, reinterpret_cast<ULONG_PTR>(undo)};
  SendMessageA(window_, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&m));

  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  BITMAPINFO target = bi;
  target.bmiHeader.biWidth = 200;
  target.bmiHeader.biHeight = -24;
  void* canvasBits = nullptr;
  HBITMAP canvas = CreateDIBSection(screen, &target, DIB_RGB_COLORS, &canvasBits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, canvas);
  // Paints the item in the given state and returns a pixel reader. The reader looks at the shared
  // canvas and not at a copy, so each draw changes what earlier readers see; that is why the
  // normal state is drawn again further down. GdiFlush is needed because GDI may batch drawing,
  // and the bits are read directly.
  auto draw = [&](UINT state) {
    DRAWITEMSTRUCT d{ODT_MENU, 0, undo->id, ODA_DRAWENTIRE, state, reinterpret_cast<HWND>(edit->handle), dc,
                     {0, 0, 200, 24}, reinterpret_cast<ULONG_PTR>(undo)};
    SendMessageA(window_, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&d));
    GdiFlush();
    return [canvasBits](int x, int y) { return static_cast<uint32_t*>(canvasBits)[y * 200 + x] & 0xFFFFFF; };
  };
  // A COLORREF holds red in its low byte, while the canvas holds blue there, so the bytes are
  // swapped: 0x00332211 becomes 0x112233.
  auto colour = [](int index) {
    const COLORREF c = GetSysColor(index);
    return static_cast<uint32_t>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c));
  };
  // Centres the 16-pixel icon in the 24-pixel row: y is 4, so the icon covers rows 4 to 19 and
  // columns 2 to 17.
  const int y = (0 + 24 - 16) >> 1;
  auto normal = draw(0);
  EXPECT_EQ(normal(199, 0), colour(COLOR_MENU));       // background
  EXPECT_EQ(normal(2 + 5, y + 5), 0x00FF0000u);        // the icon at (left + 2, y)
  EXPECT_EQ(normal(2, y), colour(COLOR_MENU));         // its transparent pixel
  auto selected = draw(ODS_SELECTED);
  EXPECT_EQ(selected(199, 0), colour(COLOR_HIGHLIGHT));
  EXPECT_EQ(selected(2 + 5, y + 5), 0x00FF0000u);
  // The caption: menu text normally, grey text when greyed.
  auto captionHas = [](auto pixel, uint32_t c) {
    for (int yy = 0; yy < 24; ++yy) {
      for (int xx = 22; xx < 120; ++xx) {
        if (pixel(xx, yy) == c) return true;
      }
    }
    return false;
  };
  auto normalAgain = draw(0);
  EXPECT_TRUE(captionHas(normalAgain, colour(COLOR_MENUTEXT)));
  EXPECT_FALSE(captionHas(normalAgain, colour(COLOR_GRAYTEXT)));
  auto greyed = draw(ODS_GRAYED);
  EXPECT_TRUE(captionHas(greyed, colour(COLOR_GRAYTEXT)));
  EXPECT_FALSE(captionHas(greyed, colour(COLOR_MENUTEXT)));
  EXPECT_EQ(greyed(199, 0), colour(COLOR_MENU));
  // A greyed item's icon is blended half and half with the menu colour (Windows mixes each pixel, Wine dithers
  // every other pixel), still transparent where the strip is magenta; never tinted with another colour.
  const uint32_t menu = colour(COLOR_MENU);
  // Allows a difference of 2 per channel, since blending may round differently from the integer
  // division used for half.
  auto similar = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 2) return false;
    }
    return true;
  };
  // The average of pure red and the menu colour, channel by channel. For a menu colour of 0xF0F0F0
  // that is 0xF77878.
  const uint32_t half = (((0xFF + (menu >> 16)) / 2) << 16) | ((((menu >> 8) & 0xFF) / 2) << 8) | ((menu & 0xFF) / 2);
  int full = 0;
  for (int yy = y; yy < y + 16; ++yy) {
    for (int xx = 2; xx < 18; ++xx) {
      if (xx == 2 && yy == y) continue;
      const uint32_t p = greyed(xx, yy);
      full += p == 0x00FF0000u;
      EXPECT_TRUE(p == 0x00FF0000u || similar(p, menu) || similar(p, half)) << std::hex << p;
    }
  }
  // Dithering keeps at most half of the 256 pixels pure red. An icon drawn without greying would
  // leave 255 and fail here.
  EXPECT_LE(full, 128);
  EXPECT_EQ(greyed(2, y), menu);
  // The canvas must be out of the DC before it is deleted, because GDI does not delete a bitmap
  // that is still selected.
  SelectObject(dc, old);
  DeleteObject(canvas);
  DeleteDC(dc);
}

TEST_F(MenuTest, MnemonicsInOwnerDrawnPopups) {
  MainMenu* bar = Make(false);
  SubMenu* color = bar->AddSubMenu(bar, "&Color");
  const char* captions[] = {"&Hue/Saturation...", "&Quantize...", "&Invert", "&Contrast...", "C&utoff Channel...",
                            "Channel To &RGB...", "&Range Channel...", "&Greyed"};
  std::vector<MenuItem*> items;
  for (const char* c : captions) items.push_back(bar->AddMenuItem(color, c, &Record, 0));
  bar->SetItemEnabled(items[7], false);
  // Sends what Windows sends for a typed character that matches no native mnemonic. The reply
  // holds an item position in its low word and the action in its high word.
  auto menuChar = [&](char c) {
    return SendMessageA(window_, WM_MENUCHAR, MAKEWPARAM(c, MF_POPUP), reinterpret_cast<LPARAM>(color->handle));
  };
  EXPECT_EQ(menuChar('u'), MAKELRESULT(4, MNC_EXECUTE));  // the only "&U": executed at once
  EXPECT_EQ(menuChar('I'), MAKELRESULT(2, MNC_EXECUTE));
  // A lower-case key finds an upper-case mnemonic. Positions 5 and 6 both match, so the item is
  // only selected and the user can step on to the other.
  EXPECT_EQ(menuChar('r'), MAKELRESULT(5, MNC_SELECT));   // two "&R": the first, nothing highlighted
  MENUITEMINFOA hilite{};
  hilite.cbSize = sizeof hilite;
  hilite.fMask = MIIM_STATE;
  hilite.fState = MFS_HILITE;
  // Sets the highlight by position, standing in for a user who has already moved to the first
  // match.
  SetMenuItemInfoA(color->handle, 5, TRUE, &hilite);
  EXPECT_EQ(menuChar('r'), MAKELRESULT(6, MNC_SELECT));   // the next one after the highlighted item
  SetMenuItemInfoA(color->handle, 6, TRUE, &hilite);
  hilite.fState = 0;
  SetMenuItemInfoA(color->handle, 5, TRUE, &hilite);
  EXPECT_EQ(menuChar('r'), MAKELRESULT(5, MNC_SELECT));   // none after it: wraps to the first
  EXPECT_EQ(menuChar('g'), 0);                            // greyed items do not count; nothing matched
  EXPECT_EQ(menuChar('z'), 0);
}

}  // namespace
}  // namespace ombrel
