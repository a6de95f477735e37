// Import Layer and Export Layer in process: the Open Image dialog with its preview panel (texts, preview fit and
// drawing, closing right after a selection change), the import record of a stretched picture, refused files and
// cancels, and the export encoders by extension with the alpha rule. The system dialogs are answered by a thread
// timer that finds them, reads what they show and types a file name as a user would.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "editor/import_export.h"
#include "editor/layer_replay.h"
#include "editor/open_image_dialog.h"
#include "editor/editor_window.h"
#include "editor_test_support.h"
#include "engine/document.h"
#include "engine/registry.h"
#include "engine/sizes.h"
#include "image/normal_map.h"
#include "ops/operation_ids.h"
#include "private_desktop.h"

namespace ombrel {
namespace {

const bool g_desktop = testing::UsePrivateDesktop();

constexpr char kKey[] = "Software\\Windows_import_export_test";
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kGrey = 0xFFC0C0C0;
constexpr uint32_t kBlack = 0xFF000000;

using testing::g_prompts;
using testing::ReadAll;
using testing::WriteAll;

std::string Folder() { return testing::TempFolder("ombrel_import_export_test"); }

// An Argb32 picture whose pixel (x, y) is f(x, y), saved in the given format.
void SavePicture(const std::string& path, uint32_t width, uint32_t height, ImageFileFormat format,
                 const std::function<uint32_t(uint32_t, uint32_t)>& f) {
  Image image(width, height, ImageFormat::Argb32);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = f(x, y);
      std::memcpy(image.Pixels() + y * image.Stride() + 4 * x, &p, 4);
    }
  }
  ASSERT_TRUE(image.Save(path.c_str(), format)) << path;
}

uint32_t WidePixel(uint32_t x, uint32_t y) {
  return (0xFFu - (x & 0x3F)) << 24 | (x & 0xFF) << 16 | y << 8 | ((x * 7) & 0xFF);
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

HWND FindDescendant(HWND parent, const char* className) {
  struct Search {
    const char* name;
    HWND found;
  } search{className, nullptr};
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (ClassOf(child) != s->name) return TRUE;
        s->found = child;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The visible dialog window of this thread ("#32770"), the file dialog or a message box over it.
HWND ThreadDialog() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM param) -> BOOL {
        if (!IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
        *reinterpret_cast<HWND*>(param) = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Runs `step` on every tick of a 30 ms thread timer with the thread's visible dialog (or null) until it returns
// true. After 15 seconds the dialog is cancelled, so a test that fails never leaves a modal loop behind.
std::function<bool(HWND)> g_step;
int g_ticks = 0;
void CALLBACK Tick(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND dialog = ThreadDialog();
  if (++g_ticks > 500) {
    ADD_FAILURE() << "the dialog script did not finish";
    if (dialog) {
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    } else {
      g_step = nullptr;
      KillTimer(nullptr, timer);
    }
    return;
  }
  if (g_step && g_step(dialog)) {
    g_step = nullptr;
    KillTimer(nullptr, timer);
  }
}
void Script(std::function<bool(HWND)> step) {
  g_ticks = 0;
  g_step = std::move(step);
  SetTimer(nullptr, 0, 30, Tick);
}

void Click(HWND dialog, int id) { PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

void TypeFileName(HWND dialog, const std::string& name) {
  HWND box = GetDlgItem(dialog, cmb13);
  SetWindowTextA(box ? box : GetDlgItem(dialog, edt1), name.c_str());
}

// What a file dialog showed when it was answered.
struct FileDialogSeen {
  std::string title;
  std::vector<std::string> types;
  int selectedType = -1;
  bool answered = false;
};

// Answers the next file dialog: picks the file type at index `type` when it is not negative, types `name` and
// confirms it, or cancels it when name is empty. A prompt that follows (a file that exists) is answered Yes.
void AnswerFileDialog(const std::string& name, FileDialogSeen* seen, int type = -1) {
  Script([name, seen, type](HWND dialog) {
    if (!dialog) return seen->answered;  // done once the dialog and any prompt have gone
    if (seen->answered) {
      if (GetDlgItem(dialog, IDYES)) Click(dialog, IDYES);
      return false;
    }
    seen->title = TextOf(dialog);
    HWND types = GetDlgItem(dialog, cmb1);
    for (LRESULT i = 0; i < SendMessageA(types, CB_GETCOUNT, 0, 0); ++i) {
      char text[128] = {};
      SendMessageA(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      seen->types.push_back(text);
    }
    seen->selectedType = static_cast<int>(SendMessageA(types, CB_GETCURSEL, 0, 0));
    seen->answered = true;
    if (type >= 0) {
      SendMessageA(types, CB_SETCURSEL, static_cast<WPARAM>(type), 0);
      // As a pick from the list: the selection ends with CBN_SELENDOK, which the dialog takes as the new type.
      SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELENDOK), reinterpret_cast<LPARAM>(types));
    }
    if (name.empty()) {
      Click(dialog, IDCANCEL);
    } else {
      TypeFileName(dialog, name);
      Click(dialog, IDOK);
    }
    return false;
  });
}

// Selects the list entry with this text in the file dialog's list, as a click would. When the list shows another
// folder (the dialog may start in the one visited last), types the folder's path and confirms it, as a user would,
// and returns false to be called again.
bool SelectInList(HWND dialog, const std::string& folder, const std::string& name) {
  HWND list = FindDescendant(dialog, "SysListView32");
  if (!list) return false;
  const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[MAX_PATH] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
    if (name != text) continue;
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&state));
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&state));
    return true;
  }
  TypeFileName(dialog, folder);
  Click(dialog, IDOK);
  return false;
}

