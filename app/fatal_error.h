// The fatal error report: the text of an exception with the processor registers, the dialog that shows it, and the
// guard that brings a structured exception of the program's own code to the report.
#pragma once

#include <windows.h>

namespace ombrel {

// The code reported for a failed memory allocation that nothing caught (the system's STATUS_NO_MEMORY), and for any
// other C++ exception that nothing caught (the code compilers give C++ exceptions on Windows).
constexpr DWORD kOutOfMemoryCode = 0xC0000017;
constexpr DWORD kUncaughtExceptionCode = 0xE06D7363;

// The name of an exception code ("Access Violation", ..., "Out of Memory", "Unknown Exception").
const char* ExceptionName(DWORD code);

// Fills the static report buffer (at most 2047 characters, no allocation) and returns it.
const char* FormatExceptionReport(DWORD code, const EXCEPTION_POINTERS* information);

// Shows the modal report dialog; true when it was closed.
bool ShowFatalErrorDialog(const char* report, HWND owner, const char* title, HICON classIcon);

// While a guard exists, a structured exception raised by an instruction of this program's own image (an access
// violation, an integer division by zero, any other error-severity exception) goes to the reporter. GCC has no
// __try/__except, so the guard is a vectored exception handler, which sees the exception before any frame handler
// of the system can swallow it (exceptions in window procedures called back from the system are otherwise
// discarded), and an unhandled-exception filter for faults elsewhere that nothing handles. When the reporter
// answers EXCEPTION_EXECUTE_HANDLER the process ends with exit code 0, as the program does when Run returns.
// A C++ exception that nothing catches, on any thread, reaches the reporter too (through std::terminate): a failed
// allocation as kOutOfMemoryCode, anything else as kUncaughtExceptionCode.
class FatalErrorGuard {
 public:
  using Reporter = LONG (*)(void* context, DWORD code, EXCEPTION_POINTERS* information);
  FatalErrorGuard(Reporter reporter, void* context);
  ~FatalErrorGuard();
  FatalErrorGuard(const FatalErrorGuard&) = delete;
  FatalErrorGuard& operator=(const FatalErrorGuard&) = delete;

 private:
  void* vectoredHandle_ = nullptr;
  LPTOP_LEVEL_EXCEPTION_FILTER previousFilter_ = nullptr;
};

}  // namespace ombrel
