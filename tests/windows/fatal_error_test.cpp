// The fatal error report of a real crash: the test program starts itself again as a child that runs an Application
// whose window procedure writes to address 0, divides by zero or runs out of memory (there or on a worker thread);
// the parent reads the report from the dialog, toggles the extended information, closes the dialog and checks that
// the child ended normally.
#include <gtest/gtest.h>

#include <windows.h>
#include <process.h>

#include <cstdint>
#include <string>

#include "app/application.h"
#include "private_desktop.h"

namespace ombrel {
namespace {

constexpr char kChildVariable[] = "OMBREL_FATAL_CHILD";
volatile int g_zero = 0;
int* volatile g_null = nullptr;

volatile size_t g_huge = size_t{1} << 62;  // 4 EiB: more than any address space
uint8_t* volatile g_kept = nullptr;         // kept, so that the compiler cannot leave the allocation out

void AllocateTooMuch() { g_kept = new uint8_t[g_huge]; }

unsigned __stdcall AllocatingThread(void*) {
  AllocateTooMuch();
  return 0;
}

LRESULT CALLBACK CrashingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    if (wParam == 1) *g_null = 42;  // a write to address 0
    if (wParam == 2) return 100 / g_zero;
    if (wParam == 3) AllocateTooMuch();  // std::bad_alloc, caught by nothing
    if (wParam == 4) {                   // the same on a worker thread, while this one goes on
      HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, AllocatingThread, nullptr, 0, nullptr));
      if (thread) CloseHandle(thread);
    }
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

class CrashingApplication : public Application {
 public:
  explicit CrashingApplication(int kind) : kind_(kind) {}
  HWND CreateContent(HWND parent, int x, int y, int width, int height) override {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CrashingProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "CrashingContent";
    RegisterClassA(&wc);
    content_ = CreateWindowExA(0, "CrashingContent", "", WS_CHILD | WS_VISIBLE, x, y, width, height, parent, nullptr,
                               wc.hInstance, nullptr);
    return content_;
  }
  // The fault happens in a window procedure reached through the message loop, as a menu command would be.
  void OnStartup() override { PostMessageA(content_, WM_APP, static_cast<WPARAM>(kind_), 0); }

 private:
  int kind_;
  HWND content_ = nullptr;
};

// Runs before the tests: in the child, run the crashing application and end the way the program's entry point does.
const bool g_child = [] {
  char kind[8] = {};
  if (!GetEnvironmentVariableA(kChildVariable, kind, sizeof kind)) {
    testing::UsePrivateDesktop();  // the crashing child is started on this desktop too
    return false;
  }
  {
    CrashingApplication app(kind[0] - '0');
    app.Run();
  }
  ExitProcess(3);  // reached only if the guard did not end the process after the report
  return true;
}();

struct Found {
  DWORD process;
  HWND dialog;
};

BOOL CALLBACK FindDialog(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == found->process && std::string(name) == "ErrorDialogClass" && IsWindowVisible(window)) {
    found->dialog = window;
    return FALSE;
  }
  return TRUE;
}

std::string ChildText(HWND dialog, const char* className, int index = 0) {
  HWND child = nullptr;
  for (int i = 0; i <= index; ++i) child = FindWindowExA(dialog, child, className, nullptr);
  if (!child) return "<none>";
  char text[2048] = {};
  SendMessageA(child, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

int ClientHeight(HWND window) {
  RECT r;
  GetClientRect(window, &r);
  return r.bottom - r.top;
}

TEST(FatalError, RealFaultsAreReportedAndTheProgramEndsNormally) {
  const struct {
    char kind;
    const char* secondLine;
  } cases[] = {
      {'1', "0xC0000005: Access Violation (Write of Address 0x0000000000000000)"},
      {'2', "0xC0000094: Integer Division By Zero"},
      {'3', "0xC0000017: Out of Memory"},
      {'4', "0xC0000017: Out of Memory"},
  };
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.secondLine);
    const char value[2] = {c.kind, 0};
    SetEnvironmentVariableA(kChildVariable, value);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string desktop = "WinSta0\\" + testing::PrivateDesktopName();
    startup.lpDesktop = desktop.data();
    PROCESS_INFORMATION process{};
    std::string commandLine = std::string("\"") + self + "\"";
    ASSERT_TRUE(CreateProcessA(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));
    SetEnvironmentVariableA(kChildVariable, nullptr);
    Found found{process.dwProcessId, nullptr};
    for (int i = 0; i < 600 && !found.dialog; ++i) {
      Sleep(100);
      EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&found));
      if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
    }
    ASSERT_NE(found.dialog, nullptr) << "no report dialog";
    Sleep(300);
    char title[128] = {};
    GetWindowTextA(found.dialog, title, sizeof title);
    EXPECT_STREQ(title, "Windows_fatal_error_test");
    EXPECT_EQ(ChildText(found.dialog, "Static", 1),
              "The program has been terminated due to a fatal error.\nPlease forward the extended information "
              "below when contacting customer support.");
    const std::string report = ChildText(found.dialog, "Edit");
    const size_t first = report.find("\r\n");
    ASSERT_NE(first, std::string::npos) << report;
    EXPECT_EQ(report.rfind("An exception has occurred at 0x", 0), 0u) << report;
    EXPECT_EQ(first, std::string("An exception has occurred at 0x0000000000000000").size());
    EXPECT_EQ(report.substr(first + 2, report.find("\r\n", first + 2) - first - 2), c.secondLine);
    EXPECT_NE(report.find("\r\n\r\nRegisters:\r\nRAX: 0x"), std::string::npos) << report;
    EXPECT_NE(report.find("\r\nRIP: 0x"), std::string::npos);
    // E shows and hides the extended information: 117 and 300 client pixels.
    EXPECT_EQ(ClientHeight(found.dialog), 117);
    SendMessageA(found.dialog, WM_KEYDOWN, 'E', 0);
    EXPECT_EQ(ClientHeight(found.dialog), 300);
    EXPECT_EQ(ChildText(found.dialog, "Button", 1), "Hide &Extended Information");
    SendMessageA(found.dialog, WM_KEYDOWN, 'E', 0);
    EXPECT_EQ(ClientHeight(found.dialog), 117);
    // OK ends the dialog; the program then ends with exit code 0.
    PostMessageA(found.dialog, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED),
                 reinterpret_cast<LPARAM>(FindWindowExA(found.dialog, nullptr, "Button", nullptr)));
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace
}  // namespace ombrel
