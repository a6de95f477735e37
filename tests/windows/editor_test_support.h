// Shared by the editor's in-process tests: an editor with its main window and no message loop of its own, message
// pumping with a deadline, message boxes recorded instead of shown, menu commands by caption, scripts that run
// inside a modal filter dialog, and the test's own files.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "editor/filter_dialog.h"
#include "editor/editor_window.h"
#include "engine/document.h"

namespace ombrel::testing {

// Dispatches the messages waiting for this thread (a quit request is left alone).
inline void Drain() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message != WM_QUIT) DispatchMessageA(&msg);
  }
}

// Dispatches the messages of this thread for ms milliseconds (a quit request is left alone).
inline void Pump(DWORD ms) {
  const DWORD start = GetTickCount();
  do {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) continue;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(1);
  } while (GetTickCount() - start < ms);
}

// Pumps until done() holds or the time is up; answers done().
inline bool WaitFor(const std::function<bool()>& done, DWORD ms = 10000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > ms) return done();
    Pump(5);
  }
  return true;
}

inline MenuItem* FindItem(EditorWindow& app, const std::string& caption) {
  for (uint32_t id = 0; id < app.MenuBar()->TableCapacity(); ++id) {
    auto* item = dynamic_cast<MenuItem*>(app.MenuBar()->Entry(id));
    if (item && item->caption == caption) return item;
  }
  return nullptr;
}

// A message box the program showed, as the message hook received it.
struct Prompt {
  std::string text;
  UINT type;
};
// Every message box since the last clear, and the button RecordPrompt answers with.
inline std::vector<Prompt> g_prompts;
inline int g_answer = IDOK;
inline int RecordPrompt(const std::string& text, UINT type) {
  g_prompts.push_back({text, type});
  return g_answer;
}

// A folder of the test's own in the temporary folder, made when missing; the path ends with a backslash.
inline std::string TempFolder(const std::string& name) {
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  const std::string folder = std::string(temp) + name;
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder + "\\";
}

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file, read-only or not.
inline void WriteAll(const std::string& path, std::string_view bytes) {
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  WriteAll(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The editor's command line without the test program's own options, which it would take for a document to open.
inline void WithoutArguments(EditorWindow& app) { app.GetCommandLine() = CommandLine("ombrel.exe", "ombrel.exe"); }

// A fresh editor for every test, its main window set up but no message loop running: its settings key is deleted
// first, and message boxes go to RecordPrompt (answered IDOK unless the test says otherwise).
class EditorFixture : public ::testing::Test {
 protected:
  explicit EditorFixture(const char* settingsKey) : settingsKey_(settingsKey) {}

  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, settingsKey_);
    g_prompts.clear();
    g_answer = IDOK;
    Application::SetMessageHook(&RecordPrompt);
    app_ = std::make_unique<EditorWindow>();
    WithoutArguments(*app_);
    app_->SetResizable(false);
    ASSERT_TRUE(app_->Setup());
    Drain();
  }
  void TearDown() override {
    if (app_->MainWindow() && IsWindow(app_->MainWindow())) {
      app_->SetModified(false);
      app_->CloseForTesting();
    }
    Pump(20);
    app_->Teardown();
    app_.reset();
    Application::SetMessageHook(nullptr);
  }

  // Opens the sample document with opaque and transparent layers and gives layer 1's view the keyboard.
  void OpenShowcase() {
    ASSERT_TRUE(app_->OpenFile(std::string(OMBREL_SOURCE_DIR) + "/tests/windows/data/showcase.vex", false));
    SetFocus(app_->View(0)->Handle());
    Pump(20);
  }
  MenuItem* FindItem(const std::string& caption) const { return testing::FindItem(*app_, caption); }
  // Picks the menu item as a click would.
  void Command(const std::string& caption) {
    MenuItem* item = FindItem(caption);
    ASSERT_NE(item, nullptr) << caption;
    SendMessageA(app_->MainWindow(), WM_COMMAND, item->id, 0);
  }

  const char* settingsKey_;
  std::unique_ptr<EditorWindow> app_;
};

// What a script inside a filter dialog answers: confirm with OK or cancel.
enum class Close { Ok, Cancel };

namespace detail {
inline std::function<Close(FilterDialog&)>& Script() {
  static std::function<Close(FilterDialog&)> script;
  return script;
}
inline EditorWindow*& Editor() {
  static EditorWindow* editor = nullptr;
  return editor;
}
inline void CALLBACK RunScript(HWND, UINT, UINT_PTR timer, DWORD) {
  FilterDialog* dialog = Editor() ? Editor()->OpenFilterDialog() : nullptr;
  if (!dialog || !IsWindowVisible(dialog->Window())) return;
  KillTimer(nullptr, timer);
  auto script = std::move(Script());
  Script() = nullptr;
  const Close close = script(*dialog);
  // A click on the button, as the user would end it.
  HWND button = close == Close::Ok ? dialog->OkButton() : dialog->CancelButton();
  SendMessageA(dialog->Window(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}
}  // namespace detail

// Picks the menu item and runs script once its filter dialog is open and modal; the script's answer ends the dialog.
// Fails the test when no dialog opened.
inline void WithFilterDialog(EditorWindow& app, const std::string& caption,
                             std::function<Close(FilterDialog&)> script) {
  MenuItem* item = FindItem(app, caption);
  ASSERT_NE(item, nullptr) << caption;
  detail::Script() = std::move(script);
  detail::Editor() = &app;
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, &detail::RunScript);
  SendMessageA(app.MainWindow(), WM_COMMAND, item->id, 0);
  detail::Editor() = nullptr;
  if (detail::Script()) {
    KillTimer(nullptr, timer);
    detail::Script() = nullptr;
    ADD_FAILURE() << caption << " opened no filter dialog";
  }
}

// The six document layers as one block, for comparisons.
inline std::vector<uint32_t> LayerPixels(EditorWindow& app) {
  std::vector<uint32_t> all;
  for (int i = 0; i < 6; ++i) all.insert(all.end(), app.View(i)->Pixels(), app.View(i)->Pixels() + kLayerPixels);
  return all;
}
inline std::vector<uint32_t> LayerPixels(EditorWindow& app, int layer) {
  return std::vector<uint32_t>(app.View(layer)->Pixels(), app.View(layer)->Pixels() + kLayerPixels);
}

}  // namespace ombrel::testing
