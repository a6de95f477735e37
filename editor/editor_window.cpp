/*
 * Connects the layer views, the document, the menus, the status bar and the host link.
 * CreateContent makes the views first, because their pixels are the layers the document works on,
 * then the document with its callbacks, then the menus. Commands go to the document; its callbacks
 * come back to repaint the changed layers, publish the current one and update the progress and the
 * Undo and Redo items. DestroyLayerViews drops the views, the layer pointers and the document
 * together, and the commands test for a missing document or view, so they do nothing afterwards.
 */
#include "editor/editor_window.h"

#include <cmath>
#include <cstring>
#include <string>

#include "editor/host_link.h"
#include "editor/import_export.h"
#include "engine/registry.h"
#include "hostlink/client.h"
#include "hostlink/tcp_socket.h"
#include "recipe/describe.h"
#include "recipe/menus.h"

namespace ombrel {
namespace {

// A menu caption for the ANSI menus: the tables' UTF-8 degree sign becomes the Windows-1252 byte 0xB0.
std::string AnsiCaption(const char* caption) {
  std::string text = caption;
  // Each replacement shortens the text by a byte. The search can go on at the next one, since a
  // lone B0 does not match the pair.
  for (size_t at = text.find("\xC2\xB0"); at != std::string::npos; at = text.find("\xC2\xB0", at + 1)) {
    text.replace(at, 2, "\xB0");
  }
  return text;
}

}  // namespace

// Builds what CF_DIB holds: the info header followed directly by the pixels, with no file header.
// The 256 written into the header has to agree with kLayerSize, which sets the rows copied below.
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
    // A positive height means bottom-up rows, so the order is turned round: layer row 0 goes to
    // row 255 of the block, 261120 bytes in.
    std::memcpy(rows + static_cast<size_t>(kLayerSize - 1 - y) * kLayerSize * 4, layer + y * kLayerSize,
                kLayerSize * 4);
  }
  return block;
}

