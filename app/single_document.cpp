#include "app/single_document.h"

#include <shellapi.h>
#include <commdlg.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/framework_art.h"
#include "hostlink/client.h"

namespace ombrel {

bool SamePath(const std::string& a, const std::string& b) { return EqualNoCase(a, b); }

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

SingleDocumentApplication* App() { return static_cast<SingleDocumentApplication*>(GetApplication()); }

// The system's words for an error code; nothing for ERROR_SUCCESS, which is no reason.
std::string SystemErrorText(DWORD error) {
  if (error == ERROR_SUCCESS) return std::string();
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string out = n && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  return out;
}

// A reason under a message: a line break and the reason as a sentence (first letter upper case, a full stop at the
// end), or nothing when there is no reason.
std::string SecondLine(std::string reason) {
  while (!reason.empty() && std::isspace(static_cast<unsigned char>(reason.back()))) reason.pop_back();
  if (reason.empty()) return reason;
  reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
  if (reason.back() != '.') reason += '.';
  return "\n" + reason;
}

bool HasReadOnlyAttribute(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// The full path of a name given on the command line or dropped on the window, or false with the reason it has none:
// the system's, or ERROR_FILENAME_EXCED_RANGE when the full path does not fit in MAX_PATH, which the file functions
// and dialogs this program calls take at most.
bool FullPathOf(const std::string& name, std::string* full, DWORD* error) {
  char buffer[MAX_PATH];
  const DWORD n = GetFullPathNameA(name.c_str(), sizeof buffer, buffer, nullptr);
  if (n == 0) {
    *error = GetLastError();
    return false;
  }
  // A full path that does not fit gives the size it needs, its final 0 included, which is more than the buffer.
  if (n >= sizeof buffer) {
    *error = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  full->assign(buffer, n);
  return true;
}

}  // namespace

SingleDocumentApplication::SingleDocumentApplication() = default;

SingleDocumentApplication::~SingleDocumentApplication() {
  // A window that ended without a granted close (or never got one) still lets the host know the client leaves.
  delete hostLink_;
  hostLink_ = nullptr;
}

uint32_t SingleDocumentApplication::AddFileType(const std::string& extensions, const std::string& description,
                                                uint32_t flags) {
  fileTypes_.push_back(FileType{extensions, description, flags});
  return static_cast<uint32_t>(fileTypes_.size() - 1);
}

void SingleDocumentApplication::CreateMenus() {
  Application::CreateMenus();
  const int b = AddImageListBitmapFile(kDocumentStripBmp, kDocumentStripBmpSize);
  auto icon = [b](int k) { return b < 0 ? -1 : b + k; };
  if (hostLink_) hostLink_->AttachWindow(MainWindow());
  MainMenu* bar = MenuBar();
  const uint64_t self = reinterpret_cast<uint64_t>(this);
  MenuItem* exit = ExitItem();
  bar->AddMenuItem(FileMenu(), "&New", &NewCommand, self, icon(0), exit, kAccelCtrl | 'N')->help =
      "Starts a new, empty document";
  bar->AddMenuItem(FileMenu(), "&Open...", &OpenCommand, self, icon(1), exit, kAccelCtrl | 'O')->help =
      "Opens a document";
  recentMenu_ = bar->AddSubMenu(FileMenu(), "Open &Recent", exit);
  LoadRecentFiles();
  RebuildRecentMenu();
  separatorAfterRecent_ = bar->AddMenuSeparator(FileMenu(), exit);
  bar->AddMenuItem(FileMenu(), "&Save", &SaveCommand, self, icon(2), exit, kAccelCtrl | 'S')->help =
      "Saves the document";
  bar->AddMenuItem(FileMenu(), "Save &As...", &SaveAsCommand, self, -1, exit, 0)->help =
      "Saves the document under a new name";
  separatorAfterSaveAs_ = bar->AddMenuSeparator(FileMenu(), exit);
  bar->UpdateMenuBar();
  DragAcceptFiles(MainWindow(), TRUE);
}

void SingleDocumentApplication::OnStartup() {
  Application::OnStartup();
  bool opened = false;
  if (GetCommandLine().ArgumentCount() > 0) {
    // A document that cannot be opened says why, as File > Open would, and the program goes on with a new one.
    const std::string& name = GetCommandLine().Argument(0);
    std::string full;
    DWORD error = ERROR_SUCCESS;
    if (FullPathOf(name, &full, &error)) {
      opened = OpenFile(full, false);
    } else {
      ShowOpenFailure(name, error);
    }
  }
  if (!opened) {
    readOnly_ = false;
    NewDocument();
  }
  SetModified(false);
  UpdateTitle();
}

bool SingleDocumentApplication::QueryDiscard() {
  if (!modified_) return true;
  const int answer = ShowMessage(
      "The " + DocumentName() + " document has changed.\n\nDo you want to save the changes?",
      MB_ICONWARNING | MB_YESNOCANCEL);
  if (answer == IDYES) return SaveFile(false);
  return answer == IDNO;
}

bool SingleDocumentApplication::ModalWindowOpen() const {
  return MainWindow() && !IsWindowEnabled(MainWindow());
}

void SingleDocumentApplication::ShowOpenFailure(const std::string& path, DWORD error) {
  ShowError("Cannot open file " + BaseName(path) + "." + SecondLine(SystemErrorText(error)));
}

bool SingleDocumentApplication::QueryClose() {
  // The main window is disabled only while a modal window (a dialog, the prompt, Export Layer at Size's worker) is
  // open, so a close request that reaches it then was posted by the host: it is refused, rather than the document
  // being torn down under the dialog.
  if (ModalWindowOpen() || !QueryDiscard()) {
    if (hostLink_) hostLink_->SendCloseRefused();
    return false;
  }
  if (!currentPath_.empty()) AddRecentFile(currentPath_);
  SaveRecentFiles();
  delete hostLink_;  // tells the host that the client leaves
  hostLink_ = nullptr;
  return true;
}

void SingleDocumentApplication::AttachContent(HWND window) {
  Application::AttachContent(window);
  DragAcceptFiles(window, TRUE);
}

LRESULT SingleDocumentApplication::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_ACTIVATEAPP && wParam && !currentPath_.empty()) {
    const DWORD attributes = GetFileAttributesA(currentPath_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      const bool readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
      if (readOnly != readOnly_) {
        readOnly_ = readOnly;
        UpdateTitle();
      }
    }
  } else if (message == WM_DROPFILES) {
    HDROP drop = reinterpret_cast<HDROP>(wParam);
    // A file dropped while a modal window is open is refused, as a close request is: opening it would replace the
    // document under the dialog, or under the worker that exports a layer at a size.
    if (!ModalWindowOpen() && DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
      // The name at its whole length, so that a name too long to open is refused as such rather than cut short.
      std::string name(DragQueryFileA(drop, 0, nullptr, 0), '\0');
      if (!name.empty() && DragQueryFileA(drop, 0, name.data(), static_cast<UINT>(name.size() + 1)) &&
          QueryDiscard()) {
        std::string full;
        DWORD error = ERROR_SUCCESS;
        if (FullPathOf(name, &full, &error)) {
          OpenFile(full, false);
        } else {
          ShowOpenFailure(name, error);
        }
      }
    }
    DragFinish(drop);
    return 0;
  }
  return Application::HandleMessage(message, wParam, lParam);
}

