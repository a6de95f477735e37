// ombrel-host run in-process against a scripted editor over loopback TCP: the arguments, a whole session (names,
// layers written as ombrel-render writes them, close after N layers, refusal, leaving), peers that are not the
// editor, protocol errors, a lost connection, interrupts, and --run.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/protocol.h"
#include "image/image.h"
#include "tools/host_cli.h"
#include "tools/layer_export.h"

namespace ombrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Layer(uint8_t seed) {
  Bytes layer(kPublishedLayerBytes);
  for (size_t i = 0; i < layer.size(); ++i) layer[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9) ^ seed);
  return layer;
}

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ombrel-host on a thread of its own, with its lines collected. Its interrupts come through a pipe; a run that has
// not ended when the test is done is interrupted twice, which ends it.
class HostRun {
 public:
  explicit HostRun(std::vector<std::string> args) {
    if (pipe(interrupt_) != 0) interrupt_[0] = interrupt_[1] = -1;
    io_.print = [this](const std::string& line) { Add(line); };
    io_.printError = [this](const std::string& line) { Add(line); };
    io_.interruptFd = interrupt_[0];
    result_ = std::async(std::launch::async, [this, args] { return RunHost(args, io_); });
  }
  ~HostRun() {
    if (result_.valid() && result_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) Interrupt(2);
    Code();
    close(interrupt_[0]);
    close(interrupt_[1]);
  }
  void Interrupt(int times) {
    for (int i = 0; i < times; ++i) ASSERT_EQ(write(interrupt_[1], "x", 1), 1);
  }
  // The port from the "listening" line.
  uint16_t Port() {
    const std::string line = WaitForLine("listening: -databus ");
    return line.empty() ? 0 : static_cast<uint16_t>(std::stoi(line.substr(line.rfind(':') + 1)));
  }
  // The first line that starts with the text (waiting for it), or "" after the time-out.
  std::string WaitForLine(const std::string& start) {
    std::unique_lock<std::mutex> hold(lock_);
    std::string found;
    changed_.wait_for(hold, std::chrono::seconds(20), [&] {
      for (const std::string& line : lines_) {
        if (line.compare(0, start.size(), start) == 0) {
          found = line;
          return true;
        }
      }
      return false;
    });
    return found;
  }
  // The exit code (waiting up to 20 s; -1 when it has not ended).
  int Code() {
    if (!result_.valid()) return code_;
    if (result_.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return -1;
    code_ = result_.get();
    return code_;
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
    changed_.notify_all();
  }
  int interrupt_[2];
  HostIo io_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::future<int> result_;
  int code_ = -1;
};

// The editor's end of the link, scripted.
class FakeEditor {
 public:
  explicit FakeEditor(uint16_t port) {
    s_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in host{};
    host.sin_family = AF_INET;
    host.sin_port = htons(port);
    host.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(s_, reinterpret_cast<sockaddr*>(&host), sizeof host) == 0;
  }
  ~FakeEditor() { Close(); }
  bool Connected() const { return connected_; }
  void Send(const Bytes& bytes) { send(s_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  void Post(uint32_t id, uint32_t value) { Send(EncodeValuePacket(id, value)); }
  void Transfer(uint32_t id, const void* bytes, size_t size) {
    Send(EncodePacket(id, bytes, static_cast<uint32_t>(size)));
  }
  // The next packet from the host within the time.
  bool Read(PacketReader::Packet* packet, int milliseconds = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!reader_.Next(packet)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{s_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) != 1) continue;
      uint8_t chunk[4096];
      const ssize_t n = recv(s_, chunk, sizeof chunk, 0);
      if (n <= 0) return reader_.Next(packet);
      reader_.Feed(chunk, static_cast<size_t>(n));
    }
    return true;
  }
  // Answers a change announcement: the host must request it at once.
  void Change(uint32_t id, const Bytes& layer) {
    Post(kBusChanged, id);
    PacketReader::Packet request;
    ASSERT_TRUE(Read(&request));
    ASSERT_EQ(request.id, kBusRequestData);
    ASSERT_EQ(request.payload, Bytes({uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)}));
    Transfer(kBusData, layer.data(), layer.size());
  }
  void Close() {
    if (s_ >= 0) close(s_);
    s_ = -1;
  }

