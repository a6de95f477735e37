// ombrel.exe started by a host, as a separate process: once through window messages (LaunchClient) and once over
// TCP. The host must see the hello, the document name, the current layer exactly as ombrel-render computes it, the
// layer after Ctrl+I and after Ctrl+Z, and the answers to its close requests (the "document has changed" prompt
// with Cancel: refused; an unmodified or discarded document: the editor leaves). Host options that name no host
// give an editor without a link.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/host_link.h"
#include "editor_test_support.h"
#include "hostlink/tcp_socket.h"
#include "hostlink/tcp_transport.h"
#include "hostlink/win32_link.h"
#include "hostlink/wm_transport.h"
#include "private_desktop.h"
#include "tools/render_cli.h"

namespace ombrel {
namespace {

const bool g_desktop = testing::UsePrivateDesktop();

using Bytes = std::vector<uint8_t>;

// Unix paths of the build reach the program as Wine's drive Z:.
std::string WindowsPath(std::string path) {
  for (char& c : path) c = c == '/' ? '\\' : c;
  return "Z:" + path;
}

const std::string kEditor = WindowsPath(OMBREL_EDITOR_EXE);

using testing::ReadAll;
using testing::WriteAll;

std::string Folder() { return testing::TempFolder("ombrel_hostlink_test"); }

// Layer 1 of a document as ombrel-render writes it (raw: the pixel words).
Bytes RenderedLayer1(const std::string& document) {
  const std::string out = Folder() + "render";
  std::string stdoutText, stderrText;
  EXPECT_EQ(RunRender({document, "-o", out, "--layer", "1", "--format", "raw"}, &stdoutText, &stderrText), 0)
      << stderrText;
  return ReadAll(out + "\\layer1.raw");
}

// The sample document, a copy to open (and save), and layer 1 before and after Invert.
struct Sample {
  Sample() {
    original = ReadAll(WindowsPath(OMBREL_SOURCE_DIR "/tests/windows/data/showcase.vex"));
    path = Folder() + "linked.vex";
    WriteAll(path, original);
    layer = RenderedLayer1(path);
    Bytes inverted = original;
    inverted.back() = 24;  // Invert on layer 1, then the final 0
    inverted.insert(inverted.end(), {0, 0});
    const std::string invertedPath = Folder() + "inverted.vex";
    WriteAll(invertedPath, inverted);
    invertedLayer = RenderedLayer1(invertedPath);
  }
  Bytes original, layer, invertedLayer;
  std::string path;
};

// Runs this thread's messages until the condition holds; false after 30 s (the editor is a process of its own).
bool PumpUntil(const std::function<bool()>& done) { return testing::WaitFor(done, 30000); }

struct WindowSearch {
  DWORD process;
  const char* className;
  HWND found;
};

// A visible top-level window of the process (of the class, when given).
HWND FindProcessWindow(DWORD process, const char* className) {
  WindowSearch search{process, className, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<WindowSearch*>(param);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        char name[64] = {};
        GetClassNameA(window, name, sizeof name);
        if (owner != s->process || !IsWindowVisible(window)) return TRUE;
        if (s->className && std::string(name) != s->className) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string WindowText(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// Ctrl with a key, as typed, to the foreground window of the program.
void PressCtrl(HWND window, WORD key) {
  SetForegroundWindow(window);
  INPUT keys[4] = {};
  const WORD codes[4] = {VK_CONTROL, key, key, VK_CONTROL};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = codes[i];
    keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(4, keys, sizeof(INPUT));
}

// Answers the program's message boxes with one button from a thread of its own, keeping their texts.
class PromptAnswerer {
 public:
  PromptAnswerer(DWORD process, int button)
      : thread_([this, process, button, desktop = GetThreadDesktop(GetCurrentThreadId())] {
          SetThreadDesktop(desktop);  // a new thread's windows are not necessarily those of this desktop
          while (!stop_) {
            if (HWND box = FindProcessWindow(process, "#32770")) {
              char text[512] = {};
              GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
              {
                std::lock_guard<std::mutex> hold(lock_);
                texts_.push_back(text);
              }
              PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
              while (!stop_ && IsWindow(box) && IsWindowVisible(box)) Sleep(20);
            }
            Sleep(20);
          }
        }) {}
  ~PromptAnswerer() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> hold(lock_);
    return texts_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<std::string> texts_;
  std::thread thread_;
};

// What a host hears, kept under a lock (the TCP host's callbacks run on its worker).
struct Heard {
  std::mutex lock;
  std::vector<std::string> names, left;
  std::vector<Bytes> layers;
  std::vector<uint32_t> sizes;

  void Name(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock);
    names.push_back(name);
  }
  void Data(const uint8_t* bytes, uint32_t size) {
    std::lock_guard<std::mutex> hold(lock);
    sizes.push_back(size);
    layers.emplace_back(bytes, bytes + std::min(size, kPublishedLayerBytes));
  }
  void Left(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock);
    left.push_back(name);
  }
  size_t Layers() {
    std::lock_guard<std::mutex> hold(lock);
    return layers.size();
  }
  size_t Names() {
    std::lock_guard<std::mutex> hold(lock);
    return names.size();
  }
};

struct WmHost : HostLinkHostWm {
  explicit WmHost(HWND window) : HostLinkHostWm(window) {}
  Heard heard;
  void OnDocumentName(const std::string& name) override { heard.Name(name); }
  void OnData(const uint8_t* bytes, uint32_t size) override { heard.Data(bytes, size); }
  void OnDisconnect(const std::string& name) override { heard.Left(name); }
};

struct TcpHost : HostLinkHostTcp {
  Heard heard;
  void OnDocumentName(const std::string& name) override { heard.Name(name); }
  void OnData(const uint8_t* bytes, uint32_t size) override { heard.Data(bytes, size); }
  void OnDisconnect(const std::string& name) override { heard.Left(name); }
};

// Ends the editor if a test has not finished with it in time, so that a failure cannot hang a host's wait.
class Watchdog {
 public:
  explicit Watchdog(HANDLE process) : done_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    thread_ = std::thread([this, copy] {
      if (WaitForSingleObject(done_, 120000) == WAIT_TIMEOUT) {
        ADD_FAILURE() << "the editor was ended by the watchdog";
        TerminateProcess(copy, 99);
      }
      CloseHandle(copy);
    });
  }
  ~Watchdog() {
    SetEvent(done_);
    thread_.join();
    CloseHandle(done_);
  }

 private:
  HANDLE done_;
  std::thread thread_;
};

HWND CreateHostWindow() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "OmbrelTestHost";
  RegisterClassA(&wc);
  return CreateWindowA("OmbrelTestHost", "host", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, wc.hInstance,
                       nullptr);
}

HANDLE Launch(const std::string& arguments, DWORD* processId) {
  std::string line = "\"" + kEditor + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(kEditor.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return nullptr;
  }
  CloseHandle(process.hThread);
  *processId = process.dwProcessId;
  return process.hProcess;
}

TEST(HostLink, WindowMessages) {
  const Sample sample;
  ASSERT_EQ(sample.layer.size(), kPublishedLayerBytes);
  HWND window = CreateHostWindow();
  WmHost host(window);
  ASSERT_TRUE(LaunchClient(&host, kEditor, "\"" + sample.path + "\""));
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, host.ClientProcessId());
  ASSERT_NE(process, nullptr);
  const Watchdog watchdog(process);

