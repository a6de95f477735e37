// The host link without a transport: packet headers and the stream reader, payload values and names, the host
// address forms, the client's history (congestion, ids, fetch-once) and the dispatch rules of both ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "hostlink/client.h"
#include "hostlink/host.h"
#include "hostlink/protocol.h"

namespace ombrel {
namespace {

using Bytes = std::vector<uint8_t>;

// A transport that records what it sends; a transfer is a heap copy of the bytes.
struct Sent {
  uint32_t id;
  // Stays 0 for a transfer, just as bytes stays empty for a plain Post, so the tests pick the
  // field to check by id.
  uint32_t value;
  Bytes bytes;  // the transfer's bytes, for PostTransfer
};

// The handle is a type-erased Bytes on the heap, owned by whoever holds it. PostTransfer and
// CloseTransfer below free it with a cast back to Bytes, so a handle must come from here and be
// given to one of the two exactly once.
Transfer NewTransfer(const void* bytes, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  return new Bytes(p, p + size);
}

// The client under test with its transport replaced by two logs: sent holds what it posted, in
// order, and messages what it handed to OnMessage. The real history and dispatch code in
// HostLinkClient runs above these overrides.
struct RecordingClient : HostLinkClient {
  // Tests clear this to see that an unconnected client neither sends nor stores anything.
  bool connected = true;
  std::vector<Sent> sent;
  std::vector<std::pair<uint32_t, uint32_t>> messages;

  bool IsConnected() const override { return connected; }
  Transfer CreateTransfer(const void* bytes, uint32_t size) override { return NewTransfer(bytes, size); }
  void Post(uint32_t id, uint32_t value) override { sent.push_back({id, value, {}}); }
  // Takes the handle over: the bytes are copied into the log before the delete, and the caller's
  // handle is nulled so that IsValidTransfer no longer accepts it.
  void PostTransfer(uint32_t id, Transfer* transfer) override {
    auto* bytes = static_cast<Bytes*>(*transfer);
    sent.push_back({id, 0, *bytes});
    delete bytes;
    *transfer = nullptr;
  }
  void OnMessage(uint32_t id, uint32_t value) override { messages.emplace_back(id, value); }
  // The pointer leads into the handle's own vector, so it is good only until CloseTransfer deletes
  // that vector. This is why CloseTransfer can ignore its second argument.
  const uint8_t* OpenTransfer(Transfer* transfer) override { return static_cast<Bytes*>(*transfer)->data(); }
  void CloseTransfer(Transfer* transfer, const uint8_t*) override {
    delete static_cast<Bytes*>(*transfer);
    *transfer = nullptr;
  }
  bool IsValidTransfer(Transfer transfer) const override { return transfer != nullptr; }
};

// The host end with its callbacks logged. posted holds what the session sends back to the client,
// messages what it passes up from the client; mixing them up would hide a packet that went the
// wrong way.
struct RecordingHost : HostLinkHost {
  std::vector<std::pair<uint32_t, uint32_t>> posted, messages;
  std::vector<std::string> names, disconnects;
  std::vector<Bytes> data;

