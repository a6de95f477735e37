#include "editor/import_export.h"

#include <windows.h>
#include <commdlg.h>
#include <process.h>

#include <iterator>
#include <mutex>
#include <new>

#include "app/application.h"
#include "app/dialog.h"
#include "editor/layer_replay.h"
#include "editor/open_image_dialog.h"
#include "engine/document.h"
#include "engine/registry.h"
#include "engine/sizes.h"
#include "image/export.h"
#include "image/formats.h"
#include "image/normal_map.h"
#include "ops/operation_ids.h"

namespace ombrel {
namespace {

constexpr uint32_t kImportOperation = Id(OperationId::Import);

constexpr char kExportFilter[] =
    "Jpeg (*.jpg, *.jpeg)\0*.jpg;*.jpeg\0"
    "ZSoft PCX (*.pcx)\0*.pcx\0"
    "Portable Network Graphics (*.png)\0*.png\0"
    "Targa (*.tga)\0*.tga\0"
    "Normal map, OpenGL (*.png)\0*.png\0"
    "Normal map, DirectX (*.png)\0*.png\0";
// The export types (counted from 1) that write the layer's normal map as PNG instead of the layer.
constexpr DWORD kNormalMapOpenGL = 5;
constexpr DWORD kNormalMapDirectX = 6;

std::string LayerTitle(const char* command, int layer) {
  return std::string(command) + " - Layer " + std::to_string(layer + 1);
}

}  // namespace

ImageFileFormat ExportFormatForName(const std::string& path) { return EncodedFormatOf(path, ImageFileFormat::Targa); }

void ImportLayer(Application& application, Document& document, int layer) {
  const std::string path = OpenImageDialog(application.MainWindow(), LayerTitle("Import", layer));
  if (path.empty()) return;
  std::unique_ptr<Image> image = Image::Load(path.c_str(), ImageFormat::Argb32);
  if (!image) {
    application.ShowError("The file " + path + " is not a supported and/or valid image file.");
    return;
  }
  // Argb32 at 256 x 256 is exactly the record's 0x40000 bytes in the layer's pixel layout, rows top to bottom.
  if (!image->ScaleInPlace(kLayerSize, kLayerSize, true) || ParametersWidth(kImportOperation) != kLayerBytes) return;
  document.SetCurrentLayer(static_cast<uint32_t>(layer));
  document.AppendOperation(kImportOperation, image->Pixels());
}

namespace {

// The save dialog of Export Layer: the path and the chosen file type (counted from 1), or false on cancel.
bool AskExportPath(Application& application, const std::string& title, std::string* path, DWORD* type) {
  char file[260] = {};
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = application.MainWindow();
  dialog.lpstrFilter = kExportFilter;
  dialog.nFilterIndex = 3;
  dialog.lpstrFile = file;
  dialog.nMaxFile = sizeof file;
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  dialog.lpstrDefExt = "png";
  if (!GetSaveFileNameA(&dialog)) return false;
  file[sizeof file - 1] = 0;
  *path = file;
  *type = dialog.nFilterIndex;
  return true;
}

// Writes size x size layer pixels as the chosen file type: the layer itself in the format of the name's extension,
// or its normal map as PNG. The file is written whole or not at all: a file that cannot be created, an encoder that
// fails and bytes the final close cannot write all count as a failed write and leave an existing file as it was.
bool WriteExport(const std::string& path, DWORD type, const uint32_t* pixels, uint32_t size) {
  if (type == kNormalMapOpenGL || type == kNormalMapDirectX) {
    // Height from luma, strength 2.0, as ombrel-render writes normal maps by default.
    NormalMapOptions options;
    options.convention = type == kNormalMapDirectX ? NormalConvention::DirectX : NormalConvention::OpenGL;
    const std::vector<uint32_t> normal = MakeNormalMap(pixels, size, size, options);
    return SaveArgb32Export(path.c_str(), ImageFileFormat::Png, reinterpret_cast<const uint8_t*>(normal.data()), size,
                            size, size * 4);
  }
  return SaveArgb32Export(path.c_str(), ExportFormatForName(path), reinterpret_cast<const uint8_t*>(pixels), size,
                          size, size * 4);
}

// The small dialog of Export Layer at Size: one list of the sizes.
class ExportSizeDialog : public Dialog {
 public:
  ExportSizeDialog(HWND owner, int layer, uint32_t initial)
      : Dialog(owner, LayerTitle("Export at Size", layer).c_str(), nullptr) {
    HWND window = Window();
    RECT r{0, 0, 200, 82};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND label = CreateWindowExA(0, "STATIC", "Size", WS_CHILD | WS_VISIBLE | SS_SIMPLE, 10, 15, 40, 19, window,
                                 nullptr, instance, nullptr);
    SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), TRUE);
    list_ = CreateWindowExA(0, "COMBOBOX", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 60, 12, 125, 150, window,
                            nullptr, instance, nullptr);
    SendMessageA(list_, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), TRUE);
    for (uint32_t i = 0; i < std::size(kScaledSizes); ++i) {
      const std::string text = std::to_string(kScaledSizes[i]) + " x " + std::to_string(kScaledSizes[i]);
      SendMessageA(list_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      if (kScaledSizes[i] == initial) SendMessageA(list_, CB_SETCURSEL, i, 0);
    }
    AddTabStop(list_);
    SetWindowPos(OkButton(), nullptr, 30, 48, 75, 23, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(CancelButton(), nullptr, 110, 48, 75, 23, SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The chosen size, or 0 when the dialog was cancelled.
  uint32_t Ask() {
    if (!DoModal(list_)) return 0;
    const LRESULT chosen = SendMessageA(list_, CB_GETCURSEL, 0, 0);
    return chosen >= 0 && chosen < static_cast<LRESULT>(std::size(kScaledSizes)) ? kScaledSizes[chosen] : 0;
  }

 private:
  HWND list_ = nullptr;
};

// What the worker of Export Layer at Size shares with the window: its progress, and the outcome. The worker replays
// its own copy of the recipe, which nothing on the window's side can change.
struct SizedExport {
  Recipe recipe;
  uint32_t layer;
  uint32_t size;
  std::string path;
  DWORD type;
  std::mutex lock;  // guards the rest
  float fraction = 0;
  std::string text;
  bool changed = false;
  std::string error;
};

unsigned __stdcall SizedExportMain(void* argument) {
  auto& job = *static_cast<SizedExport*>(argument);
  auto report = [&job](float fraction, const char* text) {
    if (!text) return;  // each execution ends with an empty report; the window clears the bar at the end
    std::lock_guard<std::mutex> hold(job.lock);
    job.fraction = fraction;
    job.text = " Layer " + std::to_string(job.layer + 1) + " at " + std::to_string(job.size) + " x " +
               std::to_string(job.size) + ":" + text;
    job.changed = true;
  };
  std::vector<uint32_t> pixels;
  std::string error;
  bool ok = false;
  try {
    ok = ReplayLayerAtSize(job.recipe, job.layer, job.size, report, &pixels, &error);
    if (ok) {
      report(1.0f, " writing the file");
      if (!WriteExport(job.path, job.type, pixels.data(), job.size)) {
        error = "Error writing to file \"" + job.path + "\".";
      }
    }
  } catch (const std::bad_alloc&) {
    error = "There is not enough memory to export the layer at " + std::to_string(job.size) + " x " +
            std::to_string(job.size) + " pixels.";
  }
  std::lock_guard<std::mutex> hold(job.lock);
  job.error = error;
  return 0;
}

}  // namespace

void ExportFile(Application& application, const uint32_t* pixels, int layer) {
  std::string path;
  DWORD type = 0;
  if (!AskExportPath(application, LayerTitle("Export", layer), &path, &type)) return;
  if (!WriteExport(path, type, pixels, kLayerSize)) application.ShowError("Error writing to file \"" + path + "\".");
}

void ExportFileAtSize(Application& application, const Recipe& recipe, int layer, uint32_t* lastSize,
                      const ProgressCallback& showProgress) {
  // The keyboard focus goes back where it was once the export is over: the dialogs and the disabled window in
  // between take it away.
  HWND focus = GetFocus();
  const uint32_t size = ExportSizeDialog(application.MainWindow(), layer, *lastSize).Ask();
  if (size == 0) return;
  *lastSize = size;
  SizedExport job;
  job.recipe.Assign(recipe.Data(), recipe.AppliedLength());
  job.layer = static_cast<uint32_t>(layer);
  job.size = size;
  const std::string title =
      LayerTitle("Export", layer) + " at " + std::to_string(size) + " x " + std::to_string(size);
  if (!AskExportPath(application, title, &job.path, &job.type)) return;

  // The replay runs on a worker while this thread keeps the window painted and the status bar moving; the window
  // takes no input meanwhile, and a file dropped on it is refused while it is disabled.
  HWND window = application.MainWindow();
  EnableWindow(window, FALSE);
  HANDLE worker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &SizedExportMain, &job, 0, nullptr));
  if (!worker) {
    job.error = "The export cannot start: the system has no thread to spare.";
  } else {
    SetThreadPriority(worker, THREAD_PRIORITY_BELOW_NORMAL);
  }
  bool quit = false;
  int quitCode = 0;
  while (worker) {
    const DWORD woken = MsgWaitForMultipleObjects(1, &worker, FALSE, 100, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {  // passed on once the worker is done
        quit = true;
        quitCode = static_cast<int>(msg.wParam);
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    {
      std::lock_guard<std::mutex> hold(job.lock);
      if (job.changed) {
        showProgress(job.fraction, job.text.c_str());
        job.changed = false;
      }
    }
    if (woken == WAIT_OBJECT_0) {
      CloseHandle(worker);
      worker = nullptr;
    }
  }
  showProgress(0, nullptr);
  EnableWindow(window, TRUE);
  SetForegroundWindow(window);
  if (focus && IsWindow(focus)) SetFocus(focus);
  if (!job.error.empty()) application.ShowError(job.error);
  if (quit) PostQuitMessage(quitCode);
}

}  // namespace ombrel
