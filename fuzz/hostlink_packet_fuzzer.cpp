// The host link's packet reader over what a hostile peer may send. The first byte of an input picks the size of the
// pieces the stream arrives in (1 to 255 bytes, 0 for all at once), the rest is the stream. The reader must give
// exactly the packets of a plain reading of the whole stream, fail once a header announces more than the payload
// cap and never otherwise, and hold an unfinished packet; every payload then goes through the payload readers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostlink/protocol.h"

namespace {

using ombrel::PacketReader;

uint32_t Load32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

// The whole stream read front to back: header, then payload, packets without payload dropped.
struct PlainReading {
  std::vector<PacketReader::Packet> packets;
  bool tooLong = false;  // a header announced more than the cap: nothing after it is read
  bool midPacket = false;
};

PlainReading ReadPlainly(const uint8_t* data, size_t size) {
  PlainReading reading;
  size_t at = 0;
  while (size - at >= ombrel::kPacketHeaderSize) {
    const uint32_t id = Load32(data + at + 12);
    const uint32_t length = Load32(data + at + 16);
    if (length > ombrel::kMaxPacketPayload) {
      reading.tooLong = true;
      return reading;
    }
    const size_t payload = at + ombrel::kPacketHeaderSize;
    if (size - payload < length) break;
    if (length > 0) reading.packets.push_back({id, std::vector<uint8_t>(data + payload, data + payload + length)});
    at = payload + length;
  }
  reading.midPacket = at < size;
  return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ombrel;
  if (size < 1) return 0;
  const size_t piece = data[0] == 0 ? size : data[0];
  ++data;
  --size;

  // As a transport feeds it: piece by piece, taking the packets after each one, until the reader fails.
  PacketReader reader;
  std::vector<PacketReader::Packet> packets;
  for (size_t at = 0; at < size; at += piece) {
    const bool ok = reader.Feed(data + at, std::min(piece, size - at));
    if (ok == reader.Failed()) __builtin_trap();
    PacketReader::Packet packet;
    while (reader.Next(&packet)) packets.push_back(std::move(packet));
    if (!ok) break;
  }

  const PlainReading plain = ReadPlainly(data, size);
  if (reader.Failed() != plain.tooLong) __builtin_trap();
  if (!plain.tooLong && reader.MidPacket() != plain.midPacket) __builtin_trap();
  if (packets.size() != plain.packets.size()) __builtin_trap();
  for (size_t i = 0; i < packets.size(); ++i) {
    const PacketReader::Packet& p = packets[i];
    if (p.id != plain.packets[i].id || p.payload != plain.packets[i].payload) __builtin_trap();
    const uint32_t length = static_cast<uint32_t>(p.payload.size());
    uint32_t value = 0;
    if (PayloadValue(p.payload.data(), length, &value) != (length >= 4)) __builtin_trap();
    if (length >= 4 && value != Load32(p.payload.data())) __builtin_trap();
    const std::string text = PayloadText(p.payload.data(), length);
    if (text.size() > length || std::memchr(text.data(), 0, text.size()) != nullptr) __builtin_trap();
  }
  return 0;
}
