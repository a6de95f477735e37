// The socket layer and the TCP transport in one process over the loopback: start-up count, the one-connection
// server, the client and host talking through a whole link, and a hostile peer (oversized lengths, short payloads,
// random bytes, a stall or a close mid-packet) that must neither crash the client nor hold the thread that ends it.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hostlink/protocol.h"
#include "hostlink/tcp_socket.h"
#include "hostlink/tcp_transport.h"
#include "private_desktop.h"

namespace ombrel {
namespace {

const bool g_desktop = testing::UsePrivateDesktop();

using Bytes = std::vector<uint8_t>;

Bytes Layer(uint8_t seed) {
  Bytes layer(kPublishedLayerBytes);
  for (size_t i = 0; i < layer.size(); ++i) layer[i] = static_cast<uint8_t>(i * 13 + seed);
  return layer;
}

// Polls until the condition holds; false after the time-out (generous: a failure, not a speed goal).
bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000) {
  for (int waited = 0; waited < milliseconds; waited += 10) {
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

// A plain blocking socket for the far end of a test.
class RawPeer {
 public:
  ~RawPeer() { Close(); }
  // Listens on a free loopback port.
  uint16_t Listen() {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    listen(listener_, 1);
    int size = sizeof local;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&local), &size);
    return ntohs(local.sin_port);
  }
  bool Accept() {
    s_ = accept(listener_, nullptr, nullptr);
    return s_ != INVALID_SOCKET;
  }
  bool Connect(uint16_t port) {
    s_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(s_, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0;
  }
  void Send(const Bytes& bytes) { send(s_, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()), 0); }
  // The next packet within the time, or false.
  bool Read(PacketReader::Packet* packet, int milliseconds = 5000) {
    for (int waited = 0; waited <= milliseconds; waited += 20) {
      if (reader_.Next(packet)) return true;
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s_, &readable);
      timeval step{0, 20000};
      if (select(0, &readable, nullptr, nullptr, &step) == 1) {
        char chunk[65536];
        const int n = recv(s_, chunk, sizeof chunk, 0);
        if (n <= 0) return reader_.Next(packet);
        reader_.Feed(reinterpret_cast<uint8_t*>(chunk), static_cast<size_t>(n));
      }
    }
    return reader_.Next(packet);
  }
  // True when the other end has closed (a read finds the end) within the time.
  bool SeesClose(int milliseconds = 10000) {
    PacketReader::Packet ignored;
    for (int waited = 0; waited <= milliseconds; waited += 20) {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s_, &readable);
      timeval step{0, 20000};
      if (select(0, &readable, nullptr, nullptr, &step) == 1) {
        char chunk[65536];
        if (recv(s_, chunk, sizeof chunk, 0) <= 0) return true;
      }
    }
    return false;
  }
  void Close() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    s_ = listener_ = INVALID_SOCKET;
  }

 private:
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET s_ = INVALID_SOCKET;
  PacketReader reader_;
};

class TcpLink : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(NetworkStartup()); }
  void TearDown() override { NetworkCleanup(); }
};

// Ends the client on another thread and answers whether that finished within the time.
bool EndsWithin(std::unique_ptr<HostLinkClientTcp> client, int milliseconds) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread ender([owned = client.release(), done] {
    delete owned;
    done->store(true);
  });
  const bool ended = WaitFor([&] { return done->load(); }, milliseconds);
  ended ? ender.join() : ender.detach();
  return ended;
}