  // Hello, the client window, the name of the opened document and its current layer.
  ASSERT_TRUE(PumpUntil([&] { return host.heard.Layers() >= 1 && host.heard.Names() >= 1; }));
  EXPECT_TRUE(host.HelloAccepted());
  EXPECT_TRUE(host.IsConnected());
  EXPECT_EQ(host.heard.names[0], sample.path);
  EXPECT_EQ(host.heard.sizes[0], kPublishedLayerBytes);
  EXPECT_TRUE(host.heard.layers[0] == sample.layer);

  // Every change: Invert, then Undo.
  PressCtrl(host.ClientWindow(), 'I');
  ASSERT_TRUE(PumpUntil([&] { return host.heard.Layers() >= 2; }));
  EXPECT_TRUE(host.heard.layers[1] == sample.invertedLayer);
  PressCtrl(host.ClientWindow(), 'Z');
  ASSERT_TRUE(PumpUntil([&] { return host.heard.Layers() >= 3; }));
  EXPECT_TRUE(host.heard.layers[2] == sample.layer);

  // The document is modified: the prompt appears and Cancel answers "refused".
  {
    PromptAnswerer cancel(host.ClientProcessId(), IDCANCEL);
    EXPECT_FALSE(host.RequestClose());
    ASSERT_EQ(cancel.Texts().size(), 1u);
    EXPECT_EQ(cancel.Texts()[0], "The linked.vex document has changed.\n\nDo you want to save the changes?");
  }
  EXPECT_TRUE(host.IsConnected());
  EXPECT_TRUE(host.heard.left.empty());
  // Discarding the changes ends the editor, which leaves.
  {
    PromptAnswerer discard(host.ClientProcessId(), IDNO);
    EXPECT_TRUE(host.RequestClose());
  }
  EXPECT_EQ(host.heard.left, std::vector<std::string>{sample.path});
  EXPECT_FALSE(host.IsConnected());
  EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  CloseHandle(process);
  EXPECT_EQ(ReadAll(sample.path), sample.original);  // nothing was saved
}

