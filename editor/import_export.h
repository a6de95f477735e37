// The two editor commands that exchange the current layer with picture files: Import Layer (the Import operation,
// whose record carries the picture scaled to 256 x 256) and Export Layer.
#pragma once

#include <cstdint>
#include <string>

#include "image/image.h"

namespace ombrel {

class Application;
class Document;

// Asks for a picture with the Open Image dialog, scales it smoothly to 256 x 256 (stretched, not cropped) and
// appends it as an Import record for the layer. A cancel changes nothing; a file no decoder reads gives a message
// (from the application, whose main window owns the dialogs) and changes nothing.
void ImportLayer(Application& application, Document& document, int layer);

// Asks for a file name with the save dialog and writes the layer's pixels there. Changes neither the recipe nor the
// modified flag.
void ExportFile(Application& application, const uint32_t* pixels, int layer);

// The encoder for a file name, by the text after the last dot of its last part, ignoring case: "png" Png, "jpg" and
// "jpeg" Jpeg, "pcx" Pcx, anything else (".bmp" too) and no extension at all Targa.
ImageFileFormat ExportFormatForName(const std::string& path);

}  // namespace ombrel
