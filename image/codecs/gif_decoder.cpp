#include <cstring>
#include <memory>

#include "image/codecs/decoder.h"

namespace ombrel {
namespace {

constexpr int kMaxCodes = 4096;

// One data sub-block: a length byte (0 when it cannot be read) and that many bytes. Returns the bytes that arrived.
uint32_t GetDataBlock(StreamReader& in, uint8_t* buffer) {
  uint8_t count = 0;
  if (!in.Byte(count)) return 0;
  return in.ReadSome(buffer, count);
}

// Skips sub-blocks up to the terminating empty one (or the end of the data).
void SkipDataBlocks(StreamReader& in) {
  uint8_t scratch[256];
  while (GetDataBlock(in, scratch) != 0) {
  }
}

// The variable-length-code LZW decoder of the GIF format, one index per ReadByte call. Damaged or missing data
// gives index 0 from there on; no code chain can loop, because every table entry points to an older code.
class Lzw {
 public:
  Lzw(StreamReader& in, int inputCodeSize)
      : in_(in), clearCode_(1 << inputCodeSize), endCode_(clearCode_ + 1), inputCodeSize_(inputCodeSize) {
    Reinitialise();
  }

  int ReadByte() {
    int code;
    if (firstTime_) {
      firstTime_ = false;
      code = clearCode_;
    } else {
      if (stackTop_ > 0) return stack_[--stackTop_];
      code = GetCode();
    }
    if (code == clearCode_) {
      Reinitialise();
      do {
        code = GetCode();
      } while (code == clearCode_);
      if (code > clearCode_) code = 0;
      firstCode_ = oldCode_ = code;
      return code;
    }
    if (code == endCode_) {
      if (!outOfBlocks_) {
        SkipDataBlocks(in_);
        outOfBlocks_ = true;
      }
      return 0;
    }
    int inCode = code;
    if (code >= maxCode_) {
      // A code not defined yet: the one about to be defined (the previous string plus its own first byte), or,
      // when it lies beyond even that, damage, read as code 0.
      if (code > maxCode_) inCode = 0;
      Push(static_cast<uint8_t>(firstCode_));
      code = oldCode_;
    }
    while (code >= clearCode_ && stackTop_ < kMaxCodes) {
      Push(tail_[code]);
      code = head_[code];
    }
    if (code >= clearCode_) code = 0;  // only reachable through a damaged table; the stack guard stopped it
    firstCode_ = code;
    if (maxCode_ < kMaxCodes) {
      head_[maxCode_] = static_cast<uint16_t>(oldCode_);
      tail_[maxCode_] = static_cast<uint8_t>(firstCode_);
      ++maxCode_;
      if (maxCode_ >= limitCode_ && codeSize_ < 12) {
        ++codeSize_;
        limitCode_ *= 2;
      }
    }
    oldCode_ = inCode;
    return firstCode_;
  }

 private:
  void Reinitialise() {
    codeSize_ = inputCodeSize_ + 1;
    limitCode_ = clearCode_ * 2;
    maxCode_ = clearCode_ + 2;
    stackTop_ = 0;
  }

  void Push(uint8_t value) {
    if (stackTop_ < kMaxCodes) stack_[stackTop_++] = value;
  }

  // The next code of codeSize_ bits, least significant bit first across sub-blocks; the end code once the blocks
  // run out. The buffer keeps the last two bytes of the previous block in front of the next one, enough for a code
  // of up to 12 bits that straddles the two.
  int GetCode() {
    while (currentBit_ + codeSize_ > lastBit_) {
      if (outOfBlocks_) return endCode_;
      buffer_[0] = buffer_[lastByte_ - 2];
      buffer_[1] = buffer_[lastByte_ - 1];
      const uint32_t count = GetDataBlock(in_, buffer_ + 2);
      if (count == 0) {
        outOfBlocks_ = true;
        return endCode_;
      }
      currentBit_ = currentBit_ - lastBit_ + 16;
      lastByte_ = 2 + static_cast<int>(count);
      lastBit_ = lastByte_ * 8;
    }
    const int at = currentBit_ / 8;
    const uint32_t bits = buffer_[at] | buffer_[at + 1] << 8 | buffer_[at + 2] << 16;
    const int code = static_cast<int>((bits >> (currentBit_ % 8)) & ((1u << codeSize_) - 1));
    currentBit_ += codeSize_;
    return code;
  }

