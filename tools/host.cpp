// ombrel-host: the host end of the host link for Linux pipelines. It listens for the editor, prints the -databus
// value to start it with (or starts it), requests every change the editor announces and writes each layer it
// receives as a PNG file, until the editor leaves.
#include "tools/host_cli.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "hostlink/host.h"
#include "hostlink/protocol.h"
#include "tools/files.h"
#include "tools/layer_export.h"

namespace ombrel {
namespace {

constexpr const char* kUsage =
    "Usage: ombrel-host [--out DIR] [--port N] [--listen ADDRESS] [--close-after N] [--run COMMAND [ARGS...]]\n"
    "\n"
    "Waits for the editor (ombrel.exe started with the printed -databus value), requests every change of its\n"
    "current layer and writes each layer received into DIR as layer-NNNNN.png and current.png (each replaced\n"
    "atomically). Prints one line per event: listening, connected, document, layer, close requested, close\n"
    "refused, left. Ends when the editor leaves.\n"
    "  --out DIR        write the received layers into DIR (made when missing)\n"
    "  --port N         listen on port N instead of the first free port from 2000\n"
    "  --listen ADDR    listen on this IPv4 address instead of 127.0.0.1 (0.0.0.0: editors on other machines)\n"
    "  --close-after N  ask the editor to close after N layers\n"
    "  --run COMMAND    start the editor: the rest of the line is the command, \"-databus ADDRESS:PORT\" is added\n"
    "Ctrl+C asks the editor to close (its user may refuse); a second Ctrl+C ends the host at once.\n"
    "Exit codes: 0 the editor left, 1 input/output failure, 2 bad arguments or an editor that broke the protocol.\n";

// What RunHost parsed; Serve and ToolHost only read it. An empty outDir means layers are counted
// and printed but not stored, closeAfter 0 means the host does not ask by itself, and an empty run
// leaves starting the editor to the user.
struct Options {
  std::string outDir;
  uint32_t port = 0;  // 0: the first free one from 2000
  std::string listen = "127.0.0.1";
  uint32_t closeAfter = 0;
  std::vector<std::string> run;
};

// Decimal digits only, 1 to maximum.
bool ParseCount(const std::string& text, uint32_t maximum, uint32_t* out) {
  // Ten digits hold the largest uint32_t, and even 9999999999 fits the 64-bit sum, so the range
  // check below sees the true value before it is narrowed.
  if (text.empty() || text.size() > 10) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  // Zero is refused, which leaves it free to mean "not given" in Options. On any false return *out
  // keeps its old value.
  if (value < 1 || value > maximum) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

// Sole owner of a file descriptor: it cannot be copied, so each one is closed once, on Reset or at
// the end of scope. That lets Serve return from anywhere without closing its sockets by hand. -1
// stands for none.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The host's end of one editor: the bus rules call back into it; what it posts waits in outgoing.
class ToolHost : public HostLinkHost {
 public:
  // Both references are kept, so io and options must outlive the host.
  ToolHost(const HostIo& io, const Options& options) : io_(io), options_(options) {}

  bool IsConnected() const override { return connected; }
  // Posts the request; the answer (refused, or the editor leaves) arrives later as a message.
  bool RequestClose() override {
    // Only queues the packet; Serve's loop sends it when the socket can take it. The false result
    // tells the bus rules that the close has not happened yet.
    Post(kBusRequestClose, 0);
    io_.print("close requested");
    return false;
  }
  void OnDocumentName(const std::string& name) override {
    io_.print("document: " + (name.empty() ? std::string("(untitled)") : name));
  }
  void OnData(const uint8_t* bytes, uint32_t size) override {
    // The memcpy and the 256 x 256 encoding below rely on exactly this size, so anything else is
    // reported and dropped without being counted.
    if (size != kPublishedLayerBytes) {
      io_.print("data: " + std::to_string(size) + " bytes ignored (a layer has " +
                std::to_string(kPublishedLayerBytes) + ")");
      return;
    }
    // Counted before writing, so the first file is layer-00001.png. The 5 in %05u is a minimum
    // width: layer 100000 becomes layer-100000.png, which no longer sorts by name after the
    // others.
    ++layers;
    std::string line = "layer: " + std::to_string(layers);
    if (!options_.outDir.empty()) {
      // Encoded and written as ombrel-render writes a layer, each file whole or not at all.
      char name[32];
      std::snprintf(name, sizeof name, "layer-%05u.png", layers);
      const std::filesystem::path dir(options_.outDir);
      // Copied into words because the received bytes need not be aligned for uint32_t.
      std::vector<uint32_t> pixels(kPublishedLayerBytes / 4);
      std::memcpy(pixels.data(), bytes, kPublishedLayerBytes);
      std::vector<uint8_t> png;
      // EncodeLayerFile gives no reason of its own, so this text stands when it fails; a failed
      // write replaces it with "path: reason".
      std::string error = "cannot encode the layer";
      if (!EncodeLayerFile("png", pixels.data(), 256, 256, &png) ||
          !WriteFileAtomically((dir / name).string(), png, &error) ||
          !WriteFileAtomically((dir / "current.png").string(), png, &error)) {
        io_.printError("ombrel-host: " + error);
        // A callback cannot end the session, so it leaves this mark, which Serve checks after each
        // Dispatch and turns into exit code 1.
        failed = true;
        return;
      }
      line += " " + (dir / name).string();
    }
    io_.print(line);
  }
  void OnDisconnect(const std::string& name) override {
    io_.print("left: " + (name.empty() ? std::string("(untitled)") : name));
  }
  void OnMessage(uint32_t id, uint32_t value) override {
    char text[48];
    std::snprintf(text, sizeof text, "message: 0x%04X %u", id, value);
    io_.print(text);
  }
  void Post(uint32_t id, uint32_t value) override {
    // Packets are appended whole and in call order. Nothing is sent here, so a callback never
    // waits on the socket.
    const std::vector<uint8_t> packet = EncodeValuePacket(id, value);
    outgoing.insert(outgoing.end(), packet.begin(), packet.end());
  }
  Transfer CreateTransfer(const void* bytes, uint32_t size) override {
    const auto* p = static_cast<const uint8_t*>(bytes);
    // The handle is a heap vector holding a copy of the bytes. It lives until CloseTransfer, which
    // PostTransfer calls itself, so a posted transfer must not be used afterwards.
    return new std::vector<uint8_t>(p, p + size);
  }
  void PostTransfer(uint32_t id, Transfer* transfer) override {
    auto* bytes = static_cast<std::vector<uint8_t>*>(*transfer);
    const std::vector<uint8_t> packet = EncodePacket(id, bytes->data(), static_cast<uint32_t>(bytes->size()));
    outgoing.insert(outgoing.end(), packet.begin(), packet.end());
    CloseTransfer(transfer, nullptr);
  }
  const uint8_t* OpenTransfer(Transfer* transfer) override {
    // Points into the vector, so it is valid only until CloseTransfer deletes it.
    return static_cast<std::vector<uint8_t>*>(*transfer)->data();
  }
  void CloseTransfer(Transfer* transfer, const uint8_t*) override {
    delete static_cast<std::vector<uint8_t>*>(*transfer);
    *transfer = nullptr;
  }

  bool connected = false;
  bool failed = false;  // a layer could not be written
  uint32_t layers = 0;
  // Encoded packets waiting to be sent. Its front may be the rest of a packet that was partly
  // sent, so new bytes may only go at the end.
  std::vector<uint8_t> outgoing;

 private:
  const HostIo& io_;
  const Options& options_;
};

// The address to print for a host listening on every address: this machine's first IPv4 address that is not the
// loopback, or the loopback.
std::string ReachableAddress() {
  std::string found = "127.0.0.1";
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return found;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface may have no address at all, so the pointer is tested before the family.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
    if ((ntohl(in->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
      found = text;
      break;
    }
  }
  freeifaddrs(list);
  return found;
}

// Starts the command in a process group of its own (so a Ctrl+C in the terminal reaches only the host, which asks
// the editor to close), with its standard output sent to standard error so that the host's event lines stay alone
// on standard output. -1 when it cannot be started.
pid_t StartEditor(const std::vector<std::string>& command, const std::string& databus) {
  // The list is completed before argv takes pointers into its strings; adding an argument later
  // could move them and leave argv dangling.
  std::vector<std::string> args = command;
  args.push_back("-databus");
  args.push_back(databus);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Made before the fork: the child only calls what is safe between fork and exec.
  const std::string failure = "ombrel-host: cannot start " + args[0] + ": ";
  const pid_t child = fork();
  if (child == 0) {
    // Has to happen before execvp, while this process still runs the host's code; the same goes
    // for the dup2 below.
    setpgid(0, 0);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(argv[0], argv.data());
    const char* reason = std::strerror(errno);
    (void)!write(STDERR_FILENO, failure.data(), failure.size());
    (void)!write(STDERR_FILENO, reason, std::strlen(reason));
    (void)!write(STDERR_FILENO, "\n", 1);
    // _exit skips the exit handlers and stdio buffers copied from the host. Serve then sees status
    // 127 and reports that the editor ended before it connected.
    _exit(127);
  }
  return child;
}

// Gives a started editor some time to end on its own; it is never killed.
void AwaitEditor(pid_t child) {
  // At most 300 waits of 100 ms, so about 30 seconds. waitpid gives 0 while the child still runs;
  // its pid or an error ends the wait. With no child the loop is not entered.
  for (int i = 0; child > 0 && i < 300; ++i) {
    if (waitpid(child, nullptr, WNOHANG) != 0) return;
    usleep(100000);
  }
}

// Runs one host from listening to its exit code, on a single thread. Each pass checks the child,
// polls, then handles interrupts, a new connection, sending and receiving, in that order. Expects
// options already checked by RunHost.
int Serve(const Options& options, const HostIo& io) {
  auto fail = [&io](int code, const std::string& message) {
    io.printError("ombrel-host: " + message);
    return code;
  };
  if (!options.outDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(options.outDir, ec);
    if (ec) return fail(1, options.outDir + ": " + ec.message());
  }

  // Listening.
  Descriptor listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP));
  if (listener.Get() < 0) return fail(1, std::string("cannot make a socket: ") + std::strerror(errno));
  // Lets the port be bound again while connections of an earlier run still linger in TIME_WAIT.
  const int on = 1;
  setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  uint8_t address[4];
  // The result is not tested because RunHost accepted the same text, and the default is valid.
  // sin_addr is in network order, so the bytes are copied without swapping.
  ParseDottedAddress(options.listen, address);
  std::memcpy(&local.sin_addr, address, 4);
  uint32_t port = options.port ? options.port : 2000;
  // With --port, first and last are the same, so one attempt is made. Without it a busy port moves
  // on to the next: if 2000 and 2001 are taken, 2002 is used. Errors other than EADDRINUSE end the
  // search at once.
  const uint32_t last = options.port ? options.port : 9999;
  for (;; ++port) {
    local.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) break;
    if (errno != EADDRINUSE || port >= last) {
      return fail(1, "cannot listen on " + options.listen + ":" + std::to_string(port) + ": " + std::strerror(errno));
    }
  }
  if (listen(listener.Get(), 1) != 0) return fail(1, std::string("cannot listen: ") + std::strerror(errno));
  const std::string shown = options.listen == "0.0.0.0" ? ReachableAddress() : options.listen;
  const std::string databus = shown + ":" + std::to_string(port);
  io.print("listening: -databus " + databus);

