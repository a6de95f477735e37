#include "editor/import_export.h"

#include <windows.h>
#include <commdlg.h>

#include "app/application.h"
#include "editor/open_image_dialog.h"
#include "engine/document.h"
#include "engine/registry.h"
#include "image/export.h"
#include "image/formats.h"
#include "image/normal_map.h"
#include "ops/operation_ids.h"

namespace ombrel {
namespace {

constexpr uint32_t kImportOperation = Id(OperationId::Import);

constexpr char kExportFilter[] =
    "Jpeg (*.jpg, *.jpeg)\0*.jpg;*.jpeg\0"
    "ZSoft PCX (*.pcx)\0*.pcx\0"
    "Portable Network Graphics (*.png)\0*.png\0"
    "Targa (*.tga)\0*.tga\0"
    "Normal map, OpenGL (*.png)\0*.png\0"
    "Normal map, DirectX (*.png)\0*.png\0";
// The export types (counted from 1) that write the layer's normal map as PNG instead of the layer.
constexpr DWORD kNormalMapOpenGL = 5;
constexpr DWORD kNormalMapDirectX = 6;

std::string LayerTitle(const char* command, int layer) {
  return std::string(command) + " - Layer " + std::to_string(layer + 1);
}

}  // namespace

ImageFileFormat ExportFormatForName(const std::string& path) { return EncodedFormatOf(path, ImageFileFormat::Targa); }

void ImportLayer(Application& application, Document& document, int layer) {
  const std::string path = OpenImageDialog(application.MainWindow(), LayerTitle("Import", layer));
  if (path.empty()) return;
  std::unique_ptr<Image> image = Image::Load(path.c_str(), ImageFormat::Argb32);
  if (!image) {
    application.ShowError("The file " + path + " is not a supported and/or valid image file.");
    return;
  }
  // Argb32 at 256 x 256 is exactly the record's 0x40000 bytes in the layer's pixel layout, rows top to bottom.
  if (!image->ScaleInPlace(kLayerSize, kLayerSize, true) || ParametersWidth(kImportOperation) != kLayerBytes) return;
  document.SetCurrentLayer(static_cast<uint32_t>(layer));
  document.AppendOperation(kImportOperation, image->Pixels());
}

void ExportFile(Application& application, const uint32_t* pixels, int layer) {
  char file[260] = {};
  const std::string title = LayerTitle("Export", layer);
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = application.MainWindow();
  dialog.lpstrFilter = kExportFilter;
  dialog.nFilterIndex = 3;
  dialog.lpstrFile = file;
  dialog.nMaxFile = sizeof file;
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  dialog.lpstrDefExt = "png";
  if (!GetSaveFileNameA(&dialog)) return;
  file[sizeof file - 1] = 0;
  const std::string path = file;
  // A file that cannot be created, an encoder that fails and bytes the final close cannot write all count as a
  // failed write; whatever was written stays on disk.
  bool saved;
  if (dialog.nFilterIndex == kNormalMapOpenGL || dialog.nFilterIndex == kNormalMapDirectX) {
    // Height from luma, strength 2.0, as ombrel-render writes normal maps by default.
    NormalMapOptions options;
    options.convention =
        dialog.nFilterIndex == kNormalMapDirectX ? NormalConvention::DirectX : NormalConvention::OpenGL;
    const std::vector<uint32_t> normal = MakeNormalMap(pixels, kLayerSize, kLayerSize, options);
    saved = SaveArgb32Export(path.c_str(), ImageFileFormat::Png, reinterpret_cast<const uint8_t*>(normal.data()),
                             kLayerSize, kLayerSize, kLayerSize * 4);
  } else {
    saved = SaveArgb32Export(path.c_str(), ExportFormatForName(path), reinterpret_cast<const uint8_t*>(pixels),
                             kLayerSize, kLayerSize, kLayerSize * 4);
  }
  if (!saved) {
    application.ShowError("Error writing to file \"" + path + "\".");
  }
}

}  // namespace ombrel
