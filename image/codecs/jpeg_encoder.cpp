/*
 * Compresses Rgb24 or Gray8 rows to JPEG with libjpeg and sends the result to the encoder's stream
 * in pieces of up to 4096 bytes. WriteImage feeds the rows, and the library calls back into the
 * destination functions to set up, empty and finally flush the buffer. A failed write is raised as
 * a library error, which jumps back to the recovery point in WriteImage, where the compressor is
 * destroyed and false returned.
 */
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first

#include <jpeglib.h>
#include <jerror.h>

#include "image/codecs/encoder.h"

namespace ombrel {
namespace {

// `manager` must stay the first member: the library keeps a pointer to it, which DestinationOf
// casts back to the whole struct.
struct Destination {
  jpeg_destination_mgr manager;
  ImageEncoder* encoder;
  JOCTET* buffer;
};

struct ErrorManager {
  jpeg_error_mgr standard;
  std::jmp_buf recovery;
};

constexpr size_t kBufferBytes = 4096;

// The library requires this handler not to return; its standard one would end the process.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
}
void OutputMessage(j_common_ptr) {}

Destination* DestinationOf(j_compress_ptr cinfo) { return reinterpret_cast<Destination*>(cinfo->dest); }

void InitDestination(j_compress_ptr cinfo) {
  Destination* d = DestinationOf(cinfo);
  // Taken from the image pool, so the library frees it on success and on failure alike.
  d->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBufferBytes));
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = kBufferBytes;
}

boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  Destination* d = DestinationOf(cinfo);
  // libjpeg wants the whole buffer written here, whatever free_in_buffer says.
  if (!d->encoder->WriteBytes(d->buffer, kBufferBytes)) ERREXIT(cinfo, JERR_FILE_WRITE);
  d->manager.next_output_byte = d->buffer;
  d->manager.free_in_buffer = kBufferBytes;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  Destination* d = DestinationOf(cinfo);
  // With 4000 bytes still free, the last 96 are written.
  const size_t used = kBufferBytes - d->manager.free_in_buffer;
  if (used != 0 && !d->encoder->WriteBytes(d->buffer, static_cast<uint32_t>(used))) ERREXIT(cinfo, JERR_FILE_WRITE);
}

}  // namespace

bool JpegEncoder::SupportsFormat(ImageFormat format) const {
  return format == ImageFormat::Rgb24 || format == ImageFormat::Gray8;
}

// Nothing with a destructor lives in this frame, so the jump back to the recovery point skips no cleanup.
bool JpegEncoder::WriteImage(const uint8_t* pixels, uint32_t stride, uint32_t width, uint32_t height,
                             const uint8_t*, ImageFormat format) {
  if (!SupportsFormat(format)) return false;
  // Zeroed so that destroying it after an error early in jpeg_create_compress finds no memory
  // manager and does nothing.
  jpeg_compress_struct c = {};
  ErrorManager error = {};
  c.err = jpeg_std_error(&error.standard);
  error.standard.error_exit = ErrorExit;
  error.standard.output_message = OutputMessage;
  // Set before jpeg_create_compress, which can already report errors.
  if (setjmp(error.recovery)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  auto* destination = static_cast<Destination*>(
      (*c.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&c), JPOOL_PERMANENT, sizeof(Destination)));
  destination->encoder = this;
  destination->buffer = nullptr;
  destination->manager.init_destination = InitDestination;
  destination->manager.empty_output_buffer = EmptyOutputBuffer;
  destination->manager.term_destination = TermDestination;
  c.dest = &destination->manager;
  c.image_width = width;
  c.image_height = height;
  if (format == ImageFormat::Rgb24) {
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
  } else {
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
  }
  // Picks its settings from in_color_space, so that must be set first, and it would overwrite a
  // quality set earlier.
  jpeg_set_defaults(&c);
  if (quality >= 0) jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // The library advances next_scanline itself and only reads the row, hence the cast.
    JSAMPROW row = const_cast<JSAMPROW>(pixels + static_cast<size_t>(c.next_scanline) * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

}  // namespace ombrel
