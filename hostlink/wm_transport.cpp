/*
 * Runs the bus over window messages. Each side puts a Hook in front of its own window's procedure
 * and posts to the other's window: wParam carries the receiver's token, by which the Hook finds
 * its object, and lParam a value or a section handle. Larger data travels in shared memory
 * sections, and in both directions the host moves the handle across, since it holds the client's
 * process handle. A client is taken on in order: LaunchClient stores the process, then its token,
 * hello and window messages arrive. Until all four are there, the host's IsConnected is false and
 * its posts are dropped.
 */
#include "hostlink/wm_transport.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "hostlink/win32_link.h"

namespace ombrel {
namespace {

// The live link objects of this process by token, so that a message finds its object again. A token is any nonzero
// value not in use, drawn so that another process cannot easily guess it.
std::mutex g_tokenLock;
std::map<uint32_t, HostLinkClientWm*> g_clients;
std::map<uint32_t, HostLinkHostWm*> g_hosts;
// Read and changed under g_tokenLock, in NewToken.
uint32_t g_tokenSeed = 0;

// Every step can be undone (shifts folded in by xor, multiplication by odd numbers), so different
// inputs give different results.
uint32_t Mix(uint32_t x) {  // a 32-bit finaliser (murmur3's)
  x ^= x >> 16;
  x *= 0x85EBCA6Bu;
  x ^= x >> 13;
  x *= 0xC2B2AE35u;
  return x ^ (x >> 16);
}

// Draws until the token is nonzero and in neither table; 0 is kept free because clientToken_ uses
// it for no client. The seed moves on with each try while the other inputs stay the same, so a
// retry yields a different token.
template <typename T>
uint32_t NewToken(std::map<uint32_t, T*>& table, T* object) {
  std::lock_guard<std::mutex> hold(g_tokenLock);
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  for (;;) {
    g_tokenSeed += 0x9E3779B9u;
    const uint32_t token = Mix(g_tokenSeed ^ static_cast<uint32_t>(now.QuadPart) ^ GetCurrentProcessId() << 16 ^
                               BusValueOf(object));
    if (token != 0 && g_clients.count(token) == 0 && g_hosts.count(token) == 0) {
      table[token] = object;
      return token;
    }
  }
}

template <typename T>
void DropToken(std::map<uint32_t, T*>& table, uint32_t token) {
  std::lock_guard<std::mutex> hold(g_tokenLock);
  table.erase(token);
}

// Null for a token whose object is gone; the Hooks then swallow the message.
template <typename T>
T* Find(std::map<uint32_t, T*>& table, uint32_t token) {
  std::lock_guard<std::mutex> hold(g_tokenLock);
  const auto it = table.find(token);
  return it == table.end() ? nullptr : it->second;
}

// Copies the bytes into a section backed by the paging file, which another process can map once it
// has a handle. CreateFileMappingA reports failure as null, also for a size of 0; that becomes
// INVALID_HANDLE_VALUE, which stands for no transfer here.
HANDLE NewSection(const void* bytes, uint32_t size) {
  HANDLE section = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, nullptr);
  if (!section) return INVALID_HANDLE_VALUE;
  void* view = MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0);
  if (!view) {
    CloseHandle(section);
    return INVALID_HANDLE_VALUE;
  }
  std::memcpy(view, bytes, size);
  UnmapViewOfFile(view);
  return section;
}

const uint8_t* MapForReading(HANDLE section) {
  if (section == INVALID_HANDLE_VALUE || !section) return nullptr;
  return static_cast<const uint8_t*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0));
}

// The pointer may be null, as after a failed mapping, and the handle is closed all the same.
void CloseSection(Transfer* transfer, const uint8_t* pointer) {
  if (pointer) UnmapViewOfFile(pointer);
  if (*transfer != INVALID_HANDLE_VALUE && *transfer) CloseHandle(*transfer);
  *transfer = INVALID_HANDLE_VALUE;
}

// How many bytes can be read at a mapped view: the view's pages (a section's size rounded up to whole pages).
uint32_t ReadableSize(const uint8_t* view) {
  MEMORY_BASIC_INFORMATION info{};
  if (!VirtualQuery(view, &info, sizeof info)) return 0;
  // With pages of 4096 bytes a section made for 5000 bytes gives 8192, so the count can exceed
  // what the sender wrote.
  const SIZE_T size = info.RegionSize;
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

WNDPROC WindowProcOf(HWND window) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrA(window, GWLP_WNDPROC)); }

}  // namespace

// ---- HostLinkClientWm -----------------------------------------------------------------------------------------------