  bool IsConnected() const override { return true; }
  // Asks nobody for anything. The close tests set the waiting state on the session directly
  // instead.
  bool RequestClose() override { return false; }
  void OnDocumentName(const std::string& name) override { names.push_back(name); }
  // Copies the payload, so the log does not depend on how long the caller keeps its buffer.
  void OnData(const uint8_t* bytes, uint32_t size) override { data.emplace_back(bytes, bytes + size); }
  void OnDisconnect(const std::string& name) override { disconnects.push_back(name); }
  void OnMessage(uint32_t id, uint32_t value) override { messages.emplace_back(id, value); }
  void Post(uint32_t id, uint32_t value) override { posted.emplace_back(id, value); }
  Transfer CreateTransfer(const void* bytes, uint32_t size) override { return NewTransfer(bytes, size); }
  // Nothing is logged here; the transfer is only freed, since the handle is this function's to
  // release.
  void PostTransfer(uint32_t, Transfer* transfer) override { CloseTransfer(transfer, nullptr); }
  const uint8_t* OpenTransfer(Transfer* transfer) override { return static_cast<Bytes*>(*transfer)->data(); }
  void CloseTransfer(Transfer* transfer, const uint8_t*) override {
    delete static_cast<Bytes*>(*transfer);
    *transfer = nullptr;
  }
};

// Global because Capture is a plain function without a context argument and has nowhere else to
// put its lines.
std::vector<std::string> g_traced;
void Capture(const char* line) { g_traced.emplace_back(line); }

// Captures trace lines for one scope. The list is cleared before the sink is set, so lines from an
// earlier test cannot count, and the destructor detaches the sink again.
struct TraceCapture {
  TraceCapture() {
    g_traced.clear();
    SetTraceSink(&Capture);
  }
  ~TraceCapture() { SetTraceSink(nullptr); }
};

// Bytes run seed, seed + 7, seed + 14 and so on modulo 256: Layer(3) begins 3, 10, 17. Layers with
// different seeds differ in every byte, so delivering the wrong layer cannot pass a comparison.
Bytes Layer(uint8_t seed) {
  Bytes layer(kPublishedLayerBytes);
  for (size_t i = 0; i < layer.size(); ++i) layer[i] = static_cast<uint8_t>(i * 7 + seed);
  return layer;
}

// The four payload bytes of a value, lowest first: 0x12345678 gives 78 56 34 12. Shifts keep this
// independent of the machine's byte order and of the encoder under test.
Bytes Value(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

TEST(Packet, HeaderRoundTripsAndLimits) {
  const struct {
    uint32_t id, length;
    HeaderCheck check;
  } cases[] = {
      {kBusHello, 4, HeaderCheck::kOk},
      {kBusData, kPublishedLayerBytes, HeaderCheck::kOk},
      {0xFFFFFFFFu, kMaxPacketPayload, HeaderCheck::kOk},
      {kBusChanged, 0, HeaderCheck::kEmpty},
      {kBusData, kMaxPacketPayload + 1, HeaderCheck::kTooLong},
      {kBusData, 0xFFFFFFFFu, HeaderCheck::kTooLong},
  };
  for (const auto& c : cases) {
    uint8_t header[kPacketHeaderSize];
    // Filled with a non-zero pattern so that a reserved byte the encoder leaves unwritten shows up
    // as 0xAA instead of passing as 0.
    std::memset(header, 0xAA, sizeof header);
    EncodePacketHeader(c.id, c.length, header);
    // Reserved words are 0; id and length little-endian at 12 and 16.
    const Bytes expected = [&] {
      Bytes b(24, 0);
      std::memcpy(b.data() + 12, Value(c.id).data(), 4);
      std::memcpy(b.data() + 16, Value(c.length).data(), 4);
      return b;
    }();
    EXPECT_EQ(Bytes(header, header + 24), expected);
    // Reserved words are ignored on receipt.
    header[0] = header[9] = header[23] = 0x5A;
    PacketHeader decoded;
    EXPECT_EQ(DecodePacketHeader(header, &decoded), c.check) << c.length;
    // Id and length are decoded even when the check refuses the header, as the empty and too long
    // cases show.
    EXPECT_EQ(decoded.id, c.id);
    EXPECT_EQ(decoded.length, c.length);
  }
  const Bytes hello = EncodeValuePacket(kBusHello, kHandshakeValue);
  ASSERT_EQ(hello.size(), 28u);
  // The handshake value goes out lowest byte first, and in that order its bytes spell this text.
  EXPECT_EQ(std::string(hello.begin() + 24, hello.end()), "OMBL");
  EXPECT_EQ(EncodePacket(kBusData, Layer(0).data(), kPublishedLayerBytes).size(), 24u + 0x40000u);
}

TEST(Packet, ReaderCutsAStreamInAnyPieces) {
  const Bytes layer = Layer(3);
  Bytes stream;
  auto add = [&stream](const Bytes& packet) { stream.insert(stream.end(), packet.begin(), packet.end()); };
  add(EncodeValuePacket(kBusHello, kHandshakeValue));
  add(EncodePacket(kBusChanged, nullptr, 0));  // empty: dropped
  add(EncodePacket(kBusData, layer.data(), static_cast<uint32_t>(layer.size())));
  add(EncodePacket(kBusDocumentName, "a\0", 2));
  // One byte splits every field; 5 does not divide the 24-byte header, so pieces straddle its end;
  // 24 matches a header only at first, because the hello packet is 28 bytes long. A 4096-byte
  // piece starts with two whole packets, the third header and 4020 layer bytes. The last size
  // feeds everything at once.
  for (size_t piece : {size_t{1}, size_t{5}, size_t{24}, size_t{4096}, stream.size()}) {
    PacketReader reader;
    for (size_t at = 0; at < stream.size(); at += piece) {
      // The stream is 262246 bytes, so the last piece is usually short: with 4096 it has 102
      // bytes. The min keeps the read inside the stream.
      ASSERT_TRUE(reader.Feed(stream.data() + at, std::min(piece, stream.size() - at)));
    }
    // Packets are taken only after the whole stream is in, so the reader has to queue finished
    // ones in order across Feed calls.
    std::vector<PacketReader::Packet> packets;
    PacketReader::Packet packet;
    while (reader.Next(&packet)) packets.push_back(packet);
    // Four packets went in; the empty one vanishes without disturbing the packet behind it.
    ASSERT_EQ(packets.size(), 3u) << piece;
    EXPECT_EQ(packets[0].id, kBusHello);
    EXPECT_EQ(packets[0].payload, Value(kHandshakeValue));
    EXPECT_EQ(packets[1].id, kBusData);
    EXPECT_EQ(packets[1].payload, layer);
    EXPECT_EQ(packets[2].payload, Bytes({'a', 0}));
    EXPECT_FALSE(reader.MidPacket());
  }

  // A truncated packet is held, never delivered.
  PacketReader truncated;
  const Bytes data = EncodePacket(kBusData, layer.data(), 1000);
  // The packet is 24 + 1000 bytes and 1023 of them arrive.
  truncated.Feed(data.data(), data.size() - 1);
  PacketReader::Packet packet;
  EXPECT_FALSE(truncated.Next(&packet));
  EXPECT_TRUE(truncated.MidPacket());

  // An oversized length fails the stream for good, before anything is allocated for it.
  PacketReader hostile;
  Bytes oversized = EncodeValuePacket(kBusHello, kHandshakeValue);
  uint8_t header[kPacketHeaderSize];
  EncodePacketHeader(kBusData, 0xFFFFFFF0u, header);
  oversized.insert(oversized.end(), header, header + 24);
  // A well-formed packet behind the bad header. It must not come out: once a length is refused,
  // the reader has no way to find the next packet boundary.
  const Bytes after = EncodeValuePacket(kBusChanged, 1);
  oversized.insert(oversized.end(), after.begin(), after.end());
  EXPECT_FALSE(hostile.Feed(oversized.data(), oversized.size()));
  EXPECT_TRUE(hostile.Failed());
  ASSERT_TRUE(hostile.Next(&packet));  // the packet before it was complete
  EXPECT_EQ(packet.id, kBusHello);
  EXPECT_FALSE(hostile.Next(&packet));
}

TEST(Packet, PayloadValuesAndNamesStayInsideThePayload) {
  const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 'x'};
  // A marker value: it must survive the four short reads, which shows that a failed PayloadValue
  // leaves its output alone.
  uint32_t value = 99;
  for (uint32_t length = 0; length < 4; ++length) EXPECT_FALSE(PayloadValue(bytes, length, &value)) << length;
  EXPECT_EQ(value, 99u);
  // A payload longer than four bytes is fine here; the fifth byte is ignored. Callers that need an
  // exact size must check it themselves, as the hello does.
  EXPECT_TRUE(PayloadValue(bytes, 5, &value));
  EXPECT_EQ(value, 0x12345678u);

  const char named[] = {'C', ':', '\\', 'a', '.', 'v', 'e', 'x', 0, 'j', 'u', 'n', 'k'};
  const auto* p = reinterpret_cast<const uint8_t*>(named);
  EXPECT_EQ(PayloadText(p, sizeof named), "C:\\a.vex");
  EXPECT_EQ(PayloadText(p, 3), "C:\\");  // no NUL inside: never read past the end
  EXPECT_EQ(PayloadText(p + 8, 1), "");
  EXPECT_EQ(PayloadText(nullptr, 0), "");
}

TEST(Address, HostOptionForms) {
  const struct {
    const char* text;
    bool ok;
    const char* address;
    uint16_t port;
  } cases[] = {
      {"127.0.0.1:2000", true, "127.0.0.1", 2000},
      {"10.0.0.255:65535", true, "10.0.0.255", 65535},
      {"010.0.0.1:0", true, "10.0.0.1", 0},  // rebuilt from the numbers
      {"300.0.0.1:2000", false, "", 0},      // an address part above 255
      {"1.2.3.-1:2000", false, "", 0},       // negative numbers fail as unsigned values
      {"1.2.3.4:65536", false, "", 0},
      {"1.2.3.4:-5", false, "", 0},
      {"1.2.3.4", false, "", 0},  // no port
      {"0x10002", false, "", 0},  // a window handle
      {"", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string address;
    // Starts at 1 so that the case expecting port 0 proves the port was written.
    uint16_t port = 1;
    EXPECT_EQ(ParseHostLinkAddress(c.text, &address, &port), c.ok) << c.text;
    // The outputs are compared only on success; what they hold after a failure is not fixed by
    // this test.
    if (c.ok) {
      EXPECT_EQ(address, c.address);
      EXPECT_EQ(port, c.port);
    }
  }
  // The dotted form must match to the last character: a trailing space, an empty part, a fifth
  // part or a four-digit part such as 0001 is refused.
  const struct {
    const char* text;
    bool ok;
  } dotted[] = {{"127.0.0.1", true},  {"0.0.0.0", true},    {"255.255.255.255", true}, {"256.0.0.1", false},
                {"1.2.3", false},     {"1.2.3.4.5", false}, {"1.2.3.4 ", false},       {"1..3.4", false},
                {"0001.2.3.4", false}, {"a.b.c.d", false},  {"", false}};
  for (const auto& c : dotted) {
    uint8_t address[4];
    EXPECT_EQ(ParseDottedAddress(c.text, address), c.ok) << c.text;
  }
  uint8_t address[4];
  ASSERT_TRUE(ParseDottedAddress("192.168.7.42", address));
  // The first written part lands in the first byte.
  EXPECT_EQ(Bytes(address, address + 4), Bytes({192, 168, 7, 42}));
}

TEST(History, ElevenChangesWithoutARequest) {
  TraceCapture trace;
  RecordingClient client;
  for (uint8_t i = 0; i < 11; ++i) client.PublishData(Layer(i).data(), kPublishedLayerBytes);
  // The first ten are announced with ids 0 to 9; the eleventh empties the history and is not announced.
  ASSERT_EQ(client.sent.size(), 10u);
  for (uint32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(client.sent[i].id, kBusChanged);
    EXPECT_EQ(client.sent[i].value, i);
  }
  // Congestion drops the ten announced changes along with the new one, so a host that asks late
  // for ids 0 to 9 gets no data.
  EXPECT_EQ(client.HeldChanges(), 0);
  EXPECT_EQ(g_traced, std::vector<std::string>{"CDB history buffer congestion, change is lost.\n"});

  client.OnDataRequest(3);  // dropped by the congestion: nothing is sent
  EXPECT_EQ(client.sent.size(), 10u);
  EXPECT_EQ(g_traced.back(), "CDB asked for data that is not in the history (anymore).\n");

  client.PublishData(Layer(12).data(), kPublishedLayerBytes);  // the twelfth is stored under id 10
  ASSERT_EQ(client.sent.size(), 11u);
  // The lost change used up no id: the announced numbers run on from 9 to 10 without a gap.
  EXPECT_EQ(client.sent.back().value, 10u);
  client.OnDataRequest(10);
  ASSERT_EQ(client.sent.size(), 12u);
  EXPECT_EQ(client.sent.back().id, kBusData);
  EXPECT_EQ(client.sent.back().bytes, Layer(12));
}

TEST(History, EachChangeIsFetchedOnceAndHostsThatAnswerNeverCongest) {
  TraceCapture trace;
  RecordingClient client;
  // Thirty rounds are three times what the history holds, so this passes only if each fetch frees
  // its place.
  for (uint32_t round = 0; round < 30; ++round) {
    client.PublishData(Layer(static_cast<uint8_t>(round)).data(), kPublishedLayerBytes);
    ASSERT_EQ(client.sent.back().id, kBusChanged);
    const uint32_t id = client.sent.back().value;
    EXPECT_EQ(id, round);
    client.OnDataRequest(id);
    ASSERT_EQ(client.sent.back().id, kBusData);
    EXPECT_EQ(client.sent.back().bytes, Layer(static_cast<uint8_t>(round)));
    const size_t count = client.sent.size();
    client.OnDataRequest(id);  // already delivered: nothing
    EXPECT_EQ(client.sent.size(), count);
  }
  EXPECT_EQ(client.HeldChanges(), 0);
  // Counts this one line instead of expecting an empty trace, because a request for an id no
  // longer held is traced as well.
  EXPECT_EQ(std::count(g_traced.begin(), g_traced.end(),
                       std::string("CDB history buffer congestion, change is lost.\n")), 0);
  // Requests may come in any order; a never-published id gets nothing.
  client.PublishData("ab", 2);
  // The two changes get ids 30 and 31, following the thirty rounds above.
  client.PublishData("cd", 2);
  client.OnDataRequest(31);
  client.OnDataRequest(30);
  client.OnDataRequest(77);
  // Thirty rounds gave 60 entries, an announcement and a transfer each; two announcements and two
  // transfers follow. Id 77 added none, so the transfers sit at 62 and 63 in the order they were
  // requested.
  ASSERT_EQ(client.sent.size(), 64u);
  EXPECT_EQ(client.sent[62].bytes, Bytes({'c', 'd'}));
  EXPECT_EQ(client.sent[63].bytes, Bytes({'a', 'b'}));
}

TEST(History, DocumentNamesAndUnconnectedClients) {
  RecordingClient client;
  client.SendDocumentName("");
  client.SendDocumentName("C:\\t\\wall.vex");
  client.SendCloseRefused();
  ASSERT_EQ(client.sent.size(), 3u);
  EXPECT_EQ(client.sent[0].id, kBusDocumentName);
  EXPECT_EQ(client.sent[0].bytes, Bytes(1, 0));  // the empty name is one NUL byte
  const std::string path = "C:\\t\\wall.vex";
  // The terminating NUL travels with the name: 13 characters make 14 bytes.
  EXPECT_EQ(client.sent[1].bytes, Bytes(path.c_str(), path.c_str() + path.size() + 1));
  EXPECT_EQ(client.sent[2].id, kBusCloseRefused);

  RecordingClient offline;
  offline.connected = false;
  offline.PublishData(Layer(0).data(), kPublishedLayerBytes);
  offline.SendDocumentName("x");
  EXPECT_TRUE(offline.sent.empty());
  EXPECT_EQ(offline.HeldChanges(), 0);
  // A change published while unconnected takes no id either.
  EXPECT_EQ(offline.NextId(), 0u);
}

TEST(Dispatch, ClientPackets) {
  RecordingClient client;
  client.PublishData("abcd", 4);
  client.PublishData("efgh", 4);
  // Removes the two announcements, for ids 0 and 1, so that sent holds only the answers to the
  // packets below.
  client.sent.clear();
  using Action = HostLinkClient::PacketAction;
  const Bytes one = Value(1);
  // A request for data without a 4-byte id is ignored.
  EXPECT_EQ(client.DispatchPacket(kBusRequestData, one.data(), 3), Action::kNone);
  EXPECT_TRUE(client.sent.empty());
  EXPECT_EQ(client.DispatchPacket(kBusRequestData, one.data(), 4), Action::kNone);
  ASSERT_EQ(client.sent.size(), 1u);
  EXPECT_EQ(client.sent[0].bytes, Bytes({'e', 'f', 'g', 'h'}));
  EXPECT_EQ(client.DispatchPacket(kBusRequestClose, one.data(), 4), Action::kClose);
  // The close request counts whatever its payload length, unlike the data request above, which
  // needs its id.
  EXPECT_EQ(client.DispatchPacket(kBusRequestClose, one.data(), 1), Action::kClose);
  // Every free id reaches OnMessage with its value; ids outside the bus do not.
  for (uint32_t id = kBusFirstFree; id <= kBusLast; ++id) {
    // Three times the id differs from the id and needs more than 16 bits (0x810B gives 0x18321),
    // so a swapped or cut value is noticed.
    const Bytes v = Value(id * 3);
    EXPECT_EQ(client.DispatchPacket(id, v.data(), 4), Action::kNone);
  }
  client.DispatchPacket(0x8120, one.data(), 4);
  client.DispatchPacket(0x80FF, one.data(), 4);
  client.DispatchPacket(0x811F, one.data(), 2);  // a short value reads as 0
  // The 21 free ids plus the short one; the two ids just outside the bus left no trace.
  ASSERT_EQ(client.messages.size(), 22u);
  for (uint32_t i = 0; i < 21; ++i) EXPECT_EQ(client.messages[i], std::make_pair(0x810B + i, (0x810B + i) * 3));
  EXPECT_EQ(client.messages[21], std::make_pair(0x811Fu, 0u));
}

TEST(Dispatch, HostSessionRules) {
  RecordingHost host;
  PacketHostSession session;
  using Result = PacketHostSession::Result;
  // Passes the payload's real size, so the short and long payloads below reach the length checks
  // as they are.
  auto send = [&](uint32_t id, const Bytes& payload) {
    return session.Dispatch(host, id, payload.data(), static_cast<uint32_t>(payload.size()));
  };
  // Nothing counts before the hello, and only the right value with a 4-byte payload is a hello.
  send(kBusChanged, Value(0));
  send(kBusDocumentName, {'x', 0});
  send(kBusHello, Value(kHandshakeValue + 1));
  // Five bytes whose first four are the right value. PayloadValue would accept them, so the
  // session has to check for exactly four.
  Bytes longHello = Value(kHandshakeValue);
  longHello.push_back(0);
  send(kBusHello, longHello);
  send(kBusHello, {'O', 'M', 'B'});
  send(0x810B, Value(1));
  EXPECT_FALSE(session.HelloAccepted());
  EXPECT_TRUE(host.posted.empty() && host.names.empty() && host.messages.empty());

  send(kBusHello, Value(kHandshakeValue));
  ASSERT_TRUE(session.HelloAccepted());
  send(kBusChanged, Value(7));
  send(kBusChanged, {7, 0});  // short: ignored
  // The request goes out during the dispatch of the announcement and carries the same id back.
  EXPECT_EQ(host.posted, (std::vector<std::pair<uint32_t, uint32_t>>{{kBusRequestData, 7}}));
  send(kBusDocumentName, {'a', '.', 'v', 'e', 'x', 0, 'z'});
  send(kBusDocumentName, {'n', 'o', 'n', 'u', 'l'});
  send(kBusDocumentName, {0});
  EXPECT_EQ(host.names, (std::vector<std::string>{"a.vex", "nonul", ""}));
  send(kBusData, Layer(1));
  send(kBusData, {1, 2, 3});
  ASSERT_EQ(host.data.size(), 2u);
  EXPECT_EQ(host.data[0], Layer(1));
  EXPECT_EQ(host.data[1], Bytes({1, 2, 3}));  // the callback learns the real size
  for (uint32_t id = kBusFirstFree; id <= kBusLast; ++id) send(id, Value(id + 1));
  send(0x9000, Value(1));
  ASSERT_EQ(host.messages.size(), 21u);
  EXPECT_EQ(host.messages.front(), std::make_pair(0x810Bu, 0x810Cu));

  // A close wait ends with "refused" (0x810A) or "left" (0x8105).
  session.SetCloseState(PacketHostSession::kWaitingForClose);
  send(kBusCloseRefused, Value(0));
  EXPECT_EQ(session.GetCloseState(), PacketHostSession::kNoCloseWait);
  session.SetCloseState(PacketHostSession::kWaitingForClose);
  // Replaces the empty name set earlier, so the disconnect below must report the latest one.
  send(kBusDocumentName, {'b', 0});
  EXPECT_EQ(send(kBusLeaving, Value(0)), Result::kLeft);
  EXPECT_EQ(session.GetCloseState(), PacketHostSession::kClientLeft);
  EXPECT_EQ(host.disconnects, std::vector<std::string>{"b"});
  // Leaving resets the session, so the name cannot carry over to the next client.
  EXPECT_EQ(session.DocumentName(), "");

  // The next client must say hello itself; leaving without one tells the host nothing.
  send(kBusChanged, Value(8));
  // Still the one request for id 7: the accepted hello ended with the client that sent it.
  EXPECT_EQ(host.posted.size(), 1u);
  // The result is still kLeft, so the caller learns that the peer is going even though
  // OnDisconnect is not called.
  EXPECT_EQ(send(kBusLeaving, Value(0)), Result::kLeft);
  EXPECT_EQ(host.disconnects.size(), 1u);
}

}  // namespace
}  // namespace ombrel