TEST_F(TcpLink, StartupCountAndServer) {
  EXPECT_EQ(NetworkStartupCount(), 1);
  ASSERT_TRUE(NetworkStartup());
  EXPECT_EQ(NetworkStartupCount(), 2);
  NetworkCleanup();
  EXPECT_EQ(NetworkStartupCount(), 1);

  // Texts that are not dotted IPv4 addresses give closed sockets.
  for (const char* text : {"localhost", "1.2.3", "127.0.0.1 ", "300.0.0.1", ""}) {
    EXPECT_FALSE(TcpSocket::Connect(text, 2000)->IsOpen()) << text;
  }

  std::unique_ptr<TcpServer> server;
  for (uint16_t port = 42000; port < 42100 && !(server && server->IsListening()); ++port) {
    server = std::make_unique<TcpServer>(port, 1, nullptr);
  }
  ASSERT_TRUE(server->IsListening());
  EXPECT_EQ(server->Accept(), nullptr);  // nothing waiting: none, at once
  std::unique_ptr<TcpSocket> client = TcpSocket::Connect("127.0.0.1", server->Port());
  ASSERT_TRUE(client->IsOpen());
  std::unique_ptr<TcpSocket> accepted;
  ASSERT_TRUE(WaitFor([&] { return (accepted = server->Accept()) != nullptr; }));
  EXPECT_EQ(accepted->PeerAddressText(), "127.0.0.1");
  // Maximum 1: no longer listening until the connection is released.
  EXPECT_FALSE(server->IsListening());
  EXPECT_FALSE(TcpSocket::Connect("127.0.0.1", server->Port())->IsOpen());

  // A whole buffer through, then a receive that the peer answers by closing closes the socket and fails.
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  const Bytes layer = Layer(1);
  Bytes received(layer.size());
  std::thread sender([&] {
    HANDLE own = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    for (uint32_t sent = 0; sent < layer.size();) {
      if (!client->Send(layer.data() + sent, uint32_t(layer.size() - sent), own)) break;
      WaitForSingleObject(own, INFINITE);
      ResetEvent(own);
      const uint32_t n = client->Transferred();
      if (!n) break;
      sent += n;
    }
    CloseHandle(own);
  });
  uint32_t got = 0;
  while (got < received.size() && accepted->Receive(received.data() + got, uint32_t(received.size() - got), event)) {
    WaitForSingleObject(event, INFINITE);
    ResetEvent(event);
    const uint32_t n = accepted->Transferred();
    if (!n) break;
    got += n;
  }
  sender.join();
  EXPECT_EQ(received, layer);
  client->Close();
  uint8_t byte;
  if (accepted->Receive(&byte, 1, event)) {
    WaitForSingleObject(event, INFINITE);
    EXPECT_EQ(accepted->Transferred(), 0u);
  }
  EXPECT_FALSE(accepted->IsOpen());
  EXPECT_EQ(accepted->PeerAddressText(), "0.0.0.0");
  CloseHandle(event);

  server->Release(std::move(accepted));
  EXPECT_EQ(server->Accept(), nullptr);
  EXPECT_TRUE(server->IsListening());
}

// Records what the host hears; its callbacks run on its worker thread.
struct RecordingHost : HostLinkHostTcp {
  std::mutex lock;
  std::vector<std::string> names, left;
  std::vector<Bytes> data;
  std::vector<std::pair<uint32_t, uint32_t>> messages;
  void OnDocumentName(const std::string& name) override {
    std::lock_guard<std::mutex> hold(lock);
    names.push_back(name);
  }
  void OnData(const uint8_t* bytes, uint32_t size) override {
    std::lock_guard<std::mutex> hold(lock);
    data.emplace_back(bytes, bytes + size);
  }
  void OnDisconnect(const std::string& name) override {
    std::lock_guard<std::mutex> hold(lock);
    left.push_back(name);
  }
  void OnMessage(uint32_t id, uint32_t value) override {
    std::lock_guard<std::mutex> hold(lock);
    messages.emplace_back(id, value);
  }
  template <typename T>
  T Get(T RecordingHost::*member) {
    std::lock_guard<std::mutex> hold(lock);
    return this->*member;
  }
};

struct RecordingClient : HostLinkClientTcp {
  using HostLinkClientTcp::HostLinkClientTcp;
  std::mutex lock;
  std::vector<std::pair<uint32_t, uint32_t>> messages;
  void OnMessage(uint32_t id, uint32_t value) override {
    std::lock_guard<std::mutex> hold(lock);
    messages.emplace_back(id, value);
  }
};

