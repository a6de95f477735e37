// The editor in process: main window, menus and toolbar, the six layer views with their compositing and Alt+digit
// selection, the commands without dialogs with their greyed states, the clipboard picture, and the single-document
// flows (open, save, prompt, recent files, title, dropped files, stored window position).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "editor/editor_window.h"
#include "editor_test_support.h"
#include "engine/registry.h"
#include "private_desktop.h"

namespace ombrel {
namespace {

const bool g_desktop = testing::UsePrivateDesktop();

constexpr char kKey[] = "Software\\Windows_editor_test";

using testing::Drain;
using testing::g_answer;
using testing::g_prompts;
using testing::ReadAll;
using testing::RecordPrompt;
using testing::WriteAll;

std::string Folder() { return testing::TempFolder("ombrel_editor_test"); }

// The system's words for an error, as the second line of a message gives them.
std::string SystemReason(DWORD error) {
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                 nullptr);
  std::string reason = text;
  while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back()))) reason.pop_back();
  return reason;
}

// "vex02" followed by records and the final 0 byte.
std::vector<uint8_t> DocumentBytes(const std::vector<uint8_t>& records) {
  std::vector<uint8_t> bytes = {'v', 'e', 'x', '0', '2'};
  bytes.insert(bytes.end(), records.begin(), records.end());
  bytes.push_back(0);
  return bytes;
}

class EditorTest : public testing::EditorFixture {
 protected:
  EditorTest() : EditorFixture(kKey) {}
  std::string Title() const {
    char text[512] = {};
    GetWindowTextA(app_->MainWindow(), text, sizeof text);
    return text;
  }
  uint32_t Pixel(int layer, int x, int y) const { return app_->View(layer)->Pixels()[y * 256 + x]; }
};

