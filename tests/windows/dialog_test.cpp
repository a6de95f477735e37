// The numeric dialog framework: numeric fields (characters, leaving the field, validation while typing, pasting,
// text limits) and the modal keys (Escape, Enter, Tab, arrows) fed through the dialog's loop step.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "app/dialog.h"
#include "private_desktop.h"

namespace ombrel {
namespace {

const bool g_desktop = testing::UsePrivateDesktop();

class ClampingDialog : public Dialog {
 public:
  ClampingDialog() : Dialog(nullptr, "Test", nullptr) {}
  int32_t ValidateValue(HWND, int32_t value, int32_t minimum, int32_t maximum, int32_t) override {
    return std::clamp(value, minimum, maximum);
  }
};

std::string Text(HWND edit) {
  char text[64] = {};
  GetWindowTextA(edit, text, sizeof text);
  return text;
}

void Type(HWND edit, const std::string& keys) {
  for (char c : keys) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 0);
}

void SetClipboardText(HWND owner, const char* text) {
  ASSERT_TRUE(OpenClipboard(owner));
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, strlen(text) + 1);
  strcpy(static_cast<char*>(GlobalLock(memory)), text);
  GlobalUnlock(memory);
  SetClipboardData(CF_TEXT, memory);
  CloseClipboard();
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dialog_ = std::make_unique<ClampingDialog>();
    HWND w = dialog_->Window();
    SetWindowPos(w, nullptr, 0, 0, 300, 200, SWP_NOZORDER);
    ShowWindow(w, SW_SHOW);
    signed_ = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 10, 10, 80, 20, w, nullptr, nullptr, nullptr);
    unsigned_ = CreateWindowExA(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 10, 40, 80, 20, w, nullptr, nullptr, nullptr);
    dialog_->SetupNumericEdit(signed_, -100, 100, 5);
    dialog_->SetupNumericEdit(unsigned_, 0, 255, 128);
    dialog_->AddTabStop(signed_);
    dialog_->AddTabStop(unsigned_);
  }
  std::unique_ptr<ClampingDialog> dialog_;
  HWND signed_ = nullptr;
  HWND unsigned_ = nullptr;
};

TEST(NumericLimit, DigitsOfTheRange) {
  const struct {
    int32_t minimum, maximum;
    int limit;
  } cases[] = {{0, 255, 3}, {-100, 100, 4}, {0, 1, 1}, {0, 0, 1}, {-5, 3, 2}, {-2147483647, 10, 11}};
  for (const auto& c : cases) EXPECT_EQ(NumericTextLimit(c.minimum, c.maximum), c.limit) << c.minimum;
}

TEST_F(DialogTest, CharactersOfANumericField) {
  SetFocus(signed_);
  const struct {
    const char* before;
    int selectFrom, selectTo;
    const char* keys;
    const char* after;
  } cases[] = {
      {"", 0, 0, "12", "12"},
      {"12", 2, 2, "-", "12"},     // a minus in the middle or at the end is ignored
      {"12", 0, 0, "-", "-12"},
      {"-12", 0, 0, "-", "-12"},   // a second leading minus is ignored
      {"-12", 0, 0, "3", "-12"},   // no digit in front of the minus
      {"-12", 0, 3, "-", "-"},     // a selection from 0 may be replaced by a minus
      {"12", 2, 2, "a .", "12"},   // anything else is swallowed
      {"12", 2, 2, "\b", "1"},
  };
  for (const auto& c : cases) {
    SetWindowTextA(signed_, c.before);
    SendMessageA(signed_, EM_SETSEL, c.selectFrom, c.selectTo);
    Type(signed_, c.keys);
    EXPECT_EQ(Text(signed_), c.after) << c.before << " + " << c.keys;
  }
  SetWindowTextA(unsigned_, "");
  Type(unsigned_, "-7");
  EXPECT_EQ(Text(unsigned_), "7");  // a field with minimum 0 refuses the minus sign
  EXPECT_EQ(SendMessageA(unsigned_, EM_GETLIMITTEXT, 0, 0), 3);
  EXPECT_EQ(SendMessageA(signed_, EM_GETLIMITTEXT, 0, 0), 4);
}

TEST_F(DialogTest, ValidationAndLeavingTheField) {
  SetWindowTextA(unsigned_, "");
  SetFocus(unsigned_);
  Type(unsigned_, "300");  // clamped while typing
  EXPECT_EQ(Text(unsigned_), "255");
  const struct {
    const char* text;
    const char* after;
  } cases[] = {{"007", "7"}, {"", "5"}, {"-", "0"}, {"-0", "0"}, {"42", "42"}};
  for (const auto& c : cases) {
    SetFocus(signed_);
    SetWindowTextA(signed_, c.text);
    SetFocus(unsigned_);
    EXPECT_EQ(Text(signed_), c.after) << c.text;
  }
}

