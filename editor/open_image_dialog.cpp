#include "editor/open_image_dialog.h"

#include <commdlg.h>
#include <dlgs.h>
#include <process.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "editor/dib_section.h"

namespace ombrel {
namespace {

constexpr char kPreviewClass[] = "OpenPreview";
constexpr char kInfoProperty[] = "PrevInfo";
constexpr char kBitmapProperty[] = "hBitmap";
constexpr char kBitsProperty[] = "pBits";
constexpr int kImageSizeId = 16;
constexpr int kFileSizeId = 17;
constexpr int kFileTypeId = 18;
constexpr int kPreviewFrameId = 19;
constexpr int kPathBytes = 260;
// Posted by the worker to the panel when it has new texts for items 16, 17 and 18.
constexpr UINT kTextsChanged = WM_APP + 0x3A;

constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kLightGrey = 0xFFC0C0C0;
constexpr uint32_t kBlack = 0xFF000000;

// One dialog run's state, shared by the hook (user-interface thread) and the worker. The lock guards everything the
// two threads both touch after the worker has started.
struct PreviewInfo {
  HANDLE changeEvent = nullptr;  // automatic reset: the selection changed
  HANDLE stopEvent = nullptr;    // automatic reset: the dialog is going away
  HANDLE thread = nullptr;
  CRITICAL_SECTION lock;
  std::string path;
  HWND preview = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  HWND panel = nullptr;
  // The worker's latest texts for items 16, 17 and 18; the panel copies them into its controls when told.
  std::string texts[3];
};

class Lock {
 public:
  explicit Lock(CRITICAL_SECTION* section) : section_(section) { EnterCriticalSection(section_); }
  ~Lock() { LeaveCriticalSection(section_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

// White where (x / 8 + y / 8) is odd, light grey where it is even.
uint32_t CheckerColour(int32_t x, int32_t y) { return ((x / 8 + y / 8) & 1) ? kWhite : kLightGrey; }

// Pixel (x, y) counted from the top-left of a bottom-up bitmap.
uint32_t& At(uint32_t* bits, int32_t width, int32_t height, int32_t x, int32_t y) {
  return bits[static_cast<size_t>(height - 1 - y) * width + x];
}

// The texts are handed over by posting, never by a synchronous call into the user-interface thread: that thread
// waits for the worker while the dialog closes, and a worker blocked in a SendMessage would then never end.
void PostTexts(PreviewInfo* info, const std::string& size, const std::string& bytes, const std::string& type) {
  HWND panel;
  {
    Lock lock(&info->lock);
    info->texts[0] = size;
    info->texts[1] = bytes;
    info->texts[2] = type;
    panel = info->panel;
  }
  if (panel) PostMessageA(panel, kTextsChanged, 0, 0);
}

// Waits for the worker to end, still answering messages other threads send to this one meanwhile, so no
// synchronous call from elsewhere into the dialog can leave the two threads waiting for each other.
void JoinWorker(HANDLE thread) {
  for (;;) {
    const DWORD result = MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE);
    if (result != WAIT_OBJECT_0 + 1) return;
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

unsigned __stdcall OpenPreviewWorker(void* parameter) {
  auto* info = static_cast<PreviewInfo*>(parameter);
  const HANDLE events[2] = {info->stopEvent, info->changeEvent};
  for (;;) {
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return 0;
    std::string path;
    HWND preview;
    int32_t width, height;
    {
      Lock lock(&info->lock);
      path = info->path;
      preview = info->preview;
      width = info->width;
      height = info->height;
    }
    auto* bits = preview ? static_cast<uint32_t*>(GetPropA(preview, kBitsProperty)) : nullptr;
    if (bits) {
      ClearOpenPreview(bits, width, height);
      InvalidateRect(preview, nullptr, FALSE);
    }
    PostTexts(info, "", "", "");
    uint64_t fileSize = ~0ull;
    ImageFileFormat fileType = ImageFileFormat::Unknown;
    std::unique_ptr<Image> image;
    try {
      image = Image::Load(path.c_str(), ImageFormat::Argb32, &fileSize, &fileType);
    } catch (const std::bad_alloc&) {
      image.reset();  // a picture too large for the memory left gets no preview, like one no decoder reads
    }
    if (!image) continue;
    if (WaitForSingleObject(info->stopEvent, 0) == WAIT_OBJECT_0) return 0;
    char size[64];
    std::snprintf(size, sizeof size, "%u x %u Pixels", image->Width(), image->Height());
    PostTexts(info, size, fileSize == ~0ull ? std::string() : FormatFileSize(fileSize), FileTypeText(fileType));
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

LRESULT CALLBACK OpenPreviewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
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
      for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) At(bits, width, height, x, y) = CheckerColour(x, y);
      }
      SetPropA(window, kBitmapProperty, handle);
      SetPropA(window, kBitsProperty, bits);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      auto bitmap = static_cast<HBITMAP>(GetPropA(window, kBitmapProperty));
      const RECT& r = paint.rcPaint;
      if (bitmap && r.right > r.left && r.bottom > r.top) {
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, r.left, r.top, SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      if (auto bitmap = static_cast<HBITMAP>(GetPropA(window, kBitmapProperty))) DeleteObject(bitmap);
      RemovePropA(window, kBitmapProperty);
      RemovePropA(window, kBitsProperty);
      return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

void OnInitDone(HWND panel, PreviewInfo* info) {
  HWND frame = GetDlgItem(panel, kPreviewFrameId);
  RECT rect{};
  GetWindowRect(frame, &rect);
  const int32_t width = rect.right - rect.left;
  const int32_t height = rect.bottom - rect.top;
  HWND preview = CreateWindowExA(0, kPreviewClass, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, width, height, frame, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
  {
    Lock lock(&info->lock);
    info->width = width;
    info->height = height;
    info->preview = preview;
    info->panel = panel;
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

UINT_PTR CALLBACK OpenImageHook(HWND panel, UINT message, WPARAM, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* dialog = reinterpret_cast<const OPENFILENAMEA*>(lParam);
      SetPropA(panel, kInfoProperty, reinterpret_cast<HANDLE>(dialog->lCustData));
      return TRUE;
    }
    case WM_NOTIFY: {
      auto* info = static_cast<PreviewInfo*>(GetPropA(panel, kInfoProperty));
      const auto* notify = reinterpret_cast<const NMHDR*>(lParam);
      if (!info || !notify) return 0;
      if (notify->code == CDN_INITDONE) {
        OnInitDone(panel, info);
      } else if (notify->code == CDN_SELCHANGE) {
        char path[kPathBytes] = {};
        SendMessageA(GetParent(panel), CDM_GETFILEPATH, sizeof path, reinterpret_cast<LPARAM>(path));
        path[kPathBytes - 1] = 0;
        {
          Lock lock(&info->lock);
          info->path = path;
        }
        SetEvent(info->changeEvent);
      }
      return 0;
    }
    case kTextsChanged: {
      auto* info = static_cast<PreviewInfo*>(GetPropA(panel, kInfoProperty));
      if (!info) return 0;
      std::string texts[3];
      {
        Lock lock(&info->lock);
        for (int i = 0; i < 3; ++i) texts[i] = info->texts[i];
      }
      SetDlgItemTextA(panel, kImageSizeId, texts[0].c_str());
      SetDlgItemTextA(panel, kFileSizeId, texts[1].c_str());
      SetDlgItemTextA(panel, kFileTypeId, texts[2].c_str());
      return TRUE;
    }
    case WM_DESTROY: {
      if (auto* info = static_cast<PreviewInfo*>(GetPropA(panel, kInfoProperty))) {
        SetEvent(info->stopEvent);
        JoinWorker(info->thread);
        Lock lock(&info->lock);
        info->panel = nullptr;
        info->preview = nullptr;
      }
      RemovePropA(panel, kInfoProperty);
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
    for (int32_t x = 0; x < windowWidth; ++x) {
      const bool border = x == 0 || y == 0 || x == windowWidth - 1 || y == windowHeight - 1;
      At(bits, windowWidth, windowHeight, x, y) = border ? kBlack : CheckerColour(x - 1, y - 1);
    }
  }
}

void DrawOpenPreview(uint32_t* bits, int32_t windowWidth, int32_t windowHeight, Image* picture) {
  if (!bits || !picture || picture->Format() != ImageFormat::Argb32) return;
  const PreviewPlacement place = FitPreview(picture->Width(), picture->Height(), windowWidth, windowHeight);
  if (place.width == 0) return;
  if (!picture->ScaleInPlace(place.width, place.height, place.smooth)) return;
  // FitPreview keeps the placement inside the frame, so every pixel lands on an inner pixel.
  for (uint32_t y = 0; y < place.height; ++y) {
    const uint8_t* row = picture->Pixels() + static_cast<size_t>(y) * picture->Stride();
    for (uint32_t x = 0; x < place.width; ++x) {
      const uint8_t* p = row + 4 * x;  // bytes B, G, R, A
      const int32_t ix = static_cast<int32_t>(x) + place.ox;
      const int32_t iy = static_cast<int32_t>(y) + place.oy;
      const uint32_t c = CheckerColour(ix, iy);
      const uint32_t a = p[3];
      uint32_t out = kBlack;
      for (int k = 0; k < 3; ++k) {
        const uint32_t back = (c >> (8 * k)) & 0xFF;
        out |= ((p[k] * a + back * (255 - a)) >> 8) << (8 * k);
      }
      At(bits, windowWidth, windowHeight, ix + 1, iy + 1) = out;
    }
  }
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

  const HINSTANCE instance = GetModuleHandleA(nullptr);
  PreviewInfo info;
  std::vector<DWORD> panel;
  if (withPreview) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = &OpenPreviewProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kPreviewClass;
    RegisterClassA(&wc);
    InitializeCriticalSection(&info.lock);
    info.stopEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    info.changeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (info.stopEvent && info.changeEvent) {
      info.thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &OpenPreviewWorker, &info, 0, nullptr));
    }
    if (info.thread) {
      SetThreadPriority(info.thread, THREAD_PRIORITY_BELOW_NORMAL);
      BuildPanelTemplate(panel);
      dialog.Flags |= OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATEHANDLE | OFN_ENABLESIZING;
      dialog.hInstance = reinterpret_cast<HINSTANCE>(panel.data());
      dialog.lpfnHook = &OpenImageHook;
      dialog.lCustData = reinterpret_cast<LPARAM>(&info);
    }
  }

  const bool chosen = GetOpenFileNameA(&dialog) != FALSE;

  if (withPreview) {
    if (info.thread) {
      SetEvent(info.stopEvent);
      JoinWorker(info.thread);
      CloseHandle(info.thread);
    }
    if (info.stopEvent) CloseHandle(info.stopEvent);
    if (info.changeEvent) CloseHandle(info.changeEvent);
    DeleteCriticalSection(&info.lock);
    UnregisterClassA(kPreviewClass, instance);
  }
  if (directorySaved) SetCurrentDirectoryA(savedDirectory);
  file[kPathBytes - 1] = 0;
  return chosen ? std::string(file) : std::string();
}

}  // namespace ombrel
