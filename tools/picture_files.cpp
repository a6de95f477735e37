/*
 * Moves 256 x 256 layer pictures between files and plain pixel buffers. FilePictureReader gives a
 * recipe a callback that finds a picture with ResolvePicturePath and loads it with
 * LoadImportPicture, keeping files that cannot be opened apart from bad pictures. EncodePicturePng
 * goes the other way.
 */
#include "tools/picture_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/layers.h"
#include "image/codecs/encoder.h"
#include "image/image.h"
#include "image/stream.h"

namespace ombrel {

std::vector<uint8_t> EncodePicturePng(const uint8_t* pixels) {
  bool opaque = true;
  // Byte 3 of each pixel is its alpha. A single value below 0xFF, even 0xFE, stops the scan and
  // keeps the alpha channel.
  for (uint32_t i = 0; i < kLayerPixels && opaque; ++i) opaque = pixels[4 * i + 3] == 0xFF;
  ImageMemoryDestStream stream;
  PngEncoder encoder(&stream);
  encoder.ForceFormat(opaque ? ImageFormat::Rgb24 : ImageFormat::Argb32);
  if (!encoder.Encode(pixels, ImageFormat::Argb32, kLayerSize, kLayerSize, kLayerSize * 4, nullptr)) return {};
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Size());
}

bool LoadImportPicture(const std::string& path, uint8_t* pixels, std::string* error, bool* ioFailure) {
  // Opened once first only to tell a missing or unreadable file (with the system's reason) from a bad picture.
  errno = 0;
  FILE* probe = std::fopen(path.c_str(), "rb");
  if (!probe) {
    *ioFailure = true;
    *error = std::strerror(errno);
    return false;
  }
  std::fclose(probe);
  *ioFailure = false;
  std::unique_ptr<Image> image = Image::Load(path.c_str(), ImageFormat::Argb32);
  if (!image) {
    *error = "not a supported and/or valid picture file";
    return false;
  }
  // Both sides are forced to 256 without keeping proportions: 512 x 256 is squeezed to half its
  // width.
  if ((image->Width() != kLayerSize || image->Height() != kLayerSize) &&
      !image->ScaleInPlace(kLayerSize, kLayerSize, true)) {
    *error = "cannot be scaled to 256 x 256";
    return false;
  }
  // Copied row by row because the image's stride may be longer than the packed 1024 bytes of the
  // target.
  for (uint32_t y = 0; y < kLayerSize; ++y) {
    std::memcpy(pixels + y * kLayerSize * 4, image->Pixels() + static_cast<size_t>(y) * image->Stride(),
                kLayerSize * 4);
  }
  return true;
}

// For "a.png" in "recipes/one.txt", "recipes/a.png" is used if it exists, otherwise "a.png" from
// the current folder.
std::string ResolvePicturePath(const std::string& written, const std::string& textPath) {
  const std::filesystem::path path(written);
  if (path.is_absolute()) return written;
  const std::filesystem::path folder = std::filesystem::path(textPath).parent_path();
  if (!folder.empty()) {
    const std::filesystem::path beside = folder / path;
    std::error_code ec;
    if (std::filesystem::exists(beside, ec)) return beside.string();
  }
  return written;
}

// The text path is copied into the callback, but ioFailure and read are kept as pointers and must
// outlive it.
PictureReader FilePictureReader(const std::string& textPath, bool* ioFailure, std::vector<std::string>* read) {
  return [textPath, ioFailure, read](const std::string& written, uint8_t* pixels, std::string* error) {
    const std::string path = ResolvePicturePath(written, textPath);
    // Recorded before loading, so failed pictures are listed too.
    if (read) read->push_back(path);
    bool missing = false;
    std::string reason;
    if (LoadImportPicture(path, pixels, &reason, &missing)) return true;
    if (!missing) {
      *error = "the picture \"" + written + "\" is " + reason;
      return false;
    }
    // Only ever set to true, so one failure stays visible after later successes; the caller must
    // start it at false.
    if (ioFailure) *ioFailure = true;
    *error = "cannot open the picture \"" + written + "\": " + reason;
    if (!std::filesystem::path(written).is_absolute() && !std::filesystem::path(textPath).parent_path().empty()) {
      *error += " (looked beside the recipe text and in the current folder)";
    }
    return false;
  };
}

}  // namespace ombrel
