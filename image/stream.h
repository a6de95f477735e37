// Byte sources and sinks of the decoders and encoders, and the one bounds-checked reader every decoder reads
// through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace ombrel {

// Abstract byte source. Read returns count while data lasts, fewer at the end of the data, 0 after a failure.
// Streams are destroyed through their own type.
class ImageSourceStream {
 public:
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;

 protected:
  ~ImageSourceStream() = default;
};

// A source over bytes the caller keeps alive (tests, fuzzing, pictures held in memory).
class ImageMemorySourceStream final : public ImageSourceStream {
 public:
  ImageMemorySourceStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint32_t Read(void* buffer, uint32_t count) override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

// A source over a file opened for reading; closes it on destruction. Read is one fread call.
class ImageFileStream final : public ImageSourceStream {
 public:
  explicit ImageFileStream(std::FILE* file) : file_(file) {}
  ~ImageFileStream();
  ImageFileStream(const ImageFileStream&) = delete;
  ImageFileStream& operator=(const ImageFileStream&) = delete;
  uint32_t Read(void* buffer, uint32_t count) override;

 private:
  std::FILE* file_;
};

// Abstract byte sink. Write is true only when all count bytes were written.
class ImageDestStream {
 public:
  virtual bool Write(const void* data, uint32_t count) = 0;

 protected:
  ~ImageDestStream() = default;
};

// Grows to the larger of twice its capacity and size + count; never fails (short of running out of memory).
class ImageMemoryDestStream final : public ImageDestStream {
 public:
  bool Write(const void* data, uint32_t count) override;
  const uint8_t* Data() const { return data_.data(); }
  uint32_t Size() const { return size_; }
  uint32_t Capacity() const { return capacity_; }

 private:
  std::vector<uint8_t> data_;
  uint32_t capacity_ = 0;
  uint32_t size_ = 0;
};

// A sink over a file opened for writing; closes it on destruction. Write is one fwrite call.
class ImageFileDestStream final : public ImageDestStream {
 public:
  explicit ImageFileDestStream(std::FILE* file) : file_(file) {}
  ~ImageFileDestStream();
  ImageFileDestStream(const ImageFileDestStream&) = delete;
  ImageFileDestStream& operator=(const ImageFileDestStream&) = delete;
  bool Write(const void* data, uint32_t count) override;
  // Closes the file; false when buffered bytes could not be written.
  bool Close();

 private:
  std::FILE* file_;
};

// Reads exact byte counts from a source: every read either delivers all it was asked for or fails, and once a read
// has failed every later one fails too, so a decoder can check once at the end of a group of reads.
class StreamReader {
 public:
  explicit StreamReader(ImageSourceStream* source) : source_(source) {}

  bool Read(void* buffer, uint32_t count);
  // Reads up to count bytes and returns how many arrived; fewer than count marks the reader failed.
  uint32_t ReadSome(void* buffer, uint32_t count);
  bool Byte(uint8_t& value) { return Read(&value, 1); }
  // Reads and drops count bytes.
  bool Skip(uint64_t count);
  bool Failed() const { return failed_; }
  ImageSourceStream* Source() const { return source_; }

 private:
  ImageSourceStream* source_;
  bool failed_ = false;
};

// A fixed-size block of file bytes (a header) with little-endian field access whose offsets are checked against
// the block's size when the program is compiled.
template <size_t N>
struct ByteBlock {
  std::array<uint8_t, N> bytes{};

  bool ReadFrom(StreamReader& reader) { return reader.Read(bytes.data(), static_cast<uint32_t>(N)); }
  template <size_t Offset>
  uint8_t U8() const {
    static_assert(Offset + 1 <= N);
    return bytes[Offset];
  }
  template <size_t Offset>
  uint16_t U16() const {
    static_assert(Offset + 2 <= N);
    return static_cast<uint16_t>(bytes[Offset] | bytes[Offset + 1] << 8);
  }
  template <size_t Offset>
  uint32_t U32() const {
    static_assert(Offset + 4 <= N);
    return static_cast<uint32_t>(bytes[Offset]) | static_cast<uint32_t>(bytes[Offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[Offset + 2]) << 16 | static_cast<uint32_t>(bytes[Offset + 3]) << 24;
  }
};

}  // namespace ombrel