TEST(HostLink, Tcp) {
  const Sample sample;
  ASSERT_TRUE(NetworkStartup());
  {
    TcpHost host;
    ASSERT_TRUE(host.IsListening());
    DWORD id = 0;
    HANDLE process =
        Launch("-databus 127.0.0.1:" + std::to_string(host.Port()) + " \"" + sample.path + "\"", &id);
    ASSERT_NE(process, nullptr);
    const Watchdog watchdog(process);
    ASSERT_TRUE(PumpUntil([&] { return host.heard.Layers() >= 1 && host.heard.Names() >= 1; }));
    EXPECT_TRUE(host.HelloAccepted());
    EXPECT_EQ(host.heard.names[0], sample.path);
    EXPECT_TRUE(host.heard.layers[0] == sample.layer);

    HWND editor = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (editor = FindProcessWindow(id, "OmbrelClass")) != nullptr; }));
    PressCtrl(editor, 'I');
    ASSERT_TRUE(PumpUntil([&] { return host.heard.Layers() >= 2; }));
    EXPECT_TRUE(host.heard.layers[1] == sample.invertedLayer);
    PressCtrl(editor, 'Z');
    ASSERT_TRUE(PumpUntil([&] { return host.heard.Layers() >= 3; }));
    EXPECT_TRUE(host.heard.layers[2] == sample.layer);
    // Saving names the document again, also when the path is the same.
    PressCtrl(editor, 'S');
    ASSERT_TRUE(PumpUntil([&] { return host.heard.Names() >= 2; }));
    EXPECT_EQ(host.heard.names[1], sample.path);
    EXPECT_EQ(ReadAll(sample.path), sample.original);

    // Unmodified: the editor closes without asking and leaves.
    {
      PromptAnswerer none(id, IDCANCEL);
      EXPECT_TRUE(host.RequestClose());
      EXPECT_TRUE(none.Texts().empty());
    }
    EXPECT_EQ(host.heard.left, std::vector<std::string>{sample.path});
    EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
    CloseHandle(process);
  }
  NetworkCleanup();
}

