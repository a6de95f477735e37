/*
 * Writes Rgb24, Argb32 or Gray8 pixels as a PNG stream through libpng. WriteImage picks the colour
 * type and points a table of rows into the caller's pixels, WritePng runs the libpng session, and
 * the finished bytes come back through PngWrite to the encoder's WriteBytes. A failed write ends
 * in PngError, which jumps to the recovery point in WritePng, so the caller just gets false.
 */
#include <png.h>

#include <vector>

#include "image/codecs/encoder.h"

namespace ombrel {
namespace {

// libpng must not regain control after a fatal error; the 1 makes setjmp in WritePng return
// non-zero and take its cleanup branch.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, size_t length) {
  auto* encoder = static_cast<ImageEncoder*>(png_get_io_ptr(png));
  // WriteBytes is given a 32-bit count, so a longer block is refused rather than cut short by the
  // cast.
  if (length > 0xFFFFFFFFu || !encoder->WriteBytes(data, static_cast<uint32_t>(length))) {
    png_error(png, "Error writing to file.");
  }
}

// Passed in place of null, for which libpng would use its own flush and treat the encoder pointer
// as a FILE.
void PngFlush(png_structp) {}

// The libpng part of WriteImage, apart so that its frame holds nothing with a destructor across the jump back.
bool WritePng(ImageEncoder* encoder, png_bytepp rows, uint32_t width, uint32_t height, int colorType,
              int transforms) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, encoder, PngError, PngWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // Set once both structures exist and before the first call that can fail. Neither pointer
  // changes afterwards, so both are still valid to destroy after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, encoder, PngWrite, PngFlush);
  png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Stores just the pointers; the rows must stay alive until png_write_png returns.
  png_set_rows(png, info, rows);
  png_write_png(png, info, transforms, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool PngEncoder::SupportsFormat(ImageFormat format) const {
  return format == ImageFormat::Rgb24 || format == ImageFormat::Argb32 || format == ImageFormat::Gray8;
}

bool PngEncoder::WriteImage(const uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t height,
                            const uint8_t*, ImageFormat format) {
  int colorType;
  switch (format) {
    case ImageFormat::Rgb24: colorType = PNG_COLOR_TYPE_RGB; break;
    case ImageFormat::Argb32: colorType = PNG_COLOR_TYPE_RGB_ALPHA; break;
    case ImageFormat::Gray8: colorType = PNG_COLOR_TYPE_GRAY; break;
    default: return false;
  }
  if (width == 0 || height == 0) return false;
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels + static_cast<size_t>(y) * stride);
  // Argb32 is B, G, R, A in memory; the BGR transform writes it as R, G, B, A.
  return WritePng(this, rows.data(), width, height, colorType,
                  format == ImageFormat::Argb32 ? PNG_TRANSFORM_BGR : PNG_TRANSFORM_IDENTITY);
}

}  // namespace ombrel
