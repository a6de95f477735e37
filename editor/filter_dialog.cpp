#include "editor/filter_dialog.h"

#include <process.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/dib_section.h"
#include "editor/vex32.h"
#include "engine/document.h"
#include "engine/executor.h"
#include "image/checkerboard.h"
#include "image/resample.h"

namespace ombrel {
namespace {

constexpr char kPreviewClass[] = "Preview";
constexpr char kClassPtr[] = "classptr";
constexpr UINT_PTR kPreviewTimer = 0;
constexpr UINT kPreviewDelay = 200;  // ms after the last change
constexpr int kDialogWidth = 200;
constexpr uint32_t kSmall = kPreviewSize;

FilterRun* g_run = nullptr;

LRESULT CALLBACK PreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    if (auto* preview = static_cast<SmallPreview*>(GetPropA(window, kClassPtr))) {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      if (preview->drawDib && preview->bits) {
        DrawDibDraw(preview->drawDib, dc, 1, 1, kSmall, kSmall, &preview->header, preview->bits, 0, 0, kSmall, kSmall,
                    0);
      }
      EndPaint(window, &ps);
      return 0;
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterPreviewClass() {
  WNDCLASSA wc{};
  wc.style = CS_CLASSDC;
  wc.lpfnWndProc = &PreviewProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  wc.lpszClassName = kPreviewClass;
  RegisterClassA(&wc);
}

const LayerSet& DocumentLayers(const FilterRun& run) { return run.editor->GetDocument()->Layers(); }

uint32_t* Backup(FilterRun& run, uint32_t layer) { return run.backups.data() + static_cast<size_t>(layer) * kLayerPixels; }

void RestoreLayers(FilterRun& run, uint32_t mask) {
  const LayerSet& layers = DocumentLayers(run);
  for (uint32_t i = 0; i < kLayerCount; ++i) {
    if (mask & (1u << i)) std::memcpy(layers.layers[i], Backup(run, i), kLayerBytes);
  }
}

// The worker owns the document layers, the backups' use and the last-preview mask while the dialog is open. It
// copies each job out under the lock and works outside it; the operation draws its random numbers from a copy of
// the state the document had when the dialog opened, so the preview equals what OK will append.
unsigned __stdcall PreviewWorker(void* argument) {
  FilterRun& run = *static_cast<FilterRun*>(argument);
  const HANDLE events[2] = {run.quit, run.work};  // quit first: it wins when both are signalled
  for (;;) {
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
    ResetEvent(run.work);
    EnterCriticalSection(&run.lock);
    const uint32_t id = run.job.id;
    const uint32_t layer = run.job.layer;
    std::unique_ptr<uint8_t[]> parameters = std::move(run.job.parameters);
    LeaveCriticalSection(&run.lock);

    RestoreLayers(run, run.lastPreviewMask);
    uint32_t mask = 0;
    if (parameters) {
      RandomState random = run.savedRandom;
      mask = 1u << InvokeOperation(id, layer, parameters.get(), DocumentLayers(run), &random);
      parameters.reset();
      run.livePreviews.fetch_add(1);
    }
    const uint32_t touched = mask | run.lastPreviewMask;
    for (int i = 0; i < static_cast<int>(kLayerCount); ++i) {
      if (touched & (1u << i)) run.editor->RefreshLayerView(i);
    }
    if (touched & (1u << run.editor->CurrentLayer())) run.editor->PushCurrentLayer();
    run.lastPreviewMask = mask;
  }
}

// Waits for a thread to end while delivering messages that other threads send to this one, so that a worker
// blocked in a SendMessage to a window of this thread (a host link's window, say) cannot hang the dialog's end.
void WaitServicingSentMessages(HANDLE thread) {
  for (;;) {
    const DWORD r = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
    if (r != WAIT_OBJECT_0 + 1) return;
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

bool IsChoiceBox(const FilterRun& run, HWND window) {
  for (const auto& box : run.controls.choiceBoxes) {
    if (box->window == window) return true;
  }
  return false;
}

}  // namespace

FilterRun* ActiveFilterRun() { return g_run; }

int FilterDialogHeight(const OperationDescriptor* descriptor) {
  int height = 100;
  for (int32_t i = 0; i < descriptor->parameterCount; ++i) {
    const ParameterType type = descriptor->parameters[i].type;
    if (IsSelectionParameter(type)) height += 36;
    if (type == ParameterType::Integer) height += 42;
  }
  return height;
}

FilterDialog::FilterDialog(uint32_t id, HWND owner, const char* title, int clientWidth, int clientHeight)
    : Dialog(owner, title, nullptr), id_(id) {
  HWND window = Window();
  RECT r{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(window, GWL_EXSTYLE)));
  SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  previewBox_ = CreateWindowExA(0, "BUTTON", "Preview", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 0, 0, window,
                                nullptr, GetModuleHandleA(nullptr), nullptr);
  SendMessageA(previewBox_, WM_SETFONT, reinterpret_cast<WPARAM>(Font()), TRUE);
  AddTabStop(previewBox_);
  SendMessageA(previewBox_, BM_SETCHECK, BST_CHECKED, 0);
  if (g_run) g_run->livePreview = true;
}

int32_t FilterDialog::ValidateValue(HWND control, int32_t value, int32_t minimum, int32_t maximum, int32_t) {
  auto* bar = static_cast<SlideBar*>(GetPropA(control, "slidebar"));
  if (SlideBarDragging() || !bar) return value;
  value = std::max(std::min(value, maximum), minimum);
  SetSlideBarValue(*bar, value);
  UpdateSmallPreview();
  RestartPreviewTimer();
  return value;
}

LRESULT FilterDialog::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  FilterRun* run = g_run;
  if (run && run->dialog == this) {
    if (message == WM_COMMAND) {
      const HWND control = reinterpret_cast<HWND>(lParam);
      if (control && control == previewBox_ && HIWORD(wParam) == BN_CLICKED) {
        run->livePreview = SendMessageA(previewBox_, BM_GETCHECK, 0, 0) == BST_CHECKED;
        if (run->livePreview) {
          SetTimer(window, kPreviewTimer, kPreviewDelay, nullptr);
        } else {
          KillTimer(window, kPreviewTimer);
          RequestPreview(0, static_cast<uint32_t>(run->editor->CurrentLayer()));
        }
        return 0;
      }
      if (control && HIWORD(wParam) == CBN_SELENDOK && IsChoiceBox(*run, control)) {
        UpdateSmallPreview();
        RestartPreviewTimer();
        return 0;
      }
    } else if (message == WM_TIMER && wParam == kPreviewTimer) {
      KillTimer(window, kPreviewTimer);
      RequestPreview(run->livePreview ? id_ : 0, static_cast<uint32_t>(run->editor->CurrentLayer()));
    }
  }
  return Dialog::HandleMessage(window, message, wParam, lParam);
}

bool SmallPreview::Create(HWND dialog, int x, int y, uint32_t operation, const LayerSet& documentLayers) {
  id = operation;
  window = CreateWindowExA(0, kPreviewClass, "", WS_CHILD | WS_VISIBLE, x - 4, y, kSmall + 2, kSmall + 2, dialog,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
  if (!window) return false;
  SetPropA(window, kClassPtr, this);
  drawDib = DrawDibOpen();
  bitmap = CreateDibSection32(kSmall, kSmall, &header, &bits);
  copies.assign(static_cast<size_t>(kLayerCount) * kSmall * kSmall, 0);
  set.width = set.height = kSmall;
  for (uint32_t i = 0; i < kLayerCount; ++i) {
    set.layers[i] = copies.data() + static_cast<size_t>(i) * kSmall * kSmall;
    ResampleArgb32(set.layers[i], kSmall, kSmall, documentLayers.layers[i], documentLayers.width,
                   documentLayers.height);
  }
  return drawDib && bits;
}

void SmallPreview::Destroy() {
  if (window) {
    RemovePropA(window, kClassPtr);
    DestroyWindow(window);
    window = nullptr;
  }
  if (bitmap) DeleteObject(bitmap);
  bitmap = nullptr;
  bits = nullptr;
  if (drawDib) DrawDibClose(drawDib);
  drawDib = nullptr;
  copies.clear();
  copies.shrink_to_fit();
  set = LayerSet{};
}

void UpdateSmallPreview() {
  FilterRun* run = g_run;
  if (!run) return;
  SmallPreview& preview = run->preview;
  if (!preview.bits || preview.copies.empty()) return;
  std::vector<uint8_t> bytes(ParametersWidth(run->descriptor));
  EncodeControlValues(bytes.data(), run->descriptor, run->controls);
  // The operation changes the current layer, or for Copy and Copy Channel the layer their first parameter names;
  // that copy is put back afterwards, so the six copies stay the reduced layers as they were made.
  const auto current = static_cast<uint32_t>(run->editor->CurrentLayer());
  uint32_t changed = current;
  if ((run->descriptor->flags & kFlagDestination) && !bytes.empty() && bytes[0] < kLayerCount) changed = bytes[0];
  const uint32_t* changedLayer = preview.set.layers[changed];
  const std::vector<uint32_t> kept(changedLayer, changedLayer + kSmall * kSmall);
  RandomState random = run->savedRandom;
  InvokeOperation(run->id, current, bytes.data(), preview.set, &random);
  CompositeOverCheckerboard(preview.set.layers[current], kSmall, kSmall, preview.bits, kSmall, true);
  GdiFlush();
  std::copy(kept.begin(), kept.end(), preview.set.layers[changed]);
  InvalidateRect(preview.window, nullptr, FALSE);
}

void RestartPreviewTimer() {
  FilterRun* run = g_run;
  if (run && run->dialog && run->livePreview) SetTimer(run->dialog->Window(), kPreviewTimer, kPreviewDelay, nullptr);
}

void RequestPreview(uint32_t id, uint32_t layer) {
  FilterRun* run = g_run;
  if (!run || !run->worker) return;
  std::unique_ptr<uint8_t[]> parameters;
  uint32_t count = 0;
  if (id != 0) {
    count = ParametersWidth(id);
    parameters = std::make_unique<uint8_t[]>(count);
    EncodeControlValues(parameters.get(), run->descriptor, run->controls);
  }
  EnterCriticalSection(&run->lock);
  run->job.parameters = std::move(parameters);  // a job the worker has not taken yet is dropped whole
  run->job.count = count;
  run->job.layer = static_cast<uint8_t>(layer);
  run->job.id = static_cast<uint8_t>(id);
  SetEvent(run->work);
  LeaveCriticalSection(&run->lock);
}

uint32_t AppendFromDialog(uint32_t id) {
  FilterRun* run = g_run;
  if (!run) return 0;
  Document* document = run->editor->GetDocument();
  std::vector<uint8_t> bytes(ParametersWidth(id));
  EncodeControlValues(bytes.data(), run->descriptor, run->controls);
  document->SetCurrentLayer(static_cast<uint32_t>(run->editor->CurrentLayer()));
  return document->AppendOperation(id, bytes.data());
}

bool RunFilterDialog(Vex32& editor, uint32_t id) {
  const OperationDescriptor* descriptor = FindOperation(id);
  Document* document = editor.GetDocument();
  if (!descriptor || !document || g_run) return false;
  const int height = FilterDialogHeight(descriptor);

  auto run = std::make_unique<FilterRun>();
  run->editor = &editor;
  run->id = id;
  run->descriptor = descriptor;
  RegisterPreviewClass();
  LOGFONTA logFont{};
  SystemParametersInfoA(SPI_GETICONTITLELOGFONT, sizeof logFont, &logFont, 0);
  run->font = CreateFontIndirectA(&logFont);
  char title[160];
  std::snprintf(title, sizeof title, " %s - Layer %d", descriptor->name, editor.CurrentLayer() + 1);
  g_run = run.get();
  run->dialog = new FilterDialog(id, editor.MainWindow(), title, kDialogWidth, height);
  HWND window = run->dialog->Window();

  const LayerSet& layers = document->Layers();
  run->backups.resize(static_cast<size_t>(kLayerCount) * kLayerPixels);
  for (uint32_t i = 0; i < kLayerCount; ++i) std::memcpy(Backup(*run, i), layers.layers[i], kLayerBytes);

  InitializeCriticalSection(&run->lock);
  run->lastPreviewMask = 0;
  run->quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  run->work = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (run->quit && run->work) {
    run->worker = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &PreviewWorker, run.get(), 0, nullptr));
  }
  if (run->worker) SetThreadPriority(run->worker, THREAD_PRIORITY_BELOW_NORMAL);