HostLinkClientWm::HostLinkClientWm(HWND hostWindow, uint32_t context) {
  UseDebuggerTrace();
  token_ = NewToken(g_clients, this);
  if (!hostWindow || !IsWindow(hostWindow)) return;
  hostWindow_ = hostWindow;
  context_ = context;
  TraceLine("Connected to databus host 0x%08x, context %08x\n", BusValueOf(hostWindow), context);
  // The token has to come first: the host accepts the hello only when it has a token, and the
  // window, which AttachWindow posts, only after both.
  Post(kBusClientToken, token_);
  Post(kBusHello, kHandshakeValue);
}

HostLinkClientWm::~HostLinkClientWm() {
  // Sent while hostWindow_ is still set, because Post does nothing once it is cleared.
  Post(kBusLeaving, 0);
  HWND window = static_cast<HWND>(AttachedWindow());
  if (window && IsWindow(window)) {
    auto old = reinterpret_cast<WNDPROC>(GetPropA(window, kOldClientProcProperty));
    // Only our own hook is taken out; a procedure installed over it later stays.
    if (old && WindowProcOf(window) == &HostLinkClientWm::Hook) {
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
      // Goes only together with the hook. While a procedure installed later still forwards to
      // Hook, Hook needs this property to reach the old one.
      RemovePropA(window, kOldClientProcProperty);
    }
  }
  hostWindow_ = nullptr;
  DropToken(g_clients, token_);
}

bool HostLinkClientWm::IsConnected() const { return hostWindow_ && IsWindow(hostWindow_); }

void HostLinkClientWm::AttachWindow(BusWindow window) {
  HWND w = static_cast<HWND>(window);
  Post(kBusClientWindow, BusValueOf(w));
  // Hooking a window twice would store Hook as its own predecessor, and it would then call itself
  // without end.
  if (w && !GetPropA(w, kOldClientProcProperty)) {
    // Stored before Hook is installed, so the first message that reaches Hook already finds where
    // to forward.
    SetPropA(w, kOldClientProcProperty, reinterpret_cast<HANDLE>(WindowProcOf(w)));
    SetWindowLongPtrA(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostLinkClientWm::Hook));
  }
  HostLinkClient::AttachWindow(window);
}

Transfer HostLinkClientWm::CreateTransfer(const void* bytes, uint32_t size) { return NewSection(bytes, size); }

void HostLinkClientWm::Post(uint32_t id, uint32_t value) {
  if (IsConnected()) PostMessageA(hostWindow_, id, context_, static_cast<LPARAM>(value));
}

void HostLinkClientWm::PostTransfer(uint32_t id, Transfer* transfer) {
  HANDLE section = *transfer;
  *transfer = INVALID_HANDLE_VALUE;
  if (section == INVALID_HANDLE_VALUE || !section) return;
  // After a successful post the handle stays open on purpose: the host's OpenTransfer takes it out
  // of this process. If the post fails nobody will come for it, so it is closed here.
  if (!IsConnected() || !PostMessageA(hostWindow_, id, context_, static_cast<LPARAM>(BusValueOf(section)))) {
    CloseHandle(section);
  }
}

const uint8_t* HostLinkClientWm::OpenTransfer(Transfer* transfer) { return MapForReading(*transfer); }

void HostLinkClientWm::CloseTransfer(Transfer* transfer, const uint8_t* pointer) { CloseSection(transfer, pointer); }

LRESULT CALLBACK HostLinkClientWm::Hook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsBusMessage(message)) {
    HostLinkClientWm* client = Find(g_clients, static_cast<uint32_t>(wParam));
    // The token alone is not enough: the message must also have come to the window this client is
    // attached to. Otherwise it is swallowed and not passed on.
    if (!client || client->AttachedWindow() != window) return 0;
    const uint32_t value = static_cast<uint32_t>(lParam);
    switch (message) {
      case kBusRequestData:
        client->OnDataRequest(value);
        return 0;
      case kBusRequestClose:
        return AnswerCloseRequest(*client, true);  // the client may be gone when this returns
      default:
        client->OnMessage(message, value);
        return 0;
    }
  }
  // Read from the window and not from a client object, so ordinary messages are still forwarded
  // after the client is gone.
  auto old = reinterpret_cast<WNDPROC>(GetPropA(window, kOldClientProcProperty));
  return old ? CallWindowProcA(old, window, message, wParam, lParam)
             : DefWindowProcA(window, message, wParam, lParam);
}

// ---- HostLinkHostWm -------------------------------------------------------------------------------------------------

