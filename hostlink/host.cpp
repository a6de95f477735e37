/*
 * Runs the host's side of one client connection: a correct hello opens the session, later packets
 * reach the host's callbacks, and a leaving packet resets it. An announced change is answered by
 * posting a request for the same id, and its bytes arrive in a later packet. Dispatch changes the
 * close state only while a wait is set.
 */
#include "hostlink/host.h"

namespace ombrel {

void HostLinkHost::OnDocumentName(const std::string&) {}
void HostLinkHost::OnData(const uint8_t*, uint32_t) {}
void HostLinkHost::OnDisconnect(const std::string&) {}
void HostLinkHost::OnMessage(uint32_t, uint32_t) {}

void PacketHostSession::Reset() {
  hello_ = false;
  name_.clear();
}

PacketHostSession::Result PacketHostSession::Dispatch(HostLinkHost& host, uint32_t id, const uint8_t* payload,
                                                      uint32_t length) {
  uint32_t value = 0;
  const bool hasValue = PayloadValue(payload, length, &value);
  if (id == kBusHello) {
    // A wrong hello changes nothing, so a correct one can still follow; a repeated one has no
    // effect.
    if (!hello_ && length == 4 && value == kHandshakeValue) hello_ = true;
    return Result::kNone;
  }
  if (id == kBusLeaving) {
    // A peer that never said hello is let go without telling the host.
    if (hello_) host.OnDisconnect(name_);
    Reset();
    // Reset does not touch closeState_, so the waiting thread can still learn here that the client
    // has left.
    if (closeState_.load() != kNoCloseWait) closeState_.store(kClientLeft);
    return Result::kLeft;
  }
  if (!hello_ || length == 0) return Result::kNone;
  switch (id) {
    case kBusChanged:
      if (length == 4) host.Post(kBusRequestData, value);
      break;
    case kBusDocumentName:
      name_ = PayloadText(payload, length);
      host.OnDocumentName(name_);
      break;
    case kBusData:
      host.OnData(payload, length);
      break;
    case kBusRelease:
      break;
    case kBusCloseRefused:
      // Going back to kNoCloseWait lets the waiter tell a refusal from a departure, which ends in
      // kClientLeft.
      if (closeState_.load() != kNoCloseWait) closeState_.store(kNoCloseWait);
      break;
    default:
      if (IsBusMessage(id)) host.OnMessage(id, hasValue ? value : 0);
      break;
  }
  return Result::kNone;
}

}  // namespace ombrel