// (P * a + C * (255 - a)) >> 8 for R, G and B, alpha 0xFF.
uint32_t Blend(uint32_t p, uint32_t c) {
  const uint32_t a = p >> 24;
  uint32_t out = kBlack;
  for (int s = 0; s < 24; s += 8) out |= ((((p >> s) & 0xFF) * a + ((c >> s) & 0xFF) * (255 - a)) >> 8) << s;
  return out;
}

// The preview bitmap (rows bottom to top) as a top-down picture reader.
struct Preview {
  std::vector<uint32_t> bits;
  int32_t width;
  int32_t height;
  uint32_t At(int32_t x, int32_t y) const { return bits[static_cast<size_t>(height - 1 - y) * width + x]; }
  // The checkerboard behind window pixel (x, y), as the layer views have it: counted from the first inner pixel,
  // white where (x / 8 + y / 8) is even.
  static uint32_t Back(int32_t x, int32_t y) { return (((x - 1) / 8 + (y - 1) / 8) & 1) ? kGrey : kWhite; }
  // What window pixel (x, y) shows where no picture covers it: the checkerboard through the layer views' blend.
  static uint32_t Checker(int32_t x, int32_t y) { return Blend(0, Back(x, y)); }
};

Preview Draw(int32_t width, int32_t height, Image* picture) {
  Preview preview{std::vector<uint32_t>(static_cast<size_t>(width) * height, 0x12345678), width, height};
  ClearOpenPreview(preview.bits.data(), width, height);
  if (picture) DrawOpenPreview(preview.bits.data(), width, height, picture);
  return preview;
}

TEST(OpenImagePanel, FileSizesAndTypes) {
  const struct {
    uint64_t size;
    const char* text;
  } sizes[] = {
      {0, "0 Bytes"},         {999, "999 Bytes"},      {1000, "0.9 Kb"},        {1024, "1.0 Kb"},
      {10239, "9.9 Kb"},      {1023999, "999.9 Kb"},   {1024000, "0.9 Mb"},     {1536000, "1.4 Mb"},
      {10737418240, "10.0 Gb"}, {1ull << 62, "4294967296.0 Gb"},  // no overflow of size * 10
  };
  for (const auto& c : sizes) EXPECT_EQ(FormatFileSize(c.size), c.text) << c.size;

  const struct {
    ImageFileFormat format;
    const char* text;
  } types[] = {{ImageFileFormat::Bmp, "Bitmap"},           {ImageFileFormat::Jpeg, "Jpeg"},
               {ImageFileFormat::Pcx, "ZSoft Pcx"},        {ImageFileFormat::Gif, "CompuServe Gif"},
               {ImageFileFormat::Targa, "Targa"},          {ImageFileFormat::Png, "Portable Network Graphics"},
               {ImageFileFormat::Unknown, ""}};
  for (const auto& c : types) EXPECT_STREQ(FileTypeText(c.format), c.text);
}

TEST(OpenImagePanel, PreviewFit) {
  const struct {
    uint32_t width, height;
    uint32_t newWidth, newHeight;
    int32_t ox, oy;
    bool smooth;
  } cases[] = {
      {1000, 500, 120, 60, 0, 25, true},   // wider than the window: full width, centred vertically
      {500, 1000, 55, 110, 32, 0, true},   // taller: full height, centred horizontally
      {16, 16, 110, 110, 5, 0, false},     // enlarged more than twice: nearest neighbour
      {100, 50, 120, 60, 0, 25, true},     // enlarged less than twice: smooth
      {32768, 1, 120, 1, 0, 54, true},     // one row still shows
      {1, 32768, 1, 110, 59, 0, true},
  };
  for (const auto& c : cases) {
    const PreviewPlacement p = FitPreview(c.width, c.height, 122, 112);
    EXPECT_EQ(p.width, c.newWidth) << c.width << " x " << c.height;
    EXPECT_EQ(p.height, c.newHeight) << c.width << " x " << c.height;
    EXPECT_EQ(p.ox, c.ox) << c.width << " x " << c.height;
    EXPECT_EQ(p.oy, c.oy) << c.width << " x " << c.height;
    EXPECT_EQ(p.smooth, c.smooth) << c.width << " x " << c.height;
  }
  EXPECT_EQ(FitPreview(10, 10, 2, 50).width, 0u);  // no inner area: nothing to draw
}

