// Shared by the editor's in-process tests: an editor with its main window and no message loop of its own, message
// pumping with a deadline, menu commands by caption, and scripts that run inside a modal filter dialog.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/filter_dialog.h"
#include "editor/vex32.h"
#include "engine/document.h"

namespace ombrel::testing {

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

inline MenuItem* FindItem(Vex32& app, const std::string& caption) {
  for (uint32_t id = 0; id < app.MenuBar()->TableCapacity(); ++id) {
    auto* item = dynamic_cast<MenuItem*>(app.MenuBar()->Entry(id));
    if (item && item->caption == caption) return item;
  }
  return nullptr;
}

// What a script inside a filter dialog answers: confirm with OK or cancel.
enum class Close { Ok, Cancel };

namespace detail {
inline std::function<Close(FilterRun&)>& Script() {
  static std::function<Close(FilterRun&)> script;
  return script;
}
inline void CALLBACK RunScript(HWND, UINT, UINT_PTR timer, DWORD) {
  FilterRun* run = ActiveFilterRun();
  if (!run || !run->dialog || !IsWindowVisible(run->dialog->Window())) return;
  KillTimer(nullptr, timer);
  auto script = std::move(Script());
  Script() = nullptr;
  const Close close = script(*run);
  // A click on the button, as the user would end it.
  HWND button = close == Close::Ok ? run->dialog->OkButton() : run->dialog->CancelButton();
  SendMessageA(run->dialog->Window(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}
}  // namespace detail

// Picks the menu item and runs script once its filter dialog is open and modal; the script's answer ends the dialog.
// Fails the test when no dialog opened.
inline void WithFilterDialog(Vex32& app, const std::string& caption, std::function<Close(FilterRun&)> script) {
  MenuItem* item = FindItem(app, caption);
  ASSERT_NE(item, nullptr) << caption;
  detail::Script() = std::move(script);
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, &detail::RunScript);
  SendMessageA(app.MainWindow(), WM_COMMAND, item->id, 0);
  if (detail::Script()) {
    KillTimer(nullptr, timer);
    detail::Script() = nullptr;
    ADD_FAILURE() << caption << " opened no filter dialog";
  }
}

// The six document layers as one block, for comparisons.
inline std::vector<uint32_t> LayerPixels(Vex32& app) {
  std::vector<uint32_t> all;
  for (int i = 0; i < 6; ++i) all.insert(all.end(), app.View(i)->pixels, app.View(i)->pixels + kLayerPixels);
  return all;
}
inline std::vector<uint32_t> LayerPixels(Vex32& app, int layer) {
  return std::vector<uint32_t>(app.View(layer)->pixels, app.View(layer)->pixels + kLayerPixels);
}

}  // namespace ombrel::testing