TEST_F(DialogTest, OkShowsTheValueTakenFromALoneMinus) {
  // "-" alone reads as 0: when the dialog is confirmed with the keyboard still in the box, the box shows 0.
  SetFocus(signed_);
  SetWindowTextA(signed_, "-37");
  SetWindowTextA(signed_, "-");
  PostMessageA(dialog_->Window(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
               reinterpret_cast<LPARAM>(dialog_->OkButton()));
  EXPECT_TRUE(dialog_->DoModal(signed_));
  EXPECT_EQ(Text(signed_), "0");
}

TEST_F(DialogTest, PasteOnlyNumbers) {
  const struct {
    const char* clip;
    const char* before;
    int at;
    const char* after;
  } cases[] = {
      {"12a", "", 0, ""},     // digits followed by a letter do nothing
      {"2", "1", 1, "12"},
      {"-5", "", 0, "-5"},
      {"-5", "7", 1, "7"},    // a minus sign only at the start
      {"-5", "-7", 0, "-7"},  // nor in front of another one
  };
  for (const auto& c : cases) {
    SetClipboardText(dialog_->Window(), c.clip);
    SetWindowTextA(signed_, c.before);
    SendMessageA(signed_, EM_SETSEL, c.at, c.at);
    SendMessageA(signed_, WM_PASTE, 0, 0);
    EXPECT_EQ(Text(signed_), c.after) << c.clip << " into " << c.before;
  }
}

TEST_F(DialogTest, ModalKeys) {
  auto key = [this](UINT message, WPARAM code) {
    MSG msg{GetFocus(), message, code, 0, 0, {0, 0}};
    return dialog_->PreDispatch(msg);
  };
  SetFocus(dialog_->OkButton());
  EXPECT_TRUE(key(WM_KEYDOWN, VK_RIGHT));
  EXPECT_EQ(GetFocus(), dialog_->CancelButton());
  EXPECT_FALSE(key(WM_CHAR, VK_TAB));  // Cancel, then the numeric fields in the order they were added
  EXPECT_EQ(GetFocus(), signed_);
  EXPECT_FALSE(key(WM_CHAR, VK_TAB));
  EXPECT_EQ(GetFocus(), unsigned_);
  EXPECT_FALSE(key(WM_CHAR, VK_TAB));  // from the last to the first
  EXPECT_EQ(GetFocus(), dialog_->OkButton());
  SetFocus(dialog_->CancelButton());
  EXPECT_FALSE(key(WM_CHAR, VK_RETURN));
  EXPECT_TRUE(dialog_->CancelRequested());
  EXPECT_FALSE(dialog_->OkRequested());
  SetFocus(signed_);
  EXPECT_FALSE(key(WM_CHAR, VK_RETURN));  // Enter in a field confirms
  EXPECT_TRUE(dialog_->OkRequested());
  // The close box cancels.
  auto other = std::make_unique<ClampingDialog>();
  SendMessageA(other->Window(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(other->CancelRequested());
  EXPECT_TRUE(IsWindow(other->Window()));
}

TEST_F(DialogTest, EscapeAndEnterCloseAnOpenDropDownListFirst) {
  HWND box = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10, 70, 80, 100,
                             dialog_->Window(), nullptr, nullptr, nullptr);
  for (const char* entry : {"One", "Two"}) SendMessageA(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
  SetFocus(box);
  auto key = [this, box](UINT message, WPARAM code) {
    MSG msg{box, message, code, 0, 0, {0, 0}};
    if (dialog_->PreDispatch(msg)) DispatchMessageA(&msg);
  };
  SendMessageA(box, CB_SHOWDROPDOWN, TRUE, 0);
  ASSERT_TRUE(SendMessageA(box, CB_GETDROPPEDSTATE, 0, 0));
  key(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_FALSE(dialog_->CancelRequested());
  SendMessageA(box, CB_SHOWDROPDOWN, TRUE, 0);
  key(WM_KEYDOWN, VK_RETURN);
  key(WM_CHAR, VK_RETURN);
  EXPECT_FALSE(dialog_->OkRequested());
  // With the list closed, the keys are the dialog's again.
  SendMessageA(box, CB_SHOWDROPDOWN, FALSE, 0);
  key(WM_KEYDOWN, VK_RETURN);
  key(WM_CHAR, VK_RETURN);
  EXPECT_TRUE(dialog_->OkRequested());
  key(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_TRUE(dialog_->CancelRequested());
}

void CALLBACK PostQuit(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  PostQuitMessage(7);
}

TEST_F(DialogTest, AQuitEndsTheDialogAndIsPassedOn) {
  SetTimer(nullptr, 0, 10, PostQuit);
  EXPECT_FALSE(dialog_->DoModal());  // cancelled
  EXPECT_FALSE(IsWindowVisible(dialog_->Window()));
  MSG msg{};
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));  // for the loop outside the dialog
  EXPECT_EQ(msg.wParam, 7u);
}

}  // namespace
}  // namespace ombrel
