#include "editor/editor_window.h"

#include <cmath>
#include <cstring>

#include "editor/host_link.h"
#include "editor/import_export.h"
#include "engine/registry.h"
#include "hostlink/client.h"
#include "hostlink/tcp_socket.h"

namespace ombrel {
namespace {

// The editor's commands that menu items name.
enum class Command { None, Apply, Undo, Redo, Copy, Recalculate };

// One row of the editor's menu tables. A null caption is a separator.
struct ItemDef {
  const char* caption;
  Command command;
  uint32_t operation;  // the item argument: the operation id for ApplyOperation, else 0
  int icon;            // index within the icon strip, or -1
  uint32_t accelerator;
};

struct MenuDef {
  const char* title;
  std::vector<ItemDef> items;
};

constexpr ItemDef kSeparator{nullptr, Command::None, 0, -1, 0};
ItemDef Op(const char* caption, uint32_t id, int icon = -1, uint32_t accelerator = 0) {
  return ItemDef{caption, Command::Apply, id, icon, accelerator};
}

const std::vector<MenuDef>& EditorMenus() {
  static const std::vector<MenuDef> menus = {
      {"&Edit",
       {ItemDef{"&Undo", Command::Undo, 0, 2, kAccelCtrl | 'Z'},
        ItemDef{"&Redo", Command::Redo, 0, 13, kAccelCtrl | 'Y'}, kSeparator,
        ItemDef{"&Copy to Clipboard", Command::Copy, 0, 14, kAccelCtrl | 'C'}, Op("Copy &Layer...", 36, 4),
        Op("Copy Cha&nnel...", 47, 3), kSeparator,
        ItemDef{"Recalculate", Command::Recalculate, 0, 15, kAccelCtrl | 'R'}}},
      {"&Adjust",
       {Op("&Offset...", 5, 12), kSeparator, Op("Flip Horizontal", 6, 7), Op("Flip Vertical", 7, 8),
        Op("&Rotate 90\xB0 CW", 8, 9), Op("Rotate 90\xB0 &Anti-CW", 9, 10), Op("Rotate 180\xB0", 10, 11),
        Op("Rotate Arbitrary...", 48, 16), kSeparator, Op("Tile Horizontal...", 49), Op("Tile Vertical...", 50)}},
      {"&Generation",
       {Op("&Fractal Plasma...", 4), Op("S&ub Plasma...", 3), Op("&Sine Plasma...", 2), kSeparator,
        Op("&Environment Map...", 1), Op("&Lens Flare...", 22), Op("&Brick...", 40), Op("&Cells...", 42),
        Op("&Mandelbrot Fractal...", 53)}},
      {"&Distortion",
       {Op("&Twirl...", 11), Op("T&wist...", 37), Op("&Lens...", 12), kSeparator, Op("&Sine Distort...", 13),
        Op("&Map Distort...", 35), kSeparator, Op("&Bump...", 30)}},
      {"&Blur",
       {Op("&Blur", 16), Op("&Gaussian Blur...", 51), Op("&Area Blur...", 15), Op("&Motion Blur...", 18),
        Op("&Radial Blur...", 19), Op("&Zoom Blur...", 20), Op("Ma&ximum...", 43), kSeparator, Op("&Sharpen...", 17),
        kSeparator, Op("&Diffuse", 14), Op("&Crystallize...", 41), Op("Add &Noise...", 31)}},
      {"&Mix",
       {Op("Mix &Layers...", 32), Op("Mix Layers with &Map...", 34), Op("M&ultiply Layers...", 33), kSeparator,
        Op("Mix &Channels...", 38), Op("Multiply Channels...", 39)}},
      {"&Color",
       {Op("&Hue/Saturation...", 23, -1, kAccelCtrl | 'U'), Op("&Quantize...", 45, -1, kAccelCtrl | 'Q'),
        Op("&Invert", 24, -1, kAccelCtrl | 'I'), Op("&Contrast...", 21), Op("&Gamma...", 46, -1, kAccelCtrl | 'G'),
        Op("&Threshold...", 44, -1, kAccelCtrl | 'T'), kSeparator, Op("&Exchange Channels...", 25),
        Op("C&utoff Channel...", 26), Op("Ra&nge Channel...", 27), Op("Channel To &RGB...", 28),
        Op("Channel To &Phong...", 29, -1, kAccelCtrl | 'P')}},
  };
  return menus;
}

}  // namespace

std::vector<uint8_t> BuildClipboardDib(const uint32_t* layer) {
  std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + kLayerBytes, 0);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = 256;
  header.biHeight = 256;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = kLayerBytes;
  std::memcpy(block.data(), &header, sizeof header);
  uint8_t* rows = block.data() + sizeof header;
  for (uint32_t y = 0; y < kLayerSize; ++y) {
    std::memcpy(rows + static_cast<size_t>(kLayerSize - 1 - y) * kLayerSize * 4, layer + y * kLayerSize,
                kLayerSize * 4);
  }
  return block;
}

