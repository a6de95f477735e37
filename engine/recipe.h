// The document's byte stream of operation records, with its applied length and its available end.
#pragma once

#include <cstdint>
#include <memory>

namespace ombrel {

// One record is: operation id (1 byte), target layer (1 byte), then the parameter values in descriptor order, each
// in its own width (4-byte integers little-endian). Records follow each other with no header or separator; the
// length of a record is known only from the registry.
//
// The bytes up to the applied length have been replayed into the layers and are what gets saved; the bytes from
// there to the available end are the redo tail. Both ends always lie on record boundaries.
class Recipe {
 public:
  Recipe() = default;
  Recipe(const Recipe&) = delete;
  Recipe& operator=(const Recipe&) = delete;

  uint8_t ReadByte(uint32_t* position) const { return bytes_[(*position)++]; }
  int32_t ReadInt32(uint32_t* position) const;

  // Appending stores at the applied length and discards the redo tail.
  void AppendByte(uint8_t value);
  void AppendBytes(const uint8_t* data, uint32_t count);
  void Assign(const uint8_t* data, uint32_t count);
  void Clear() { applied_ = available_ = 0; }
  void SetAppliedLength(uint32_t length) { applied_ = length; }

  uint32_t AppliedLength() const { return applied_; }
  uint32_t AvailableEnd() const { return available_; }
  uint32_t Capacity() const { return capacity_; }
  const uint8_t* Data() const { return bytes_.get(); }
  uint8_t* Data() { return bytes_.get(); }

  // The length of the record that starts at position (2 + the width of its parameters).
  uint32_t RecordLength(uint32_t position) const;
  // The start of the last record that begins below the applied length, found by walking from 0.
  uint32_t LastRecordStart() const;

 private:
  void Reserve(uint32_t required);

  std::unique_ptr<uint8_t[]> bytes_;
  uint32_t applied_ = 0;
  uint32_t available_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace ombrel
