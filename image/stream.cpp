/*
 * Implements byte sources and sinks over memory and stdio files, and a reader that turns a
 * source's short reads into all-or-nothing ones. Decoders pull through StreamReader, which loops
 * on the source's Read and latches a failure flag that makes later reads fail at once.
 */
#include "image/stream.h"

#include <algorithm>
#include <cstring>

namespace ombrel {

uint32_t ImageMemorySourceStream::Read(void* buffer, uint32_t count) {
  // position_ advances by no more than what is left, so it stays at or below size_ and this
  // difference cannot wrap.
  const size_t available = size_ - position_;
  const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, available));
  if (n != 0) std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  return n;
}

ImageFileStream::~ImageFileStream() {
  if (file_) std::fclose(file_);
}

uint32_t ImageFileStream::Read(void* buffer, uint32_t count) {
  if (!file_ || count == 0) return 0;
  const size_t n = std::fread(buffer, 1, count, file_);
  // After a stream error, even the bytes that fread did deliver are reported as none.
  return std::ferror(file_) ? 0 : static_cast<uint32_t>(n);
}

bool ImageMemoryDestStream::Write(const void* data, uint32_t count) {
  const uint64_t needed = static_cast<uint64_t>(size_) + count;
  if (needed > capacity_) {
    // With capacity 100 and size 90, a write of 50 needs 140 and grows the buffer to 200.
    const uint64_t grown = std::max<uint64_t>(static_cast<uint64_t>(capacity_) * 2, needed);
    // The size is a 32-bit count: a sink past 4 GiB cannot be described, so it refuses instead of wrapping.
    if (grown > 0xFFFFFFFFull) {
      if (needed > 0xFFFFFFFFull) return false;
      capacity_ = 0xFFFFFFFFu;
    } else {
      capacity_ = static_cast<uint32_t>(grown);
    }
    data_.resize(capacity_);
  }
  if (count != 0) std::memcpy(data_.data() + size_, data, count);
  size_ += count;
  return true;
}

ImageFileDestStream::~ImageFileDestStream() { Close(); }

bool ImageFileDestStream::Write(const void* data, uint32_t count) {
  if (!file_) return false;
  return count == 0 || std::fwrite(data, 1, count, file_) == count;
}

bool ImageFileDestStream::Close() {
  if (!file_) return true;
  const bool ok = std::fclose(file_) == 0;
  // The null pointer makes a second Close, such as the destructor's, return true without touching
  // the closed file.
  file_ = nullptr;
  return ok;
}

uint32_t StreamReader::ReadSome(void* buffer, uint32_t count) {
  if (failed_) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  uint32_t delivered = 0;
  // A source may deliver fewer bytes than asked before its end (a pipe, a cache refilling); only 0 ends the data.
  while (delivered < count) {
    const uint32_t n = source_->Read(out + delivered, count - delivered);
    // A source claiming more than was asked for counts as failed, and its bytes are not added to
    // delivered.
    if (n == 0 || n > count - delivered) {
      failed_ = true;
      break;
    }
    delivered += n;
  }
  return delivered;
}

bool StreamReader::Read(void* buffer, uint32_t count) { return ReadSome(buffer, count) == count && !failed_; }

bool StreamReader::Skip(uint64_t count) {
  uint8_t scratch[4096];
  while (count != 0) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, sizeof scratch));
    if (!Read(scratch, n)) return false;
    count -= n;
  }
  return !failed_;
}

}  // namespace ombrel
