#include "engine/document.h"

#include <cstring>

namespace ombrel {

Document::Document(const LayerSet& layers) : layers_(layers) {}

void Document::Changed(uint32_t mask) {
  if (callbacks_.layersChanged) callbacks_.layersChanged(mask);
}
void Document::HistoryChanged() {
  if (callbacks_.historyChanged) callbacks_.historyChanged();
}
void Document::Modified() {
  if (callbacks_.modified) callbacks_.modified();
}

void Document::NewDocument() {
  recipe_.Clear();
  ClearLayers(layers_);
  random_ = 0;
  Changed((1u << kLayerCount) - 1);
  HistoryChanged();
}

std::vector<uint8_t> Document::SerializeDocument() const {
  const uint32_t applied = recipe_.AppliedLength();
  std::vector<uint8_t> file(applied + 6);
  std::memcpy(file.data(), kDocumentMagic, kDocumentMagicLength);
  if (applied) std::memcpy(file.data() + kDocumentMagicLength, recipe_.Data(), applied);
  file[applied + 5] = 0;
  return file;
}

bool Document::LoadDocument(const uint8_t* data, size_t size, RecipeError* error) {
  if (error) *error = RecipeError{};
  if (size < 6 || size - 6 > 0xFFFFFFFFu) return false;
  if (std::memcmp(data, kDocumentMagicOld, kDocumentMagicLength) != 0 &&
      std::memcmp(data, kDocumentMagic, kDocumentMagicLength) != 0) {
    return false;
  }
  // Validation clamps values in place, so it works on a copy: a rejected file leaves nothing behind. The last byte
  // of the file is never looked at.
  const uint32_t count = static_cast<uint32_t>(size - 6);
  std::vector<uint8_t> records(data + kDocumentMagicLength, data + kDocumentMagicLength + count);
  if (!ValidateRecipe(records.data(), count, kLayerCount, error)) return false;
  recipe_.Assign(records.data(), count);
  Recalculate();
  HistoryChanged();
  return true;
}

void Document::Recalculate() {
  random_ = 0;
  ClearLayers(layers_);
  ExecuteRecipe(recipe_, 0, layers_, &random_, callbacks_.progress);
  Changed((1u << kLayerCount) - 1);
}

void Document::Undo() {
  if (recipe_.AppliedLength() == 0) return;
  const uint32_t start = recipe_.LastRecordStart();
  Modified();
  recipe_.SetAppliedLength(start);
  HistoryChanged();
  Recalculate();
}

void Document::Redo() {
  if (!CanRedo()) return;
  const uint32_t old = recipe_.AppliedLength();
  recipe_.SetAppliedLength(old + recipe_.RecordLength(old));
  const uint32_t mask = ExecuteRecipe(recipe_, old, layers_, &random_, callbacks_.progress);
  Changed(mask);
  Modified();
  HistoryChanged();
}

uint32_t Document::AppendOperation(uint32_t id, const uint8_t* parameters) {
  const uint32_t old = recipe_.AppliedLength();
  recipe_.AppendByte(static_cast<uint8_t>(id));
  recipe_.AppendByte(static_cast<uint8_t>(currentLayer_));
  if (const uint32_t width = ParametersWidth(id)) recipe_.AppendBytes(parameters, width);
  Modified();
  HistoryChanged();
  const uint32_t mask = ExecuteRecipe(recipe_, old, layers_, &random_, callbacks_.progress);
  Changed(mask);
  return mask;
}

OwnedLayers::OwnedLayers(uint32_t width, uint32_t height)
    : storage_(static_cast<size_t>(width) * height * kLayerCount, kClearPixel) {
  set_.width = width;
  set_.height = height;
  for (uint32_t i = 0; i < kLayerCount; ++i) set_.layers[i] = storage_.data() + static_cast<size_t>(i) * width * height;
}

}  // namespace ombrel
