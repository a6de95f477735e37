// The program's entry point: one EditorWindow with a fixed-size main window, run until it closes.
#include <windows.h>

#include "editor/editor_window.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ombrel::EditorWindow application;
  application.SetResizable(false);
  application.SetInitialSize(CW_USEDEFAULT, CW_USEDEFAULT);
  application.Run();
  return 0;
}
