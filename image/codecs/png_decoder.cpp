#include <png.h>

#include <cstring>

#include "image/codecs/decoder.h"

namespace ombrel {
namespace {

// libpng reports fatal errors through this function and expects it not to return: it jumps to the recovery point
// the calling operation set. Nothing is printed.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep data, size_t length) {
  auto* in = static_cast<StreamReader*>(png_get_io_ptr(png));
  // libpng asks for chunk-sized pieces that fit in 32 bits (a chunk is at most 2^31 - 1 bytes).
  if (length > 0xFFFFFFFFu || !in->Read(data, static_cast<uint32_t>(length))) png_error(png, "End of file.");
}

}  // namespace

PngDecoder::~PngDecoder() { DestroyStructures(); }

void PngDecoder::DestroyStructures() {
  if (png_ != nullptr) {
    png_structp png = static_cast<png_structp>(png_);
    png_infop info = static_cast<png_infop>(info_);
    png_infop endInfo = static_cast<png_infop>(endInfo_);
    png_destroy_read_struct(&png, info ? &info : nullptr, endInfo ? &endInfo : nullptr);
  }
  png_ = info_ = endInfo_ = nullptr;
}

// Nothing with a destructor lives in the frames of ReadHeader and Decode between setjmp and the library calls, so
// the jump back skips no cleanup.
bool PngDecoder::ReadHeader() {
  if (HeaderRead() || png_ != nullptr) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, PngError, PngWarning);
  if (png == nullptr) return false;
  png_ = png;
  info_ = png_create_info_struct(png);
  endInfo_ = png_create_info_struct(png);
  if (info_ == nullptr || endInfo_ == nullptr) {
    DestroyStructures();
    return false;
  }
  png_infop info = static_cast<png_infop>(info_);
  if (setjmp(png_jmpbuf(png))) {
    DestroyStructures();
    return false;
  }
  png_set_read_fn(png, &In(), PngRead);
  // Refuse oversized pictures inside libpng too, before it allocates anything for them.
  png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
  png_read_info(png, info);
  SetWidth(png_get_image_width(png, info));
  SetHeight(png_get_image_height(png, info));
  if (!SizeAcceptable()) {
    DestroyStructures();
    return false;
  }
  switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY: AddFormat(ImageFormat::Gray8); break;
    case PNG_COLOR_TYPE_RGB: AddFormat(ImageFormat::Rgb24); break;
    case PNG_COLOR_TYPE_PALETTE:
      AddFormat(png_get_valid(png, info, PNG_INFO_tRNS) ? ImageFormat::Argb32 : ImageFormat::Indexed8);
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA: AddFormat(ImageFormat::Argb32); break;
    default: DestroyStructures(); return false;
  }
  MarkHeaderRead();
  return true;
}

bool PngDecoder::Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) {
  if (!CanDecode(format, stride, palette) || png_ == nullptr) return false;
  png_structp png = static_cast<png_structp>(png_);
  png_infop info = static_cast<png_infop>(info_);
  rows_.assign(Height(), nullptr);
  for (uint32_t y = 0; y < Height(); ++y) rows_[y] = pixels + static_cast<size_t>(y) * stride;
  if (setjmp(png_jmpbuf(png))) {
    DestroyStructures();
    rows_.clear();
    return false;
  }
  const int bitDepth = png_get_bit_depth(png, info);
  switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY:
      if (bitDepth == 16) png_set_strip_16(png);
      if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
      break;
    case PNG_COLOR_TYPE_RGB:
      if (bitDepth == 16) png_set_strip_16(png);
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (bitDepth == 16) png_set_strip_16(png);
      png_set_bgr(png);
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      // Grey, grey, grey, alpha: the Argb32 byte layout of a grey pixel.
      if (bitDepth == 16) png_set_strip_16(png);
      png_set_gray_to_rgb(png);
      break;
    case PNG_COLOR_TYPE_PALETTE:
      if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        png_set_expand(png);
        png_set_bgr(png);
      } else if (format == ImageFormat::Rgb24) {
        png_set_expand(png);
      } else if (format == ImageFormat::Indexed8) {
        png_set_packing(png);
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == 0 || entries == nullptr) {
          png_error(png, "Palette info not found!");
        }
        std::memset(palette, 0, kPaletteBytes);  // indices past the palette are black
        if (count > 256) count = 256;
        for (int i = 0; i < count; ++i) {
          palette[3 * i] = entries[i].red;
          palette[3 * i + 1] = entries[i].green;
          palette[3 * i + 2] = entries[i].blue;
        }
      } else {
        png_error(png, "Format not supported!");
      }
      break;
    default: png_error(png, "Format not supported!");
  }
  png_set_interlace_handling(png);
  // The transforms must produce exactly the row the caller's format holds; anything else would overrun its rows.
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(Width()) * BytesPerPixel(format)) {
    png_error(png, "Format not supported!");
  }
  png_read_image(png, rows_.data());
  png_read_end(png, static_cast<png_infop>(endInfo_));
  DestroyStructures();
  rows_.clear();
  return true;
}

}  // namespace ombrel
