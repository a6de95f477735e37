#include "editor/filter_dialog.h"

#include <process.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/dib_section.h"
#include "engine/document.h"
#include "engine/executor.h"
#include "image/checkerboard.h"
#include "image/resample.h"

namespace ombrel {
namespace {

constexpr UINT_PTR kPreviewTimer = 0;
constexpr UINT kPreviewDelay = 200;  // ms after the last change
constexpr int kDialogWidth = 200;
constexpr uint32_t kSmall = kPreviewSize;

std::string Title(const OperationDescriptor* descriptor, uint32_t layer) {
  char title[160];
  std::snprintf(title, sizeof title, " %s - Layer %u", descriptor ? descriptor->name : "", layer + 1);
  return title;
}

}  // namespace

int FilterDialogHeight(const OperationDescriptor* descriptor) {
  int height = 100;
  for (int32_t i = 0; i < descriptor->parameterCount; ++i) {
    const ParameterType type = descriptor->parameters[i].type;
    if (IsSelection(type)) height += 36;
    if (type == ParameterType::Integer) height += 42;
  }
  return height;
}

// ---- SmallPreview --------------------------------------------------------------------------------------------------

bool SmallPreview::Create(HWND dialog, int x, int y, const LayerSet& documentLayers) {
  if (!Window::Create(0, "", WS_CHILD | WS_VISIBLE, x - 4, y, kSmall + 2, kSmall + 2, dialog)) return false;
  const bool made = picture_.Create(kSmall, kSmall);
  copies_.assign(static_cast<size_t>(kLayerCount) * kSmall * kSmall, 0);
  set_.width = set_.height = kSmall;
  for (uint32_t i = 0; i < kLayerCount; ++i) {
    set_.layers[i] = copies_.data() + static_cast<size_t>(i) * kSmall * kSmall;
    ResampleArgb32(set_.layers[i], kSmall, kSmall, documentLayers.layers[i], documentLayers.width,
                   documentLayers.height);
  }
  return made;
}

void SmallPreview::Destroy() {
  if (Handle()) DestroyWindow(Handle());
  picture_.Release();
  copies_.clear();
  copies_.shrink_to_fit();
  set_ = LayerSet{};
}

// The operation changes the current layer, or for Copy and Copy Channel the layer their first parameter names; that
// copy is put back afterwards, so the six copies stay the reduced layers as they were made.
void SmallPreview::Show(uint32_t id, uint32_t layer, const uint8_t* parameters, const OperationDescriptor* descriptor,
                        RandomState random) {
  if (!picture_.Bits() || copies_.empty()) return;
  uint32_t changed = layer;
  if ((descriptor->flags & kFlagDestination) && ParametersWidth(descriptor) > 0 && parameters[0] < kLayerCount) {
    changed = parameters[0];
  }
  const uint32_t* changedLayer = set_.layers[changed];
  const std::vector<uint32_t> kept(changedLayer, changedLayer + kSmall * kSmall);
  InvokeOperation(id, layer, parameters, set_, &random);
  CompositeOverCheckerboard(set_.layers[layer], kSmall, kSmall, picture_.Bits(), kSmall, true);
  GdiFlush();
  std::copy(kept.begin(), kept.end(), set_.layers[changed]);
  InvalidateRect(Handle(), nullptr, FALSE);
}

LRESULT SmallPreview::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(Handle(), &ps);
    picture_.Draw(dc, 1, 1, 0, 0, kSmall, kSmall);
    EndPaint(Handle(), &ps);
    return 0;
  }
  return DefWindowProcA(Handle(), message, wParam, lParam);
}

// ---- FilterDialog --------------------------------------------------------------------------------------------------

