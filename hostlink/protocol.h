// The host link between a host program and the editor: message ids, the handshake value, the 24-byte packet header of
// the TCP transport with its payload cap, a reader that cuts a byte stream into packets, the host address form of the
// command line, and where diagnostic lines go. Portable: both transports and the Linux host tool share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace ombrel {

// Every message is an id and a 32-bit value; ids 0x8100 to 0x811F belong to the bus.
enum BusMessage : uint32_t {
  kBusHello = 0x8100,          // client -> host: the handshake value
  kBusClientToken = 0x8101,    // client -> host (window messages): the client's token
  kBusClientWindow = 0x8102,   // client -> host (window messages): the client's main window
  kBusChanged = 0x8103,        // client -> host: history id of a new change
  kBusDocumentName = 0x8104,   // client -> host: transfer of the document path with its NUL ("" when untitled)
  kBusLeaving = 0x8105,        // client -> host: the client object is gone
  kBusRequestData = 0x8106,    // host -> client: history id to send
  kBusData = 0x8107,           // client -> host: transfer of the published bytes
  kBusRelease = 0x8108,        // either: a transfer to close unread
  kBusRequestClose = 0x8109,   // host -> client: close the editor (the user may refuse)
  kBusCloseRefused = 0x810A,   // client -> host: the user cancelled closing
  kBusFirstFree = 0x810B,      // 0x810B to 0x811F: free for the applications, delivered to OnMessage
  kBusLast = 0x811F,
};

constexpr bool IsBusMessage(uint32_t id) { return id >= kBusHello && id <= kBusLast; }

// Sent with the hello; a host accepts nothing from a client before it has received exactly this value. On the wire
// (little-endian) it reads "OMBL".
constexpr uint32_t kHandshakeValue = 0x4C424D4Fu;

// What the editor publishes: one layer of 256 x 256 pixels, 32 bits each.
constexpr uint32_t kPublishedLayerBytes = 0x40000;

// A packet is a 24-byte header and a payload. Header, little-endian: bytes 0-7 and 8-11 reserved (written 0), 12-15
// the message id, 16-19 the payload length, 20-23 reserved. A plain message carries its value as a 4-byte payload;
// a transfer carries the transferred bytes.
constexpr uint32_t kPacketHeaderSize = 24;
// The largest real payload is a layer (256 KiB) or a path; a header announcing more than this is refused and the
// connection closed, so a peer cannot make the receiver allocate up to 4 GiB.
constexpr uint32_t kMaxPacketPayload = 16u << 20;

struct PacketHeader {
  uint32_t id = 0;
  uint32_t length = 0;
};

enum class HeaderCheck {
  kOk,       // a payload of 1 to kMaxPacketPayload bytes follows
  kEmpty,    // no payload: the packet is dropped
  kTooLong,  // the payload would exceed the cap: the connection is closed
};

void EncodePacketHeader(uint32_t id, uint32_t length, uint8_t out[kPacketHeaderSize]);
HeaderCheck DecodePacketHeader(const uint8_t in[kPacketHeaderSize], PacketHeader* header);

// A whole packet as sent: header and payload.
std::vector<uint8_t> EncodePacket(uint32_t id, const void* payload, uint32_t length);
// A plain message: the value as a 4-byte payload.
std::vector<uint8_t> EncodeValuePacket(uint32_t id, uint32_t value);

// The little-endian 32-bit value at the start of a payload; false when the payload is shorter than 4 bytes.
bool PayloadValue(const uint8_t* payload, uint32_t length, uint32_t* value);
// The text of a payload up to its first NUL, never past its end (a payload without NUL is taken whole).
std::string PayloadText(const uint8_t* payload, uint32_t length);

// Cuts a byte stream into packets as it arrives, in any pieces. Packets without payload are dropped. A header that
// announces more than kMaxPacketPayload makes the reader fail for good: the connection must be closed.
class PacketReader {
 public:
  struct Packet {
    uint32_t id = 0;
    std::vector<uint8_t> payload;
  };

  // False once the stream has announced an oversized payload (the bytes after it are not looked at).
  bool Feed(const uint8_t* data, size_t size);
  // Takes the oldest complete packet.
  bool Next(Packet* packet);
  bool Failed() const { return failed_; }
  // Bytes of an unfinished packet are held (a peer that stops here closed the connection mid-packet).
  bool MidPacket() const { return filled_ > 0 || !payload_.empty(); }

 private:
  uint8_t header_[kPacketHeaderSize] = {};
  uint32_t filled_ = 0;  // header bytes held
  PacketHeader current_;
  std::vector<uint8_t> payload_;
  size_t payloadFilled_ = 0;
  std::deque<Packet> ready_;
  bool failed_ = false;
};

// "a.b.c.d": four decimal parts of 1 to 3 digits, each 0 to 255, and nothing else. Gives the address bytes in
// order.
bool ParseDottedAddress(const std::string& text, uint8_t address[4]);

// The TCP form of the host option, "a.b.c.d:port" as sscanf reads "%d.%d.%d.%d:%d": all five numbers present, each
// address part 0 to 255 and the port 0 to 65535, compared as unsigned values (so a negative number fails). On
// success the address is rebuilt as "%d.%d.%d.%d".
bool ParseHostLinkAddress(const std::string& text, std::string* address, uint16_t* port);

// Diagnostic lines of the bus ("CDB history buffer congestion, change is lost.\n" and the connection lines). They go
// to the sink, or nowhere when there is none; the Windows transports send them to the debugger output.
using TraceSink = void (*)(const char* line);
void SetTraceSink(TraceSink sink);
void TraceLine(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace ombrel
