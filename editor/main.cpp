// The program's entry point: one Vex32 with a fixed-size main window, run until it closes.
#include <windows.h>

#include "editor/vex32.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ombrel::Vex32 application;
  application.SetResizable(false);
  application.SetInitialSize(CW_USEDEFAULT, CW_USEDEFAULT);
  application.Run();
  return 0;
}
