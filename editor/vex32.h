// The editor: the concrete application with its six layer views, the document of the texture engine, the editor's
// menus and toolbar buttons, and the commands that need no dialog.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/single_document.h"
#include "editor/layer_view.h"
#include "engine/document.h"

namespace ombrel {

// Bitmap resource of the editor's 17 toolbar and menu icons (272 x 16, 24 bits, magenta transparent).
constexpr int kIconStripResource = 106;

// The clipboard picture of a layer: a 40-byte BITMAPINFOHEADER (256 x +256, 32 bits, BI_RGB, image size 0x40000)
// followed by the layer's rows from the bottom row up, each pixel word unchanged.
std::vector<uint8_t> BuildClipboardDib(const uint32_t* layer);

class Vex32 : public SingleDocumentApplication {
 public:
  Vex32();
  ~Vex32() override;

  HWND CreateContent(HWND parent, int x, int y, int width, int height) override;
  bool QueryClose() override;
  void NewDocument() override;
  bool LoadDocument(uint8_t* buffer, uint64_t size, uint32_t* typeIndex) override;
  uint8_t* SerializeDocument(uint64_t* size, uint32_t typeIndex, void** releaseToken) override;
  void FreeSerializedDocument(uint8_t* buffer, void* releaseToken) override;

  void RefreshLayerView(int index);
  void SelectLayer(int index);
  void PushCurrentLayer();
  void RefreshByMask(uint32_t mask);
  void ShowProgress(float fraction, const char* text);
  void UpdateHistoryItems();
  void DestroyLayerViews();

  // The menu commands; ApplyOperation opens the filter dialog or the Open Image dialog where one is needed.
  void ApplyOperation(uint32_t id);
  void UndoCommand();
  void RedoCommand();
  void RecalculateCommand();
  void CopyLayerToClipboard();

  int CurrentLayer() const { return currentLayer_; }
  int GridColumns() const { return columns_; }
  int GridRows() const { return rows_; }
  LayerView* View(int index) const;
  HWND ClientWindow() const { return client_; }
  HWND ProgressControl() const { return progress_; }
  Document* GetDocument() const { return document_.get(); }
  MenuItem* UndoItem() const { return undoItem_; }
  MenuItem* RedoItem() const { return redoItem_; }
  // How many times the current layer was handed to the host link (the push happens even without a client).
  uint32_t PushCount() const { return pushCount_; }

 private:
  void BuildMenus(int iconBase);
  static LRESULT CALLBACK ClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND progress_ = nullptr;
  HWND client_ = nullptr;
  LayerView* views_ = nullptr;  // six, created together in layer order
  LayerSet layers_;
  std::unique_ptr<Document> document_;
  int currentLayer_ = 0;
  int columns_ = 0;
  int rows_ = 0;
  MenuItem* undoItem_ = nullptr;
  MenuItem* redoItem_ = nullptr;
  std::atomic<uint32_t> pushCount_{0};  // the filter dialog's preview worker pushes too
};

}  // namespace ombrel