TEST(OpenImagePanel, PreviewDrawing) {
  // The cleared preview: a black frame round the checkerboard, white where (x / 8 + y / 8) is even.
  const Preview empty = Draw(122, 112, nullptr);
  for (int32_t y = 0; y < 112; ++y) {
    for (int32_t x = 0; x < 122; ++x) {
      const bool frame = x == 0 || y == 0 || x == 121 || y == 111;
      ASSERT_EQ(empty.At(x, y), frame ? kBlack : Preview::Checker(x, y)) << x << ", " << y;
    }
  }
  EXPECT_EQ(empty.At(1, 1), 0xFFFEFEFE);
  EXPECT_EQ(empty.At(9, 1), 0xFFBFBFBF);

  // A 1000 x 500 picture of one half-transparent colour fills rows 26 to 85 of the window, blended.
  Image wide(1000, 500, ImageFormat::Argb32);
  for (uint32_t i = 0; i < 1000 * 500; ++i) std::memcpy(wide.Pixels() + 4 * i, "\x20\x80\xF0\x80", 4);
  const Preview drawn = Draw(122, 112, &wide);
  for (int32_t y = 1; y < 111; ++y) {
    for (int32_t x = 1; x < 121; ++x) {
      const bool inside = y >= 26 && y < 86;
      ASSERT_EQ(drawn.At(x, y), inside ? Blend(0x80F08020, Preview::Back(x, y)) : Preview::Checker(x, y))
          << x << ", " << y;
    }
  }
  EXPECT_EQ(drawn.At(0, 50), kBlack);

  // 16 x 16 alternating black and white pixels enlarged to 110 x 110: nearest neighbour keeps the two colours.
  Image tiny(16, 16, ImageFormat::Argb32);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t p = ((i / 16 + i % 16) & 1) ? 0xFFFFFFFF : 0xFF000000;
    std::memcpy(tiny.Pixels() + 4 * i, &p, 4);
  }
  const Preview enlarged = Draw(122, 112, &tiny);
  int blacks = 0, whites = 0;
  for (int32_t y = 1; y < 111; ++y) {
    for (int32_t x = 6; x < 116; ++x) {
      const uint32_t p = enlarged.At(x, y);
      ASSERT_TRUE(p == kBlack || p == Blend(0xFFFFFFFF, 0)) << std::hex << p << " at " << std::dec << x << ", " << y;
      (p == kBlack ? blacks : whites)++;
    }
  }
  EXPECT_GT(blacks, 5000);
  EXPECT_GT(whites, 5000);
  EXPECT_EQ(enlarged.At(5, 50), Preview::Checker(5, 50));

  // A picture of one row still shows as one row of the window, and nothing is written outside the bitmap.
  Image line(4000, 1, ImageFormat::Argb32);
  for (uint32_t i = 0; i < 4000; ++i) std::memcpy(line.Pixels() + 4 * i, "\x00\x00\x00\xFF", 4);
  std::vector<uint32_t> guarded(122 * 112 + 2, 0x5A5A5A5A);
  ClearOpenPreview(guarded.data() + 1, 122, 112);
  DrawOpenPreview(guarded.data() + 1, 122, 112, &line);
  EXPECT_EQ(guarded.front(), 0x5A5A5A5Au);
  EXPECT_EQ(guarded.back(), 0x5A5A5A5Au);
  const Preview thin{std::vector<uint32_t>(guarded.begin() + 1, guarded.end() - 1), 122, 112};
  for (int32_t x = 1; x < 121; ++x) {
    EXPECT_EQ(thin.At(x, 55), kBlack) << x;
    EXPECT_EQ(thin.At(x, 54), Preview::Checker(x, 54)) << x;
    EXPECT_EQ(thin.At(x, 56), Preview::Checker(x, 56)) << x;
  }

  // A picture with alpha 0 leaves only the checkerboard, through the same blend: each channel (C * 255) >> 8.
  Image clear(300, 200, ImageFormat::Argb32);
  for (uint32_t i = 0; i < 300 * 200; ++i) std::memcpy(clear.Pixels() + 4 * i, "\xFF\x00\xFF\x00", 4);
  const Preview hidden = Draw(122, 112, &clear);
  EXPECT_EQ(hidden.At(1, 50), 0xFFFEFEFE);
  EXPECT_EQ(hidden.At(9, 50), 0xFFBFBFBF);
  EXPECT_EQ(hidden.At(1, 1), 0xFFFEFEFE);  // above the picture
}