FilterDialog::FilterDialog(Document& document, LayerDisplay& display, HWND owner, uint32_t id, uint32_t layer)
    : Dialog(owner, Title(FindOperation(id), layer).c_str(), nullptr),
      document_(document),
      display_(display),
      id_(id),
      layer_(layer),
      descriptor_(FindOperation(id)) {
  HWND window = Window();
  RECT r{0, 0, kDialogWidth, FilterDialogHeight(descriptor_)};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  previewBox_ = CreateWindowExA(0, "BUTTON", "Preview", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 0, 0, window,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  SendMessageA(previewBox_, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), TRUE);
  AddTabStop(previewBox_);
  SendMessageA(previewBox_, BM_SETCHECK, BST_CHECKED, 0);

  const LayerSet& layers = document_.Layers();
  backups_.resize(static_cast<size_t>(kLayerCount) * kLayerPixels);
  for (uint32_t i = 0; i < kLayerCount; ++i) std::memcpy(Backup(i), layers.layers[i], kLayerBytes);

  InitializeCriticalSection(&lock_);
  quit_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  work_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (quit_ && work_) worker_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &WorkerMain, this, 0, nullptr));
  if (worker_) SetThreadPriority(worker_, THREAD_PRIORITY_BELOW_NORMAL);

  PlaceControls(BuildControls(*this, descriptor_, Font(), this, controls_));
  savedRandom_ = document_.Random();
  UpdateSmallPreview();
  SetTimer(window, kPreviewTimer, kPreviewDelay, nullptr);
}

FilterDialog::~FilterDialog() {
  StopWorker();
  // The windows go before the objects they reach: the controls and the preview are members of this dialog.
  if (Window()) DestroyWindow(Window());
  if (quit_) CloseHandle(quit_);
  if (work_) CloseHandle(work_);
  DeleteCriticalSection(&lock_);
}

// OK and Cancel to the right below the choice boxes, "Preview" right-aligned under them, the small preview left of
// them; f is the y coordinate below the last choice box.
void FilterDialog::PlaceControls(int f) {
  HWND window = Window();
  SetWindowPos(OkButton(), nullptr, 130, f, 55, 20, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(CancelButton(), nullptr, 130, f + 28, 55, 20, SWP_NOZORDER | SWP_NOACTIVATE);
  HDC dc = GetDC(window);
  HGDIOBJ oldFont = SelectObject(dc, Font());
  RECT text{0, 0, 0, 0};
  DrawTextA(dc, "Preview", -1, &text, DT_CALCRECT);
  SelectObject(dc, oldFont);
  ReleaseDC(window, dc);
  const int boxWidth = text.right - text.left + 20;
  const int boxHeight = std::max<int>(text.bottom - text.top, 16);
  SetWindowPos(previewBox_, nullptr, 185 - boxWidth, f + 62, boxWidth, boxHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  preview_.Create(window, 28, f, document_.Layers());
}

bool FilterDialog::Run() {
  const bool confirmed = DoModal(nullptr);
  UpdateWindow(GetWindow(Window(), GW_OWNER));

  // The worker is joined before anything touches the layers again.
  StopWorker();
  RestoreLayers(lastPreviewMask_);
  backups_.clear();
  backups_.shrink_to_fit();
  job_.parameters.reset();

  // The execution repaints the layers it changed; the rest of those the preview touched are repainted restored.
  uint32_t appended = 0;
  if (confirmed) {
    const std::vector<uint8_t> bytes = ParameterBytes();
    document_.SetCurrentLayer(layer_);
    appended = document_.AppendOperation(id_, bytes.data());
  }
  display_.RefreshByMask(lastPreviewMask_ & ~appended);
  return confirmed;
}

void FilterDialog::StopWorker() {
  if (!worker_) return;
  SetEvent(quit_);
  WaitServicingSentMessages(worker_);
  CloseHandle(worker_);
  worker_ = nullptr;
}

std::vector<uint8_t> FilterDialog::ParameterBytes() const {
  std::vector<uint8_t> bytes(ParametersWidth(descriptor_));
  EncodeControlValues(bytes.data(), descriptor_, controls_);
  return bytes;
}

int32_t FilterDialog::ValidateValue(HWND control, int32_t value, int32_t minimum, int32_t maximum, int32_t) {
  SlideBar* bar = controls_.SlideBarOf(control);
  if (controls_.Dragging() || !bar) return value;
  value = std::max(std::min(value, maximum), minimum);
  SetSlideBarValue(*bar, value);
  ParameterChanged();
  return value;
}

LRESULT FilterDialog::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = Window();
  if (message == WM_COMMAND) {
    const HWND control = reinterpret_cast<HWND>(lParam);
    if (control && control == previewBox_ && HIWORD(wParam) == BN_CLICKED) {
      livePreview_ = SendMessageA(previewBox_, BM_GETCHECK, 0, 0) == BST_CHECKED;
      if (livePreview_) {
        SetTimer(window, kPreviewTimer, kPreviewDelay, nullptr);
      } else {
        KillTimer(window, kPreviewTimer);
        RequestPreview(0);
      }
      return 0;
    }
    if (control && HIWORD(wParam) == CBN_SELENDOK && controls_.IsChoiceBox(control)) {
      ParameterChanged();
      return 0;
    }
  } else if (message == WM_TIMER && wParam == kPreviewTimer) {
    KillTimer(window, kPreviewTimer);
    RequestPreview(livePreview_ ? id_ : 0);
  }
  return Dialog::HandleMessage(message, wParam, lParam);
}

void FilterDialog::ParameterChanged() {
  UpdateSmallPreview();
  RestartPreviewTimer();
}

void FilterDialog::UpdateSmallPreview() {
  preview_.Show(id_, layer_, ParameterBytes().data(), descriptor_, savedRandom_);
}

void FilterDialog::RestartPreviewTimer() {
  if (livePreview_) SetTimer(Window(), kPreviewTimer, kPreviewDelay, nullptr);
}

// Hands the worker a new job: the operation with the controls' values, or id 0 to restore the layers.
void FilterDialog::RequestPreview(uint32_t id) {
  if (!worker_) return;
  std::unique_ptr<uint8_t[]> parameters;
  if (id != 0) {
    const std::vector<uint8_t> bytes = ParameterBytes();
    parameters = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), parameters.get());
  }
  EnterCriticalSection(&lock_);
  job_.parameters = std::move(parameters);  // a job the worker has not taken yet is dropped whole
  job_.layer = static_cast<uint8_t>(layer_);
  job_.id = static_cast<uint8_t>(id);
  SetEvent(work_);
  LeaveCriticalSection(&lock_);
}