// A window that refuses every close request, telling the host.
HostLinkClient* g_refusingClient = nullptr;
std::atomic<int> g_closeRequests{0};
LRESULT CALLBACK RefusingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    ++g_closeRequests;
    g_refusingClient->SendCloseRefused();
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(TcpLink, ClientAndHostCarryEveryMessage) {
  RecordingHost host;
  ASSERT_TRUE(host.IsListening());
  EXPECT_GE(host.Port(), 2000);
  auto client = std::make_unique<RecordingClient>("127.0.0.1", host.Port());
  ASSERT_TRUE(client->IsConnected());
  ASSERT_TRUE(WaitFor([&] { return host.HelloAccepted(); }));

  client->SendDocumentName("");
  client->SendDocumentName("C:\\textures\\wall.vex");
  client->PublishData(Layer(1).data(), kPublishedLayerBytes);
  client->PublishData(Layer(2).data(), kPublishedLayerBytes);
  ASSERT_TRUE(WaitFor([&] { return host.Get(&RecordingHost::data).size() == 2; }));
  EXPECT_EQ(host.Get(&RecordingHost::names), (std::vector<std::string>{"", "C:\\textures\\wall.vex"}));
  const std::vector<Bytes> data = host.Get(&RecordingHost::data);
  EXPECT_EQ(data[0], Layer(1));
  EXPECT_EQ(data[1], Layer(2));
  EXPECT_EQ(client->HeldChanges(), 0);  // each fetched once

  // The free ids reach OnMessage with their values, both ways.
  client->Post(0x810B, 11);
  host.Post(0x811F, 22);
  ASSERT_TRUE(WaitFor([&] { return host.Get(&RecordingHost::messages).size() == 1; }));
  EXPECT_EQ(host.Get(&RecordingHost::messages)[0], std::make_pair(0x810Bu, 11u));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> hold(client->lock);
    return client->messages.size() == 1;
  }));
  EXPECT_EQ(client->messages[0], std::make_pair(0x811Fu, 22u));

  // A close request reaches the attached window; its refusal ends the host's wait with "stays".
  WNDCLASSA wc{};
  wc.lpfnWndProc = &RefusingProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "OmbrelRefusingWindow";
  RegisterClassA(&wc);
  HWND window = CreateWindowA("OmbrelRefusingWindow", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
  g_refusingClient = client.get();
  client->AttachWindow(window);
  std::atomic<int> answer{-1};
  std::thread asking([&] { answer = host.RequestClose() ? 1 : 0; });
  while (answer.load() < 0) {  // the close request is posted to this thread's window
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    Sleep(5);
  }
  asking.join();
  EXPECT_EQ(answer.load(), 0);
  EXPECT_EQ(g_closeRequests.load(), 1);
  DestroyWindow(window);

  // The client's end sends the leaving message with the name; the host listens again.
  client.reset();
  ASSERT_TRUE(WaitFor([&] { return !host.Get(&RecordingHost::left).empty(); }));
  EXPECT_EQ(host.Get(&RecordingHost::left), std::vector<std::string>{"C:\\textures\\wall.vex"});

  // A second client must say hello itself before anything counts.
  RawPeer second;
  ASSERT_TRUE(WaitFor([&] { return second.Connect(host.Port()); }));
  second.Send(EncodeValuePacket(kBusChanged, 4));
  PacketReader::Packet packet;
  EXPECT_FALSE(second.Read(&packet, 500));
  second.Send(EncodeValuePacket(kBusHello, kHandshakeValue));
  second.Send(EncodeValuePacket(kBusChanged, 5));
  ASSERT_TRUE(second.Read(&packet));
  EXPECT_EQ(packet.id, kBusRequestData);
  EXPECT_EQ(packet.payload, Bytes({5, 0, 0, 0}));
}

