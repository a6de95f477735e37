/*
 * Turns messages into packets and a received byte stream back into messages. PacketReader::Feed
 * fills header_, then payload_, and queues each finished packet in ready_, from which Next takes
 * them in order of arrival; its progress is kept between calls, so the stream may be split
 * anywhere. The address parsers and the trace output stand apart from this and share no state with
 * the reader.
 */
#include "hostlink/protocol.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace ombrel {
namespace {

// Shifting puts the lowest byte first whatever the machine's own byte order: 0x8103 is written as
// 03 81 00 00. Load32 reverses it.
void Store32(uint8_t* out, uint32_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
  out[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t Load32(const uint8_t* in) {
  return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
         static_cast<uint32_t>(in[3]) << 24;
}

std::atomic<TraceSink> g_traceSink{nullptr};

}  // namespace

void EncodePacketHeader(uint32_t id, uint32_t length, uint8_t out[kPacketHeaderSize]) {
  std::memset(out, 0, kPacketHeaderSize);
  Store32(out + 12, id);
  Store32(out + 16, length);
}

// Both fields are filled before the length is judged, so they can be read whatever the result. A
// length of exactly kMaxPacketPayload still passes.
HeaderCheck DecodePacketHeader(const uint8_t in[kPacketHeaderSize], PacketHeader* header) {
  header->id = Load32(in + 12);
  header->length = Load32(in + 16);
  if (header->length == 0) return HeaderCheck::kEmpty;
  return header->length > kMaxPacketPayload ? HeaderCheck::kTooLong : HeaderCheck::kOk;
}

std::vector<uint8_t> EncodePacket(uint32_t id, const void* payload, uint32_t length) {
  // Added as size_t, so where that is 64 bits wide a length near 4 GiB does not wrap to a small
  // buffer.
  std::vector<uint8_t> packet(kPacketHeaderSize + static_cast<size_t>(length));
  EncodePacketHeader(id, length, packet.data());
  if (length) std::memcpy(packet.data() + kPacketHeaderSize, payload, length);
  return packet;
}

std::vector<uint8_t> EncodeValuePacket(uint32_t id, uint32_t value) {
  uint8_t bytes[4];
  Store32(bytes, value);
  return EncodePacket(id, bytes, 4);
}

bool PayloadValue(const uint8_t* payload, uint32_t length, uint32_t* value) {
  if (!payload || length < 4) return false;
  *value = Load32(payload);
  return true;
}

std::string PayloadText(const uint8_t* payload, uint32_t length) {
  if (!payload) return {};
  const auto* end = static_cast<const uint8_t*>(std::memchr(payload, 0, length));
  return std::string(reinterpret_cast<const char*>(payload), end ? static_cast<size_t>(end - payload) : length);
}

// filled_ stays at 24 while a payload is gathered and returns to 0 after it. Take a packet with a
// 4-byte payload that arrives as 10 bytes and then 20: the first call leaves filled_ at 10; the
// second uses 14 bytes to complete the header and 4 for the payload, and keeps 2 as the start of
// the next header.
bool PacketReader::Feed(const uint8_t* data, size_t size) {
  while (size > 0 && !failed_) {
    if (filled_ < kPacketHeaderSize) {
      const size_t n = std::min<size_t>(size, kPacketHeaderSize - filled_);
      std::memcpy(header_ + filled_, data, n);
      filled_ += static_cast<uint32_t>(n);
      data += n;
      size -= n;
      if (filled_ < kPacketHeaderSize) break;
      switch (DecodePacketHeader(header_, &current_)) {
        case HeaderCheck::kEmpty:
          filled_ = 0;  // dropped
          // This continue restarts the while loop and skips the payload step below; only the break
          // after kOk goes on to it.
          continue;
        case HeaderCheck::kTooLong:
          failed_ = true;
          continue;
        case HeaderCheck::kOk:
          payload_.assign(current_.length, 0);
          payloadFilled_ = 0;
          break;
      }
    }
    // When the header used up the input, n is 0 and no packet is completed, because an accepted
    // payload has at least one byte.
    const size_t n = std::min(size, payload_.size() - payloadFilled_);
    std::memcpy(payload_.data() + payloadFilled_, data, n);
    payloadFilled_ += n;
    data += n;
    size -= n;
    if (payloadFilled_ == payload_.size()) {
      ready_.push_back(Packet{current_.id, std::move(payload_)});
      payload_.clear();
      payloadFilled_ = 0;
      filled_ = 0;
    }
  }
  // Packets completed before an oversized header stay in ready_, and Next still hands them out
  // after a failure.
  return !failed_;
}

bool PacketReader::Next(Packet* packet) {
  if (ready_.empty()) return false;
  *packet = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

bool ParseDottedAddress(const std::string& text, uint8_t address[4]) {
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    unsigned value = 0;
    size_t digits = 0;
    // Reading up to four digits lets a fourth be noticed and refused, and keeps value at 9999 or
    // below. Leading zeros stay decimal: "025" gives 25, while "0255" fails.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    address[part] = static_cast<uint8_t>(value);
  }
  return pos == text.size();
}

bool ParseHostLinkAddress(const std::string& text, std::string* address, uint16_t* port) {
  int a = -1, b = -1, c = -1, d = -1, p = -1;
  if (std::sscanf(text.c_str(), "%d.%d.%d.%d:%d", &a, &b, &c, &d, &p) != 5) return false;
  for (int part : {a, b, c, d}) {
    if (static_cast<unsigned>(part) > 255) return false;
  }
  if (static_cast<unsigned>(p) > 65535) return false;
  char rebuilt[32];
  std::snprintf(rebuilt, sizeof rebuilt, "%d.%d.%d.%d", a, b, c, d);
  if (address) *address = rebuilt;
  if (port) *port = static_cast<uint16_t>(p);
  return true;
}

void SetTraceSink(TraceSink sink) { g_traceSink.store(sink); }

void TraceLine(const char* format, ...) {
  // Loaded once, so the pointer tested is the pointer called even if another thread changes the
  // sink in between. Lines are cut at 511 characters.
  const TraceSink sink = g_traceSink.load();
  if (!sink) return;
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  sink(line);
}

}  // namespace ombrel