TEST(HostLink, OptionsThatNameNoHostGiveNoLink) {
  HWND window = CreateHostWindow();
  const std::string handle = std::to_string(BusValueOf(window));
  SOCKET probe = INVALID_SOCKET;
  uint16_t deadPort = 0;
  {
    ASSERT_TRUE(NetworkStartup());
    probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local);
    int size = sizeof local;
    getsockname(probe, reinterpret_cast<sockaddr*>(&local), &size);
    deadPort = ntohs(local.sin_port);
    closesocket(probe);  // nothing listens there now
    NetworkCleanup();
  }
  // A first part above 255 makes no TCP address, so the value is read as a window handle. Wine also finds a window
  // by the low word of its handle alone, so 300 can name a window made earlier in this process: take the first value
  // from 300 on that names none.
  uint32_t noWindow = 300;
  while (IsWindow(WindowFromBusValue(noWindow))) ++noWindow;
  using Kind = HostLinkOptions::Kind;
  const struct {
    std::string text;
    Kind kind;
    std::vector<std::string> left;
  } cases[] = {
      {"p -databus 127.0.0.1:" + std::to_string(deadPort) + " a.vex", Kind::kTcp, {"a.vex"}},
      // A number that is no window: removed, "-datacontext" stays (and would become the document name).
      {"p -databus 0x7FFF0001 -datacontext 0x10 a.vex", Kind::kNone, {"-datacontext", "0x10", "a.vex"}},
      {"p -databus " + std::to_string(noWindow) + ".0.0.1:2000 a.vex", Kind::kNone, {"a.vex"}},
      {"p -databus " + handle + " -datacontext 0x10 a.vex", Kind::kWindow, {"a.vex"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CommandLine line(c.text, "p.exe");
    HostLinkOptions options;
    TakeHostLinkOptions(line, &options);
    EXPECT_EQ(options.kind, c.kind);
    std::vector<std::string> left;
    for (size_t i = 0; i < line.ArgumentCount(); ++i) left.push_back(line.Argument(i));
    EXPECT_EQ(left, c.left);
    bool started = false;
    HostLinkClient* client = CreateHostLinkClient(options, &started);
    EXPECT_EQ(client != nullptr, c.kind != Kind::kNone);
    EXPECT_EQ(started, c.kind == Kind::kTcp);
    if (c.kind == Kind::kTcp) {
      // Nothing listens: a client that never connects and holds nothing.
      EXPECT_FALSE(client->IsConnected());
      client->PublishData(std::vector<uint8_t>(kPublishedLayerBytes).data(), kPublishedLayerBytes);
      EXPECT_EQ(client->HeldChanges(), 0);
    }
    if (c.kind == Kind::kWindow) {
      // The window form posts the client's token and then the hello, both with the host's token 0x10.
      EXPECT_TRUE(client->IsConnected());
      MSG token{}, hello{};
      ASSERT_TRUE(PeekMessageA(&token, window, kBusHello, kBusLast, PM_REMOVE));
      ASSERT_TRUE(PeekMessageA(&hello, window, kBusHello, kBusLast, PM_REMOVE));
      EXPECT_EQ(token.message, kBusClientToken);
      EXPECT_EQ(token.lParam, static_cast<LPARAM>(static_cast<HostLinkClientWm*>(client)->Token()));
      EXPECT_EQ(hello.message, kBusHello);
      EXPECT_EQ(hello.wParam, 0x10u);
      EXPECT_EQ(static_cast<uint32_t>(hello.lParam), kHandshakeValue);
    }
    delete client;
    if (started) NetworkCleanup();
  }
  DestroyWindow(window);

  // The real editor with nothing listening opens its document normally and closes when asked.
  const Sample sample;
  DWORD id = 0;
  HANDLE process = Launch("-databus 127.0.0.1:" + std::to_string(deadPort) + " \"" + sample.path + "\"", &id);
  ASSERT_NE(process, nullptr);
  HWND editor = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    editor = FindProcessWindow(id, "OmbrelClass");
    return editor && WindowText(editor) == "linked.vex - Ombrel 64-bit";
  }));
  PostMessageA(editor, WM_CLOSE, 0, 0);
  EXPECT_EQ(WaitForSingleObject(process, 30000), WAIT_OBJECT_0);
  CloseHandle(process);
}

TEST(HostLink, HostObjectsShareOneHookPerWindow) {
  HWND window = CreateHostWindow();
  const auto original = GetWindowLongPtrA(window, GWLP_WNDPROC);
  auto first = std::make_unique<HostLinkHostWm>(window);
  const auto hooked = GetWindowLongPtrA(window, GWLP_WNDPROC);
  EXPECT_NE(hooked, original);
  auto second = std::make_unique<HostLinkHostWm>(window);
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), hooked);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(GetPropA(window, kHostRefProperty)), 2u);
  first.reset();
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), hooked);
  second.reset();
  EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), original);
  EXPECT_EQ(GetPropA(window, kOldHostProcProperty), nullptr);
  EXPECT_EQ(GetPropA(window, kHostRefProperty), nullptr);
  DestroyWindow(window);
}

}  // namespace
}  // namespace ombrel
