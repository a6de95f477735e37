#include "editor/open_image_dialog.h"

#include <commdlg.h>
#include <dlgs.h>
#include <process.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "app/window.h"
#include "editor/dib_section.h"
#include "image/checkerboard.h"

namespace ombrel {
namespace {

// The preview window's pixels, also kept as this window property for whoever inspects the window.
constexpr char kBitsProperty[] = "pBits";
constexpr int kImageSizeId = 16;
constexpr int kFileSizeId = 17;
constexpr int kFileTypeId = 18;
constexpr int kPreviewFrameId = 19;
constexpr int kPathBytes = 260;
// Posted by the worker to the panel when it has new texts for items 16, 17 and 18.
constexpr UINT kTextsChanged = WM_APP + 0x3A;

constexpr uint32_t kBlack = 0xFF000000;

class Lock {
 public:
  explicit Lock(CRITICAL_SECTION* section) : section_(section) { EnterCriticalSection(section_); }
  ~Lock() { LeaveCriticalSection(section_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

// Pixel (x, y) counted from the top-left of a bottom-up bitmap.
uint32_t& At(uint32_t* bits, int32_t width, int32_t height, int32_t x, int32_t y) {
  return bits[static_cast<size_t>(height - 1 - y) * width + x];
}

// Shows a width x height picture (0xAARRGGBB, rows top to bottom) as the layer views show a layer, composited over
// the checkerboard counted from the picture's first pixel, in the bottom-up bitmap with its top-left pixel at (x, y).
// The bitmap's pixels come out opaque.
void Composite(uint32_t* bits, int32_t bitmapWidth, int32_t bitmapHeight, int32_t x, int32_t y,
               const uint32_t* picture, int32_t width, int32_t height) {
  uint32_t* topLeftOfLastRow = bits + static_cast<size_t>(bitmapHeight - y - height) * bitmapWidth + x;
  CompositeOverCheckerboard(picture, static_cast<uint32_t>(width), static_cast<uint32_t>(height), topLeftOfLastRow,
                            static_cast<uint32_t>(bitmapWidth), true);
  for (int32_t row = y; row < y + height; ++row) {
    for (int32_t column = x; column < x + width; ++column) At(bits, bitmapWidth, bitmapHeight, column, row) |= kBlack;
  }
}

// The preview window: a bitmap of its own size, drawn by the worker and copied to the screen when painted.
class OpenPreview : public Window<OpenPreview> {
 public:
  static WindowClass Class() { return {"OpenPreview", 0, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))}; }

  HWND Create(HWND frame, int32_t width, int32_t height) {
    return Window::Create(0, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, width, height, frame);
  }
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  uint32_t* Bits() const { return bits_; }

 private:
  HBITMAP bitmap_ = nullptr;
  uint32_t* bits_ = nullptr;
};

// One dialog run's state and the panel's window object (the panel is the dialog that the open-file dialog makes from
// our template; its hook procedure reaches this object). The hook runs on the user-interface thread, the worker on
// its own; the lock guards everything the two both touch after the worker has started.
class OpenImagePanel {
 public:
  OpenImagePanel();
  ~OpenImagePanel();
  OpenImagePanel(const OpenImagePanel&) = delete;
  OpenImagePanel& operator=(const OpenImagePanel&) = delete;