TEST_F(EditorTest, MainWindowMenusAndToolbar) {
  EXPECT_EQ(Title(), "Untitled - Windows_editor_test 64-bit");
  MainMenu* bar = app_->MenuBar();
  std::vector<std::string> titles;
  for (int i = 0; i < GetMenuItemCount(bar->handle); ++i) {
    char text[64] = {};
    GetMenuStringA(bar->handle, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    titles.push_back(text);
  }
  const std::vector<std::string> expectedTitles = {"&File", "&Edit", "&Adjust", "&Generation", "&Distortion",
                                                   "&Blur", "&Mix",  "&Color",  "&Help"};
  EXPECT_EQ(titles, expectedTitles);

  std::vector<std::string> file;
  const HMENU fileMenu = app_->FileMenu()->handle;
  for (int i = 0; i < GetMenuItemCount(fileMenu); ++i) {
    char text[64] = {};
    GetMenuStringA(fileMenu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    file.push_back(GetMenuItemID(fileMenu, i) == 0xFFFFFFFF || text[0] ? text : "-");
  }
  const std::vector<std::string> expectedFile = {"&New\tCtrl+N", "&Open...\tCtrl+O", "Open &Recent", "-",
                                                 "&Save\tCtrl+S", "Save &As...", "-", "&Import Layer...",
                                                 "&Export Layer...", "Export Layer at Si&ze...", "-", "E&xit"};
  if (NativeMenus()) {
    EXPECT_EQ(file, expectedFile);
  }

  // Every operation has exactly one item; the items with "..." are the ones with parameter bytes or the import.
  std::map<uint64_t, int> operationItems;
  for (uint32_t id = 0; id < bar->TableCapacity(); ++id) {
    auto* item = dynamic_cast<MenuItem*>(bar->Entry(id));
    if (!item || item->argument == 0 || item->argument > 53 || item->callback == nullptr) continue;
    if (item->caption.find("&About") == 0 || (item->caption[0] == '&' && isdigit(item->caption[1]))) continue;
    ++operationItems[item->argument];
    const OperationDescriptor* d = FindOperation(static_cast<uint32_t>(item->argument));
    const bool dots = item->caption.size() > 3 && item->caption.compare(item->caption.size() - 3, 3, "...") == 0;
    EXPECT_EQ(dots, ParametersWidth(d) != 0) << item->caption;
  }
  EXPECT_EQ(operationItems.size(), 53u);
  for (const auto& [id, count] : operationItems) EXPECT_EQ(count, 1) << id;
  EXPECT_EQ(FindItem("&Rotate 90\xB0 CW")->argument, 8u);

  // Toolbar: New, Open, Save | Undo, Redo, Copy to Clipboard, Copy Layer, Copy Channel, Recalculate | Adjust's.
  std::vector<std::string> toolbar;
  HWND tb = bar->Toolbar();
  for (LRESULT i = 0; i < SendMessageA(tb, TB_BUTTONCOUNT, 0, 0); ++i) {
    TBBUTTON button{};
    SendMessageA(tb, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&button));
    toolbar.push_back(button.fsStyle & BTNS_SEP ? "|" : TooltipText(bar->Entry(button.idCommand)->caption, 80));
  }
  const std::vector<std::string> expectedToolbar = {
      "New", "Open", "Save", "|", "Undo", "Redo", "Copy to Clipboard", "Copy Layer", "Copy Channel", "Recalculate",
      "|", "Offset", "Flip Horizontal", "Flip Vertical", "Rotate 90\xB0 CW", "Rotate 90\xB0 Anti-CW", "Rotate 180\xB0",
      "Rotate Arbitrary"};
  EXPECT_EQ(toolbar, expectedToolbar);

  // The accelerators of the editor, all Ctrl plus a letter.
  std::string keys;
  for (const ACCEL& a : bar->Accelerators()) {
    EXPECT_EQ(a.fVirt, FVIRTKEY | FCONTROL);
    keys += static_cast<char>(a.key);
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, "CGINOPQRSTUYZ");
  EXPECT_EQ(app_->MenuBar()->Entry(bar->Accelerators()[0].cmd)->caption, "&New");
}

LRESULT CALLBACK RefusingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) return FALSE;  // no window of this class can be created
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(EditorStartup, LayerViewsThatCannotBeCreatedEndTheStartWithAMessage) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  UnregisterClassA("ChildClass", instance);
  WNDCLASSA refusing{};
  refusing.lpfnWndProc = RefusingProc;
  refusing.hInstance = instance;
  refusing.lpszClassName = "ChildClass";
  ASSERT_NE(RegisterClassA(&refusing), 0);
  g_prompts.clear();
  Application::SetMessageHook(&RecordPrompt);
  {
    EditorWindow app;
    testing::WithoutArguments(app);
    app.SetResizable(false);
    EXPECT_FALSE(app.Setup());
    ASSERT_EQ(g_prompts.size(), 1u);
    EXPECT_EQ(g_prompts[0].text,
              "The layer views cannot be created: the system has run out of window or graphics resources.");
    EXPECT_EQ(g_prompts[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(app.View(0), nullptr);  // no editor with missing layers
    EXPECT_EQ(app.GetDocument(), nullptr);
    EXPECT_FALSE(IsWindow(app.MainWindow()));
    app.Teardown();
  }
  Drain();
  UnregisterClassA("ChildClass", instance);
  Application::SetMessageHook(nullptr);
}

TEST_F(EditorTest, LayerViewsFormTheGrid) {
  RECT first;
  GetWindowRect(app_->View(0)->Handle(), &first);
  const int w = first.right - first.left, h = first.bottom - first.top;
  for (int i = 0; i < 6; ++i) {
    LayerView* view = app_->View(i);
    char title[32] = {};
    GetWindowTextA(view->Handle(), title, sizeof title);
    EXPECT_EQ(std::string(title), " Layer " + std::to_string(i + 1));
    RECT client, window;
    GetClientRect(view->Handle(), &client);
    EXPECT_EQ(client.right, 256);
    EXPECT_EQ(client.bottom, 256);
    GetWindowRect(view->Handle(), &window);
    EXPECT_EQ(window.left - first.left, (i % 3) * w);
    EXPECT_EQ(window.top - first.top, (i / 3) * h);
    EXPECT_EQ(GetWindowLongPtrA(view->Handle(), GWL_STYLE) & (WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX), 0);
    for (int k : {0, 12345, 65535}) EXPECT_EQ(view->Pixels()[k], 0xFF000000u);  // a new document is opaque black
  }
  RECT client;
  GetClientRect(app_->MainWindow(), &client);
  RECT status;
  GetWindowRect(app_->StatusBar(), &status);
  EXPECT_EQ(client.right, 3 * w);
  EXPECT_EQ(client.bottom, 2 * h + app_->MenuBar()->ToolbarHeight() + (status.bottom - status.top));
}

TEST_F(EditorTest, AltDigitSelectsLayers) {
  HWND view1 = app_->View(0)->Handle();
  SetFocus(view1);
  Drain();
  EXPECT_EQ(app_->CurrentLayer(), 0);
  const uint32_t pushes = app_->PushCount();
  SendMessageA(view1, WM_SYSKEYDOWN, '1', 0x20000000);  // Layer 1 is current already: nothing is pushed
  EXPECT_EQ(app_->PushCount(), pushes);
  SendMessageA(view1, WM_SYSKEYDOWN, '4', 0x20000000);
  EXPECT_EQ(app_->CurrentLayer(), 3);
  EXPECT_EQ(GetFocus(), app_->View(3)->Handle());
  EXPECT_EQ(app_->PushCount(), pushes + 1);
  EXPECT_EQ(SendMessageA(app_->View(3)->Handle(), WM_SYSCHAR, '4', 0x20000000), 0);
  SendMessageA(app_->View(3)->Handle(), WM_SYSKEYDOWN, '7', 0x20000000);  // not a layer
  EXPECT_EQ(app_->CurrentLayer(), 3);
  // A click makes a view current.
  SendMessageA(app_->View(5)->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
  EXPECT_EQ(app_->CurrentLayer(), 5);
  EXPECT_EQ(app_->PushCount(), pushes + 2);
  // The client window hands the focus on to the current view.
  SetFocus(app_->ClientWindow());
  EXPECT_EQ(GetFocus(), app_->View(5)->Handle());
}

TEST_F(EditorTest, CommandsAndHistoryStates) {
  MainMenu* bar = app_->MenuBar();
  EXPECT_FALSE(bar->IsItemEnabled(app_->UndoItem()));
  EXPECT_FALSE(bar->IsItemEnabled(app_->RedoItem()));
  SetFocus(app_->View(1)->Handle());
  Command("&Invert");
  EXPECT_EQ(Pixel(1, 10, 20), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(0, 10, 20), 0xFF000000u);
  EXPECT_EQ(app_->View(1)->Bits()[0], 0x00FEFEFEu);  // the view shows it
  EXPECT_EQ(Title(), "Untitled* - Windows_editor_test 64-bit");
  EXPECT_TRUE(bar->IsItemEnabled(app_->UndoItem()));
  EXPECT_FALSE(bar->IsItemEnabled(app_->RedoItem()));
  EXPECT_EQ(SendMessageA(bar->Toolbar(), TB_ISBUTTONENABLED, app_->UndoItem()->id, 0) != 0, true);

  Command("&Undo");
  EXPECT_EQ(Pixel(1, 10, 20), 0xFF000000u);
  EXPECT_FALSE(bar->IsItemEnabled(app_->UndoItem()));
  EXPECT_TRUE(bar->IsItemEnabled(app_->RedoItem()));
  Command("&Redo");
  EXPECT_EQ(Pixel(1, 10, 20), 0xFFFFFFFFu);
  Command("&Undo");
  // Operations with parameter bytes open the filter dialog; cancelled, it appends nothing.
  testing::WithFilterDialog(*app_, "Rotate Arbitrary...", [](FilterDialog&) { return testing::Close::Cancel; });
  EXPECT_TRUE(bar->IsItemEnabled(app_->RedoItem()));
  // A parameterless operation discards the redo tail.
  Command("Flip Horizontal");
  EXPECT_FALSE(bar->IsItemEnabled(app_->RedoItem()));
  Command("&Blur");  // one Constant parameter: applied at once
  EXPECT_EQ(app_->GetDocument()->GetRecipe().AppliedLength(), 4u);
  const std::vector<uint8_t> expected = DocumentBytes({6, 1, 16, 1});
  EXPECT_EQ(app_->GetDocument()->SerializeDocument(), expected);
  // Recalculate does not mark anything or change the history items.
  app_->SetModified(false);
  Command("Recalculate");
  EXPECT_FALSE(app_->Modified());
  // Undo with nothing to undo changes nothing, not even the modified flag.
  Command("&Undo");
  Command("&Undo");
  app_->SetModified(false);
  Command("&Undo");
  EXPECT_FALSE(app_->Modified());
}

TEST_F(EditorTest, ClipboardPicture) {
  SetFocus(app_->View(2)->Handle());
  uint32_t* layer = app_->View(2)->Pixels();
  for (uint32_t i = 0; i < 256 * 256; ++i) layer[i] = 0x80000000u | i;  // every row distinct, alpha kept
  const std::vector<uint8_t> dib = BuildClipboardDib(layer);
  ASSERT_EQ(dib.size(), 40u + 0x40000u);
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib.data(), 40);
  EXPECT_EQ(header.biSize, 40u);
  EXPECT_EQ(header.biWidth, 256);
  EXPECT_EQ(header.biHeight, 256);
  EXPECT_EQ(header.biPlanes, 1);
  EXPECT_EQ(header.biBitCount, 32);
  EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(header.biSizeImage, 0x40000u);
  EXPECT_EQ(header.biXPelsPerMeter, 0);
  EXPECT_EQ(header.biClrUsed, 0u);
  uint32_t word;
  std::memcpy(&word, dib.data() + 40, 4);
  EXPECT_EQ(word, 0x80000000u | (255u * 256));  // the first row of the picture is the layer's bottom row
  std::memcpy(&word, dib.data() + 40 + 0x40000 - 4, 4);
  EXPECT_EQ(word, 0x80000000u | 255u);

  Command("&Copy to Clipboard");
  ASSERT_TRUE(OpenClipboard(app_->MainWindow()));
  HANDLE data = GetClipboardData(CF_DIB);
  ASSERT_NE(data, nullptr);
  ASSERT_GE(GlobalSize(data), dib.size());
  EXPECT_EQ(std::memcmp(GlobalLock(data), dib.data(), dib.size()), 0);
  GlobalUnlock(data);
  CloseClipboard();
}

TEST_F(EditorTest, OpenSavePromptAndTitle) {
  const std::string folder = Folder();
  const std::string a = folder + "a.vex", bad = folder + "bad.vex", missing = folder + "missing.vex";
  const std::vector<uint8_t> aBytes = DocumentBytes({24, 0, 6, 2});
  WriteAll(a, aBytes);
  WriteAll(bad, {'v', 'e', 'x', '0', '2', 99, 0, 0});
  DeleteFileA(missing.c_str());

  ASSERT_TRUE(app_->OpenFile(a, false));
  EXPECT_EQ(Title(), "a.vex - Windows_editor_test 64-bit");
  EXPECT_EQ(Pixel(0, 0, 0), 0xFFFFFFFFu);  // Invert on layer 1, Flip X on layer 3
  EXPECT_FALSE(app_->Modified());

  // The message, then the reason on a second line: ombrel-render's words for a refused document, the system's for
  // a file that cannot be read.
  const struct {
    std::string path;
    std::string message;
  } failures[] = {
      {bad, "bad.vex is not a valid Windows_editor_test file.\nUnknown operation id 99 at offset 5."},
      {missing, "Cannot open file missing.vex.\n"},
  };
  for (const auto& f : failures) {
    g_prompts.clear();
    EXPECT_FALSE(app_->OpenFile(f.path, false));
    ASSERT_EQ(g_prompts.size(), 1u);
    if (f.message.back() == '\n') {
      EXPECT_EQ(g_prompts[0].text.substr(0, f.message.size()), f.message);
      EXPECT_GT(g_prompts[0].text.size(), f.message.size() + 1);  // a reason follows
    } else {
      EXPECT_EQ(g_prompts[0].text, f.message);
    }
    EXPECT_EQ(g_prompts[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(app_->CurrentPath(), a);  // the open document stays
    EXPECT_EQ(Pixel(0, 0, 0), 0xFFFFFFFFu);
  }
  g_prompts.clear();
  EXPECT_FALSE(app_->OpenFile(missing, true));  // quiet opens show nothing
  EXPECT_TRUE(g_prompts.empty());

  // The prompt: Cancel keeps the document, No discards, Yes saves first.
  SetFocus(app_->View(0)->Handle());
  Command("&Invert");
  EXPECT_EQ(Title(), "a.vex* - Windows_editor_test 64-bit");
  g_prompts.clear();
  g_answer = IDCANCEL;
  EXPECT_FALSE(app_->QueryDiscard());
  ASSERT_EQ(g_prompts.size(), 1u);
  EXPECT_EQ(g_prompts[0].text, "The a.vex document has changed.\n\nDo you want to save the changes?");
  EXPECT_EQ(g_prompts[0].type, static_cast<UINT>(MB_ICONWARNING | MB_YESNOCANCEL));
  g_answer = IDNO;
  EXPECT_TRUE(app_->QueryDiscard());
  EXPECT_EQ(ReadAll(a), aBytes);
  g_answer = IDYES;
  EXPECT_TRUE(app_->QueryDiscard());
  EXPECT_EQ(ReadAll(a), DocumentBytes({24, 0, 6, 2, 24, 0}));
  EXPECT_EQ(Title(), "a.vex - Windows_editor_test 64-bit");

  // No temporary file is left beside the document.
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*.tmp").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE);
  if (search != INVALID_HANDLE_VALUE) FindClose(search);

  // A read-only document: marked in the title; saving over it fails and leaves the file as it was.
  const std::vector<uint8_t> saved = ReadAll(a);
  SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(app_->OpenFile(a, false));
  EXPECT_EQ(Title(), "a.vex [Read-only] - Windows_editor_test 64-bit");
  Command("&Invert");
  EXPECT_EQ(Title(), "a.vex [Read-only]* - Windows_editor_test 64-bit");
  g_prompts.clear();
  EXPECT_FALSE(app_->SaveFile(false));
  ASSERT_EQ(g_prompts.size(), 1u);
  EXPECT_EQ(g_prompts[0].text.rfind("Error writing to file 'a.vex'.", 0), 0u) << g_prompts[0].text;
  EXPECT_EQ(ReadAll(a), saved);
  EXPECT_TRUE(app_->Modified());
  // Clearing the attribute outside and coming back to the program removes the mark.
  SetFileAttributesA(a.c_str(), FILE_ATTRIBUTE_NORMAL);
  SendMessageA(app_->MainWindow(), WM_ACTIVATEAPP, TRUE, 0);
  EXPECT_EQ(Title(), "a.vex* - Windows_editor_test 64-bit");
  app_->SetModified(false);
}

// A file that ends before the size it reports (a file of Linux's /sys seen through Wine's drive Z: reports 4096 bytes
// and holds a few) gives the end of the file as the reason, not the last error some earlier call left behind.
TEST_F(EditorTest, AFileShorterThanItsSizeSaysItEndedEarly) {
  const char path[] = "Z:\\sys\\devices\\system\\cpu\\online";
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) GTEST_SKIP() << path << " is not there: not Wine on Linux";
  LARGE_INTEGER size{};
  char bytes[256];
  DWORD got = 0;
  const bool shorter = GetFileSizeEx(file, &size) && ReadFile(file, bytes, sizeof bytes, &got, nullptr) &&
                       static_cast<uint64_t>(size.QuadPart) > got;
  CloseHandle(file);
  if (!shorter) GTEST_SKIP() << path << " holds as many bytes as it reports";
  SetLastError(ERROR_SUCCESS);
  g_prompts.clear();
  EXPECT_FALSE(app_->OpenFile(path, false));
  ASSERT_EQ(g_prompts.size(), 1u);
  EXPECT_EQ(g_prompts[0].text, "Cannot open file online.\n" + SystemReason(ERROR_HANDLE_EOF));
}

TEST_F(EditorTest, RecentFilesAndDroppedFiles) {
  const std::string folder = Folder();
  CreateDirectoryA((folder + "other").c_str(), nullptr);
  const std::string a = folder + "a.vex", b = folder + "b.vex", twin = folder + "other\\a.vex";
  for (const std::string& p : {a, b, twin}) WriteAll(p, DocumentBytes({}));
  auto recentCaptions = [this]() {
    std::vector<std::string> out;
    const HMENU menu = app_->RecentMenu()->handle;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      out.push_back(reinterpret_cast<MenuEntry*>(([&] {
                      MENUITEMINFOA info{};
                      info.cbSize = sizeof info;
                      info.fMask = MIIM_DATA;
                      GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
                      return info.dwItemData;
                    })())->caption);
    }
    return out;
  };
  EXPECT_EQ(recentCaptions(), std::vector<std::string>{"(Empty)"});
  EXPECT_FALSE(app_->MenuBar()->IsItemEnabled(app_->MenuBar()->Entry(
      static_cast<uint32_t>(GetMenuItemID(app_->RecentMenu()->handle, 0)))));

  ASSERT_TRUE(app_->OpenFile(a, false));
  ASSERT_TRUE(app_->OpenFile(b, false));  // a goes on top
  EXPECT_EQ(recentCaptions(), std::vector<std::string>{"&1 a.vex"});
  std::string upper = b;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(app_->OpenFile(upper, false));  // the same document in other letters: the list stays
  EXPECT_EQ(recentCaptions(), std::vector<std::string>{"&1 a.vex"});
  ASSERT_TRUE(app_->OpenFile(twin, false));
  const std::vector<std::string> plain = {"&1 B.VEX", "&2 a.vex"};
  EXPECT_EQ(recentCaptions(), plain);
  ASSERT_TRUE(app_->OpenFile(b, false));  // b leaves the list, the twin joins it
  const std::vector<std::string> twins = {"&1 " + twin, "&2 " + a};
  EXPECT_EQ(recentCaptions(), twins);  // same names in two folders: both are shown with their full paths

  // A recent entry whose file has vanished: the message, and the entry is gone.
  DeleteFileA(a.c_str());
  g_prompts.clear();
  SendMessageA(app_->MainWindow(), WM_COMMAND, GetMenuItemID(app_->RecentMenu()->handle, 1), 0);
  ASSERT_EQ(g_prompts.size(), 1u);
  EXPECT_EQ(g_prompts[0].text.substr(0, 24), "Cannot open file a.vex.\n");  // and the system's reason
  EXPECT_EQ(recentCaptions(), std::vector<std::string>{"&1 a.vex"});

  // Dropping one file opens it; dropping two does nothing.
  auto drop = [this](const std::vector<std::string>& files) {
    std::string list;
    for (const std::string& f : files) list += f + '\0';
    list += '\0';
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size());
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    header->fWide = FALSE;
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(), list.size());
    GlobalUnlock(memory);
    return SendMessageA(app_->MainWindow(), WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
  };
  WriteAll(a, DocumentBytes({24, 3}));
  EXPECT_EQ(drop({a, b}), 0);
  EXPECT_EQ(app_->CurrentPath(), b);
  EXPECT_EQ(drop({a}), 0);
  EXPECT_EQ(app_->CurrentPath(), a);
  EXPECT_EQ(Pixel(3, 5, 5), 0xFFFFFFFFu);

  // New puts the document on the recent list; closing stores the list, deleting the values of empty entries.
  Command("&New");
  EXPECT_EQ(app_->CurrentPath(), "");
  EXPECT_EQ(Title(), "Untitled - Windows_editor_test 64-bit");
  EXPECT_EQ(Pixel(3, 5, 5), 0xFF000000u);
  ASSERT_TRUE(app_->QueryClose());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  char value[MAX_PATH] = {};
  DWORD size = sizeof value, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "RecentFile0", nullptr, &type, reinterpret_cast<BYTE*>(value), &size), 0);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(std::string(value), a);
  size = sizeof value;
  EXPECT_EQ(RegQueryValueExA(key, "RecentFile2", nullptr, &type, reinterpret_cast<BYTE*>(value), &size), 0);
  EXPECT_NE(RegQueryValueExA(key, "RecentFile3", nullptr, &type, nullptr, nullptr), 0);
  RegCloseKey(key);
}

