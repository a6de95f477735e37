// The editor commands that exchange the current layer with picture files: Import Layer (the Import operation, whose
// record carries the picture scaled to 256 x 256), Export Layer, and Export Layer at Size (the layer replayed at 512
// to 4096 pixels).
#pragma once

#include <cstdint>
#include <string>

#include "engine/executor.h"
#include "engine/recipe.h"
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

// Export Layer at Size: asks for a size (512 to 4096, starting at *lastSize, which keeps the choice), then for a file
// name with the save dialog, then replays the layer at that size from a copy of the recipe on a worker thread while
// the window stays painted (disabled) and showProgress reports in the status bar, and writes it as ExportFile writes
// a layer. Changes neither the recipe nor the modified flag; memory that runs out gives a message. The keyboard focus
// ends where it was.
void ExportFileAtSize(Application& application, const Recipe& recipe, int layer, uint32_t* lastSize,
                      const ProgressCallback& showProgress);

// The encoder for a file name, by the text after the last dot of its last part, ignoring case: "png" Png, "jpg" and
// "jpeg" Jpeg, "pcx" Pcx, anything else (".bmp" too) and no extension at all Targa.
ImageFileFormat ExportFormatForName(const std::string& path);

}  // namespace ombrel
