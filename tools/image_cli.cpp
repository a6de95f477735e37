/*
 * Runs the info and convert commands on picture files. RunImageCommand picks the command; both
 * open the file and check its header through the same helpers, then info lists what the decoder
 * offers, while convert decodes to Argb32, scales if asked and saves. Errors travel as exit codes:
 * a helper writes its message through Reporter and returns the code, which each caller passes on
 * unchanged. Text is gathered in the caller's strings, not printed here.
 */
#include "tools/image_cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/codecs/decoder.h"
#include "image/export.h"
#include "image/formats.h"
#include "image/image.h"

namespace ombrel {
namespace {

constexpr const char* kUsage =
    "Usage: ombrel-image info FILE\n"
    "       ombrel-image convert IN OUT [--size WxH]\n"
    "\n"
    "info     prints the detected format, the size and the pixel formats the decoder offers, or why the file\n"
    "         is refused\n"
    "convert  decodes IN (BMP, GIF, JPEG, PCX, PNG, Targa) as Argb32 and writes OUT in the format of its\n"
    "         extension: .png, .jpg/.jpeg, .tga, .pcx, or .raw (width x height little-endian 0xAARRGGBB words,\n"
    "         rows top first); the file carries alpha, where its format can, when some pixel's alpha is below\n"
    "         0xFC\n"
    "  --size WxH  scales smoothly to W x H pixels (1 to 32768 each) on the way\n"
    "Exit codes: 0 done, 1 input/output failure, 2 refused picture or bad arguments.\n";

// Appends messages to the caller's err string, which it refers to and does not own. Fail hands
// back its code, so an error can be reported and returned in one statement.
struct Reporter {
  std::string& err;
  int Fail(int code, const std::string& message) const {
    err += "ombrel-image: " + message + "\n";
    return code;
  }
};

// "WxH" with both sides 1 to 32768.
bool ParseSize(const std::string& text, uint32_t& width, uint32_t& height) {
  // Splits at the first x: "640x480" gives 640 and 480. A second x lands in the height part and
  // fails there as a non-digit.
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos || x == 0 || x + 1 == text.size()) return false;
  auto parse = [](const std::string& part, uint32_t& value) {
    // Five digits are enough for 32768 and keep the sum at 99999 or less, so it cannot overflow.
    if (part.empty() || part.size() > 5) return false;
    uint32_t v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    // Stored before the range check, so the outputs mean something only when ParseSize returns
    // true.
    value = v;
    return v >= 1 && v <= kMaxImageSide;
  };
  return parse(text.substr(0, x), width) && parse(text.substr(x + 1), height);
}

// Detects the format of an opened picture and reads its header. 0, or the exit code with the message written.
int ReadPictureHeader(const Reporter& report, const std::string& path, GenericImageDecoder& decoder,
                      std::string* kind) {
  if (decoder.DetectedFormat() == ImageFileFormat::Unknown) {
    return report.Fail(2, path + ": not a picture format this program reads");
  }
  *kind = ImageFileFormatName(decoder.DetectedFormat());
  // The header must be read before Width, Height or the pixels are asked for; both callers rely on
  // this having succeeded.
  if (!decoder.ReadHeader()) {
    return report.Fail(2, path + ": refused " + *kind +
                              " file (damaged or unsupported header, or larger than 32768 pixels a side or 512 MiB)");
  }
  return 0;
}

// Null on failure, with *code set and the message written; on success *code is left alone.
std::FILE* OpenPicture(const Reporter& report, const std::string& path, int* code) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) *code = report.Fail(1, "cannot open " + path + ": " + std::strerror(errno));
  return file;
}

// Opens and decodes path as Argb32 through the generic decoder. 0, or the exit code with the message written.
int Decode(const Reporter& report, const std::string& path, std::unique_ptr<Image>& image) {
  int code = 0;
  std::FILE* file = OpenPicture(report, path, &code);
  if (file == nullptr) return code;
  ImageFileStream stream(file);
  GenericImageDecoder decoder(&stream, path.c_str());
  std::string kind;
  if ((code = ReadPictureHeader(report, path, decoder, &kind)) != 0) return code;
  // Decoded into a local image and moved out only on success, so a refused file leaves the
  // caller's pointer as it was.
  auto decoded = std::make_unique<Image>(decoder.Width(), decoder.Height(), ImageFormat::Argb32);
  if (!decoder.Decode(decoded->Pixels(), ImageFormat::Argb32, decoded->Stride(), nullptr)) {
    return report.Fail(2, path + ": refused " + kind + " file (its pixel data is damaged or unsupported)");
  }
  image = std::move(decoded);
  return 0;
}

// Reads the header only, so a file with damaged pixel data can still be described here and be
// refused by convert. Nothing is added to out unless the header is accepted.
int Info(const Reporter& report, const std::string& path, std::string& out) {
  int code = 0;
  std::FILE* file = OpenPicture(report, path, &code);
  if (file == nullptr) return code;
  ImageFileStream stream(file);
  GenericImageDecoder decoder(&stream, path.c_str());
  std::string kind;
  if ((code = ReadPictureHeader(report, path, decoder, &kind)) != 0) return code;
  std::vector<ImageFormat> formats;
  decoder.GetFormats(formats);
  out += "format: " + kind + "\n";
  out += "size: " + std::to_string(decoder.Width()) + " x " + std::to_string(decoder.Height()) + "\n";
  out += "pixel formats:";
  for (ImageFormat f : formats) out += std::string(" ") + ImageFormatName(f);
  out += "\n";
  return 0;
}

int Convert(const Reporter& report, const std::vector<std::string>& args) {
  std::string in, out, size;
  std::vector<std::string> positional;
  // Starts after the command word. --size may stand before, between or after the two names, and
  // the last one given counts.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--size") {
      if (i + 1 >= args.size()) return report.Fail(2, "--size needs WxH");
      size = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) return report.Fail(2, "convert needs IN and OUT");
  in = positional[0];
  out = positional[1];
  uint32_t width = 0, height = 0;
  if (!size.empty() && !ParseSize(size, width, height)) {
    return report.Fail(2, "bad --size " + size + " (WxH, 1 to 32768 each)");
  }
  // The output type is settled before decoding, so a wrong extension costs no work and creates no
  // file.
  const PictureFileType* type = PictureFileTypeOf(out);
  if (!type) return report.Fail(2, out + ": unknown output extension (.png, .jpg, .jpeg, .tga, .pcx or .raw)");
  std::unique_ptr<Image> image;
  if (int code = Decode(report, in, image); code != 0) return code;
  // Scales the decoded picture itself, so the save below takes the new size and stride from it.
  // Without --size the picture keeps its own.
  if (!size.empty() && !image->ScaleInPlace(width, height, true)) {
    return report.Fail(2, "cannot scale to " + size + " (the picture would pass 512 MiB)");
  }
  if (!SavePictureFile(out.c_str(), *type, image->Pixels(), image->Width(), image->Height(), image->Stride())) {
    return report.Fail(1, "cannot write " + out);
  }
  return 0;
}

}  // namespace

int RunImageCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  const Reporter report{err};
  // Asking for help is a success and goes to out; giving no command is an error, so the same text
  // goes to err with code 2.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? err : out) += kUsage;
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "info") {
    if (args.size() != 2) return report.Fail(2, "info needs one FILE");
    return Info(report, args[1], out);
  }
  if (args[0] == "convert") return Convert(report, args);
  err += kUsage;
  return report.Fail(2, "unknown command " + args[0]);
}

}  // namespace ombrel