EditorWindow::EditorWindow() {
  HostLinkOptions link;
  TakeHostLinkOptions(GetCommandLine(), &link);
  hostLink_ = CreateHostLinkClient(link, &networkStarted_);
}

EditorWindow::~EditorWindow() {
  delete[] views_;
  views_ = nullptr;
  // The client goes before the network library it may use.
  delete hostLink_;
  hostLink_ = nullptr;
  if (networkStarted_) NetworkCleanup();
}

LayerView* EditorWindow::View(int index) const {
  if (!views_ || index < 0 || index >= static_cast<int>(kLayerCount)) return nullptr;
  return &views_[index];
}

HWND EditorWindow::CreateContent(HWND parent, int x, int y, int width, int height) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // 1. The progress control in the first 80 pixels of the status bar; part 1 gets the progress text.
  if (HWND status = StatusBar()) {
    const int edges[2] = {80, -1};
    SendMessageA(status, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
    RECT part{};
    SendMessageA(status, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
    progress_ = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE | PBS_SMOOTH, part.left, part.top,
                                part.right - part.left, part.bottom - part.top, status, nullptr, instance, nullptr);
    SendMessageA(progress_, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  }
  // 2. The client window.
  grid_.Create(parent, x, y, width, height);
  // 3. The grid: the largest row count up to floor(sqrt(6)) that divides 6, so 3 columns by 2 rows.
  int rows = static_cast<int>(std::floor(std::sqrt(static_cast<double>(kLayerCount))));
  while (rows > 1 && kLayerCount % rows != 0) --rows;
  const int columns = static_cast<int>(kLayerCount) / rows;
  // 4. The six views; their pixels are the document's layers.
  views_ = new LayerView[kLayerCount];
  bool created = true;
  for (uint32_t i = 0; i < kLayerCount && created; ++i) {
    created = views_[i].Create(this, grid_.Handle(), static_cast<int>(i), columns);
    layers_.layers[i] = views_[i].Pixels();
  }
  if (!created) {  // no editor without all six layers: the program ends after saying why
    ShowError("The layer views cannot be created: the system has run out of window or graphics resources.");
    DestroyLayerViews();
    if (grid_.Handle()) DestroyWindow(grid_.Handle());
    return nullptr;
  }
  // 5, 6. Layer 0 is current; the empty recipe.
  SelectLayer(0);
  document_ = std::make_unique<Document>(layers_);
  Document::Callbacks callbacks;
  callbacks.progress = [this](float fraction, const char* text) { ShowProgress(fraction, text); };
  callbacks.layersChanged = [this](uint32_t mask) { RefreshByMask(mask); };
  callbacks.historyChanged = [this]() { UpdateHistoryItems(); };
  callbacks.modified = [this]() { SetModified(true); };
  document_->SetCallbacks(std::move(callbacks));
  // 7. The icons and the editor's menus.
  int iconBase = -1;
  if (HBITMAP strip = LoadBitmapA(instance, MAKEINTRESOURCEA(kIconStripResource))) {
    iconBase = AddImageListBitmap(strip);
    DeleteObject(strip);
  }
  BuildMenus(iconBase);
  // 8. The document type.
  AddFileType("vex", ProductName(), 3);
  // 10. The main window's client area holds the grid exactly.
  RECT view;
  GetWindowRect(views_[0].Handle(), &view);
  FitClientSize(columns * (view.right - view.left), rows * (view.bottom - view.top));
  return grid_.Handle();
}

void EditorWindow::BuildMenus(int iconBase) {
  MainMenu* bar = MenuBar();
  auto icon = [iconBase](int k) { return k < 0 || iconBase < 0 ? -1 : iconBase + k; };
  MenuEntry* fileSeparator = LastFileSeparator();
  bar->AddMenuSeparator(FileMenu(), fileSeparator);
  const MenuCommandCallback apply = [this](uint64_t id, uint16_t) { ApplyOperation(static_cast<uint32_t>(id)); };
  const MenuCommandCallback exportLayer = [this](uint64_t, uint16_t) {
    LayerView* view = View(currentLayer_);
    if (view && view->Pixels()) ExportFile(*this, view->Pixels(), currentLayer_);
  };
  bar->AddMenuItem(FileMenu(), "&Import Layer...", apply, 52, -1, fileSeparator, 0);
  bar->AddMenuItem(FileMenu(), "&Export Layer...", exportLayer, 0, -1, fileSeparator, 0);
  auto callback = [&](Command command) -> MenuCommandCallback {
    switch (command) {
      case Command::Apply: return apply;
      case Command::Undo: return [this](uint64_t, uint16_t) { UndoCommand(); };
      case Command::Redo: return [this](uint64_t, uint16_t) { RedoCommand(); };
      case Command::Copy: return [this](uint64_t, uint16_t) { CopyLayerToClipboard(); };
      case Command::Recalculate: return [this](uint64_t, uint16_t) { RecalculateCommand(); };
      case Command::None: break;
    }
    return nullptr;
  };
  for (const MenuDef& def : EditorMenus()) {
    SubMenu* menu = bar->AddSubMenu(bar, def.title, HelpMenu());
    for (const ItemDef& item : def.items) {
      if (!item.caption) {
        bar->AddMenuSeparator(menu);
        continue;
      }
      MenuItem* added = bar->AddMenuItem(menu, item.caption, callback(item.command), item.operation, icon(item.icon),
                                         nullptr, item.accelerator);
      if (item.command == Command::Undo) undoItem_ = added;
      if (item.command == Command::Redo) redoItem_ = added;
    }
  }
  UpdateHistoryItems();
  bar->UpdateMenuBar();
}

bool EditorWindow::Grid::Create(HWND parent, int x, int y, int width, int height) {
  return Window::Create(0, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, height, parent) != nullptr;
}

LRESULT EditorWindow::Grid::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETFOCUS) {
    if (LayerView* view = editor_.View(editor_.CurrentLayer())) SetFocus(view->Handle());
  }
  return DefWindowProcA(Handle(), message, wParam, lParam);
}

