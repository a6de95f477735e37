// The table of picture files by extension, and writing a file of each type.
#include "image/formats.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image/codecs/decoder.h"
#include "image/export.h"
#include "image/stream.h"

namespace ombrel {
namespace {

// The expected values fix the lookup rule: case is ignored, and only a dot in the last path
// component counts, after either slash. So "C:\\dir.png\\noextension" has no type, and neither has
// "x.png.", where nothing follows the last dot.
TEST(PictureFileTypes, ByTheFileNamesExtension) {
  const struct {
    const char* path;
    const char* type;        // the table's extension picked, "" for none
    ImageFileFormat editor;  // EncodedFormatOf(path, Targa), the editor's export
  } cases[] = {
      {"C:\\a\\layer.png", "png", ImageFileFormat::Png},
      {"LAYER.PNG", "png", ImageFileFormat::Png},
      {"out/x.jpg", "jpg", ImageFileFormat::Jpeg},
      {"x.JPEG", "jpeg", ImageFileFormat::Jpeg},
      {"x.pcx", "pcx", ImageFileFormat::Pcx},
      {"x.tga", "tga", ImageFileFormat::Targa},
      {"x.Raw", "raw", ImageFileFormat::Targa},
      {"x.bmp", "", ImageFileFormat::Targa},
      {"x.gif", "", ImageFileFormat::Targa},
      {"C:\\dir.png\\noextension", "", ImageFileFormat::Targa},
      {"dir.png/noextension", "", ImageFileFormat::Targa},
      {"x.png.", "", ImageFileFormat::Targa},
      {"xpng", "", ImageFileFormat::Targa},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const PictureFileType* type = PictureFileTypeOf(c.path);
    // A null result stands for no match and is turned into "", so one column covers both outcomes.
    EXPECT_EQ(type ? type->extension : "", c.type);
    // The second argument is the fallback: "x.bmp" matches no table entry and so comes back as
    // Targa, not Bmp.
    EXPECT_EQ(EncodedFormatOf(c.path, ImageFileFormat::Targa), c.editor);
  }
  EXPECT_EQ(FindPictureFileType("jpeg")->format, ImageFileFormat::Jpeg);
  EXPECT_TRUE(FindPictureFileType("RAW")->IsRaw());
  // Only "jpeg" is another spelling.
  for (const PictureFileType& type : kPictureFileTypes) EXPECT_EQ(type.alias, type.extension == "jpeg");
}

TEST(PictureFileTypes, EachWritesItsOwnKindOfFile) {
  // 3 x 2 pixels with one translucent pixel, rows 16 bytes apart.
  std::vector<uint32_t> words = {0xFF102030, 0x80405060, 0xFF708090, 0, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF000000, 0};
  // Each row is 3 words (12 bytes) of picture plus one word of padding, so words[3] and words[7]
  // must never reach a file.
  const uint8_t* pixels = reinterpret_cast<const uint8_t*>(words.data());
  for (const PictureFileType& type : kPictureFileTypes) {
    SCOPED_TRACE(std::string(type.extension));
    ImageMemoryDestStream sink;
    ASSERT_TRUE(EncodePictureFile(&sink, type, pixels, 3, 2, 16));
    if (type.IsRaw()) {
      // The words of each row, without the stride's padding.
      ASSERT_EQ(sink.Size(), 24u);
      EXPECT_EQ(std::memcmp(sink.Data(), pixels, 12), 0);
      // The second row starts at byte 16 of the source but byte 12 of the output, because the
      // padding word is dropped.
      EXPECT_EQ(std::memcmp(sink.Data() + 12, pixels + 16, 12), 0);
    } else {
      ImageMemorySourceStream source(sink.Data(), sink.Size());
      // Targa has no signature at its start, so the decoder also gets a name with the matching
      // extension.
      const std::string name = "picture." + std::string(type.extension);
      GenericImageDecoder decoder(&source, name.c_str());
      EXPECT_EQ(decoder.DetectedFormat(), type.format);
      ASSERT_TRUE(decoder.ReadHeader());
      EXPECT_EQ(decoder.Width(), 3u);
      EXPECT_EQ(decoder.Height(), 2u);
    }
  }
}

}  // namespace
}  // namespace ombrel
