// Every item of the live menu bar and every toolbar button, picked in turn on the editor with a sample document.
// Each item is picked twice: whatever window it opens is confirmed the first time and cancelled the second (a filter
// dialog with Enter and Escape, the about box with Enter and its close box, the system's file dialogs with Escape
// both times). A confirmed filter dialog must append exactly the operation with its default parameter bytes, a
// cancelled one nothing; after every pick no window is left open and the main window takes input again. Exit comes
// last. The walk reads the menus as they are when it runs, so items added later are walked too.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

#include "editor_test_support.h"
#include "private_desktop.h"

namespace ombrel {
namespace {

using testing::Pump;

const bool g_desktop = testing::UsePrivateDesktop();

constexpr char kKey[] = "Software\\Windows_menu_walk_test";

// What the closer found and did during one pick.
struct Seen {
  std::vector<std::string> classes;  // the windows it closed, by class
  uint32_t filterId = 0;             // the operation of a filter dialog, if one opened
  std::vector<uint8_t> encoded;      // that dialog's controls as parameter bytes, when it opened
};

HWND g_main = nullptr;
bool g_confirm = true;
Seen g_seen;

struct Found {
  std::vector<HWND> windows;
};

BOOL CALLBACK CollectOpen(HWND window, LPARAM param) {
  if (window != g_main && IsWindowVisible(window)) reinterpret_cast<Found*>(param)->windows.push_back(window);
  return TRUE;
}

std::vector<HWND> OpenWindows() {
  Found found;
  EnumThreadWindows(GetCurrentThreadId(), CollectOpen, reinterpret_cast<LPARAM>(&found));
  return found.windows;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Runs inside whatever modal loop the pick started and answers the window it finds with keys, as a user would.
void CALLBACK Closer(HWND, UINT, UINT_PTR, DWORD) {
  for (HWND window : OpenWindows()) {
    const std::string name = ClassOf(window);
    HWND focus = GetFocus();
    if (!focus || (focus != window && !IsChild(window, focus))) focus = window;
    if (name == "DialogClass") {  // a filter dialog or another of the program's own (the size of an export)
      auto* run = dynamic_cast<FilterDialog*>(Dialog::FromHandle(window));
      if (run && g_seen.filterId == 0) {
        g_seen.filterId = run->OperationId();
        g_seen.encoded.resize(ParametersWidth(run->OperationId()));
        EncodeControlValues(g_seen.encoded.data(), run->Descriptor(), run->Controls());
      }
      if (g_confirm) {
        PostMessageA(focus, WM_CHAR, VK_RETURN, 0);
      } else {
        PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 0);
      }
    } else if (name == "AboutBoxClass") {
      if (g_confirm) {
        PostMessageA(focus, WM_KEYDOWN, VK_RETURN, 0);
      } else {
        PostMessageA(window, WM_CLOSE, 0, 0);
      }
    } else {  // the system's dialogs (open, save) take Escape
      PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, 0);
      PostMessageA(focus, WM_KEYUP, VK_ESCAPE, 0);
    }
    if (g_seen.classes.empty() || g_seen.classes.back() != name) g_seen.classes.push_back(name);
  }
}

class MenuWalkTest : public testing::EditorFixture {
 protected:
  MenuWalkTest() : EditorFixture(kKey) {}
  void SetUp() override {
    EditorFixture::SetUp();
    if (HasFatalFailure()) return;
    testing::g_answer = IDNO;
    OpenShowcase();
    if (HasFatalFailure()) return;
    g_main = app_->MainWindow();
    timer_ = SetTimer(nullptr, 0, 20, Closer);
    Pump(20);
  }
  void TearDown() override {
    KillTimer(nullptr, timer_);
    EditorFixture::TearDown();
  }

