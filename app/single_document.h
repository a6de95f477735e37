// One open document: New, Open, Open Recent, Save, Save As, the recent-file list, the "document has changed"
// prompt, the title with its marks, dropped files and the document named on the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/application.h"

namespace ombrel {

struct FileType {
  std::string extensions;  // without dot, separated by ";"
  std::string description;
  uint32_t flags;          // 1 can be opened, 2 can be saved
};

constexpr int kRecentFileCount = 5;
// Documents above this size are refused before they are read.
constexpr uint64_t kMaxDocumentSize = 0x40000000;

// Byte-wise comparison after converting both bytes to upper case.
bool SamePath(const std::string& a, const std::string& b);
// The part of a path after its last backslash.
std::string BaseName(const std::string& path);
class SingleDocumentApplication : public Application {
 public:
  SingleDocumentApplication();
  ~SingleDocumentApplication() override;

  void CreateMenus() override;
  void OnStartup() override;
  bool QueryClose() override;
  void AttachContent(HWND window) override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

  virtual void NewDocument() = 0;
  // The buffer holds size bytes and one 0 byte more; on success the callee owns (and frees, with delete[]) it.
  virtual bool LoadDocument(uint8_t* buffer, uint64_t size, uint32_t* typeIndex) = 0;
  virtual uint8_t* SerializeDocument(uint64_t* size, uint32_t typeIndex, void** releaseToken) = 0;
  virtual void FreeSerializedDocument(uint8_t* buffer, void* releaseToken) = 0;
  // Why the last LoadDocument refused its bytes, in one line, or empty when it cannot say.
  virtual std::string LoadFailureReason() const { return std::string(); }

  uint32_t AddFileType(const std::string& extensions, const std::string& description, uint32_t flags);
  bool QueryDiscard();
  bool OpenFile(const std::string& path, bool quiet);
  bool SaveFile(bool askForName);
  void SetModified(bool value);
  void UpdateTitle();
  std::string DocumentName() const;
  void AddRecentFile(const std::string& path);
  void RemoveRecentFile(const std::string& path);
  void RebuildRecentMenu();
  void LoadRecentFiles();
  void SaveRecentFiles();
  // Mode 1 open (adds "All Files"), 2 save as, 3 save of an untitled document. The list ends with two NULs.
  std::string BuildFilter(uint32_t mode, std::string* defaultExtension) const;

  const std::string& CurrentPath() const { return currentPath_; }
  bool Modified() const { return modified_; }
  const std::string& RecentFile(int i) const { return recent_[i]; }
  SubMenu* RecentMenu() const { return recentMenu_; }
  // The separator in front of "E&xit", before which the concrete application inserts its File entries.
  MenuSeparator* LastFileSeparator() const { return separatorAfterSaveAs_; }

  // The commands of the File menu (the item argument is the application; Open Recent's is the entry index).
  static void NewCommand(uint64_t, uint16_t);
  static void OpenCommand(uint64_t, uint16_t);
  static void OpenRecentCommand(uint64_t entry, uint16_t);
  static void SaveCommand(uint64_t, uint16_t);
  static void SaveAsCommand(uint64_t, uint16_t);

 private:
  bool WriteDocumentFile(const std::string& path, uint32_t type);
  // True while a modal window (a dialog, a prompt, a worker the window waits for) has the main window disabled.
  bool ModalWindowOpen() const;
  // "Cannot open file NAME." and, on a second line, the system's words for the error when there are any.
  void ShowOpenFailure(const std::string& path, DWORD error);

  SubMenu* recentMenu_ = nullptr;
  std::string recent_[kRecentFileCount];
  MenuSeparator* separatorAfterSaveAs_ = nullptr;
  MenuSeparator* separatorAfterRecent_ = nullptr;
  std::vector<FileType> fileTypes_;
  std::string currentPath_;
  uint32_t currentType_ = 0;
  bool modified_ = false;
  bool readOnly_ = false;
};

}  // namespace ombrel