bool SingleDocumentApplication::OpenFile(const std::string& path, bool quiet) {
  const std::string base = BaseName(path);
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  uint8_t* buffer = nullptr;
  bool readAll = false;
  uint64_t size = 0;
  // Why the file could not be read whole: the failed call's error, or ERROR_HANDLE_EOF when the file ended before
  // the size it gave (it shrank while it was read, or it reports more than it holds).
  DWORD error = ERROR_SUCCESS;
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
  } else {
    LARGE_INTEGER end{};
    if (!GetFileSizeEx(file, &end)) {
      error = GetLastError();
    } else {
      size = static_cast<uint64_t>(end.QuadPart);
      if (size > kMaxDocumentSize) {
        if (!quiet) ShowError(base + " is too large to load into memory.");
        CloseHandle(file);
        return false;
      }
      LARGE_INTEGER zero{};
      if (!SetFilePointerEx(file, zero, nullptr, FILE_BEGIN)) {
        error = GetLastError();
      } else {
        buffer = new uint8_t[size + 1];
        buffer[size] = 0;
        uint64_t done = 0;
        while (done < size) {
          const DWORD piece = static_cast<DWORD>(std::min<uint64_t>(size - done, 0x10000));
          DWORD got = 0;
          if (!ReadFile(file, buffer + done, piece, &got, nullptr)) {
            error = GetLastError();
            break;
          }
          if (got != piece) {
            error = ERROR_HANDLE_EOF;
            break;
          }
          done += got;
        }
        readAll = done == size;
        if (!readAll) {
          delete[] buffer;
          buffer = nullptr;
        }
      }
    }
  }
  if (!readAll) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    if (!quiet) ShowOpenFailure(path, error);
    return false;
  }
  CloseHandle(file);
  uint32_t type = 0;
  if (!LoadDocument(buffer, size, &type)) {
    if (!quiet) ShowError(base + " is not a valid " + ProductName() + " file." + SecondLine(LoadFailureReason()));
    delete[] buffer;
    return false;
  }
  currentType_ = type;
  if (!SamePath(path, currentPath_)) {
    if (!currentPath_.empty()) AddRecentFile(currentPath_);
    RemoveRecentFile(path);
    RebuildRecentMenu();
  }
  currentPath_ = path;
  if (hostLink_) hostLink_->SendDocumentName(path);
  readOnly_ = HasReadOnlyAttribute(path);
  SetModified(false);
  UpdateTitle();
  return true;
}