  // The command items of the menu bar, depth first, as (command id, caption).
  std::vector<std::pair<uint16_t, std::string>> LiveItems() const {
    std::vector<std::pair<uint16_t, std::string>> items;
    Collect(app_->MenuBar()->handle, items);
    return items;
  }
  static void Collect(HMENU menu, std::vector<std::pair<uint16_t, std::string>>& items) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      MENUITEMINFOA info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_DATA | MIIM_SUBMENU;
      if (!GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info)) continue;
      if (info.hSubMenu) {
        Collect(info.hSubMenu, items);
      } else if (auto* item = dynamic_cast<MenuItem*>(reinterpret_cast<MenuEntry*>(info.dwItemData))) {
        if (item->callback) items.emplace_back(item->id, item->caption);
      }
    }
  }

  // After every pick: nothing left open, the main window enabled and answering.
  void ExpectSettled(const std::string& what) {
    Pump(30);
    for (HWND window : OpenWindows()) ADD_FAILURE() << what << " left a window open: " << ClassOf(window);
    EXPECT_TRUE(IsWindowEnabled(app_->MainWindow())) << what;
    DWORD_PTR answer = 0;
    EXPECT_NE(SendMessageTimeoutA(app_->MainWindow(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer), 0) << what;
  }

  // Picks one item the given way and checks what a filter dialog did to the recipe.
  void Pick(const std::string& caption, bool confirm, const std::function<void()>& pick) {
    const std::vector<uint8_t> before = Records();
    g_confirm = confirm;
    g_seen = Seen{};
    pick();
    ExpectSettled(caption);
    if (g_seen.filterId != 0) {
      ++dialogs_[confirm];
      std::vector<uint8_t> defaults(ParametersWidth(g_seen.filterId));
      EncodeDefaultParameters(FindOperation(g_seen.filterId), defaults.data());
      EXPECT_EQ(g_seen.encoded, defaults) << caption;
      std::vector<uint8_t> expected = before;
      if (confirm) {
        expected.push_back(static_cast<uint8_t>(g_seen.filterId));
        expected.push_back(static_cast<uint8_t>(app_->CurrentLayer()));
        expected.insert(expected.end(), defaults.begin(), defaults.end());
      }
      EXPECT_EQ(Records(), expected) << caption << (confirm ? " confirmed" : " cancelled");
    }
    seen_[caption] = g_seen.classes;
  }

  std::vector<uint8_t> Records() const {
    const Recipe& recipe = app_->GetDocument()->GetRecipe();
    return std::vector<uint8_t>(recipe.Data(), recipe.Data() + recipe.AppliedLength());
  }

  UINT_PTR timer_ = 0;
  std::map<bool, int> dialogs_;
  std::map<std::string, std::vector<std::string>> seen_;
};

TEST_F(MenuWalkTest, EveryItemAndButtonTwiceThenExit) {
  MainMenu* bar = app_->MenuBar();
  const uint16_t exitId = app_->ExitItem()->id;
  int picked = 0;
  for (const auto& [id, caption] : LiveItems()) {
    if (id == exitId) continue;
    for (bool confirm : {true, false}) {
      // The menus change while they are walked (the recent files): an item that is gone or greyed is not picked.
      auto* item = dynamic_cast<MenuItem*>(bar->Entry(id));
      if (!item || item->caption != caption || !bar->IsItemEnabled(item)) continue;
      Pick(caption, confirm, [&] { SendMessageA(app_->MainWindow(), WM_COMMAND, id, 0); });
      ++picked;
    }
  }
  EXPECT_GE(picked, 2 * 60);
  // Every operation with parameter bytes was opened, confirmed with its defaults and cancelled.
  EXPECT_EQ(dialogs_[true], 44);
  EXPECT_EQ(dialogs_[false], 44);
  EXPECT_EQ(seen_["&About Windows_menu_walk_test"], std::vector<std::string>{"AboutBoxClass"});
  EXPECT_EQ(seen_["&Hue/Saturation..."], std::vector<std::string>{"DialogClass"});
  EXPECT_FALSE(seen_["Save &As..."].empty());  // the system's save dialog, cancelled
  EXPECT_EQ(seen_["Export Layer at Si&ze..."], std::vector<std::string>{"DialogClass"});  // the size, cancelled

  // The toolbar: each button clicked with the mouse.
  HWND toolbar = bar->Toolbar();
  int buttons = 0;
  for (LRESULT i = 0; i < SendMessageA(toolbar, TB_BUTTONCOUNT, 0, 0); ++i) {
    TBBUTTON button{};
    SendMessageA(toolbar, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
    if (button.fsStyle & BTNS_SEP || !(button.fsState & TBSTATE_ENABLED)) continue;
    RECT r{};
    SendMessageA(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    const std::string caption = bar->Entry(static_cast<uint32_t>(button.idCommand))->caption;
    Pick("button " + caption, false, [&] {
      SendMessageA(toolbar, WM_LBUTTONDOWN, MK_LBUTTON, at);
      SendMessageA(toolbar, WM_LBUTTONUP, 0, at);
    });
    ++buttons;
  }
  EXPECT_GE(buttons, 12);
  EXPECT_EQ(seen_["button Rotate Arbitrary..."], std::vector<std::string>{"DialogClass"});

  // Exit asks about the changed document (answered No) and ends the program.
  SendMessageA(app_->MainWindow(), WM_COMMAND, exitId, 0);
  EXPECT_FALSE(IsWindow(app_->MainWindow()));
  MSG msg{};
  EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
}  // namespace ombrel