bool EditorWindow::QueryClose() {
  if (!SingleDocumentApplication::QueryClose()) return false;
  DestroyLayerViews();
  return true;
}

void EditorWindow::DestroyLayerViews() {
  if (views_) {
    for (uint32_t i = 0; i < kLayerCount; ++i) views_[i].Destroy();
    delete[] views_;
    views_ = nullptr;
  }
  for (auto& layer : layers_.layers) layer = nullptr;
  document_.reset();
}

void EditorWindow::SelectLayer(int index) {
  if (index == currentLayer_) return;
  currentLayer_ = index;
  if (document_) document_->SetCurrentLayer(static_cast<uint32_t>(index));
  PushCurrentLayer();
}

void EditorWindow::ChooseLayer(int index) {
  SelectLayer(index);
  if (LayerView* view = View(index)) SetFocus(view->Handle());
}

// Also called on the filter dialog's preview worker thread while the dialog is open (the current layer cannot
// change then): it reads the layer's pixels and hands them on, nothing else; the host link's history has its own
// lock.
void EditorWindow::PushCurrentLayer() {
  LayerView* view = View(currentLayer_);
  if (!view || !view->Pixels()) return;
  ++pushCount_;
  if (HostLinkClient* client = HostLink()) client->PublishData(view->Pixels(), kLayerBytes);
}