 private:
  int s_ = -1;
  bool connected_ = false;
  PacketReader reader_;
};

struct OmbrelHost : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("ombrel-host-test-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(OmbrelHost, Arguments) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--port", "0"}, "--port takes a number from 1 to 65535"},
      {{"--port", "65536"}, "--port takes a number from 1 to 65535"},
      {{"--port", "20x"}, "--port takes a number from 1 to 65535"},
      {{"--listen", "localhost"}, "--listen takes an IPv4 address"},
      {{"--close-after", "0"}, "--close-after takes a number of layers from 1"},
      {{"--out"}, "missing value after --out"},
      {{"--run"}, "--run needs a command"},
      {{"layer.png"}, "unknown argument \"layer.png\""},
  };
  for (const auto& c : cases) {
    HostRun run(c.args);
    EXPECT_EQ(run.Code(), 2);
    const std::vector<std::string> lines = run.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(std::string("ombrel-host: ") + c.error, 0), 0u) << lines[0];
  }
  HostRun help({"--help"});
  EXPECT_EQ(help.Code(), 0);
  EXPECT_EQ(help.Lines().at(0).rfind("Usage: ombrel-host", 0), 0u);
  // A directory that cannot be made is an input/output failure.
  const fs::path file = dir / "file";
  std::ofstream(file) << "x";
  HostRun blocked({"--out", (file / "sub").string()});
  EXPECT_EQ(blocked.Code(), 1);
}

TEST_F(OmbrelHost, WritesEveryLayerAndClosesAfterN) {
  const fs::path out = dir / "out";
  HostRun run({"--out", out.string(), "--close-after", "2"});
  const uint16_t port = run.Port();
  ASSERT_GE(port, 2000);
  FakeEditor editor(port);
  ASSERT_TRUE(editor.Connected());
  editor.Post(kBusHello, kHandshakeValue);
  const char path[] = "C:\\textures\\wall.vex";
  editor.Transfer(kBusDocumentName, path, sizeof path);
  editor.Change(0, Layer(1));
  ASSERT_FALSE(run.WaitForLine("layer: 1").empty());
  // Not a layer: reported and not written.
  editor.Change(1, Bytes(100, 7));
  ASSERT_FALSE(run.WaitForLine("data: 100 bytes ignored").empty());
  editor.Change(2, Layer(2));
  // After the second layer the host asks the editor to close; the editor refuses, then leaves.
  PacketReader::Packet packet;
  ASSERT_TRUE(editor.Read(&packet));
  EXPECT_EQ(packet.id, kBusRequestClose);
  editor.Post(kBusCloseRefused, 0);
  ASSERT_FALSE(run.WaitForLine("close refused").empty());
  editor.Post(kBusLeaving, 0);
  EXPECT_EQ(run.Code(), 0);

  const std::vector<std::string> expected = {
      "listening: -databus 127.0.0.1:" + std::to_string(port),
      "connected: 127.0.0.1:" + run.Lines()[1].substr(run.Lines()[1].rfind(':') + 1),
      "document: C:\\textures\\wall.vex",
      "layer: 1 " + (out / "layer-00001.png").string(),
      "data: 100 bytes ignored (a layer has 262144)",
      "layer: 2 " + (out / "layer-00002.png").string(),
      "close requested",
      "close refused",
      "left: C:\\textures\\wall.vex",
  };
  EXPECT_EQ(run.Lines(), expected);

  // The files are exactly what ombrel-render writes for those pixels; current.png is the last; no leftovers.
  for (int i : {1, 2}) {
    const Bytes layer = Layer(static_cast<uint8_t>(i));
    Bytes rendered;
    ASSERT_TRUE(EncodeLayerFile("png", reinterpret_cast<const uint32_t*>(layer.data()), 256, 256, &rendered));
    char name[32];
    std::snprintf(name, sizeof name, "layer-%05d.png", i);
    EXPECT_EQ(ReadAll(out / name), rendered) << name;
  }
  EXPECT_EQ(ReadAll(out / "current.png"), ReadAll(out / "layer-00002.png"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"current.png", "layer-00001.png", "layer-00002.png"}));
  const std::unique_ptr<Image> decoded = Image::Load((out / "layer-00001.png").c_str(), ImageFormat::Argb32);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(Bytes(decoded->Pixels(), decoded->Pixels() + kPublishedLayerBytes), Layer(1));
}