  pid_t child = -1;
  if (!options.run.empty()) {
    // Started only after listen succeeded, so an editor that connects at once already finds the
    // port open.
    child = StartEditor(options.run, databus);
    if (child < 0) return fail(1, std::string("cannot start the editor: ") + std::strerror(errno));
  }

  ToolHost host(io, options);
  PacketHostSession session;
  PacketReader reader;
  Descriptor connection;
  std::string peer;
  bool everConnected = false;
  bool closeAsked = false;
  int interrupts = 0;
  // Everything tied to one connection is cleared together; unsent bytes or half a packet would
  // otherwise run into the next peer's stream. The layer count stays, so file numbers go on.
  auto dropConnection = [&] {
    connection.Reset();
    host.connected = false;
    host.outgoing.clear();
    session.Reset();
    reader = PacketReader();
  };

  for (;;) {
    if (child > 0) {
      int status = 0;
      // WNOHANG makes this a quick look on each pass. Once an editor has connected, its process
      // ending is no failure here, since the socket tells how the session ended; setting child to
      // -1 also makes AwaitEditor return at once.
      if (waitpid(child, &status, WNOHANG) == child) {
        child = -1;
        if (!everConnected) {
          // A death by signal is shown the way shells do: signal 9 gives 128 + 9 = 137.
          const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
          return fail(1, "the editor ended (status " + std::to_string(code) + ") before it connected");
        }
      }
    }
    pollfd fds[2];
    nfds_t count = 0;
    // The interrupt entry is optional, so the socket is in slot 1 with it and slot 0 without it.
    const int interruptSlot = io.interruptFd >= 0 ? static_cast<int>(count) : -1;
    if (io.interruptFd >= 0) fds[count++] = pollfd{io.interruptFd, POLLIN, 0};
    const int socketSlot = static_cast<int>(count);
    // Either the listener or the connection is polled, not both: one editor is served at a time
    // and another waits in the backlog.
    if (connection.Get() < 0) {
      fds[count++] = pollfd{listener.Get(), POLLIN, 0};
    } else {
      // POLLOUT is asked for only with bytes to send; a writable socket would otherwise wake poll
      // at once and keep the loop spinning.
      fds[count++] = pollfd{connection.Get(), static_cast<short>(POLLIN | (host.outgoing.empty() ? 0 : POLLOUT)), 0};
    }
    // The 200 ms limit brings the loop back to the child check even when no descriptor has
    // anything to report.
    if (poll(fds, count, 200) < 0) {
      // A signal may break the wait; its byte is in the interrupt pipe by then, and the next poll
      // reports it.
      if (errno == EINTR) continue;
      return fail(1, std::string("poll: ") + std::strerror(errno));
    }

    if (interruptSlot >= 0 && (fds[interruptSlot].revents & POLLIN)) {
      char bytes[16];
      const ssize_t n = read(io.interruptFd, bytes, sizeof bytes);
      // Each byte is one interrupt, so two that arrive in a single read still count as two: the
      // first asks the editor to close, the second ends the host with 1. With no accepted editor
      // there is nobody to ask, and the first already ends it with 0.
      for (ssize_t i = 0; i < n; ++i) {
        if (++interrupts >= 2 || connection.Get() < 0 || !session.HelloAccepted()) {
          io.print("interrupted");
          return interrupts >= 2 ? 1 : 0;
        }
        session.SetCloseState(PacketHostSession::kWaitingForClose);
        host.RequestClose();
      }
    }

    const short events = fds[socketSlot].revents;
    if (connection.Get() < 0) {
      if (!(events & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const int accepted =
          accept4(listener.Get(), reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (accepted < 0) continue;
      // Requests are small packets; without this the kernel may hold them back to join them with
      // later ones.
      setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      connection.Reset(accepted);
      host.connected = true;
      char text[INET_ADDRSTRLEN] = "?";
      inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
      peer = std::string(text) + ":" + std::to_string(ntohs(from.sin_port));
      // The events just read belong to the listener, so the new connection has to be polled before
      // it is used.
      continue;
    }

    bool closed = false;
    if ((events & POLLOUT) && !host.outgoing.empty()) {
      const ssize_t n = send(connection.Get(), host.outgoing.data(), host.outgoing.size(), MSG_NOSIGNAL);
      if (n > 0) {
        // send may take only part: of 100 queued bytes with 60 sent, 40 stay for the next POLLOUT.
        host.outgoing.erase(host.outgoing.begin(), host.outgoing.begin() + n);
      } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        closed = true;
      }
    }
    // Hang-ups and errors are also handled through recv, so data that arrived before the end is
    // still read; 0 then marks the end. One chunk is read per pass, so a layer of 262144 bytes
    // needs at least four.
    if (!closed && (events & (POLLIN | POLLHUP | POLLERR))) {
      uint8_t chunk[65536];
      const ssize_t n = recv(connection.Get(), chunk, sizeof chunk, 0);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        closed = true;
      } else if (n > 0) {
        reader.Feed(chunk, static_cast<size_t>(n));
        PacketReader::Packet packet;
        while (reader.Next(&packet)) {
          // Taken before Dispatch, which may accept the hello: false before and true after marks
          // the one packet that connected the editor. It is also needed after dropConnection has
          // reset the session.
          const bool hello = session.HelloAccepted();
          const PacketHostSession::Result result = session.Dispatch(
              host, packet.id, packet.payload.data(), static_cast<uint32_t>(packet.payload.size()));
          if (host.failed) return 1;
          if (!hello && session.HelloAccepted()) {
            everConnected = true;
            io.print("connected: " + peer);
          }
          if (hello && packet.id == kBusCloseRefused) io.print("close refused");
          if (result == PacketHostSession::Result::kLeft) {
            dropConnection();
            if (!hello) break;  // not the editor: listen again
            AwaitEditor(child);
            return 0;
          }
          if (options.closeAfter && host.layers >= options.closeAfter && !closeAsked) {
            // Asked once only; if the user refuses, later layers do not ask again.
            closeAsked = true;
            session.SetCloseState(PacketHostSession::kWaitingForClose);
            host.RequestClose();
          }
        }
        // The peer may have been dropped inside the loop, so the connection is tested first.
        if (connection.Get() >= 0 && reader.Failed()) {
          // Read before dropConnection resets the session. A peer that never said hello is dropped
          // quietly and the host listens again.
          const bool editor = session.HelloAccepted();
          dropConnection();
          if (editor) return fail(2, "the editor announced a packet larger than 16 MiB; connection closed");
        }
      }
    }
    if (closed && connection.Get() >= 0) {
      const bool editor = session.HelloAccepted();
      dropConnection();
      if (editor) return fail(1, "the editor's connection closed before it left");
    }
  }
}

}  // namespace

int RunHost(const std::vector<std::string>& args, const HostIo& io) {
  Options options;
  auto bad = [&io](const std::string& message) {
    io.printError("ombrel-host: " + message);
    return 2;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      io.print(kUsage);
      return 0;
    }
    if (arg == "--run") {
      // Takes all the remaining arguments, even those that look like host options, so --out and
      // the rest must come before --run.
      options.run.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      if (options.run.empty()) return bad("--run needs a command (see --help)");
      break;
    }
    if (arg != "--out" && arg != "--port" && arg != "--listen" && arg != "--close-after") {
      return bad("unknown argument \"" + arg + "\" (see --help)");
    }
    if (i + 1 >= args.size()) return bad("missing value after " + arg);
    const std::string& value = args[++i];
    uint8_t address[4];
    // The number options are parsed inside the conditions: a good value is stored there and no
    // branch runs, a bad one enters the branch that reports it.
    if (arg == "--out") {
      options.outDir = value;
    } else if (arg == "--port" && !ParseCount(value, 65535, &options.port)) {
      return bad("--port takes a number from 1 to 65535, not \"" + value + "\"");
    } else if (arg == "--listen") {
      if (!ParseDottedAddress(value, address)) return bad("--listen takes an IPv4 address, not \"" + value + "\"");
      options.listen = value;
    } else if (arg == "--close-after" && !ParseCount(value, 0xFFFFFFFFu, &options.closeAfter)) {
      return bad("--close-after takes a number of layers from 1, not \"" + value + "\"");
    }
  }
  return Serve(options, io);
}

}  // namespace ombrel
