/*
 * Holds published changes in a fixed array until the host asks for them by id, and turns the
 * host's packets into such requests, a close action or a call to OnMessage. PublishData copies the
 * bytes but posts only an id; OnDataRequest later finds that id, sends the bytes and frees the
 * entry. Both keep lock_ while they call the transport, so Post, CreateTransfer and PostTransfer
 * can run with it held.
 */
#include "hostlink/client.h"

#include <cstring>

namespace ombrel {

HostLinkClient::~HostLinkClient() { ClearHistory(); }

void HostLinkClient::AttachWindow(BusWindow window) { attachedWindow_.store(window); }

void HostLinkClient::OnMessage(uint32_t, uint32_t) {}

void HostLinkClient::PublishData(const void* bytes, uint32_t size) {
  if (!IsConnected()) return;
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (Entry& entry : history_) {
    if (entry.data) continue;
    // A non-null pointer is what marks the entry as taken, so an empty change holds one byte with
    // size 0 and still uses up an entry.
    entry.data.reset(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(entry.data.get(), bytes, size);
    entry.size = size;
    // Ids count on from 0 whichever entry is reused, so a late request for an old id does not
    // fetch the newer change in the same entry, short of a 32-bit wrap.
    entry.id = nextId_++;
    Post(kBusChanged, entry.id);
    return;
  }
  ClearHistory();
  Trace("CDB history buffer congestion, change is lost.\n");
}

void HostLinkClient::SendDocumentName(const std::string& path) {
  if (!IsConnected()) return;
  Transfer transfer = CreateTransfer(path.c_str(), static_cast<uint32_t>(path.size() + 1));
  if (IsValidTransfer(transfer)) PostTransfer(kBusDocumentName, &transfer);
}

void HostLinkClient::OnDataRequest(uint32_t id) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (Entry& entry : history_) {
    // A freed entry keeps its old id, so the data test is needed: without it a repeated request
    // would match an entry with a null pointer.
    if (!entry.data || entry.id != id) continue;
    Transfer transfer = CreateTransfer(entry.data.get(), entry.size);
    // Freed even when the transfer is invalid, so a second request for this id finds nothing
    // either way.
    entry.data.reset();
    entry.size = 0;
    if (IsValidTransfer(transfer)) PostTransfer(kBusData, &transfer);
    return;
  }
  Trace("CDB asked for data that is not in the history (anymore).\n");
}

void HostLinkClient::ClearHistory() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  for (Entry& entry : history_) {
    entry.data.reset();
    entry.size = 0;
  }
}

HostLinkClient::PacketAction HostLinkClient::DispatchPacket(uint32_t id, const uint8_t* payload, uint32_t length) {
  uint32_t value = 0;
  // A short payload leaves value at 0, which is also the id of the first change, so a data request
  // must look at hasValue and not at the value.
  const bool hasValue = PayloadValue(payload, length, &value);
  if (id == kBusRequestData) {
    if (hasValue) OnDataRequest(value);
  } else if (id == kBusRequestClose) {
    return PacketAction::kClose;
  } else if (IsBusMessage(id)) {
    OnMessage(id, value);
  }
  return PacketAction::kNone;
}

uint32_t HostLinkClient::NextId() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return nextId_;
}

int HostLinkClient::HeldChanges() const {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  int held = 0;
  for (const Entry& entry : history_) held += entry.data ? 1 : 0;
  return held;
}

}  // namespace ombrel