HostLinkHostWm::HostLinkHostWm(HWND hostWindow) : hostWindow_(hostWindow) {
  UseDebuggerTrace();
  token_ = NewToken(g_hosts, this);
  // Several hosts may share one window: the first installs the hook and the later ones find the
  // property and leave it alone.
  if (!GetPropA(hostWindow, kOldHostProcProperty)) {
    SetPropA(hostWindow, kOldHostProcProperty, reinterpret_cast<HANDLE>(WindowProcOf(hostWindow)));
    SetWindowLongPtrA(hostWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostLinkHostWm::Hook));
  }
  // A missing property reads as 0. With two hosts the count goes 1, 2, then back to 1 when one
  // ends; the last one removes hook and count.
  const auto refs = reinterpret_cast<uintptr_t>(GetPropA(hostWindow, kHostRefProperty));
  SetPropA(hostWindow, kHostRefProperty, reinterpret_cast<HANDLE>(refs + 1));
}

HostLinkHostWm::~HostLinkHostWm() {
  // From here on the Hook finds no host for this token, so late messages no longer reach the
  // object.
  DropToken(g_hosts, token_);
  const auto refs = reinterpret_cast<uintptr_t>(GetPropA(hostWindow_, kHostRefProperty));
  if (refs <= 1) {
    auto old = reinterpret_cast<WNDPROC>(GetPropA(hostWindow_, kOldHostProcProperty));
    if (old && WindowProcOf(hostWindow_) == &HostLinkHostWm::Hook) {
      SetWindowLongPtrA(hostWindow_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old));
      RemovePropA(hostWindow_, kOldHostProcProperty);
    }
    RemovePropA(hostWindow_, kHostRefProperty);
  } else {
    SetPropA(hostWindow_, kHostRefProperty, reinterpret_cast<HANDLE>(refs - 1));
  }
  ForgetClient();
}

// Closes the process and thread handles and clears what IsConnected tests, so the next client has
// to go through the whole handshake again. With nothing stored it does no harm.
void HostLinkHostWm::ForgetClient() {
  if (client_.hProcess) CloseHandle(client_.hProcess);
  if (client_.hThread) CloseHandle(client_.hThread);
  client_ = PROCESS_INFORMATION{};
  clientToken_ = 0;
  handshake_ = 0;
  clientWindow_ = nullptr;
  name_.clear();
}

bool HostLinkHostWm::IsConnected() const {
  // IsWindow catches a client that disappeared without a leaving message.
  return clientToken_ != 0 && client_.hProcess && handshake_ != 0 && clientWindow_ && IsWindow(clientWindow_);
}

// Runs its own message loop, because the client's answer comes in through Hook on the window's
// thread and a plain wait would not let it through. A refusal or a leaving message clears
// waiting_; after a refusal the client is still connected, so the result is false.
bool HostLinkHostWm::RequestClose() {
  waiting_ = true;
  // Keeps the user's input off the window while the loop below goes on dispatching its messages.
  EnableWindow(hostWindow_, FALSE);
  Post(kBusRequestClose, 0);
  MSG msg;
  while (waiting_ && IsConnected()) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop that owns it
        break;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
    // A client process that ends without answering ends the wait too.
    MsgWaitForMultipleObjects(1, &client_.hProcess, FALSE, INFINITE, QS_ALLINPUT);
    // The wait above also ends when messages arrive, so the process is tested separately, without
    // waiting.
    if (WaitForSingleObject(client_.hProcess, 0) == WAIT_OBJECT_0) break;
  }
  waiting_ = false;
  EnableWindow(hostWindow_, TRUE);
  return !IsConnected();
}

void HostLinkHostWm::Post(uint32_t id, uint32_t value) {
  if (IsConnected()) PostMessageA(clientWindow_, id, clientToken_, static_cast<LPARAM>(value));
}

Transfer HostLinkHostWm::CreateTransfer(const void* bytes, uint32_t size) { return NewSection(bytes, size); }

void HostLinkHostWm::PostTransfer(uint32_t id, Transfer* transfer) {
  if (!IsConnected() || *transfer == INVALID_HANDLE_VALUE || !*transfer) return;
  HANDLE theirs = nullptr;
  // The source handle is closed whatever the outcome.
  const BOOL ok = DuplicateHandle(GetCurrentProcess(), *transfer, client_.hProcess, &theirs, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE);
  *transfer = INVALID_HANDLE_VALUE;
  // The posted number is a handle in the client's process and means nothing in this one.
  if (ok) Post(id, BusValueOf(theirs));
}