TEST_F(OmbrelHost, OnlyTheEditorCountsAndProtocolErrorsEndTheHost) {
  HostRun run({});
  const uint16_t port = run.Port();
  {
    // No hello: nothing is answered; saying goodbye, or just closing, lets the host listen again.
    FakeEditor stranger(port);
    stranger.Post(kBusChanged, 0);
    stranger.Post(kBusHello, kHandshakeValue + 1);
    stranger.Post(kBusChanged, 1);
    PacketReader::Packet packet;
    EXPECT_FALSE(stranger.Read(&packet, 300));
    stranger.Post(kBusLeaving, 0);
  }
  {
    FakeEditor scanner(port);
    ASSERT_TRUE(scanner.Connected());
  }
  FakeEditor editor(port);
  editor.Post(kBusHello, kHandshakeValue);
  ASSERT_FALSE(run.WaitForLine("connected: ").empty());
  // A header announcing 4 GiB: the host refuses it and ends.
  uint8_t header[kPacketHeaderSize];
  EncodePacketHeader(kBusData, 0xFFFFFFF0u, header);
  editor.Send(Bytes(header, header + sizeof header));
  EXPECT_EQ(run.Code(), 2);
  EXPECT_EQ(run.Lines().back(), "ombrel-host: the editor announced a packet larger than 16 MiB; connection closed");
  for (const std::string& line : run.Lines()) EXPECT_NE(line.rfind("left", 0), 0u) << line;

  HostRun lost({});
  FakeEditor gone(lost.Port());
  gone.Post(kBusHello, kHandshakeValue);
  ASSERT_FALSE(lost.WaitForLine("connected: ").empty());
  gone.Close();
  EXPECT_EQ(lost.Code(), 1);
  EXPECT_EQ(lost.Lines().back(), "ombrel-host: the editor's connection closed before it left");
}

TEST_F(OmbrelHost, InterruptsAskTheEditorToClose) {
  {
    HostRun run({});
    FakeEditor editor(run.Port());
    editor.Post(kBusHello, kHandshakeValue);
    ASSERT_FALSE(run.WaitForLine("connected: ").empty());
    run.Interrupt(1);
    PacketReader::Packet packet;
    ASSERT_TRUE(editor.Read(&packet));
    EXPECT_EQ(packet.id, kBusRequestClose);
    editor.Post(kBusLeaving, 0);
    EXPECT_EQ(run.Code(), 0);
  }
  {
    // With nobody connected an interrupt ends the host at once.
    HostRun idle({});
    ASSERT_NE(idle.Port(), 0);
    idle.Interrupt(1);
    EXPECT_EQ(idle.Code(), 0);
    EXPECT_EQ(idle.Lines().back(), "interrupted");
  }
  {
    // A second interrupt while the editor thinks it over ends the host.
    HostRun run({});
    FakeEditor editor(run.Port());
    editor.Post(kBusHello, kHandshakeValue);
    ASSERT_FALSE(run.WaitForLine("connected: ").empty());
    run.Interrupt(2);
    EXPECT_EQ(run.Code(), 1);
  }
}

TEST_F(OmbrelHost, RunStartsTheEditorWithTheValue) {
  const fs::path seen = dir / "arguments";
  HostRun run({"--run", "sh", "-c", "printf '%s|' \"$@\" > " + seen.string(), "editor", "doc.vex"});
  const uint16_t port = run.Port();
  // This "editor" ends without connecting: an input/output failure.
  EXPECT_EQ(run.Code(), 1);
  EXPECT_EQ(run.Lines().back(), "ombrel-host: the editor ended (status 0) before it connected");
  std::ifstream in(seen);
  std::string arguments((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(arguments, "doc.vex|-databus|127.0.0.1:" + std::to_string(port) + "|");

  HostRun missing({"--run", (dir / "no-such-editor").string()});
  EXPECT_EQ(missing.Code(), 1);
  EXPECT_EQ(missing.Lines().back(), "ombrel-host: the editor ended (status 127) before it connected");
}

}  // namespace
}  // namespace ombrel