TEST(ExportFormat, ByExtension) {
  const struct {
    const char* path;
    ImageFileFormat format;
  } cases[] = {
      {"C:\\a\\layer.png", ImageFileFormat::Png},     {"LAYER.PNG", ImageFileFormat::Png},
      {"x.jpg", ImageFileFormat::Jpeg},               {"x.JPEG", ImageFileFormat::Jpeg},
      {"x.pcx", ImageFileFormat::Pcx},                {"x.tga", ImageFileFormat::Targa},
      {"x.bmp", ImageFileFormat::Targa},              {"x.gif", ImageFileFormat::Targa},
      {"C:\\dir.png\\noextension", ImageFileFormat::Targa}, {"x.png.", ImageFileFormat::Targa},
  };
  for (const auto& c : cases) EXPECT_EQ(ExportFormatForName(c.path), c.format) << c.path;
}

// ---- the Open Image dialog itself ------------------------------------------------------------------------------

// The folder the dialog lists: two pictures and a file no decoder reads.
std::string PictureFolder() {
  const std::string folder = Folder() + "pictures\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  SavePicture(folder + "wide.png", 512, 256, ImageFileFormat::Png, WidePixel);
  SavePicture(folder + "small.tga", 40, 30, ImageFileFormat::Targa,
              [](uint32_t x, uint32_t y) { return 0xFF000000u | x << 16 | y; });
  WriteAll(folder + "broken.png", "\x89PNG not really");
  return folder;
}

struct PanelSeen {
  std::string texts[3];
  Preview preview;
};

PanelSeen ReadPanel(HWND dialog) {
  PanelSeen seen;
  HWND preview = FindDescendant(dialog, "OpenPreview");
  if (!preview) return seen;
  HWND panel = GetParent(GetParent(preview));
  for (int i = 0; i < 3; ++i) seen.texts[i] = TextOf(GetDlgItem(panel, 16 + i));
  RECT client;
  GetClientRect(preview, &client);
  seen.preview.width = client.right;
  seen.preview.height = client.bottom;
  const auto* bits = static_cast<const uint32_t*>(GetPropA(preview, "pBits"));
  if (bits) seen.preview.bits.assign(bits, bits + static_cast<size_t>(client.right) * client.bottom);
  return seen;
}

TEST(OpenImageDialogTest, PanelShowsTheSelectedPicture) {
  const std::string folder = PictureFolder();
  char before[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof before, before);
  SetCurrentDirectoryA(folder.c_str());

  std::string title;
  std::vector<std::string> types;
  int selectedType = -1;
  PanelSeen broken, wide;
  int stage = 0;
  Script([&](HWND dialog) {
    if (stage == 3) return dialog == nullptr;
    if (!dialog) return false;
    switch (stage) {
      case 0: {
        title = TextOf(dialog);
        HWND combo = GetDlgItem(dialog, cmb1);
        for (LRESULT i = 0; i < SendMessageA(combo, CB_GETCOUNT, 0, 0); ++i) {
          char text[128] = {};
          SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
          types.push_back(text);
        }
        selectedType = static_cast<int>(SendMessageA(combo, CB_GETCURSEL, 0, 0));
        if (SelectInList(dialog, folder, "broken.png")) ++stage;
        return false;
      }
      case 1: {  // the worker clears the preview and leaves the texts empty
        broken = ReadPanel(dialog);
        const Preview framed = Draw(broken.preview.width, broken.preview.height, nullptr);
        if (broken.preview.bits != framed.bits) return false;
        if (SelectInList(dialog, folder, "wide.png")) ++stage;
        return false;
      }
      case 2: {
        wide = ReadPanel(dialog);
        std::unique_ptr<Image> picture = Image::Load((folder + "wide.png").c_str(), ImageFormat::Argb32);
        const Preview expected = Draw(wide.preview.width, wide.preview.height, picture.get());
        if (wide.texts[0].empty() || wide.preview.bits != expected.bits) return false;
        Click(dialog, IDCANCEL);
        ++stage;
        return false;
      }
    }
    return false;
  });
  const std::string chosen = OpenImageDialog(nullptr, "");
  EXPECT_TRUE(chosen.empty());
  while (g_step) {  // lets the script see the dialog gone
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
  }
  char after[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof after, after);
  EXPECT_STREQ(after, folder.substr(0, folder.size() - 1).c_str());
  SetCurrentDirectoryA(before);

  EXPECT_EQ(title, "Open Image");
  const std::vector<std::string> expectedTypes = {"Bitmap (*.bmp)",
                                                  "CompuServe GIF (*.gif)",
                                                  "Jpeg (*.jpg, *.jpeg)",
                                                  "ZSoft PCX (*.pcx)",
                                                  "Portable Network Graphics (*.png)",
                                                  "Targa (*.tga)",
                                                  "All Formats"};
  EXPECT_EQ(types, expectedTypes);
  EXPECT_EQ(selectedType, 6);
  ASSERT_EQ(stage, 3);
  for (const std::string& text : broken.texts) EXPECT_EQ(text, "");
  EXPECT_EQ(wide.texts[0], "512 x 256 Pixels");
  EXPECT_EQ(wide.texts[1], FormatFileSize(ReadAll(folder + "wide.png").size()));
  EXPECT_EQ(wide.texts[2], "Portable Network Graphics");
  // The preview frame is 80 x 74 dialog units, the size of the preview window.
  EXPECT_GT(wide.preview.width, 80);
  EXPECT_GT(wide.preview.height, 70);
}

