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

// The document file: the five-byte header "vex02" (reading also takes "vex01"), the applied records, and one 0 byte
// that readers never look at. A record's file offset is its recipe offset plus the header's length.
constexpr char kDocumentMagic[] = "vex02";
constexpr char kDocumentMagicOld[] = "vex01";
constexpr uint32_t kDocumentMagicLength = 5;
constexpr uint32_t kDocumentFrameLength = kDocumentMagicLength + 1;  // the header and the end byte

// The whole file for these records.
std::vector<uint8_t> DocumentBytes(const uint8_t* records, size_t count);
inline std::vector<uint8_t> DocumentBytes(const std::vector<uint8_t>& records) {
  return DocumentBytes(records.data(), records.size());
}

// True when the file is long enough for the header and the end byte and starts with either magic.
bool HasDocumentFrame(const uint8_t* data, size_t size);

// True when the bytes start the way a document does ("vex0"), so that a reader treats them as one (and reports a
// bad magic) rather than as some other kind of file.
bool StartsLikeDocument(const uint8_t* data, size_t size);

// The validated records of a document file, clamped as a load clamps them, without replaying them. False when the
// frame is wrong (error then stays None) or ValidateRecipe refuses the records (error, when given, says why);
// records is left empty then.
bool ReadDocumentRecords(const uint8_t* data, size_t size, std::vector<uint8_t>* records,
                         RecipeError* error = nullptr);

// The document keeps this invariant after every transition: its layers and random state equal a replay of the
// applied part of the recipe from cleared layers and the seed (state 0 unless SetSeed chose another start: a sibling
// texture, as ombrel-render --seed replays it).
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
  // The whole file of the applied records (see DocumentBytes).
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
  // The random state every replay starts from; the next Recalculate, LoadDocument or Undo uses it. Not part of the
  // document's bytes.
  void SetSeed(RandomState seed) { seed_ = seed; }
  RandomState Seed() const { return seed_; }

 private:
  void Changed(uint32_t mask);
  void HistoryChanged();
  void Modified();

  LayerSet layers_;
  Recipe recipe_;
  RandomState random_ = 0;
  RandomState seed_ = 0;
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