  StreamReader& in_;
  // Two carried-over bytes, one sub-block of up to 255 bytes, and slack for the three-byte read at the end.
  uint8_t buffer_[260] = {};
  int lastByte_ = 2;
  int lastBit_ = 0;
  int currentBit_ = 0;
  bool outOfBlocks_ = false;
  const int clearCode_;
  const int endCode_;
  const int inputCodeSize_;
  int codeSize_ = 0;
  int limitCode_ = 0;
  int maxCode_ = 0;
  bool firstTime_ = true;
  int oldCode_ = 0;
  int firstCode_ = 0;
  uint16_t head_[kMaxCodes] = {};
  uint8_t tail_[kMaxCodes] = {};
  uint8_t stack_[kMaxCodes] = {};
  int stackTop_ = 0;
};

}  // namespace

bool GifDecoder::ReadColorTable(int32_t count) {
  std::memset(colorTable_, 0, sizeof colorTable_);  // entries past the table are black
  hasColorTable_ = true;
  return In().Read(colorTable_, static_cast<uint32_t>(count) * 3);
}

void GifDecoder::ReadExtension() {
  StreamReader& in = In();
  uint8_t label;
  if (!in.Byte(label)) return;
  if (label == 0xF9) {
    // Graphic control extension: flags, delay (2 bytes), transparent index.
    uint8_t block[256];
    if (GetDataBlock(in, block) != 4) return;
    if (block[0] & 1) {
      transparent_ = true;
      transparentIndex_ = block[3];
    }
  }
  SkipDataBlocks(in);
}

bool GifDecoder::ReadHeader() {
  if (HeaderRead()) return false;
  colorCount_ = 0;
  transparent_ = false;
  transparentIndex_ = 0;
  StreamReader& in = In();
  ByteBlock<6> signature;
  if (!signature.ReadFrom(in) || std::memcmp(signature.bytes.data(), "GIF", 3) != 0) return false;
  ByteBlock<7> screen;
  if (!screen.ReadFrom(in)) return false;
  SetWidth(screen.U16<0>());
  SetHeight(screen.U16<2>());
  colorCount_ = 2 << (screen.U8<4>() & 7);
  if ((screen.U8<4>() & 0x80) && !ReadColorTable(colorCount_)) return false;

  for (;;) {
    uint8_t b;
    if (!in.Byte(b) || b == ';') return false;
    if (b == '!') {
      ReadExtension();
    } else if (b == ',') {
      break;
    }
  }
  ByteBlock<9> descriptor;
  if (!descriptor.ReadFrom(in)) return false;
  SetWidth(descriptor.U16<4>());
  SetHeight(descriptor.U16<6>());
  const uint8_t flags = descriptor.U8<8>();
  interlaced_ = (flags & 0x40) != 0;
  if (flags & 0x80) {
    colorCount_ = 2 << (flags & 7);
    if (!ReadColorTable(colorCount_)) return false;
  }
  if (!in.Byte(minimumCodeSize_) || minimumCodeSize_ < 2 || minimumCodeSize_ > 11) return false;
  if (!hasColorTable_) {
    // Neither a global nor a local table: a grey ramp from black to white over the declared colour count.
    for (int i = 0; i < colorCount_; ++i) {
      const uint8_t v = static_cast<uint8_t>(i * 255 / (colorCount_ - 1));
      colorTable_[3 * i] = colorTable_[3 * i + 1] = colorTable_[3 * i + 2] = v;
    }
  }
  if (!SizeAcceptable()) return false;
  AddFormat(ImageFormat::Indexed8);
  if (transparent_) AddFormat(ImageFormat::Argb32);
  MarkHeaderRead();
  return true;
}

bool GifDecoder::Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) {
  if (!CanDecode(format, stride, palette)) return false;
  auto lzw = std::make_unique<Lzw>(In(), minimumCodeSize_);
  const bool indexed = format == ImageFormat::Indexed8;
  if (indexed) std::memcpy(palette, colorTable_, kPaletteBytes);
  const uint32_t width = Width();
  const uint32_t height = Height();
  struct Pass {
    uint32_t first, step;
  };
  static const Pass kInterlaced[4] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
  static const Pass kProgressive[1] = {{0, 1}};
  const Pass* passes = interlaced_ ? kInterlaced : kProgressive;
  const int passCount = interlaced_ ? 4 : 1;
  for (int p = 0; p < passCount; ++p) {
    for (uint32_t y = passes[p].first; y < height; y += passes[p].step) {
      uint8_t* out = pixels + static_cast<size_t>(y) * stride;
      for (uint32_t x = 0; x < width; ++x) {
        int index = lzw->ReadByte();
        // Literal codes reach 2047 with an 11-bit minimum code size; what no palette can index is damage and
        // reads as index 0.
        if (index > 255) index = 0;
        if (indexed) {
          out[x] = static_cast<uint8_t>(index);
        } else {
          const uint8_t* e = colorTable_ + 3 * index;
          out[4 * x] = e[2];
          out[4 * x + 1] = e[1];
          out[4 * x + 2] = e[0];
          out[4 * x + 3] = transparent_ && index == transparentIndex_ ? 0 : 0xFF;
        }
      }
    }
  }
  return true;
}

}  // namespace ombrel
