// The host link between two processes on one desktop: every message is a posted window message (message number =
// bus id, wParam = the receiver's token, lParam = the 32-bit value) and every transfer an unnamed shared-memory
// section whose handle passes from one process to the other. Each side replaces the window procedure of one of its
// windows to receive (the old one is kept in a window property). HostLinkClientWm is the editor's end;
// HostLinkHostWm and LaunchClient are for host programs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "hostlink/client.h"
#include "hostlink/host.h"

namespace ombrel {

// Window properties of the hooked windows.
constexpr char kOldClientProcProperty[] = "cdb_oldclientwndproc";
constexpr char kOldHostProcProperty[] = "cdb_oldhostwndproc";
constexpr char kHostRefProperty[] = "cdb_hostref";

class HostLinkClientWm : public HostLinkClient {
 public:
  // Connected when the host window exists: then the client's token and the hello are posted to it. Otherwise the
  // client never sends anything.
  HostLinkClientWm(HWND hostWindow, uint32_t context);
  // Posts the leaving message and gives the attached window its procedure back.
  ~HostLinkClientWm() override;

  bool IsConnected() const override;
  // Posts the window to the host and hooks it, so that the host's messages arrive.
  void AttachWindow(BusWindow window) override;
  Transfer CreateTransfer(const void* bytes, uint32_t size) override;
  void Post(uint32_t id, uint32_t value) override;
  // The section's handle travels in lParam and stays open here until the host takes it over, which closes this
  // copy. When it cannot be posted the handle is closed here.
  void PostTransfer(uint32_t id, Transfer* transfer) override;
  const uint8_t* OpenTransfer(Transfer* transfer) override;
  void CloseTransfer(Transfer* transfer, const uint8_t* pointer) override;
  bool IsValidTransfer(Transfer transfer) const override { return transfer != INVALID_HANDLE_VALUE; }

  uint32_t Token() const { return token_; }
  HWND HostWindow() const { return hostWindow_; }

 private:
  static LRESULT CALLBACK Hook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  HWND hostWindow_ = nullptr;
  uint32_t context_ = 0;
  uint32_t token_ = 0;
};

class HostLinkHostWm : public HostLinkHost {
 public:
  // Hooks the window (several host objects on one window share one hook, counted in "cdb_hostref").
  explicit HostLinkHostWm(HWND hostWindow);
  ~HostLinkHostWm() override;

  // Token, launched process, accepted hello and a client window that still exists.
  bool IsConnected() const override;
  // Disables the host window, posts the close request and runs the thread's messages until the client refuses or
  // leaves (or its window or process is gone, or the quit message arrives). True when the client has left.
  bool RequestClose() override;
  void Post(uint32_t id, uint32_t value) override;
  Transfer CreateTransfer(const void* bytes, uint32_t size) override;
  // Hands the section over to the client process (closing it here); without a connection the caller keeps it.
  void PostTransfer(uint32_t id, Transfer* transfer) override;
  // Takes the client's section over (closing the client's handle) and maps it read-only.
  const uint8_t* OpenTransfer(Transfer* transfer) override;
  void CloseTransfer(Transfer* transfer, const uint8_t* pointer) override;

  uint32_t Token() const { return token_; }
  HWND HostWindow() const { return hostWindow_; }
  HWND ClientWindow() const { return clientWindow_; }
  const std::string& DocumentName() const { return name_; }
  DWORD ClientProcessId() const { return client_.dwProcessId; }
  bool HelloAccepted() const { return handshake_ != 0; }

 private:
  friend bool LaunchClient(HostLinkHostWm* host, const std::string& program, const std::string& arguments);
  static LRESULT CALLBACK Hook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleBusMessage(UINT message, uint32_t value);
  void ForgetClient();

  PROCESS_INFORMATION client_{};
  HWND hostWindow_ = nullptr;
  HWND clientWindow_ = nullptr;
  uint32_t clientToken_ = 0;
  uint32_t handshake_ = 0;
  std::string name_;
  bool waiting_ = false;
  uint32_t token_ = 0;
};

// Starts the client program for the host: the command line is the quoted program path, the extra arguments when
// there are any, and "-databus 0x%x -datacontext 0x%08x" with the host window and the host's token. The process
// (no handle inheritance, normal priority, this environment and directory) is remembered by the host.
bool LaunchClient(HostLinkHostWm* host, const std::string& program, const std::string& arguments);

}  // namespace ombrel
