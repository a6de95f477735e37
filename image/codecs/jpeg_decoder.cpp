#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "image/codecs/decoder.h"

namespace ombrel {

// The library's objects for one decoder: the error manager whose exit jumps back to `recovery`, the
// decompression object, and the source manager that reads the decoder's stream in 4096-byte pieces.
struct JpegDecoder::State {
  struct Source {
    jpeg_source_mgr manager;
    ImageSourceStream* stream;
    bool startOfFile;
    JOCTET buffer[4096];
  };

  jpeg_error_mgr error;
  std::jmp_buf recovery;
  jpeg_decompress_struct decompress;
  jpeg_progress_mgr progress;
  Source source;
  bool created = false;
  bool headerAttempted = false;
  bool cmyk = false;      // four components, CMYK or YCCK, decoded by the library to CMYK
  bool inverted = false;  // CMYK samples stored as 255 - ink (Adobe's files)

  void Destroy() {
    if (created) jpeg_destroy_decompress(&decompress);
    created = false;
  }
};

namespace {

using State = JpegDecoder::State;

State* StateOf(j_common_ptr cinfo) { return static_cast<State*>(cinfo->client_data); }

[[noreturn]] void ErrorExit(j_common_ptr cinfo) { std::longjmp(StateOf(cinfo)->recovery, 1); }
void OutputMessage(j_common_ptr) {}

// A progressive file may hold any number of scans over the same coefficients; more than any encoder writes is
// taken for damage, so that a crafted file cannot keep the decoder busy without end.
constexpr int kMaxScans = 1000;
void Progress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) ERREXIT(cinfo, JERR_NOT_COMPILED);
}

State::Source* SourceOf(j_decompress_ptr cinfo) { return reinterpret_cast<State::Source*>(cinfo->src); }

void InitSource(j_decompress_ptr cinfo) { SourceOf(cinfo)->startOfFile = true; }