TEST_F(EditorTest, WindowPositionIsStoredButNotItsSize) {
  RECT r;
  GetWindowRect(app_->MainWindow(), &r);
  app_->CloseForTesting();
  Drain();
  app_->Teardown();
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD x = 0, size = 4, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "WindowX", nullptr, &type, reinterpret_cast<BYTE*>(&x), &size), 0);
  EXPECT_EQ(static_cast<LONG>(x), r.left);
  EXPECT_NE(RegQueryValueExA(key, "WindowWidth", nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_NE(RegQueryValueExA(key, "WindowType", nullptr, nullptr, nullptr, nullptr), 0);
  RegCloseKey(key);
  // The next start opens at the stored position; a stored "WindowType" of 3 is ignored for this fixed-size window.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  const DWORD maximized = 3;
  RegSetValueExA(key, "WindowType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&maximized), 4);
  RegCloseKey(key);
  app_ = std::make_unique<EditorWindow>();
  testing::WithoutArguments(*app_);
  app_->SetResizable(false);
  ASSERT_TRUE(app_->Setup());
  RECT again;
  GetWindowRect(app_->MainWindow(), &again);
  EXPECT_EQ(again.left, r.left);
  EXPECT_EQ(again.top, r.top);
  EXPECT_FALSE(IsZoomed(app_->MainWindow()));
  // A second instance while the first sits at the stored position opens 32 pixels right and down of it.
  {
    EditorWindow second;
    second.SetResizable(false);
    ASSERT_TRUE(second.Setup());
    RECT cascaded;
    GetWindowRect(second.MainWindow(), &cascaded);
    EXPECT_EQ(cascaded.left, r.left + 32);
    EXPECT_EQ(cascaded.top, r.top + 32);
    second.CloseForTesting();
    Drain();
    second.Teardown();
  }
}

TEST(EditorStartup, AStartDocumentThatFailsSaysWhyAndANewDocumentFollows) {
  const std::string folder = Folder();
  const std::string damaged = folder + "damaged.vex", missing = folder + "nosuch.vex";
  const std::string longName = std::string(300, 'x') + ".vex";  // its full path is longer than MAX_PATH
  WriteAll(damaged, std::vector<uint8_t>{'v', 'e', 'x', '0', '2', 24, 9, 0});
  DeleteFileA(missing.c_str());
  const struct {
    std::string path;
    std::string message;  // the whole message, or its first line and "\n" when the system words the reason
  } cases[] = {
      {damaged, "damaged.vex is not a valid Windows_editor_test file.\n"
                "Layer byte out of range at offset 6: 9 (record at offset 5)."},
      {missing, "Cannot open file nosuch.vex.\n"},
      {folder + longName, "Cannot open file " + longName + ".\n" + SystemReason(ERROR_FILENAME_EXCED_RANGE)},
  };
  Application::SetMessageHook(&RecordPrompt);
  for (const auto& c : cases) {
    RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
    g_prompts.clear();
    EditorWindow app;
    app.GetCommandLine() = CommandLine("windows_editor_test.exe \"" + c.path + "\"", "windows_editor_test.exe");
    app.SetResizable(false);
    ASSERT_TRUE(app.Setup());
    // The same message as File > Open gives for that file, then the program goes on with a new document.
    ASSERT_EQ(g_prompts.size(), 1u) << c.path;
    if (c.message.back() == '\n') {
      EXPECT_EQ(g_prompts[0].text.substr(0, c.message.size()), c.message);
      EXPECT_GT(g_prompts[0].text.size(), c.message.size() + 1);
    } else {
      EXPECT_EQ(g_prompts[0].text, c.message);
    }
    EXPECT_EQ(g_prompts[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    char title[256] = {};
    GetWindowTextA(app.MainWindow(), title, sizeof title);
    EXPECT_EQ(std::string(title), "Untitled - Windows_editor_test 64-bit");
    EXPECT_TRUE(app.CurrentPath().empty());
    EXPECT_EQ(app.GetDocument()->GetRecipe().AppliedLength(), 0u);
    EXPECT_EQ(app.View(0)->Pixels()[0], 0xFF000000u);  // the new document's cleared layer
    app.CloseForTesting();
    Drain();
    app.Teardown();
  }
  Application::SetMessageHook(nullptr);
}

TEST_F(EditorTest, ProgressInTheStatusBar) {
  HWND status = app_->StatusBar();
  RECT part{}, progress{};
  SendMessageA(status, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
  ASSERT_NE(app_->ProgressControl(), nullptr);
  EXPECT_EQ(GetParent(app_->ProgressControl()), status);
  GetWindowRect(app_->ProgressControl(), &progress);
  MapWindowPoints(nullptr, status, reinterpret_cast<POINT*>(&progress), 2);
  EXPECT_EQ(progress.left, part.left);
  EXPECT_EQ(progress.right, part.right);
  EXPECT_EQ(part.right, 80);
  auto partText = [status]() {
    char text[128] = {};
    SendMessageA(status, SB_GETTEXTA, 1, reinterpret_cast<LPARAM>(text));
    return std::string(text);
  };
  app_->ShowProgress(0.999f, " Filter: Invert");
  EXPECT_EQ(SendMessageA(app_->ProgressControl(), PBM_GETPOS, 0, 0), 99);  // truncated
  EXPECT_EQ(partText(), " Filter: Invert");
  Command("&Invert");  // every execution ends with the empty report
  EXPECT_EQ(SendMessageA(app_->ProgressControl(), PBM_GETPOS, 0, 0), 0);
  EXPECT_EQ(partText(), "");
}

TEST_F(EditorTest, MenuItemHelpInTheStatusBar) {
  // Every command item has one line of help.
  MainMenu* bar = app_->MenuBar();
  int items = 0;
  for (uint32_t id = 0; id < bar->TableCapacity(); ++id) {
    auto* item = dynamic_cast<MenuItem*>(bar->Entry(id));
    if (!item || !item->callback) continue;
    ++items;
    EXPECT_FALSE(item->help.empty()) << item->caption;
    EXPECT_EQ(item->help.find('\n'), std::string::npos) << item->caption;
  }
  EXPECT_GT(items, 60);

  HWND status = app_->StatusBar();
  auto firstPart = [status]() {
    char text[256] = {};
    SendMessageA(status, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(text));
    return std::string(text);
  };
  auto select = [this](WPARAM wParam, HMENU menu) {
    SendMessageA(app_->MainWindow(), WM_MENUSELECT, wParam, reinterpret_cast<LPARAM>(menu));
  };
  const struct {
    const char* caption;
    const char* help;
  } cases[] = {
      {"&Undo", "Takes back the last operation"},
      {"&Twirl...", "Twists the layer in waves around its centre"},
      {"&Open...", "Opens a document"},
      {"Export Layer at Si&ze...", "Writes the current layer to a picture file at 512 to 4096 pixels"},
  };
  for (const auto& c : cases) {
    MenuItem* item = FindItem(c.caption);
    ASSERT_NE(item, nullptr) << c.caption;
    select(MAKEWPARAM(item->id, MF_HILITE), app_->FileMenu()->handle);
    EXPECT_TRUE(SendMessageA(status, SB_ISSIMPLE, 0, 0)) << c.caption;
    EXPECT_EQ(firstPart(), c.help);
    EXPECT_FALSE(IsWindowVisible(app_->ProgressControl()));
  }
  // A submenu's title and the system menu have no help; the menu closing gives the parts back, the first empty.
  select(MAKEWPARAM(0, MF_POPUP | MF_HILITE), bar->handle);
  EXPECT_EQ(firstPart(), "");
  select(MAKEWPARAM(SC_CLOSE, MF_SYSMENU | MF_HILITE), GetSystemMenu(app_->MainWindow(), FALSE));
  EXPECT_EQ(firstPart(), "");
  select(MAKEWPARAM(0, 0xFFFF), nullptr);
  EXPECT_FALSE(SendMessageA(status, SB_ISSIMPLE, 0, 0));
  EXPECT_EQ(firstPart(), "");
  EXPECT_TRUE(IsWindowVisible(app_->ProgressControl()));
}

struct AboutSeen {
  std::string title;
  std::vector<std::string> lines;
  bool ownerDisabled = false;
};
AboutSeen g_about;
HWND g_aboutOwner = nullptr;

BOOL CALLBACK CollectStatic(HWND child, LPARAM) {
  char name[32] = {}, text[256] = {};
  GetClassNameA(child, name, sizeof name);
  GetWindowTextA(child, text, sizeof text);
  if (std::string(name) == "Static" && text[0]) g_about.lines.push_back(text);
  return TRUE;
}

void CALLBACK CloseAbout(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND about = FindWindowA("AboutBoxClass", nullptr);
  if (!about) return;
  KillTimer(nullptr, timer);
  char title[128] = {};
  GetWindowTextA(about, title, sizeof title);
  g_about.title = title;
  EnumChildWindows(about, CollectStatic, 0);
  g_about.ownerDisabled = !IsWindowEnabled(g_aboutOwner);
  PostMessageA(about, WM_CLOSE, 0, 0);
}

TEST_F(EditorTest, AboutBoxShowsTheProductAndClosesTwice) {
  for (int round = 0; round < 2; ++round) {
    g_about = AboutSeen{};
    g_aboutOwner = app_->MainWindow();
    SetTimer(nullptr, 0, 100, CloseAbout);
    Command("&About Windows_editor_test");
    EXPECT_EQ(g_about.title, "About Windows_editor_test");
    const std::vector<std::string> lines = {
        "Version 1.0 (build " + app_->Product().BuildNumber() + ")", "Built on " + app_->Product().BuildDate()};
    EXPECT_EQ(g_about.lines, lines);
    EXPECT_TRUE(g_about.ownerDisabled);
    EXPECT_TRUE(IsWindowEnabled(app_->MainWindow()));
    EXPECT_EQ(FindWindowA("AboutBoxClass", nullptr), nullptr);
  }
}

}  // namespace
}  // namespace ombrel
