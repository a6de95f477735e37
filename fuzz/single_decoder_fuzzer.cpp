// One hand-written decoder without detection in front of it, decoded to each pixel format (the ones it does not
// offer must be refused cleanly). Built once per decoder with OMBREL_FUZZ_<format> defined.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_decode.h"
#include "image/stream.h"

#if defined(OMBREL_FUZZ_bmp)
using Decoder = ombrel::BmpDecoder;
#elif defined(OMBREL_FUZZ_gif)
using Decoder = ombrel::GifDecoder;
#elif defined(OMBREL_FUZZ_pcx)
using Decoder = ombrel::PcxDecoder;
#elif defined(OMBREL_FUZZ_targa)
using Decoder = ombrel::TargaDecoder;
#else
#error "define the decoder to fuzz"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrel;
  for (ImageFormat format : {ImageFormat::Rgb24, ImageFormat::Argb32, ImageFormat::Gray8, ImageFormat::Indexed8}) {
    ImageMemorySourceStream stream(data, size);
    Decoder decoder(&stream);
    fuzzing::DecodeOnce(decoder, format);
  }
  return 0;
}