  bool Started() const { return thread_ != nullptr; }
  // Ends the worker, still answering what other threads send to this one meanwhile.
  void Stop();
  static UINT_PTR CALLBACK Hook(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static unsigned __stdcall WorkerMain(void* panel);
  void Work();
  void PostTexts(const std::string& size, const std::string& bytes, const std::string& type);
  UINT_PTR HandleMessage(HWND panel, UINT message, LPARAM lParam);
  void OnInitDone(HWND panel);

  HANDLE changeEvent_ = nullptr;  // automatic reset: the selection changed
  HANDLE stopEvent_ = nullptr;    // automatic reset: the dialog is going away
  HANDLE thread_ = nullptr;
  CRITICAL_SECTION lock_;
  std::string path_;
  OpenPreview preview_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  HWND panel_ = nullptr;
  bool previewShown_ = false;  // the preview window exists and the worker may draw into it
  // The worker's latest texts for items 16, 17 and 18; the panel copies them into its controls when told.
  std::string texts_[3];
};

LRESULT OpenPreview::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = Handle();
  switch (message) {
    case WM_CREATE: {
      RECT client;
      GetClientRect(window, &client);
      const int32_t width = client.right;
      const int32_t height = client.bottom;
      if (width <= 0 || height <= 0) return 0;
      uint32_t* bits = nullptr;
      HBITMAP handle = CreateDibSection32(width, height, nullptr, &bits);
      if (!handle || !bits) return 0;
      const std::vector<uint32_t> nothing(static_cast<size_t>(width) * height, 0);
      Composite(bits, width, height, 0, 0, nothing.data(), width, height);
      bitmap_ = handle;
      bits_ = bits;
      SetPropA(window, kBitsProperty, bits);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      const RECT& r = paint.rcPaint;
      if (bitmap_ && r.right > r.left && r.bottom > r.top) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, bitmap_);
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, r.left, r.top, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      if (bitmap_) DeleteObject(bitmap_);
      bitmap_ = nullptr;
      bits_ = nullptr;
      RemovePropA(window, kBitsProperty);
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

OpenImagePanel::OpenImagePanel() {
  InitializeCriticalSection(&lock_);
  stopEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  changeEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (stopEvent_ && changeEvent_) {
    thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &WorkerMain, this, 0, nullptr));
  }
  if (thread_) SetThreadPriority(thread_, THREAD_PRIORITY_BELOW_NORMAL);
}

OpenImagePanel::~OpenImagePanel() {
  Stop();
  if (stopEvent_) CloseHandle(stopEvent_);
  if (changeEvent_) CloseHandle(changeEvent_);
  DeleteCriticalSection(&lock_);
}

void OpenImagePanel::Stop() {
  if (!thread_) return;
  SetEvent(stopEvent_);
  WaitServicingSentMessages(thread_);
  CloseHandle(thread_);
  thread_ = nullptr;
}

// The texts are handed over by posting, never by a synchronous call into the user-interface thread: that thread
// waits for the worker while the dialog closes, and a worker blocked in a SendMessage would then never end.
void OpenImagePanel::PostTexts(const std::string& size, const std::string& bytes, const std::string& type) {
  HWND panel;
  {
    Lock lock(&lock_);
    texts_[0] = size;
    texts_[1] = bytes;
    texts_[2] = type;
    panel = panel_;
  }
  if (panel) PostMessageA(panel, kTextsChanged, 0, 0);
}

unsigned __stdcall OpenImagePanel::WorkerMain(void* panel) {
  static_cast<OpenImagePanel*>(panel)->Work();
  return 0;
}

void OpenImagePanel::Work() {
  const HANDLE events[2] = {stopEvent_, changeEvent_};
  for (;;) {
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
    std::string path;
    HWND preview = nullptr;
    uint32_t* bits = nullptr;
    int32_t width, height;
    {
      Lock lock(&lock_);
      path = path_;
      if (previewShown_) {
        preview = preview_.Handle();
        bits = preview_.Bits();
      }
      width = width_;
      height = height_;
    }
    if (bits) {
      ClearOpenPreview(bits, width, height);
      InvalidateRect(preview, nullptr, FALSE);
    }
    PostTexts("", "", "");
    uint64_t fileSize = ~0ull;
    ImageFileFormat fileType = ImageFileFormat::Unknown;
    std::unique_ptr<Image> image;
    try {
      image = Image::Load(path.c_str(), ImageFormat::Argb32, &fileSize, &fileType);
    } catch (const std::bad_alloc&) {
      image.reset();  // a picture too large for the memory left gets no preview, like one no decoder reads
    }
    if (!image) continue;
    if (WaitForSingleObject(stopEvent_, 0) == WAIT_OBJECT_0) return;
    char size[64];
    std::snprintf(size, sizeof size, "%u x %u Pixels", image->Width(), image->Height());
    PostTexts(size, fileSize == ~0ull ? std::string() : FormatFileSize(fileSize), FileTypeText(fileType));
    if (bits) {
      try {
        DrawOpenPreview(bits, width, height, image.get());
      } catch (const std::bad_alloc&) {
        ClearOpenPreview(bits, width, height);
      }
      InvalidateRect(preview, nullptr, FALSE);
    }
  }
}

void OpenImagePanel::OnInitDone(HWND panel) {
  HWND frame = GetDlgItem(panel, kPreviewFrameId);
  RECT rect{};
  GetWindowRect(frame, &rect);
  const int32_t width = rect.right - rect.left;
  const int32_t height = rect.bottom - rect.top;
  HWND preview = preview_.Create(frame, width, height);
  {
    Lock lock(&lock_);
    width_ = width;
    height_ = height;
    previewShown_ = preview != nullptr;
    panel_ = panel;
  }
  // Centred over the owner, or over the desktop when there is none.
  HWND dialog = GetParent(panel);
  HWND parent = GetParent(dialog);
  RECT outer{}, own{};
  if (parent) {
    GetWindowRect(parent, &outer);
  } else {
    GetWindowRect(GetDesktopWindow(), &outer);
  }
  GetWindowRect(dialog, &own);
  const int x = (outer.left + outer.right) / 2 - (own.right - own.left) / 2;
  const int y = (outer.top + outer.bottom) / 2 - (own.bottom - own.top) / 2;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The panel has no control that takes the keyboard, yet creating it moves the focus into it; typing a name must
  // go to the file name box, as in the dialog without the panel.
  if (HWND name = GetDlgItem(dialog, cmb13)) {
    SetFocus(name);
  } else if (HWND edit = GetDlgItem(dialog, edt1)) {
    SetFocus(edit);
  }
}

// The panel's dialog procedure: the object comes with WM_INITDIALOG (the open-file structure's custom data) and
// stays in the panel's user-data slot until the panel goes.
UINT_PTR CALLBACK OpenImagePanel::Hook(HWND panel, UINT message, WPARAM, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    const auto* dialog = reinterpret_cast<const OPENFILENAMEA*>(lParam);
    SetWindowLongPtrA(panel, GWLP_USERDATA, static_cast<LONG_PTR>(dialog->lCustData));
    return TRUE;
  }
  auto* self = reinterpret_cast<OpenImagePanel*>(GetWindowLongPtrA(panel, GWLP_USERDATA));
  if (!self) return 0;
  const UINT_PTR result = self->HandleMessage(panel, message, lParam);
  if (message == WM_DESTROY) SetWindowLongPtrA(panel, GWLP_USERDATA, 0);
  return result;
}

UINT_PTR OpenImagePanel::HandleMessage(HWND panel, UINT message, LPARAM lParam) {
  switch (message) {
    case WM_NOTIFY: {
      const auto* notify = reinterpret_cast<const NMHDR*>(lParam);
      if (!notify) return 0;
      if (notify->code == CDN_INITDONE) {
        OnInitDone(panel);
      } else if (notify->code == CDN_SELCHANGE) {
        char path[kPathBytes] = {};
        SendMessageA(GetParent(panel), CDM_GETFILEPATH, sizeof path, reinterpret_cast<LPARAM>(path));
        path[kPathBytes - 1] = 0;
        {
          Lock lock(&lock_);
          path_ = path;
        }
        SetEvent(changeEvent_);
      }
      return 0;
    }
    case kTextsChanged: {
      std::string texts[3];
      {
        Lock lock(&lock_);
        for (int i = 0; i < 3; ++i) texts[i] = texts_[i];
      }
      SetDlgItemTextA(panel, kImageSizeId, texts[0].c_str());
      SetDlgItemTextA(panel, kFileSizeId, texts[1].c_str());
      SetDlgItemTextA(panel, kFileTypeId, texts[2].c_str());
      return TRUE;
    }
    case WM_DESTROY: {
      Stop();
      Lock lock(&lock_);
      panel_ = nullptr;
      previewShown_ = false;
      return 0;
    }
    default: return 0;
  }
}

// Writes the panel's dialog template into a zeroed block: the dialog header with its font, then the seven static
// controls, each item starting on a 4-byte boundary.
class TemplateWriter {
 public:
  explicit TemplateWriter(std::vector<DWORD>& block) : base_(reinterpret_cast<uint8_t*>(block.data())) {}
  void Dword(DWORD value) { Put(&value, 4); }
  void Word(WORD value) { Put(&value, 2); }
  void Short(int16_t value) { Put(&value, 2); }
  void Text(const char* text) {
    for (; *text; ++text) Word(static_cast<unsigned char>(*text));
    Word(0);
  }
  void Align() { offset_ = (offset_ + 3) & ~size_t{3}; }