// The value that arrived is a handle of the client's process. It is moved into this one, which
// closes the client's copy. *transfer becomes our handle even when the mapping then fails, so
// CloseTransfer is due after a null result too.
const uint8_t* HostLinkHostWm::OpenTransfer(Transfer* transfer) {
  HANDLE mine = nullptr;
  const bool ok = client_.hProcess && *transfer != INVALID_HANDLE_VALUE &&
                  DuplicateHandle(client_.hProcess, *transfer, GetCurrentProcess(), &mine, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE);
  *transfer = ok ? mine : INVALID_HANDLE_VALUE;
  return ok ? MapForReading(mine) : nullptr;
}

void HostLinkHostWm::CloseTransfer(Transfer* transfer, const uint8_t* pointer) { CloseSection(transfer, pointer); }

LRESULT CALLBACK HostLinkHostWm::Hook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsBusMessage(message)) {
    // With several hosts on one window, the token decides which of them gets the message.
    HostLinkHostWm* host = Find(g_hosts, static_cast<uint32_t>(wParam));
    if (!host || host->hostWindow_ != window) return 0;
    return host->HandleBusMessage(message, static_cast<uint32_t>(lParam));
  }
  auto old = reinterpret_cast<WNDPROC>(GetPropA(window, kOldHostProcProperty));
  return old ? CallWindowProcA(old, window, message, wParam, lParam)
             : DefWindowProcA(window, message, wParam, lParam);
}

LRESULT HostLinkHostWm::HandleBusMessage(UINT message, uint32_t value) {
  switch (message) {
    case kBusHello:
      // A hello without a token before it, or with another value, is ignored, and so is a second
      // one.
      if (clientToken_ && !handshake_ && value == kHandshakeValue) handshake_ = value;
      break;
    case kBusClientToken:
      clientToken_ = value;
      break;
    case kBusClientWindow:
      // The first window counts; another one is not taken until ForgetClient has cleared it.
      if (!clientWindow_ && handshake_ && clientToken_) clientWindow_ = WindowFromBusValue(value);
      break;
    case kBusChanged:
      // The change notice is answered by asking for the data, with the value that came in the
      // notice.
      if (IsConnected()) Post(kBusRequestData, value);
      break;
    case kBusDocumentName:
    case kBusData:
      if (IsConnected()) {
        Transfer transfer = HandleFromBusValue(value);
        if (const uint8_t* bytes = OpenTransfer(&transfer)) {
          // A name is read up to its NUL but never past the mapped pages.
          if (message == kBusDocumentName) {
            name_ = PayloadText(bytes, ReadableSize(bytes));
            OnDocumentName(name_);
          } else {
            // The size is in whole pages, so OnData cannot take it for the exact length of the
            // data.
            OnData(bytes, ReadableSize(bytes));
          }
          CloseTransfer(&transfer, bytes);
        } else {
          CloseTransfer(&transfer, nullptr);
        }
      }
      break;
    case kBusLeaving:
      if (clientToken_ && clientWindow_) {
        // Comes before ForgetClient, which clears the name and the client's state.
        OnDisconnect(name_);
        ForgetClient();
        waiting_ = false;
      }
      break;
    case kBusRelease:
      if (clientToken_) {
        Transfer transfer = HandleFromBusValue(value);
        // Opening moves the handle out of the client's process and closing then frees it, so a
        // section is released on the client's behalf without being read.
        CloseTransfer(&transfer, OpenTransfer(&transfer));
      }
      break;
    case kBusCloseRefused:
      waiting_ = false;
      break;
    default:  // 0x8106, 0x8109 and the free ids
      OnMessage(message, value);
      break;
  }
  return 0;
}

bool LaunchClient(HostLinkHostWm* host, const std::string& program, const std::string& arguments) {
  // The longest text is 43 characters, with eight hex digits in both numbers, so it fits along
  // with its NUL.
  char options[64];
  std::snprintf(options, sizeof options, "-databus 0x%x -datacontext 0x%08x", BusValueOf(host->hostWindow_),
                host->token_);
  // The program path is quoted: the client takes its first argument as the program, whatever blanks it holds.
  std::string line = "\"" + program + "\" ";
  if (!arguments.empty()) line += arguments + " ";
  // For C:\Ed\ed.exe without arguments, window 0x1234 and token 0xab, the line reads
  // "C:\Ed\ed.exe" -databus 0x1234 -datacontext 0x000000ab. The client sends that token back as
  // the wParam of its messages.
  line += options;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  // Done only after a successful start, so a failed launch leaves the present client alone. The
  // new process and thread handles then belong to client_, and ForgetClient closes them.
  host->ForgetClient();
  host->client_ = process;
  return true;
}

}  // namespace ombrel