void EditorWindow::RefreshByMask(uint32_t mask) {
  for (int i = 0; i < static_cast<int>(kLayerCount); ++i) {
    if (mask & (1u << i)) {
      if (LayerView* view = View(i)) view->Refresh();
    }
  }
  if (mask & (1u << currentLayer_)) PushCurrentLayer();
}

void EditorWindow::ShowProgress(float fraction, const char* text) {
  HWND status = StatusBar();
  if (text) {
    if (progress_) SendMessageA(progress_, PBM_SETPOS, static_cast<WPARAM>(static_cast<int>(fraction * 100)), 0);
    if (status) SendMessageA(status, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>(text));
  } else {
    if (progress_) SendMessageA(progress_, PBM_SETPOS, 0, 0);
    if (status) SendMessageA(status, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>(""));
  }
}

void EditorWindow::UpdateHistoryItems() {
  if (!MenuBar() || !undoItem_ || !redoItem_) return;
  MenuBar()->SetItemEnabled(undoItem_, document_ && document_->CanUndo());
  MenuBar()->SetItemEnabled(redoItem_, document_ && document_->CanRedo());
  MenuBar()->UpdateMenuBar();
}

void EditorWindow::NewDocument() {
  if (document_) document_->NewDocument();
}

bool EditorWindow::LoadDocument(uint8_t* buffer, uint64_t size, uint32_t*) {
  if (!document_) return false;
  if (!document_->LoadDocument(buffer, static_cast<size_t>(size))) return false;
  delete[] buffer;
  return true;
}

uint8_t* EditorWindow::SerializeDocument(uint64_t* size, uint32_t, void**) {
  const std::vector<uint8_t> bytes = document_ ? document_->SerializeDocument() : std::vector<uint8_t>();
  auto* out = new uint8_t[bytes.size() ? bytes.size() : 1];
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  *size = bytes.size();
  return out;
}

void EditorWindow::FreeSerializedDocument(uint8_t* buffer, void*) { delete[] buffer; }

// ---- commands --------------------------------------------------------------------------------------------------

void EditorWindow::ApplyOperation(uint32_t id) {
  const OperationDescriptor* descriptor = FindOperation(id);
  if (!descriptor || !document_) return;
  if (descriptor->parameterCount > 0 && descriptor->parameters[0].type == ParameterType::EmbeddedImage) {
    ImportLayer(*this, *document_, currentLayer_);
    return;
  }
  if (descriptor->parameterCount > 0 && ParametersWidth(descriptor) != 0) {
    if (filterDialog_) return;  // one at a time
    FilterDialog dialog(*document_, *this, MainWindow(), id, static_cast<uint32_t>(currentLayer_));
    filterDialog_ = &dialog;
    dialog.Run();  // appends and executes the operation itself when confirmed
    filterDialog_ = nullptr;
    return;
  }
  // No parameters, or only Constant ones (Blur): appended at once with no parameter bytes.
  document_->SetCurrentLayer(static_cast<uint32_t>(currentLayer_));
  document_->AppendOperation(id, nullptr);
}

void EditorWindow::UndoCommand() {
  if (document_) document_->Undo();
}

void EditorWindow::RedoCommand() {
  if (document_) document_->Redo();
}

void EditorWindow::RecalculateCommand() {
  if (document_) document_->Recalculate();
}

void EditorWindow::CopyLayerToClipboard() {
  LayerView* view = View(currentLayer_);
  if (!view || !view->Pixels()) return;
  const std::vector<uint8_t> dib = BuildClipboardDib(view->Pixels());
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, dib.size());
  if (!block) return;
  void* memory = GlobalLock(block);
  if (!memory) {  // an unfilled block is never handed to the clipboard
    GlobalFree(block);
    return;
  }
  std::memcpy(memory, dib.data(), dib.size());
  GlobalUnlock(block);
  bool handedOver = false;
  if (OpenClipboard(MainWindow())) {
    if (EmptyClipboard()) handedOver = SetClipboardData(CF_DIB, block) != nullptr;
    CloseClipboard();
  }
  if (!handedOver) GlobalFree(block);
}

}  // namespace ombrel