  BuildChoiceLists();
  const int f = BuildControls(*run->dialog, descriptor, run->font, run->controls);
  SetWindowPos(run->dialog->OkButton(), nullptr, 130, f, 55, 20, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(run->dialog->CancelButton(), nullptr, 130, f + 28, 55, 20, SWP_NOZORDER | SWP_NOACTIVATE);
  HDC dc = GetDC(window);
  HGDIOBJ oldFont = SelectObject(dc, run->dialog->Font());
  RECT text{0, 0, 0, 0};
  DrawTextA(dc, "Preview", -1, &text, DT_CALCRECT);
  SelectObject(dc, oldFont);
  ReleaseDC(window, dc);
  const int boxWidth = text.right - text.left + 20;
  const int boxHeight = std::max<int>(text.bottom - text.top, 16);
  SetWindowPos(run->dialog->PreviewBox(), nullptr, 185 - boxWidth, f + 62, boxWidth, boxHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);

  run->savedRandom = document->Random();
  run->preview.Create(window, 28, f, id, layers);
  UpdateSmallPreview();
  SetTimer(window, kPreviewTimer, kPreviewDelay, nullptr);

  const bool confirmed = run->dialog->DoModal(nullptr);
  UpdateWindow(editor.MainWindow());

  // The worker is joined before anything touches the layers again.
  if (run->quit) SetEvent(run->quit);
  if (run->worker) {
    WaitServicingSentMessages(run->worker);
    CloseHandle(run->worker);
  }
  if (run->quit) CloseHandle(run->quit);
  if (run->work) CloseHandle(run->work);
  RestoreLayers(*run, run->lastPreviewMask);
  run->backups.clear();
  run->backups.shrink_to_fit();
  run->job.parameters.reset();
  DeleteCriticalSection(&run->lock);

  // The execution repaints the layers it changed; the rest of those the preview touched are repainted restored.
  const uint32_t appended = confirmed ? AppendFromDialog(id) : 0;
  editor.RefreshByMask(run->lastPreviewMask & ~appended);

  // The windows go before the records their properties point at.
  run->preview.Destroy();
  delete run->dialog;
  run->dialog = nullptr;
  run->controls.choiceBoxes.clear();
  run->controls.slideBars.clear();
  UnregisterClassA(kPreviewClass, GetModuleHandleA(nullptr));
  DeleteObject(run->font);
  g_run = nullptr;
  return confirmed;
}

}  // namespace ombrel
