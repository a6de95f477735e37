// Runs a test program on a desktop of its own. Under Wine every desktop is served by an explorer process bound to
// the X display of the process that created it; the shared default desktop may belong to another run whose display
// is gone. So a GUI test program first starts itself again on a new desktop (created on its own display), passes on
// its standard handles, waits, and ends with the copy's exit code; the copy runs the tests.
#pragma once

#include <windows.h>

#include <string>

namespace ombrel::testing {

inline std::string& PrivateDesktopName() {
  static std::string name;
  return name;
}

// Returns in the copy on the private desktop; the first process ends inside.
inline bool UsePrivateDesktop() {
  char name[64] = {};
  if (GetEnvironmentVariableA("OMBREL_TEST_DESKTOP", name, sizeof name)) {
    PrivateDesktopName() = name;
    return true;
  }
  const std::string desktop = "OmbrelTest" + std::to_string(GetCurrentProcessId());
  // Wine makes a desktop that has a size under Explorer\Desktops a virtual desktop, drawn in one X window. Without
  // one its windows are X windows with no window manager, and hiding a window then waits two seconds for a window
  // manager that never answers (every dialog's end).
  constexpr char kDesktops[] = "Software\\Wine\\Explorer\\Desktops";
  HKEY desktops = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktops, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &desktops, nullptr) ==
      ERROR_SUCCESS) {
    RegSetValueExA(desktops, desktop.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("1024x768"), 9);
  }
  auto forget = [&] {
    if (desktops) {
      RegDeleteValueA(desktops, desktop.c_str());
      RegCloseKey(desktops);
    }
  };
  if (!CreateDesktopA(desktop.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr)) {
    forget();
    return false;
  }
  SetEnvironmentVariableA("OMBREL_TEST_DESKTOP", desktop.c_str());
  std::string station = "WinSta0\\" + desktop;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.lpDesktop = station.data();
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  std::string commandLine = GetCommandLineA();
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    forget();
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  forget();
  ExitProcess(code);
}

}  // namespace ombrel::testing