 private:
  void Put(const void* value, size_t size) {
    std::memcpy(base_ + offset_, value, size);
    offset_ += size;
  }
  uint8_t* base_;
  size_t offset_ = 0;
};

void BuildPanelTemplate(std::vector<DWORD>& block) {
  struct Item {
    int16_t x, y, cx, cy;
    int16_t id;
    const char* text;
  };
  static constexpr Item kItems[] = {
      {130, 0, 80, 74, kPreviewFrameId, ""}, {221, 5, 38, 8, -1, "Image Size:"},
      {221, 17, 38, 8, -1, "File Size:"},     {221, 29, 38, 8, -1, "File Type:"},
      {263, 5, 62, 8, kImageSizeId, ""},      {263, 17, 41, 8, kFileSizeId, ""},
      {263, 29, 120, 8, kFileTypeId, ""},
  };
  // The labels all have the first one's width: "File Size:" and "File Type:" do not fit in fewer units with the
  // dialog font and would wrap after "File", hiding the rest. Nothing else lies within 263 units.
  block.assign(2048 / sizeof(DWORD), 0);
  TemplateWriter out(block);
  out.Dword(WS_CHILD | WS_CLIPSIBLINGS | DS_3DLOOK | DS_FIXEDSYS | DS_SETFONT);
  out.Dword(0);
  out.Word(static_cast<WORD>(std::size(kItems)));
  for (int16_t v : {0, 0, 359, 76}) out.Short(v);
  out.Word(0);  // no menu
  out.Word(0);  // the default dialog class
  out.Word(0);  // no title
  out.Word(8);
  out.Text("Tahoma");
  for (const Item& item : kItems) {
    out.Align();
    out.Dword(WS_VISIBLE);
    out.Dword(0);
    for (int16_t v : {item.x, item.y, item.cx, item.cy}) out.Short(v);
    out.Short(item.id);
    out.Word(0xFFFF);
    out.Word(0x0082);  // the static control's class atom
    out.Text(item.text);
    out.Word(0);  // no creation data
  }
}

constexpr char kOpenFilter[] =
    "Bitmap (*.bmp)\0*.bmp\0"
    "CompuServe GIF (*.gif)\0*.gif\0"
    "Jpeg (*.jpg, *.jpeg)\0*.jpg;*.jpeg\0"
    "ZSoft PCX (*.pcx)\0*.pcx\0"
    "Portable Network Graphics (*.png)\0*.png\0"
    "Targa (*.tga)\0*.tga\0"
    "All Formats\0*.bmp;*.gif;*.jpg;*.jpeg;*.pcx;*.png;*.tga\0";

}  // namespace

std::string FormatFileSize(uint64_t size) {
  if (size < 1000) return std::to_string(size) + " Bytes";
  static const char* const kUnits[] = {"Kb", "Mb", "Gb"};
  // size * 10 / 1024 computed without the product, which would overflow for sizes near 2^64.
  uint64_t tenths = size / 1024 * 10 + size % 1024 * 10 / 1024;
  int unit = 0;
  while (tenths >= 10000 && unit < 2) {
    tenths /= 1024;
    ++unit;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%3.1f %s", static_cast<double>(static_cast<float>(tenths) / 10), kUnits[unit]);
  return text;
}

const char* FileTypeText(ImageFileFormat format) {
  switch (format) {
    case ImageFileFormat::Bmp: return "Bitmap";
    case ImageFileFormat::Jpeg: return "Jpeg";
    case ImageFileFormat::Pcx: return "ZSoft Pcx";
    case ImageFileFormat::Gif: return "CompuServe Gif";
    case ImageFileFormat::Targa: return "Targa";
    case ImageFileFormat::Png: return "Portable Network Graphics";
    default: return "";
  }
}

PreviewPlacement FitPreview(uint32_t width, uint32_t height, int32_t windowWidth, int32_t windowHeight) {
  PreviewPlacement place;
  const int32_t innerWidth = windowWidth - 2;
  const int32_t innerHeight = windowHeight - 2;
  if (width == 0 || height == 0 || innerWidth <= 0 || innerHeight <= 0) return place;
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  const float sx = static_cast<float>(width) / static_cast<float>(innerWidth);
  const float sy = static_cast<float>(height) / static_cast<float>(innerHeight);
  int32_t newWidth, newHeight;
  if (sx >= sy) {
    newWidth = innerWidth;
    newHeight = static_cast<int32_t>(static_cast<float>(innerWidth) / aspect);
  } else {
    newHeight = innerHeight;
    newWidth = static_cast<int32_t>(aspect * static_cast<float>(innerHeight));
  }
  // A very long, thin picture truncates to no rows or columns at all; it still shows as one.
  newWidth = std::clamp(newWidth, 1, innerWidth);
  newHeight = std::clamp(newHeight, 1, innerHeight);
  place.width = static_cast<uint32_t>(newWidth);
  place.height = static_cast<uint32_t>(newHeight);
  place.smooth = !(place.width > 2ull * width || place.height > 2ull * height);
  place.ox = (innerWidth - newWidth) >> 1;
  place.oy = (innerHeight - newHeight) >> 1;
  return place;
}

void ClearOpenPreview(uint32_t* bits, int32_t windowWidth, int32_t windowHeight) {
  if (!bits || windowWidth <= 0 || windowHeight <= 0) return;
  for (int32_t y = 0; y < windowHeight; ++y) {
    for (int32_t x = 0; x < windowWidth; ++x) At(bits, windowWidth, windowHeight, x, y) = kBlack;
  }
  if (windowWidth <= 2 || windowHeight <= 2) return;
  const std::vector<uint32_t> nothing(static_cast<size_t>(windowWidth - 2) * (windowHeight - 2), 0);
  Composite(bits, windowWidth, windowHeight, 1, 1, nothing.data(), windowWidth - 2, windowHeight - 2);
}

void DrawOpenPreview(uint32_t* bits, int32_t windowWidth, int32_t windowHeight, Image* picture) {
  if (!bits || !picture || picture->Format() != ImageFormat::Argb32) return;
  const PreviewPlacement place = FitPreview(picture->Width(), picture->Height(), windowWidth, windowHeight);
  if (place.width == 0) return;
  if (!picture->ScaleInPlace(place.width, place.height, place.smooth)) return;
  // The inner area as a picture of its own: transparent round the placed picture, so that the checkerboard is
  // counted from the first inner pixel. FitPreview keeps the placement inside it.
  const int32_t innerWidth = windowWidth - 2, innerHeight = windowHeight - 2;
  std::vector<uint32_t> inner(static_cast<size_t>(innerWidth) * innerHeight, 0);
  for (uint32_t y = 0; y < place.height; ++y) {
    const uint8_t* row = picture->Pixels() + static_cast<size_t>(y) * picture->Stride();
    std::memcpy(inner.data() + static_cast<size_t>(y + place.oy) * innerWidth + place.ox, row, 4 * place.width);
  }
  Composite(bits, windowWidth, windowHeight, 1, 1, inner.data(), innerWidth, innerHeight);
}

std::string OpenImageDialog(HWND owner, const std::string& title) {
  char file[kPathBytes] = {};
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  const bool versionKnown = GetVersionExA(&version) != FALSE;
  bool withPreview = versionKnown && version.dwMajorVersion >= 5;

  OPENFILENAMEA dialog{};
  dialog.lStructSize = versionKnown && version.dwMajorVersion <= 4 ? OPENFILENAME_SIZE_VERSION_400A : sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = kOpenFilter;
  dialog.nFilterIndex = 7;
  dialog.lpstrFile = file;
  dialog.nMaxFile = sizeof file;
  dialog.lpstrTitle = title.empty() ? "Open Image" : title.c_str();
  dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;

  char savedDirectory[MAX_PATH] = {};
  const bool directorySaved = GetCurrentDirectoryA(sizeof savedDirectory, savedDirectory) != 0;

  std::unique_ptr<OpenImagePanel> panel;
  std::vector<DWORD> panelTemplate;
  if (withPreview) {
    panel = std::make_unique<OpenImagePanel>();
    if (panel->Started()) {
      BuildPanelTemplate(panelTemplate);
      dialog.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATEHANDLE | OFN_ENABLESIZING;
      dialog.hInstance = reinterpret_cast<HINSTANCE>(panelTemplate.data());
      dialog.lpfnHook = &OpenImagePanel::Hook;
      dialog.lCustData = reinterpret_cast<LPARAM>(panel.get());
    }
  }

  const bool chosen = GetOpenFileNameA(&dialog) != FALSE;
  panel.reset();  // the worker has ended before this returns
  if (directorySaved) SetCurrentDirectoryA(savedDirectory);
  file[kPathBytes - 1] = 0;
  return chosen ? std::string(file) : std::string();
}

}  // namespace ombrel
