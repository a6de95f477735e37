// The filter dialog: one operation's parameters as controls, OK and Cancel, a 64 x 64 preview of the current layer
// recomputed on every change, and the live preview, which applies the operation to the real layers on a worker
// thread 200 ms after the last change while "Preview" is checked and is undone before the dialog goes away.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/dialog.h"
#include "app/window.h"
#include "editor/dib_section.h"
#include "editor/parameter_controls.h"
#include "engine/layers.h"
#include "engine/random.h"
#include "engine/registry.h"

namespace ombrel {

class Document;

// Where the live preview shows the layers it changed: the editor repaints those views and, when the current layer is
// among them, hands it to the host link. Called on the preview worker thread too, while the dialog keeps the user
// interface thread from touching the layers.
class LayerDisplay {
 public:
  virtual void RefreshByMask(uint32_t mask) = 0;

 protected:
  ~LayerDisplay() = default;
};

// Client height of an operation's dialog: 100, plus 36 per selection parameter, plus 42 per Integer parameter.
int FilterDialogHeight(const OperationDescriptor* descriptor);

// The dialog's 64 x 64 picture of the current layer with the operation applied, drawn in a 66 x 66 window whose
// black background leaves a one-pixel frame. It works on reduced copies of the six layers made when it is created.
class SmallPreview : public Window<SmallPreview> {
 public:
  static WindowClass Class() {
    return {"Preview", CS_CLASSDC, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))};
  }

  SmallPreview() = default;
  ~SmallPreview() { Destroy(); }

  // The window at (x - 4, y) in the dialog; false when the window, the DrawDib handle or the bitmap cannot be made.
  bool Create(HWND dialog, int x, int y, const LayerSet& documentLayers);
  void Destroy();
  // Applies the operation with these parameter bytes to the copy of `layer` and shows the result.
  void Show(uint32_t id, uint32_t layer, const uint8_t* parameters, const OperationDescriptor* descriptor,
            RandomState random);
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  const uint32_t* Bits() const { return picture_.Bits(); }  // 64 bottom-up rows

 private:
  DrawnBitmap picture_;
  std::vector<uint32_t> copies_;  // the six reduced layers, 64 x 64 each
  LayerSet set_;                  // points into copies_
};

// One operation's dialog on the document's current layer. It owns its controls, its small preview and the live
// preview's worker for as long as it is open.
class FilterDialog : public Dialog, public ParameterListener {
 public:
  // The dialog for operation id (which has parameters), owned by `owner`, on `layer` of the document, with the
  // "Preview" box checked and the live preview's worker running.
  FilterDialog(Document& document, LayerDisplay& display, HWND owner, uint32_t id, uint32_t layer);
  ~FilterDialog() override;

  // Runs the dialog modally. When it is confirmed the operation is appended with the controls' values and executed;
  // either way the layers the live preview changed are restored first. True when confirmed.
  bool Run();

  // Keeps a typed value in the parameter's bounds and the slide bar in step with its edit box.
  int32_t ValidateValue(HWND control, int32_t value, int32_t minimum, int32_t maximum, int32_t defaultValue) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  // Recomputes the small preview and (re)starts the live preview's 200 ms timer.
  void ParameterChanged() override;

  uint32_t OperationId() const { return id_; }
  const OperationDescriptor* Descriptor() const { return descriptor_; }
  HWND PreviewBox() const { return previewBox_; }
  const ParameterControls& Controls() const { return controls_; }
  const SmallPreview& Preview() const { return preview_; }
  bool LivePreviewOn() const { return livePreview_; }
  // How many previews the worker has computed.
  uint32_t LivePreviews() const { return livePreviews_.load(); }

 private:
  // What the worker is asked to compute next; id 0 asks it only to restore the layers of the last preview.
  struct PreviewJob {
    uint8_t id = 0;
    uint8_t layer = 0;
    std::unique_ptr<uint8_t[]> parameters;
  };

  static unsigned __stdcall WorkerMain(void* dialog);
  void PreviewLoop();
  void StopWorker();
  std::vector<uint8_t> ParameterBytes() const;
  void UpdateSmallPreview();
  void RestartPreviewTimer();
  void RequestPreview(uint32_t id);
  void RestoreLayers(uint32_t mask);
  uint32_t* Backup(uint32_t layer);
  void PlaceControls(int f);

  Document& document_;
  LayerDisplay& display_;
  uint32_t id_;
  uint32_t layer_;
  const OperationDescriptor* descriptor_;
  HWND previewBox_ = nullptr;
  ParameterControls controls_;
  SmallPreview preview_;
  bool livePreview_ = true;
  RandomState savedRandom_ = 0;
  std::vector<uint32_t> backups_;  // the six document layers as they were when the dialog opened
  uint32_t lastPreviewMask_ = 0;   // layers the live preview changed and has not restored; the worker's while open
  PreviewJob job_;                 // guarded by lock_
  CRITICAL_SECTION lock_{};
  HANDLE quit_ = nullptr;
  HANDLE work_ = nullptr;
  HANDLE worker_ = nullptr;
  std::atomic<uint32_t> livePreviews_{0};
};

}  // namespace ombrel