EditorWindow::EditorWindow() {
  HostLinkOptions link;
  TakeHostLinkOptions(GetCommandLine(), &link);
  // networkStarted_ is set through the pointer and tells the destructor whether NetworkCleanup is
  // due.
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

// Null before the views are made, after they are destroyed and for an index out of range, so
// callers test the result instead of the state of the window.
LayerView* EditorWindow::View(int index) const {
  if (!views_ || index < 0 || index >= static_cast<int>(kLayerCount)) return nullptr;
  return &views_[index];
}

HWND EditorWindow::CreateContent(HWND parent, int x, int y, int width, int height) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  // 1. The progress control in the first 80 pixels of the status bar; part 1 gets the progress text.
  if (HWND status = StatusBar()) {
    // Part 0 ends at pixel 80 and -1 lets part 1 run to the right edge. The parts must be set
    // before the rectangle of part 0 is asked for, as the progress control is placed by it.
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
  // Exact, because the loop stops only at a divisor or at 1.
  const int columns = static_cast<int>(kLayerCount) / rows;
  // 4. The six views; their pixels are the document's layers.
  views_ = new LayerView[kLayerCount];
  bool created = true;
  for (uint32_t i = 0; i < kLayerCount && created; ++i) {
    created = views_[i].Create(this, grid_.Handle(), static_cast<int>(i), columns);
    // The document gets the views' own pixel memory, not a copy, so the pointers hold only as long
    // as the views do.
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
  // The callbacks capture this window, so the document must not call them once the window is gone.
  Document::Callbacks callbacks;
  callbacks.progress = [this](float fraction, const char* text) { ShowProgress(fraction, text); };
  callbacks.layersChanged = [this](uint32_t mask) { RefreshByMask(mask); };
  callbacks.historyChanged = [this]() { UpdateHistoryItems(); };
  callbacks.modified = [this]() { SetModified(true); };
  document_->SetCallbacks(std::move(callbacks));
  // 7. The icons and the editor's menus.
  int iconBase = -1;
  // Without the strip iconBase stays -1 and the operation items get -1 as their icon, as the File
  // entries do.
  if (HBITMAP strip = LoadBitmapA(instance, MAKEINTRESOURCEA(kIconStripResource))) {
    iconBase = AddImageListBitmap(strip);
    DeleteObject(strip);
  }
  BuildMenus(iconBase);
  // 8. The document type.
  AddFileType("vex", ProductName(), 3);
  // 10. The main window's client area holds the grid exactly.
  RECT view;
  // The window rectangle includes a view's borders. The views are laid out alike, so the first one
  // stands for all: the client area becomes 3 times its width by 2 times its height.
  GetWindowRect(views_[0].Handle(), &view);
  FitClientSize(columns * (view.right - view.left), rows * (view.bottom - view.top));
  return grid_.Handle();
}

void EditorWindow::BuildMenus(int iconBase) {
  MainMenu* bar = MenuBar();
  // Turns an icon's place in the strip into its place in the image list: with a base of 10, icon 3
  // is 13.
  auto icon = [iconBase](int k) { return k < 0 || iconBase < 0 ? -1 : iconBase + k; };
  MenuEntry* fileSeparator = LastFileSeparator();
  bar->AddMenuSeparator(FileMenu(), fileSeparator);
  const MenuCommandCallback apply = [this](uint64_t id, uint16_t) { ApplyOperation(static_cast<uint32_t>(id)); };
  // The handlers look up the current layer when they run, not when the menu is built.
  const MenuCommandCallback exportLayer = [this](uint64_t, uint16_t) {
    LayerView* view = View(currentLayer_);
    if (view && view->Pixels()) ExportFile(*this, view->Pixels(), currentLayer_);
  };
  // Passes the recipe, where Export Layer passes the view's pixels.
  const MenuCommandCallback exportAtSize = [this](uint64_t, uint16_t) {
    if (!document_) return;
    ExportFileAtSize(*this, document_->GetRecipe(), currentLayer_, &lastExportSize_,
                     [this](float fraction, const char* text) { ShowProgress(fraction, text); });
  };
  const MenuItemData& import = ImportMenuItem();
  bar->AddMenuItem(FileMenu(), import.caption, apply, import.operation, -1, fileSeparator, 0)->help = import.help;
  bar->AddMenuItem(FileMenu(), "&Export Layer...", exportLayer, 0, -1, fileSeparator, 0)->help =
      "Writes the current layer to a picture file";
  bar->AddMenuItem(FileMenu(), "Export Layer at Si&ze...", exportAtSize, 0, -1, fileSeparator, 0)->help =
      "Writes the current layer to a picture file at 512 to 4096 pixels";
  // This helper refers to local variables and is used only while the menus are built. The
  // callbacks it returns hold their own copies or the window pointer, so they can outlive this
  // method.
  auto callback = [&](MenuCommand command) -> MenuCommandCallback {
    switch (command) {
      case MenuCommand::Operation: return apply;
      case MenuCommand::Undo: return [this](uint64_t, uint16_t) { UndoCommand(); };
      case MenuCommand::Redo: return [this](uint64_t, uint16_t) { RedoCommand(); };
      case MenuCommand::CopyToClipboard: return [this](uint64_t, uint16_t) { CopyLayerToClipboard(); };
      case MenuCommand::Recalculate: return [this](uint64_t, uint16_t) { RecalculateCommand(); };
      case MenuCommand::Separator: break;
    }
    return nullptr;
  };
  for (const MenuData& def : OperationMenus()) {
    SubMenu* menu = bar->AddSubMenu(bar, def.title, HelpMenu());
    for (const MenuItemData& item : def.items) {
      if (item.command == MenuCommand::Separator) {
        bar->AddMenuSeparator(menu);
        continue;
      }
      const uint32_t accelerator = item.ctrlKey ? kAccelCtrl | static_cast<uint32_t>(item.ctrlKey) : 0;
      MenuItem* added = bar->AddMenuItem(menu, AnsiCaption(item.caption).c_str(), callback(item.command),
                                         item.operation, icon(item.icon), nullptr, accelerator);
      added->help = item.help;
      // UpdateHistoryItems returns early until both items are known, which is why it is called
      // again after the loop.
      if (item.command == MenuCommand::Undo) undoItem_ = added;
      if (item.command == MenuCommand::Redo) redoItem_ = added;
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
    // The grid does not keep the keyboard focus but passes it to the current layer's view.
    if (LayerView* view = editor_.View(editor_.CurrentLayer())) SetFocus(view->Handle());
  }
  return DefWindowProcA(Handle(), message, wParam, lParam);
}

bool EditorWindow::QueryClose() {
  // The base class may refuse the close, and then the editor goes on, so the views may be
  // destroyed only after it has agreed.
  if (!SingleDocumentApplication::QueryClose()) return false;
  DestroyLayerViews();
  return true;
}

// Can be called again: the second time views_ is null and the rest is already cleared.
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
  // Choosing the layer that is already current does not publish it again.
  if (index == currentLayer_) return;
  currentLayer_ = index;
  // There is no document yet when CreateContent selects layer 0. ApplyOperation passes the current
  // layer again before it appends or opens a dialog.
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
  // Counts the pushes of existing pixels, whether or not a host link client is there to receive
  // them.
  ++pushCount_;
  if (HostLinkClient* client = HostLink()) client->PublishData(view->Pixels(), kLayerBytes);
}

void EditorWindow::RefreshByMask(uint32_t mask) {
  for (int i = 0; i < static_cast<int>(kLayerCount); ++i) {
    // Bit i stands for layer i, so a mask of 5 repaints layers 0 and 2. The current layer is
    // published only when its bit is set.
    if (mask & (1u << i)) {
      if (LayerView* view = View(i)) view->Refresh();
    }
  }
  if (mask & (1u << currentLayer_)) PushCurrentLayer();
}

void EditorWindow::ShowProgress(float fraction, const char* text) {
  HWND status = StatusBar();
  // A null text marks the end of the work and clears both the bar and the message. Otherwise the
  // fraction runs from 0 to 1 and is cut to whole percent: 0.999 shows as 99.
  if (text) {
    if (progress_) SendMessageA(progress_, PBM_SETPOS, static_cast<WPARAM>(static_cast<int>(fraction * 100)), 0);
    if (status) SendMessageA(status, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>(text));
  } else {
    if (progress_) SendMessageA(progress_, PBM_SETPOS, 0, 0);
    if (status) SendMessageA(status, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>(""));
  }
}

// The help takes the whole status bar while a menu is open; the progress bar in its first part steps aside.
void EditorWindow::ShowMenuHelp(const char* text) {
  if (progress_) ShowWindow(progress_, text ? SW_HIDE : SW_SHOWNA);
  SingleDocumentApplication::ShowMenuHelp(text);
}

void EditorWindow::UpdateHistoryItems() {
  if (!MenuBar() || !undoItem_ || !redoItem_) return;
  // Without a document both items are disabled.
  MenuBar()->SetItemEnabled(undoItem_, document_ && document_->CanUndo());
  MenuBar()->SetItemEnabled(redoItem_, document_ && document_->CanRedo());
  MenuBar()->UpdateMenuBar();
}

void EditorWindow::NewDocument() {
  if (document_) document_->NewDocument();
}

// Deletes the buffer only on success; after a failure it is still the caller's. The old reason is
// cleared first, so a stale one cannot be shown.
bool EditorWindow::LoadDocument(uint8_t* buffer, uint64_t size, uint32_t*) {
  loadFailure_.clear();
  if (!document_) return false;
  RecipeError error;
  if (!document_->LoadDocument(buffer, static_cast<size_t>(size), &error)) {
    loadFailure_ = RejectionReason(buffer, static_cast<size_t>(size), error);  // the words of ombrel-render
    return false;
  }
  delete[] buffer;
  return true;
}

uint8_t* EditorWindow::SerializeDocument(uint64_t* size, uint32_t, void**) {
  const std::vector<uint8_t> bytes = document_ ? document_->SerializeDocument() : std::vector<uint8_t>();
  // At least one byte is allocated, so an empty document still gives a pointer that
  // FreeSerializedDocument can delete, while *size says 0.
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
  // An embedded picture as the first parameter marks the import, which has its own path instead of
  // the filter dialog.
  if (descriptor->parameterCount > 0 && descriptor->parameters[0].type == ParameterType::EmbeddedImage) {
    ImportLayer(*this, *document_, currentLayer_);
    return;
  }
  if (descriptor->parameterCount > 0 && ParametersWidth(descriptor) != 0) {
    if (filterDialog_) return;  // one at a time
    FilterDialog dialog(*document_, *this, MainWindow(), id, static_cast<uint32_t>(currentLayer_));
    // Points to a local object, so it has to be cleared as soon as Run returns. While it is set, a
    // second operation with parameters is turned away above.
    filterDialog_ = &dialog;
    // A dialog the user has moved is shown where it was left, for the rest of the run; until then it is centred.
    if (filterPlaceKnown_) dialog.PlaceAt(filterPlace_);
    dialog.Run();  // appends and executes the operation itself when confirmed
    filterDialog_ = nullptr;
    RECT place{};
    // If the rectangle cannot be read, the place remembered earlier stays.
    if (dialog.MovedByUser() && GetWindowRect(dialog.Window(), &place)) {
      filterPlace_ = POINT{place.left, place.top};
      filterPlaceKnown_ = true;
    }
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

// Puts the current layer on the clipboard as a bitmap. The clipboard requires movable memory,
// unlocked before it is handed over.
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
  // After a successful SetClipboardData the block belongs to the system and must not be freed. If
  // the clipboard could not be opened, emptied or filled, it is still ours and would leak.
  if (!handedOver) GlobalFree(block);
}

}  // namespace ombrel