// Writes the document to a new file beside the target and replaces the target only after a complete, flushed
// write, so that a failed save never destroys the document already on disk.
bool SingleDocumentApplication::WriteDocumentFile(const std::string& path, uint32_t type) {
  const std::string base = BaseName(path);
  const size_t slash = path.rfind('\\');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  char temporary[MAX_PATH + 16] = {};
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_SUCCESS;
  if (GetTempFileNameA(folder.c_str(), "omb", 0, temporary)) {
    file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      DeleteFileA(temporary);
    }
  } else {
    error = GetLastError();
  }
  auto cannotCreate = [&](DWORD code) {
    std::string message = "Error writing to file '" + base + "'.";
    const std::string system = SystemErrorText(code);
    if (!system.empty()) message += "\n\n" + system;
    ShowError(message);
    return false;
  };
  if (file == INVALID_HANDLE_VALUE) return cannotCreate(error);
  // A read-only document is not replaced (as opening it for writing would fail); some file systems would allow the
  // rename over it.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    CloseHandle(file);
    DeleteFileA(temporary);
    return cannotCreate(ERROR_ACCESS_DENIED);
  }

  uint64_t size = 0;
  void* token = nullptr;
  uint8_t* bytes = SerializeDocument(&size, type, &token);
  DWORD written = 0;
  const bool ok = bytes && size <= 0xFFFFFFFFu &&
                  WriteFile(file, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size &&
                  FlushFileBuffers(file);
  FreeSerializedDocument(bytes, token);
  CloseHandle(file);
  if (!ok) {
    DeleteFileA(temporary);
    ShowError("Error writing to file " + base + ".\nThe destination volume could be full.");
    return false;
  }
  if (!MoveFileExA(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    DeleteFileA(temporary);
    return cannotCreate(error);
  }
  return true;
}

bool SingleDocumentApplication::SaveFile(bool askForName) {
  std::string path = currentPath_;
  uint32_t type = currentType_;
  if (askForName || path.empty()) {
    std::string extension;
    const std::string filter = BuildFilter(askForName ? 2 : 3, &extension);
    char name[260] = {};
    std::strncpy(name, currentPath_.c_str(), sizeof name - 1);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = MainWindow();
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = type + 1;
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name;
    ofn.lpstrDefExt = extension.c_str();
    ofn.Flags = OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT;
    if (!GetSaveFileNameA(&ofn)) return false;
    path = name;
    type = ofn.nFilterIndex - 1;
  }
  if (!WriteDocumentFile(path, type)) return false;
  if (type < fileTypes_.size() && (fileTypes_[type].flags & 1)) {
    if (!SamePath(path, currentPath_)) {
      if (!currentPath_.empty()) AddRecentFile(currentPath_);
      RemoveRecentFile(path);
      RebuildRecentMenu();
    }
    currentType_ = type;
    currentPath_ = path;
    if (hostLink_) hostLink_->SendDocumentName(path);
    readOnly_ = false;
    SetModified(false);
    UpdateTitle();
  }
  return true;
}

void SingleDocumentApplication::SetModified(bool value) {
  if (value && modified_) return;
  modified_ = value;
  UpdateTitle();
}

std::string SingleDocumentApplication::DocumentName() const {
  return currentPath_.empty() ? std::string("Untitled") : BaseName(currentPath_);
}

void SingleDocumentApplication::UpdateTitle() {
  std::string title = DocumentName();
  if (readOnly_) title += " [Read-only]";
  if (modified_) title += "*";
  title += " - " + TitleSuffix();
  SetTitle(title);
}

void SingleDocumentApplication::AddRecentFile(const std::string& path) {
  for (int i = kRecentFileCount - 1; i > 0; --i) recent_[i] = recent_[i - 1];
  recent_[0] = path;
}

void SingleDocumentApplication::RemoveRecentFile(const std::string& path) {
  for (int i = 0; i < kRecentFileCount; ++i) {
    if (!recent_[i].empty() && SamePath(recent_[i], path)) {
      for (int k = i; k + 1 < kRecentFileCount; ++k) recent_[k] = recent_[k + 1];
      recent_[kRecentFileCount - 1].clear();
      return;
    }
  }
}

void SingleDocumentApplication::LoadRecentFiles() {
  int n = 0;
  std::string entries[kRecentFileCount];
  for (int i = 0; i < kRecentFileCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "RecentFile%d", i);
    const std::string value = Settings() ? Settings()->GetString(name, "") : std::string();
    if (!value.empty()) entries[n++] = value;
  }
  for (int i = 0; i < kRecentFileCount; ++i) recent_[i] = entries[i];
}