// Data that ends before the end-of-image marker gets one (with a warning), so a truncated file decodes as far as
// it goes; a stream with no data at all is an error.
boolean FillInputBuffer(j_decompress_ptr cinfo) {
  State::Source* s = SourceOf(cinfo);
  uint32_t n = s->stream->Read(s->buffer, sizeof s->buffer);
  if (n == 0 || n > sizeof s->buffer) {
    if (s->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    s->buffer[0] = 0xFF;
    s->buffer[1] = JPEG_EOI;
    n = 2;
  }
  s->manager.next_input_byte = s->buffer;
  s->manager.bytes_in_buffer = n;
  s->startOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  State::Source* s = SourceOf(cinfo);
  size_t n = static_cast<size_t>(count);
  while (n > s->manager.bytes_in_buffer) {
    n -= s->manager.bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  s->manager.next_input_byte += n;
  s->manager.bytes_in_buffer -= n;
}

void TermSource(j_decompress_ptr) {}

// Turns `width` C, M, Y, K pixels into R, G, B in place (the first 3 x width bytes): with c, m, y, k the amounts
// left unprinted (255 - ink, which is how inverted files store them), R = c x k / 255 rounded to nearest, and
// likewise G from m and B from y.
void CmykToRgb(uint8_t* row, uint32_t width, bool inverted) {
  const uint32_t flip = inverted ? 0 : 255;
  for (uint32_t x = 0; x < width; ++x) {
    uint8_t in[4];
    std::memcpy(in, row + 4 * x, 4);  // pixel x's output overlaps its input from x = 1 on
    const uint32_t k = in[3] ^ flip;
    for (int i = 0; i < 3; ++i) row[3 * x + i] = static_cast<uint8_t>(((in[i] ^ flip) * k + 127) / 255);
  }
}

}  // namespace

JpegDecoder::JpegDecoder(ImageSourceStream* source) : ImageDecoder(source), state_(std::make_unique<State>()) {}

JpegDecoder::~JpegDecoder() { state_->Destroy(); }

// Nothing with a destructor lives in the frames of ReadHeader and Decode between setjmp and the library calls, so
// the jump back skips no cleanup.
bool JpegDecoder::ReadHeader() {
  State* s = state_.get();
  if (HeaderRead() || s->headerAttempted) return false;
  s->headerAttempted = true;
  jpeg_decompress_struct* d = &s->decompress;
  d->err = jpeg_std_error(&s->error);
  s->error.error_exit = ErrorExit;
  s->error.output_message = OutputMessage;
  if (setjmp(s->recovery)) {
    s->Destroy();
    return false;
  }
  jpeg_create_decompress(d);
  s->created = true;
  d->client_data = s;
  // A progressive picture keeps all its coefficients in memory, two bytes per sample: up to 768 MiB for the
  // largest picture the size limit lets through. Anything asking for more than 1 GiB is refused by the library
  // (there is no backing store) instead of being allocated.
  d->mem->max_memory_to_use = 1L << 30;
  s->progress.progress_monitor = Progress;
  d->progress = &s->progress;
  s->source.stream = Source();
  s->source.startOfFile = true;
  s->source.manager.init_source = InitSource;
  s->source.manager.fill_input_buffer = FillInputBuffer;
  s->source.manager.skip_input_data = SkipInputData;
  s->source.manager.resync_to_restart = jpeg_resync_to_restart;
  s->source.manager.term_source = TermSource;
  s->source.manager.bytes_in_buffer = 0;
  s->source.manager.next_input_byte = nullptr;
  d->src = &s->source.manager;
  jpeg_read_header(d, TRUE);
  SetWidth(d->image_width);
  SetHeight(d->image_height);
  if (!SizeAcceptable()) {
    s->Destroy();
    return false;
  }
  if (d->jpeg_color_space == JCS_YCbCr && d->num_components == 3) {
    AddFormat(ImageFormat::Rgb24);
    AddFormat(ImageFormat::Argb32);
  } else if ((d->jpeg_color_space == JCS_CMYK || d->jpeg_color_space == JCS_YCCK) && d->num_components == 4) {
    // The library turns YCCK into CMYK; Decode turns CMYK into RGB. Files that carry Adobe's marker (Photoshop's,
    // ImageMagick's and nearly all others) store the inks inverted.
    s->cmyk = true;
    s->inverted = d->saw_Adobe_marker;
    AddFormat(ImageFormat::Rgb24);
    AddFormat(ImageFormat::Argb32);
  } else if (d->jpeg_color_space == JCS_GRAYSCALE && d->num_components == 1) {
    AddFormat(ImageFormat::Gray8);
  } else {
    s->Destroy();
    return false;
  }
  MarkHeaderRead();
  return true;
}

bool JpegDecoder::Decode(uint8_t* pixels, ImageFormat format, uint32_t stride, uint8_t* palette) {
  State* s = state_.get();
  if (!CanDecode(format, stride, palette) || !s->created) return false;
  jpeg_decompress_struct* d = &s->decompress;
  d->out_color_space = format == ImageFormat::Gray8 ? JCS_GRAYSCALE : s->cmyk ? JCS_CMYK : JCS_RGB;
  const int bytesPerPixel = static_cast<int>(BytesPerPixel(format));
  if (setjmp(s->recovery)) {
    s->Destroy();
    return false;
  }
  jpeg_start_decompress(d);
  const int components = d->output_components;
  if (d->output_width != Width() || d->output_height != Height() ||
      (s->cmyk ? components != 4
               : components != bytesPerPixel && !(format == ImageFormat::Argb32 && components == 3))) {
    ERREXIT(d, JERR_CONVERSION_NOTIMPL);
  }
  JSAMPARRAY row =
      (*d->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(d), JPOOL_IMAGE, d->output_width * components, 1);
  while (d->output_scanline < d->output_height) {
    uint8_t* out = pixels + static_cast<size_t>(d->output_scanline) * stride;
    if (jpeg_read_scanlines(d, row, 1) != 1) ERREXIT(d, JERR_INPUT_EMPTY);
    if (s->cmyk) {
      CmykToRgb(row[0], d->output_width, s->inverted);
      if (format == ImageFormat::Rgb24) {
        std::memcpy(out, row[0], static_cast<size_t>(d->output_width) * 3);
      } else {
        Rgb24ToArgb32Rows(out, stride, row[0], d->output_width * 3, d->output_width, 1);
      }
    } else if (bytesPerPixel == components) {
      std::memcpy(out, row[0], static_cast<size_t>(d->output_width) * components);
    } else {
      Rgb24ToArgb32Rows(out, stride, row[0], d->output_width * 3, d->output_width, 1);
    }
  }
  jpeg_finish_decompress(d);
  s->Destroy();
  return true;
}

}  // namespace ombrel