// The dialog runs on a thread of its own here, so that a hang shows as a failed wait instead of a test that never
// ends.
DWORD WINAPI OpenAndCloseMany(void* parameter) {
  const std::string folder = *static_cast<std::string*>(parameter);
  SetCurrentDirectoryA(folder.c_str());
  const char* const names[] = {"wide.png", "small.tga", "broken.png"};
  for (int round = 0; round < 12; ++round) {
    // Select a picture, and close the dialog at once, while the worker is busy with it.
    Script([round, &names, &folder](HWND dialog) {
      if (!dialog) return false;
      if (!SelectInList(dialog, folder, names[round % 3])) return false;
      SendMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
      return true;
    });
    if (!OpenImageDialog(nullptr, "Close at once").empty()) return 1;
  }
  return 0;
}

TEST(OpenImageDialogTest, ClosingRightAfterASelectionChangeNeverHangs) {
  std::string folder = PictureFolder();
  HANDLE thread = CreateThread(nullptr, 0, OpenAndCloseMany, &folder, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  const DWORD waited = WaitForSingleObject(thread, 120000);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the dialog did not close";
  DWORD code = 2;
  GetExitCodeThread(thread, &code);
  CloseHandle(thread);
  EXPECT_EQ(code, 0u);
}

// ---- the commands in the editor ----------------------------------------------------------------------------------

class ImportExportTest : public testing::EditorFixture {
 protected:
  ImportExportTest() : EditorFixture(kKey) {}
  void TearDown() override {
    g_step = nullptr;
    EditorFixture::TearDown();
  }
  // Runs the command while the script answers its file dialog.
  FileDialogSeen CommandWithDialog(const char* caption, const std::string& name, int type = -1) {
    FileDialogSeen seen;
    AnswerFileDialog(name, &seen, type);
    Command(caption);
    while (g_step) {
      MSG msg;
      if (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
    }
    return seen;
  }
  const Recipe& GetRecipe() const { return app_->GetDocument()->GetRecipe(); }
};

TEST_F(ImportExportTest, ImportStretchesThePictureIntoTheRecord) {
  const std::string path = Folder() + "stretch.png";
  SavePicture(path, 512, 256, ImageFileFormat::Png, WidePixel);
  app_->SelectLayer(2);
  const FileDialogSeen seen = CommandWithDialog("&Import Layer...", path);
  EXPECT_EQ(seen.title, "Import - Layer 3");
  EXPECT_EQ(seen.types.size(), 7u);
  EXPECT_EQ(seen.selectedType, 6);
  EXPECT_TRUE(g_prompts.empty());

  // One record: id 52, layer byte 2, the 0x40000 picture bytes; each pixel the mean of two source pixels across.
  const Recipe& recipe = GetRecipe();
  ASSERT_EQ(recipe.AppliedLength(), 2u + 0x40000u);
  EXPECT_EQ(recipe.Data()[0], 52);
  EXPECT_EQ(recipe.Data()[1], 2);
  const uint32_t* layer = app_->View(2)->Pixels();
  int wrong = 0;
  for (uint32_t y = 0; y < 256; ++y) {
    for (uint32_t x = 0; x < 256; ++x) {
      const uint32_t a = WidePixel(2 * x, y), b = WidePixel(2 * x + 1, y);
      uint32_t expected = 0;
      for (int s = 0; s < 32; s += 8) expected |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF)) / 2) << s;
      uint32_t stored;
      std::memcpy(&stored, recipe.Data() + 2 + 4 * (y * 256 + x), 4);
      if (stored != expected || layer[y * 256 + x] != expected) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(app_->View(0)->Pixels()[0], kBlack);
  EXPECT_TRUE(app_->Modified());
  EXPECT_TRUE(app_->MenuBar()->IsItemEnabled(app_->UndoItem()));
}

TEST_F(ImportExportTest, RefusedFileAndCancelChangeNothing) {
  Command("&Invert");
  Command("&Invert");
  Command("&Undo");  // one applied record and one to redo
  app_->SetModified(false);
  const std::vector<uint8_t> before = app_->GetDocument()->SerializeDocument();

  const std::string broken = Folder() + "broken.png";
  WriteAll(broken, "\x89PNG\r\n\x1a\n and nothing else");
  CommandWithDialog("&Import Layer...", broken);
  ASSERT_EQ(g_prompts.size(), 1u);
  EXPECT_EQ(g_prompts[0].text, "The file " + broken + " is not a supported and/or valid image file.");
  EXPECT_EQ(g_prompts[0].type, static_cast<UINT>(MB_ICONERROR));

  const FileDialogSeen cancelled = CommandWithDialog("&Import Layer...", "");
  EXPECT_TRUE(cancelled.answered);
  EXPECT_EQ(g_prompts.size(), 1u);

  EXPECT_EQ(app_->GetDocument()->SerializeDocument(), before);
  EXPECT_EQ(GetRecipe().AvailableEnd(), 4u);
  EXPECT_FALSE(app_->Modified());
  EXPECT_TRUE(app_->MenuBar()->IsItemEnabled(app_->UndoItem()));
  EXPECT_TRUE(app_->MenuBar()->IsItemEnabled(app_->RedoItem()));
  EXPECT_EQ(app_->View(0)->Pixels()[0], 0xFFFFFFFFu);
}

// The PNG colour type: 2 for RGB, 6 for RGB with alpha.
int PngColourType(const std::vector<uint8_t>& file) { return file.size() > 25 ? file[25] : -1; }

TEST_F(ImportExportTest, ExportByExtensionWithTheAlphaRule) {
  uint32_t* layer = app_->View(0)->Pixels();
  for (uint32_t i = 0; i < 256 * 256; ++i) layer[i] = 0xFC000000u | (i * 2654435761u >> 8);
  Command("&Invert");  // something in the recipe, which export must leave as it is
  for (uint32_t i = 0; i < 256 * 256; ++i) layer[i] = 0xFC000000u | (i * 2654435761u >> 8);
  app_->SetModified(false);
  const std::vector<uint8_t> recipe = app_->GetDocument()->SerializeDocument();
  const std::string folder = Folder() + "export\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  for (const char* name : {"opaque.png", "alpha.png", "layer.bmp.tga", "layer.bmp"}) {
    DeleteFileA((folder + name).c_str());
  }
  auto decoded = [](const std::string& path) {
    std::unique_ptr<Image> image = Image::Load(path.c_str(), ImageFormat::Argb32);
    return image ? std::vector<uint8_t>(image->Pixels(), image->Pixels() + 0x40000) : std::vector<uint8_t>();
  };
  auto opaque = [&] {
    std::vector<uint8_t> bytes(reinterpret_cast<uint8_t*>(layer), reinterpret_cast<uint8_t*>(layer) + 0x40000);
    for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 0xFF;
    return bytes;
  };

  // Alpha 0xFC everywhere counts as opaque; a name without extension gets ".png".
  const FileDialogSeen seen = CommandWithDialog("&Export Layer...", folder + "opaque");
  EXPECT_EQ(seen.title, "Export - Layer 1");
  const std::vector<std::string> expectedTypes = {"Jpeg (*.jpg, *.jpeg)",
                                                  "ZSoft PCX (*.pcx)",
                                                  "Portable Network Graphics (*.png)",
                                                  "Targa (*.tga)",
                                                  "Normal map, OpenGL (*.png)",
                                                  "Normal map, DirectX (*.png)"};
  EXPECT_EQ(seen.types, expectedTypes);
  EXPECT_EQ(seen.selectedType, 2);
  EXPECT_EQ(PngColourType(ReadAll(folder + "opaque.png")), 2);
  EXPECT_EQ(decoded(folder + "opaque.png"), opaque());

  // One pixel below 0xFC: the whole file carries alpha, every byte as in the layer.
  layer[12345] = 0xFB102030;
  CommandWithDialog("&Export Layer...", folder + "alpha.png");
  EXPECT_EQ(PngColourType(ReadAll(folder + "alpha.png")), 6);
  EXPECT_EQ(decoded(folder + "alpha.png"),
            std::vector<uint8_t>(reinterpret_cast<uint8_t*>(layer), reinterpret_cast<uint8_t*>(layer) + 0x40000));

  // .bmp writes a Targa file under that name: uncompressed true colour, 256 x 256, 32 bits with the alpha.
  CommandWithDialog("&Export Layer...", folder + "layer.bmp");
  const std::vector<uint8_t> targa = ReadAll(folder + "layer.bmp");
  ASSERT_GE(targa.size(), 18u + 0x40000u);
  EXPECT_EQ(targa[2], 2);
  EXPECT_EQ(targa[12] | targa[13] << 8, 256);
  EXPECT_EQ(targa[14] | targa[15] << 8, 256);
  EXPECT_EQ(targa[16], 32);
  CopyFileA((folder + "layer.bmp").c_str(), (folder + "layer.bmp.tga").c_str(), FALSE);
  EXPECT_EQ(decoded(folder + "layer.bmp.tga"),
            std::vector<uint8_t>(reinterpret_cast<uint8_t*>(layer), reinterpret_cast<uint8_t*>(layer) + 0x40000));

  EXPECT_TRUE(g_prompts.empty());
  EXPECT_EQ(app_->GetDocument()->SerializeDocument(), recipe);
  EXPECT_FALSE(app_->Modified());
}

