#include "engine/recipe.h"

#include <cstring>

#include "engine/registry.h"

namespace ombrel {

int32_t Recipe::ReadInt32(uint32_t* position) const {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(ReadByte(position)) << (8 * i);
  return static_cast<int32_t>(value);
}

// Growth: the new capacity is the required length plus the old capacity (the first allocation is exactly the
// required length), with one spare byte beyond it.
void Recipe::Reserve(uint32_t required) {
  if (required <= capacity_) return;
  const uint32_t capacity = required + capacity_;
  std::unique_ptr<uint8_t[]> grown(new uint8_t[static_cast<size_t>(capacity) + 1]);
  if (bytes_) std::memcpy(grown.get(), bytes_.get(), available_);
  bytes_ = std::move(grown);
  capacity_ = capacity;
}

void Recipe::AppendByte(uint8_t value) { AppendBytes(&value, 1); }

void Recipe::AppendBytes(const uint8_t* data, uint32_t count) {
  Reserve(applied_ + count);
  if (count) std::memcpy(bytes_.get() + applied_, data, count);
  applied_ += count;
  available_ = applied_;
}

void Recipe::Assign(const uint8_t* data, uint32_t count) {
  applied_ = available_ = 0;
  AppendBytes(data, count);
}

uint32_t Recipe::RecordLength(uint32_t position) const { return 2 + ParametersWidth(bytes_[position]); }

uint32_t Recipe::LastRecordStart() const {
  uint32_t start = 0;
  for (uint32_t position = 0; position < applied_; position += RecordLength(position)) start = position;
  return start;
}

}  // namespace ombrel
