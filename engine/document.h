// A document's life: new, save, load, recalculate, undo and redo, over the recipe and the six layers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/executor.h"
#include "engine/layers.h"
#include "engine/random.h"
#include "engine/recipe.h"
#include "engine/registry.h"

namespace ombrel {

// The file is "vex02" (reading also takes "vex01"), the applied records, and one 0 byte.
constexpr char kDocumentMagic[] = "vex02";
constexpr char kDocumentMagicOld[] = "vex01";
constexpr uint32_t kDocumentMagicLength = 5;

// The document keeps this invariant after every transition: its layers and random state equal a replay of the
// applied part of the recipe from cleared layers and state 0.
//
// The layer buffers are the caller's (the editor's layer views own them); the command-line tools and tests use
// OwnedLayers. Observers hear about repaints and history changes through the callbacks.
class Document {
 public:
  struct Callbacks {
    ProgressCallback progress;
    std::function<void(uint32_t changedMask)> layersChanged;  // repaint these views; push the current layer
    std::function<void()> historyChanged;                     // recompute Undo and Redo
    std::function<void()> modified;                           // mark the document modified
  };

  explicit Document(const LayerSet& layers);

  void SetCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }

  void NewDocument();
  // The whole file: "vex02", the applied records, a 0 byte.
  std::vector<uint8_t> SerializeDocument() const;
  // True when the bytes are a valid document, which then becomes current (clamped values are what gets stored).
  // On failure nothing changes; error, when given, says why.
  bool LoadDocument(const uint8_t* data, size_t size, RecipeError* error = nullptr);
  void Recalculate();
  void Undo();
  void Redo();
  // Appends one record (id, current layer, parameter bytes) and executes it; returns the changed-layer mask.
  uint32_t AppendOperation(uint32_t id, const uint8_t* parameters);

  bool CanUndo() const { return recipe_.AppliedLength() != 0; }
  bool CanRedo() const { return recipe_.AppliedLength() < recipe_.AvailableEnd(); }

  uint32_t CurrentLayer() const { return currentLayer_; }
  void SetCurrentLayer(uint32_t index) { currentLayer_ = index; }
  const Recipe& GetRecipe() const { return recipe_; }
  const LayerSet& Layers() const { return layers_; }
  RandomState& Random() { return random_; }
  RandomState Random() const { return random_; }

 private:
  void Changed(uint32_t mask);
  void HistoryChanged();
  void Modified();

  LayerSet layers_;
  Recipe recipe_;
  RandomState random_ = 0;
  uint32_t currentLayer_ = 0;
  Callbacks callbacks_;
};

// Six heap layers of one size, for the tools, tests and benchmarks.
class OwnedLayers {
 public:
  explicit OwnedLayers(uint32_t width = kLayerSize, uint32_t height = kLayerSize);
  const LayerSet& Set() const { return set_; }
  uint32_t* operator[](uint32_t index) const { return set_.layers[index]; }

 private:
  std::vector<uint32_t> storage_;
  LayerSet set_;
};

}  // namespace ombrel