TEST_F(ImportExportTest, ExportNormalMapsInBothConventions) {
  uint32_t* layer = app_->View(0)->Pixels();
  for (uint32_t i = 0; i < 256 * 256; ++i) layer[i] = 0xFF000000u | (i * 2654435761u >> 8);
  app_->SetModified(false);
  const std::vector<uint8_t> recipe = app_->GetDocument()->SerializeDocument();
  const std::string folder = Folder() + "normal\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  const struct {
    int type;
    const char* name;
    NormalConvention convention;
  } cases[] = {{4, "gl", NormalConvention::OpenGL}, {5, "dx", NormalConvention::DirectX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileA((folder + c.name + ".png").c_str());
    CommandWithDialog("&Export Layer...", folder + c.name, c.type);
    std::unique_ptr<Image> image = Image::Load((folder + c.name + ".png").c_str(), ImageFormat::Argb32);
    ASSERT_NE(image, nullptr);
    const std::vector<uint32_t> expected = MakeNormalMap(layer, 256, 256, {HeightSource::Luma, c.convention, 2.0});
    EXPECT_EQ(std::memcmp(image->Pixels(), expected.data(), 0x40000), 0);
  }
  EXPECT_TRUE(g_prompts.empty());
  EXPECT_EQ(app_->GetDocument()->SerializeDocument(), recipe);
  EXPECT_FALSE(app_->Modified());
}

