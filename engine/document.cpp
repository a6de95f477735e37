/*
 * Keeps the pixel layers in step with the recorded operations. Appending and redoing run just the
 * one record past the old applied length, so they rely on the layers and random_ being exactly as
 * the previous record left them. Undoing and loading change the recipe first, then rebuild from
 * the seed through Recalculate. Reading a file checks the frame, then validates a copy of its
 * records, and the recipe is replaced only when both succeed.
 */
#include "engine/document.h"

#include <cstring>

namespace ombrel {

// Copies the pointers and the size, not the pixels, so the buffers must outlive the document.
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
  random_ = seed_;
  Changed((1u << kLayerCount) - 1);
  HistoryChanged();
}

std::vector<uint8_t> Document::SerializeDocument() const {
  return DocumentBytes(recipe_.Data(), recipe_.AppliedLength());
}

bool Document::LoadDocument(const uint8_t* data, size_t size, RecipeError* error) {
  std::vector<uint8_t> records;
  if (!ReadDocumentRecords(data, size, &records, error)) return false;
  recipe_.Assign(records.data(), static_cast<uint32_t>(records.size()));
  Recalculate();
  HistoryChanged();
  return true;
}

void Document::Recalculate() {
  random_ = seed_;
  ClearLayers(layers_);
  ExecuteRecipe(recipe_, 0, layers_, &random_, callbacks_.progress);
  Changed((1u << kLayerCount) - 1);
}

void Document::Undo() {
  if (recipe_.AppliedLength() == 0) return;
  // Found before the length shrinks, because the walk stops at the applied length. With records of
  // 4 and 7 bytes, start is 4 and the applied length drops from 11 to 4; the last 7 bytes stay for
  // Redo.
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
  // The first byte appended already drops the redo tail. The id must be registered, as its
  // descriptor gives the parameter width.
  recipe_.AppendByte(static_cast<uint8_t>(id));
  recipe_.AppendByte(static_cast<uint8_t>(currentLayer_));
  if (const uint32_t width = ParametersWidth(id)) recipe_.AppendBytes(parameters, width);
  Modified();
  HistoryChanged();
  const uint32_t mask = ExecuteRecipe(recipe_, old, layers_, &random_, callbacks_.progress);
  Changed(mask);
  return mask;
}

std::vector<uint8_t> DocumentBytes(const uint8_t* records, size_t count) {
  std::vector<uint8_t> file(count + kDocumentFrameLength, 0);  // the end byte stays 0
  std::memcpy(file.data(), kDocumentMagic, kDocumentMagicLength);
  if (count) std::memcpy(file.data() + kDocumentMagicLength, records, count);
  return file;
}

bool HasDocumentFrame(const uint8_t* data, size_t size) {
  return size >= kDocumentFrameLength && (std::memcmp(data, kDocumentMagic, kDocumentMagicLength) == 0 ||
                                          std::memcmp(data, kDocumentMagicOld, kDocumentMagicLength) == 0);
}

bool StartsLikeDocument(const uint8_t* data, size_t size) {
  return size >= kDocumentMagicLength - 1 && std::memcmp(data, kDocumentMagic, kDocumentMagicLength - 1) == 0;
}

bool ReadDocumentRecords(const uint8_t* data, size_t size, std::vector<uint8_t>* records, RecipeError* error) {
  if (error) *error = RecipeError{};
  records->clear();
  // The frame test runs first, so size is at least 6 and the subtraction cannot wrap.
  if (!HasDocumentFrame(data, size) || size - kDocumentFrameLength > 0xFFFFFFFFu) return false;
  // Validation clamps values in place, so it works on a copy: a rejected file leaves nothing behind.
  const uint32_t count = static_cast<uint32_t>(size - kDocumentFrameLength);
  // A 20-byte file has a count of 14: bytes 5 to 18 are copied and byte 19, the end byte, is not.
  std::vector<uint8_t> copy(data + kDocumentMagicLength, data + kDocumentMagicLength + count);
  if (!ValidateRecipe(copy.data(), count, kLayerCount, error)) return false;
  *records = std::move(copy);
  return true;
}

OwnedLayers::OwnedLayers(uint32_t width, uint32_t height)
    : storage_(static_cast<size_t>(width) * height * kLayerCount, kClearPixel) {
  set_.width = width;
  set_.height = height;
  for (uint32_t i = 0; i < kLayerCount; ++i) set_.layers[i] = storage_.data() + static_cast<size_t>(i) * width * height;
}

}  // namespace ombrel
