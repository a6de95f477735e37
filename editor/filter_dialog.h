// The filter dialog: one operation's parameters as controls, OK and Cancel, a 64 x 64 preview of the current layer
// recomputed on every change, and the live preview, which applies the operation to the real layers on a worker
// thread 200 ms after the last change while "Preview" is checked and is undone before the dialog goes away.
#pragma once

#include <windows.h>
#include <vfw.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/dialog.h"
#include "editor/parameter_controls.h"
#include "engine/layers.h"
#include "engine/random.h"
#include "engine/registry.h"

namespace ombrel {

class Vex32;

// Client height of an operation's dialog: 100, plus 36 per selection parameter, plus 42 per Integer parameter.
int FilterDialogHeight(const OperationDescriptor* descriptor);

class FilterDialog : public Dialog {
 public:
  // A dialog of the given client size with the "Preview" box checked (placed later by the run).
  FilterDialog(uint32_t id, HWND owner, const char* title, int clientWidth, int clientHeight);

  // Keeps a typed value in the parameter's bounds and the slide bar in step with its edit box.
  int32_t ValidateValue(HWND control, int32_t value, int32_t minimum, int32_t maximum, int32_t defaultValue) override;
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

  uint32_t OperationId() const { return id_; }
  HWND PreviewBox() const { return previewBox_; }

 private:
  uint32_t id_;
  HWND previewBox_ = nullptr;
};

// The dialog's 64 x 64 picture of the current layer with the operation applied, drawn in a 66 x 66 window whose
// black background leaves a one-pixel frame. It works on reduced copies of the six layers made when it is created.
class SmallPreview {
 public:
  SmallPreview() = default;
  ~SmallPreview() { Destroy(); }
  SmallPreview(const SmallPreview&) = delete;
  SmallPreview& operator=(const SmallPreview&) = delete;

  // The window at (x - 4, y) in the dialog; false when the window, the DrawDib handle or the bitmap cannot be made.
  bool Create(HWND dialog, int x, int y, uint32_t id, const LayerSet& documentLayers);
  void Destroy();

  HWND window = nullptr;
  HDRAWDIB drawDib = nullptr;
  BITMAPINFOHEADER header{};
  HBITMAP bitmap = nullptr;
  uint32_t* bits = nullptr;  // 64 bottom-up rows
  uint32_t id = 0;
  std::vector<uint32_t> copies;  // the six reduced layers, 64 x 64 each
  LayerSet set;                  // points into copies
};

// What the worker is asked to compute next; id 0 asks it only to restore the layers of the last preview.
struct PreviewJob {
  uint8_t id = 0;
  uint8_t layer = 0;
  std::unique_ptr<uint8_t[]> parameters;
  uint32_t count = 0;
};

// Everything one dialog run keeps while it is open.
struct FilterRun {
  Vex32* editor = nullptr;
  uint32_t id = 0;
  const OperationDescriptor* descriptor = nullptr;
  FilterDialog* dialog = nullptr;
  HFONT font = nullptr;
  ParameterControls controls;
  bool livePreview = true;
  RandomState savedRandom = 0;
  std::vector<uint32_t> backups;  // the six document layers as they were when the dialog opened
  uint32_t lastPreviewMask = 0;   // layers the live preview changed and has not restored; the worker's while open
  PreviewJob job;                 // guarded by lock
  CRITICAL_SECTION lock{};
  HANDLE quit = nullptr;
  HANDLE work = nullptr;
  HANDLE worker = nullptr;
  SmallPreview preview;
  std::atomic<uint32_t> livePreviews{0};  // how many previews the worker has computed (tests count them)
};

// The run in progress, or null; valid from the dialog's creation until the run's end.
FilterRun* ActiveFilterRun();

// The whole dialog for operation id on the editor's current layer; true when it was confirmed, in which case the
// operation has been appended and executed.
bool RunFilterDialog(Vex32& editor, uint32_t id);
// Appends the operation with the controls' values and executes it; returns the changed-layer mask.
uint32_t AppendFromDialog(uint32_t id);
// Recomputes and repaints the small preview; the controls call it after each change.
void UpdateSmallPreview();
// (Re)starts the 200 ms timer of the live preview while "Preview" is checked; the controls call it after each change.
void RestartPreviewTimer();
// Hands the worker a new job: the operation with the controls' values, or id 0 to restore the layers.
void RequestPreview(uint32_t id, uint32_t layer);

}  // namespace ombrel