TEST_F(ImportExportTest, ExportToAFileThatCannotBeWrittenSaysSo) {
  const std::string path = Folder() + "locked.png";
  WriteAll(path, "in use");
  // Held open without sharing, the file cannot be opened for writing.
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  app_->SetModified(false);
  CommandWithDialog("&Export Layer...", path);  // the overwrite prompt is answered Yes
  CloseHandle(held);
  ASSERT_EQ(g_prompts.size(), 1u);
  EXPECT_EQ(g_prompts[0].text, "Error writing to file \"" + path + "\".");
  EXPECT_EQ(g_prompts[0].type, static_cast<UINT>(MB_ICONERROR));
  EXPECT_FALSE(app_->Modified());
  EXPECT_EQ(GetRecipe().AppliedLength(), 0u);
}

// The status bar's window procedure while a test watches the texts it is given.
WNDPROC g_statusProcedure = nullptr;
std::function<void(const char*)> g_onProgressText;
LRESULT CALLBACK WatchStatusBar(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const char* text = reinterpret_cast<const char*>(lParam);
  if (message == SB_SETTEXTA && LOWORD(wParam) == 1 && text && *text && g_onProgressText) {
    const auto watch = std::move(g_onProgressText);
    g_onProgressText = nullptr;
    watch(text);
  }
  return CallWindowProcA(g_statusProcedure, window, message, wParam, lParam);
}