uint32_t* FilterDialog::Backup(uint32_t layer) { return backups_.data() + static_cast<size_t>(layer) * kLayerPixels; }

void FilterDialog::RestoreLayers(uint32_t mask) {
  const LayerSet& layers = document_.Layers();
  for (uint32_t i = 0; i < kLayerCount; ++i) {
    if (mask & (1u << i)) std::memcpy(layers.layers[i], Backup(i), kLayerBytes);
  }
}

unsigned __stdcall FilterDialog::WorkerMain(void* dialog) {
  static_cast<FilterDialog*>(dialog)->PreviewLoop();
  return 0;
}

// The worker owns the document layers, the backups' use and the last-preview mask while the dialog is open. It
// copies each job out under the lock and works outside it; the operation draws its random numbers from a copy of
// the state the document had when the dialog opened, so the preview equals what OK will append.
void FilterDialog::PreviewLoop() {
  const HANDLE events[2] = {quit_, work_};  // quit first: it wins when both are signalled
  for (;;) {
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    ResetEvent(work_);
    EnterCriticalSection(&lock_);
    const uint32_t id = job_.id;
    const uint32_t layer = job_.layer;
    std::unique_ptr<uint8_t[]> parameters = std::move(job_.parameters);
    LeaveCriticalSection(&lock_);

    RestoreLayers(lastPreviewMask_);
    uint32_t mask = 0;
    if (parameters) {
      RandomState random = savedRandom_;
      mask = 1u << InvokeOperation(id, layer, parameters.get(), document_.Layers(), &random);
      parameters.reset();
      livePreviews_.fetch_add(1);
    }
    display_.RefreshByMask(mask | lastPreviewMask_);
    lastPreviewMask_ = mask;
  }
}

}  // namespace ombrel
