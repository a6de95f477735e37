// Every picture format through detection: the generic decoder over the input, decoded to each of the four pixel
// formats. The first byte picks whether the stream comes with a ".tga" file name (Targa is recognised only by it).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_decode.h"
#include "image/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrel;
  if (size < 1) return 0;
  const char* name = (data[0] & 1) ? "input.tga" : nullptr;
  ++data;
  --size;
  for (ImageFormat format : {ImageFormat::Rgb24, ImageFormat::Argb32, ImageFormat::Gray8, ImageFormat::Indexed8}) {
    ImageMemorySourceStream stream(data, size);
    GenericImageDecoder decoder(&stream, name);
    fuzzing::DecodeOnce(decoder, format);
  }
  return 0;
}