// A file dropped on the window while Export Layer at Size replays the layer (the window is disabled then) is
// refused: the document, its path and its recipe stay as they were, and the export writes its file. Whatever took
// the keyboard focus meanwhile (here the test itself), it is back on the layer view that had it afterwards.
TEST_F(ImportExportTest, AFileDroppedDuringAnExportAtSizeIsRefused) {
  OpenShowcase();
  app_->ChooseLayer(1);
  HWND view = app_->View(1)->Handle();
  ASSERT_EQ(GetFocus(), view);
  const std::string document = app_->CurrentPath();
  const std::vector<uint8_t> recipe = app_->GetDocument()->SerializeDocument();
  const std::string dropped = Folder() + "dropped.vex";
  WriteAll(dropped, std::vector<uint8_t>{'v', 'e', 'x', '0', '2', 24, 0, 0});
  const std::string exported = Folder() + "at_size.png";
  DeleteFileA(exported.c_str());

  // The drop arrives with the first progress text, while the export's worker runs.
  std::string progress;
  BOOL enabledAtDrop = TRUE;
  HWND window = app_->MainWindow();
  g_onProgressText = [&](const char* text) {
    progress = text;
    enabledAtDrop = IsWindowEnabled(window);
    const std::string list = dropped + '\0' + '\0';
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size());
    auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
    header->pFiles = sizeof(DROPFILES);
    std::memcpy(reinterpret_cast<char*>(header) + sizeof(DROPFILES), list.data(), list.size());
    GlobalUnlock(memory);
    SendMessageA(window, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    SetFocus(nullptr);
  };
  g_statusProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(app_->StatusBar(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchStatusBar)));

  // The size dialog is given 512 x 512 (its first entry), the save dialog the file's name.
  int stage = 0;
  Script([&](HWND dialog) {
    if (stage == 0) {
      HWND sizes = FindWindowA("DialogClass", "Export at Size - Layer 2");
      if (!sizes || !IsWindowVisible(sizes)) return false;
      SendMessageA(FindWindowExA(sizes, nullptr, "COMBOBOX", nullptr), CB_SETCURSEL, 0, 0);
      PostMessageA(sizes, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
                   reinterpret_cast<LPARAM>(FindWindowExA(sizes, nullptr, "BUTTON", "OK")));
      stage = 1;
    } else if (stage == 1 && dialog) {
      TypeFileName(dialog, exported);
      Click(dialog, IDOK);
      stage = 2;
    }
    return stage == 2 && !dialog;
  });
  Command("Export Layer at Si&ze...");
  while (g_step) {  // lets the script see the save dialog gone
    MSG msg;
    if (GetMessageA(&msg, nullptr, 0, 0)) DispatchMessageA(&msg);
  }
  SetWindowLongPtrA(app_->StatusBar(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_statusProcedure));
  g_onProgressText = nullptr;

  EXPECT_EQ(progress.rfind(" Layer 2 at 512 x 512:", 0), 0u) << progress;
  EXPECT_FALSE(enabledAtDrop) << "the drop did not come while the export ran";
  EXPECT_EQ(app_->CurrentPath(), document);
  EXPECT_EQ(app_->GetDocument()->SerializeDocument(), recipe);
  EXPECT_FALSE(app_->Modified());
  EXPECT_TRUE(g_prompts.empty());
  std::unique_ptr<Image> picture = Image::Load(exported.c_str(), ImageFormat::Argb32);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->Width(), 512u);
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_EQ(GetFocus(), view);
}

}  // namespace
}  // namespace ombrel

namespace ombrel {
namespace {

// One record with the operation's default parameters, the Layer parameters (in order) set to the given layers.
std::vector<uint8_t> Record(OperationId op, uint8_t target, std::vector<int32_t> layers = {}) {
  const OperationDescriptor* d = FindOperation(Id(op));
  std::vector<uint8_t> record = {static_cast<uint8_t>(Id(op)), target};
  record.resize(2 + ParametersWidth(d));
  EncodeDefaultParameters(d, record.data() + 2);
  size_t next = 0;
  for (int32_t i = 0; i < d->parameterCount && next < layers.size(); ++i) {
    if (d->parameters[i].type == ParameterType::Layer) EncodeParameter(d, record.data() + 2, i, layers[next++]);
  }
  return record;
}

TEST(LayerAtSize, OnlyTheNeededLayersAreReplayedAndTheLayerEqualsTheFullReplay) {
  // Layer 1 and 2 random, 3 a mix of 1 into 3, 4 a copy of 3 (Copy writes the layer its parameter names), 5 on its
  // own after the others' random numbers, 6 untouched.
  std::vector<uint8_t> bytes;
  for (const auto& record : {Record(OperationId::Subplasma, 0), Record(OperationId::Noise, 1),
                             Record(OperationId::Sineplasma, 2), Record(OperationId::MixLayers, 2, {0}),
                             Record(OperationId::Copy, 2, {3}), Record(OperationId::Noise, 4),
                             Record(OperationId::Invert, 1)}) {
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  Recipe recipe;
  recipe.Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
  const uint32_t needed[] = {0b000001, 0b000010, 0b000101, 0b001101, 0b010000, 0b100000};
  for (uint32_t layer = 0; layer < 6; ++layer) EXPECT_EQ(LayersNeededFor(recipe, layer), needed[layer]) << layer;
  EXPECT_EQ(LayerReplayBytes(recipe, 3, 512), 4ull * 512 * 512 * 4);  // three layers of its own, one shared

  constexpr uint32_t kSize = 512;
  OwnedLayers all(kSize, kSize);
  ReplayAtSize(recipe, all.Set());
  for (uint32_t layer = 0; layer < 6; ++layer) {
    std::vector<uint32_t> pixels;
    std::string error;
    int reports = 0;
    ASSERT_TRUE(ReplayLayerAtSize(recipe, layer, kSize, [&](float, const char* text) { reports += text != nullptr; },
                                  &pixels, &error));
    EXPECT_EQ(reports, 7);  // one per record
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kSize) * kSize);
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), all[layer])) << "layer " << layer + 1;
  }
}

}  // namespace
}  // namespace ombrel