void SingleDocumentApplication::SaveRecentFiles() {
  if (!Settings()) return;
  for (int i = 0; i < kRecentFileCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "RecentFile%d", i);
    if (recent_[i].empty()) {
      Settings()->DeleteValue(name);
    } else {
      Settings()->SetString(name, recent_[i]);
    }
  }
}

void SingleDocumentApplication::RebuildRecentMenu() {
  MainMenu* bar = MenuBar();
  if (!bar || !recentMenu_) return;
  bar->ClearMenu(recentMenu_);
  int number = 1;
  for (int j = 0; j < kRecentFileCount; ++j) {
    if (recent_[j].empty()) continue;
    const std::string base = BaseName(recent_[j]);
    bool shared = false;
    for (int k = 0; k < kRecentFileCount; ++k) {
      if (k != j && !recent_[k].empty() && SamePath(BaseName(recent_[k]), base)) shared = true;
    }
    const std::string caption = "&" + std::to_string(number++) + " " + (shared ? recent_[j] : base);
    bar->AddMenuItem(recentMenu_, caption.c_str(), &OpenRecentCommand, static_cast<uint64_t>(j))->help =
        "Opens " + recent_[j];
  }
  if (number == 1) {
    MenuItem* empty = bar->AddMenuItem(recentMenu_, "(Empty)", nullptr, 0);
    bar->SetItemEnabled(empty, false);
  }
  bar->UpdateMenuBar();
}

std::string SingleDocumentApplication::BuildFilter(uint32_t mode, std::string* defaultExtension) const {
  std::string filter;
  for (const FileType& type : fileTypes_) {
    if ((type.flags & mode) != mode) continue;
    std::string patterns;
    size_t start = 0;
    while (start <= type.extensions.size()) {
      const size_t end = std::min(type.extensions.find(';', start), type.extensions.size());
      const std::string extension = type.extensions.substr(start, end - start);
      if (!extension.empty()) {
        if (!patterns.empty()) patterns += ";";
        patterns += "*." + extension;
        if (defaultExtension && defaultExtension->empty()) *defaultExtension = extension;
      }
      start = end + 1;
    }
    filter += type.description + " (" + patterns + ")";
    filter += '\0';
    filter += patterns;
    filter += '\0';
  }
  if (mode == 1) {
    filter += "All Files (*.*)";
    filter += '\0';
    filter += "*.*";
    filter += '\0';
  }
  filter += '\0';
  return filter;
}

// ---- commands ------------------------------------------------------------------------------------------------------

void SingleDocumentApplication::NewCommand(uint64_t, uint16_t) {
  SingleDocumentApplication* app = App();
  if (!app->QueryDiscard()) return;
  app->NewDocument();
  if (!app->currentPath_.empty()) {
    app->AddRecentFile(app->currentPath_);
    app->RebuildRecentMenu();
  }
  app->currentPath_.clear();
  app->readOnly_ = false;
  if (app->hostLink_) app->hostLink_->SendDocumentName("");
  app->currentType_ = 0;
  app->SetModified(false);
  app->UpdateTitle();
}

void SingleDocumentApplication::OpenCommand(uint64_t, uint16_t) {
  SingleDocumentApplication* app = App();
  if (!app->QueryDiscard()) return;
  std::string extension;
  const std::string filter = app->BuildFilter(1, &extension);
  char name[260] = {};
  std::strncpy(name, app->currentPath_.c_str(), sizeof name - 1);
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = app->MainWindow();
  ofn.lpstrFilter = filter.c_str();
  ofn.lpstrFile = name;
  ofn.nMaxFile = sizeof name;
  ofn.lpstrDefExt = extension.c_str();
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (GetOpenFileNameA(&ofn)) app->OpenFile(name, false);
}

void SingleDocumentApplication::OpenRecentCommand(uint64_t entry, uint16_t) {
  SingleDocumentApplication* app = App();
  if (entry >= kRecentFileCount || !app->QueryDiscard()) return;
  const std::string path = app->recent_[entry];
  if (!app->OpenFile(path, false)) {
    app->RemoveRecentFile(path);
    app->RebuildRecentMenu();
  }
}

void SingleDocumentApplication::SaveCommand(uint64_t, uint16_t) { App()->SaveFile(false); }
void SingleDocumentApplication::SaveAsCommand(uint64_t, uint16_t) { App()->SaveFile(true); }

}  // namespace ombrel
