// The editor: the concrete application with its six layer views, the document of the texture engine, the editor's
// menus and toolbar buttons, and the commands that need no dialog.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/single_document.h"
#include "app/window.h"
#include "editor/filter_dialog.h"
#include "editor/layer_view.h"
#include "engine/document.h"

namespace ombrel {

// Bitmap resource of the editor's 17 toolbar and menu icons (272 x 16, 24 bits, magenta transparent).
constexpr int kIconStripResource = 106;

// The clipboard picture of a layer: a 40-byte BITMAPINFOHEADER (256 x +256, 32 bits, BI_RGB, image size 0x40000)
// followed by the layer's rows from the bottom row up, each pixel word unchanged.
std::vector<uint8_t> BuildClipboardDib(const uint32_t* layer);

class EditorWindow : public SingleDocumentApplication, public LayerViewOwner, public LayerDisplay {
 public:
  // Joins the host named on the command line, if any (the options come off the arguments).
  EditorWindow();
  ~EditorWindow() override;

  HWND CreateContent(HWND parent, int x, int y, int width, int height) override;
  bool QueryClose() override;
  void NewDocument() override;
  bool LoadDocument(uint8_t* buffer, uint64_t size, uint32_t* typeIndex) override;
  uint8_t* SerializeDocument(uint64_t* size, uint32_t typeIndex, void** releaseToken) override;
  void FreeSerializedDocument(uint8_t* buffer, void* releaseToken) override;
  std::string LoadFailureReason() const override { return loadFailure_; }

  void SelectLayer(int index) override;
  void ChooseLayer(int index) override;
  // Repaints the views whose bits are set and, when the current layer's is, pushes it to the host link. Also called
  // on the filter dialog's preview worker thread.
  void RefreshByMask(uint32_t mask) override;
  void PushCurrentLayer();
  void ShowProgress(float fraction, const char* text);
  void ShowMenuHelp(const char* text) override;
  void UpdateHistoryItems();
  void DestroyLayerViews();

  // The menu commands; ApplyOperation opens the filter dialog or the Open Image dialog where one is needed.
  void ApplyOperation(uint32_t id);
  void UndoCommand();
  void RedoCommand();
  void RecalculateCommand();
  void CopyLayerToClipboard();

  int CurrentLayer() const { return currentLayer_; }
  LayerView* View(int index) const;
  HWND ClientWindow() const { return grid_.Handle(); }
  HWND ProgressControl() const { return progress_; }
  Document* GetDocument() const { return document_.get(); }
  MenuItem* UndoItem() const { return undoItem_; }
  MenuItem* RedoItem() const { return redoItem_; }
  // The filter dialog while it is open, else null.
  FilterDialog* OpenFilterDialog() const { return filterDialog_; }
  // How many times the current layer was handed to the host link (the push happens even without a client).
  uint32_t PushCount() const { return pushCount_; }

 private:
  // The window that fills the main window's client area and holds the six layer views; it hands the keyboard on to
  // the current layer's view.
  class Grid : public Window<Grid> {
   public:
    static WindowClass Class() { return {"ClientClass", 0, GetSysColorBrush(COLOR_APPWORKSPACE), nullptr, true}; }
    explicit Grid(EditorWindow& editor) : editor_(editor) {}
    bool Create(HWND parent, int x, int y, int width, int height);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

   private:
    EditorWindow& editor_;
  };

  void BuildMenus(int iconBase);

  bool networkStarted_ = false;  // the constructor started the network library for a TCP client
  HWND progress_ = nullptr;
  Grid grid_{*this};
  LayerView* views_ = nullptr;  // six, created together in layer order
  LayerSet layers_;
  std::unique_ptr<Document> document_;
  int currentLayer_ = 0;
  MenuItem* undoItem_ = nullptr;
  MenuItem* redoItem_ = nullptr;
  FilterDialog* filterDialog_ = nullptr;
  uint32_t lastExportSize_ = 1024;  // the size Export Layer at Size offers first
  std::string loadFailure_;  // why the last LoadDocument refused its bytes
  POINT filterPlace_{0, 0};  // where the user last left a filter dialog
  bool filterPlaceKnown_ = false;
  std::atomic<uint32_t> pushCount_{0};  // the filter dialog's preview worker pushes too
};

}  // namespace ombrel