TEST_F(TcpLink, NothingListeningGivesAClientThatSendsNothing) {
  RawPeer probe;
  const uint16_t port = probe.Listen();
  probe.Close();  // the port is free again: a connection is refused
  auto client = std::make_unique<HostLinkClientTcp>("127.0.0.1", port);
  EXPECT_FALSE(client->IsConnected());
  client->PublishData(Layer(0).data(), kPublishedLayerBytes);
  client->SendDocumentName("x");
  EXPECT_EQ(client->HeldChanges(), 0);
  EXPECT_EQ(client->NextId(), 0u);
  EXPECT_TRUE(EndsWithin(std::move(client), 10000));
}

// One hostile host per case: the client must survive, stay usable where the link still stands, and end promptly.
TEST_F(TcpLink, HostilePeersNeitherCrashNorHoldTheClient) {
  std::mt19937 random(7);
  auto header = [](uint32_t id, uint32_t length) {
    Bytes h(kPacketHeaderSize);
    EncodePacketHeader(id, length, h.data());
    return h;
  };
  enum class Expect { kClosed, kAnswers, kStalled };
  struct Case {
    const char* name;
    std::function<Bytes()> bytes;
    bool closeAfter;
    Expect expect;
  };
  const Case cases[] = {
      {"oversized length", [&] { return header(kBusData, 0xFFFFFFF0u); }, false, Expect::kClosed},
      {"length one above the cap", [&] { return header(kBusRequestData, kMaxPacketPayload + 1); }, false,
       Expect::kClosed},
      {"short payloads",
       [&] {
         Bytes b = EncodePacket(kBusRequestData, "\x01\x00", 2);
         const Bytes hello = EncodePacket(kBusHello, "\x4F", 1);
         const Bytes empty = header(kBusRequestData, 0);
         b.insert(b.end(), hello.begin(), hello.end());
         b.insert(b.end(), empty.begin(), empty.end());
         return b;
       },
       false, Expect::kAnswers},
      {"random bytes",
       [&] {
         Bytes b(4096);
         for (auto& v : b) v = static_cast<uint8_t>(random());
         return b;
       },
       false, Expect::kClosed},
      {"stall mid-packet",
       [&] {
         Bytes b = header(kBusRequestData, 100);
         b.resize(b.size() + 10, 0);
         return b;
       },
       false, Expect::kStalled},
      {"close mid-packet",
       [&] {
         Bytes b = header(kBusRequestData, 4);
         b.resize(12);
         return b;
       },
       true, Expect::kClosed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawPeer peer;
    const uint16_t port = peer.Listen();
    auto client = std::make_unique<HostLinkClientTcp>("127.0.0.1", port);
    ASSERT_TRUE(peer.Accept());
    PacketReader::Packet packet;
    ASSERT_TRUE(peer.Read(&packet));
    EXPECT_EQ(packet.id, kBusHello);
    client->PublishData(Layer(5).data(), kPublishedLayerBytes);  // id 0
    ASSERT_TRUE(peer.Read(&packet));
    EXPECT_EQ(packet.id, kBusChanged);
    peer.Send(c.bytes());
    if (c.closeAfter) peer.Close();
    switch (c.expect) {
      case Expect::kClosed:
        EXPECT_TRUE(WaitFor([&] { return !client->IsConnected(); }));
        if (!c.closeAfter) {
          EXPECT_TRUE(peer.SeesClose());
        }
        break;
      case Expect::kAnswers:
        // The short packets were ignored; a proper request is still answered.
        peer.Send(EncodeValuePacket(kBusRequestData, 0));
        ASSERT_TRUE(peer.Read(&packet));
        EXPECT_EQ(packet.id, kBusData);
        EXPECT_EQ(packet.payload, Layer(5));
        break;
      case Expect::kStalled:
        // The worker waits for the rest; the caller's side goes on (it only queues).
        for (int i = 0; i < 20; ++i) client->PublishData(Layer(6).data(), kPublishedLayerBytes);
        EXPECT_TRUE(client->IsConnected());
        break;
    }
    EXPECT_TRUE(EndsWithin(std::move(client), 10000));
  }
}

}  // namespace
}  // namespace ombrel
