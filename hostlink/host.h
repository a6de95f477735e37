// The host's end of the host link: a host program learns the editor's document name, fetches every published layer
// and may ask the editor to close. HostLinkHost is what a host application derives from (through a transport); a
// PacketHostSession holds one packet connection's state and applies the host's rules to each packet.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "hostlink/client.h"
#include "hostlink/protocol.h"

namespace ombrel {

class HostLinkHost {
 public:
  HostLinkHost() = default;
  virtual ~HostLinkHost() = default;
  HostLinkHost(const HostLinkHost&) = delete;
  HostLinkHost& operator=(const HostLinkHost&) = delete;

  virtual bool IsConnected() const = 0;
  // Asks the client to close and waits for its answer: true when the client has left.
  virtual bool RequestClose() = 0;
  virtual void OnDocumentName(const std::string& name);
  // The bytes are valid only during the call; size is how many can be read (a layer is kPublishedLayerBytes).
  virtual void OnData(const uint8_t* bytes, uint32_t size);
  virtual void OnDisconnect(const std::string& name);
  virtual void OnMessage(uint32_t id, uint32_t value);
  virtual void Post(uint32_t id, uint32_t value) = 0;
  virtual Transfer CreateTransfer(const void* bytes, uint32_t size) = 0;
  virtual void PostTransfer(uint32_t id, Transfer* transfer) = 0;
  virtual const uint8_t* OpenTransfer(Transfer* transfer) = 0;
  virtual void CloseTransfer(Transfer* transfer, const uint8_t* pointer) = 0;
};

// One client over a packet transport (TCP). Until the hello with the handshake value has arrived nothing from the
// client is acted on; then changes are requested at once, names and data reach the host's callbacks, and the
// leaving message ends the session. The close state is written here and read by a thread waiting in RequestClose.
class PacketHostSession {
 public:
  enum class Result {
    kNone,
    kLeft,  // the client said goodbye: release its connection
  };
  enum CloseState : uint32_t { kNoCloseWait = 0, kWaitingForClose = 1, kClientLeft = 2 };

  Result Dispatch(HostLinkHost& host, uint32_t id, const uint8_t* payload, uint32_t length);
  // A new connection: no hello, no name.
  void Reset();

  bool HelloAccepted() const { return hello_; }
  const std::string& DocumentName() const { return name_; }
  void SetCloseState(uint32_t state) { closeState_.store(state); }
  uint32_t GetCloseState() const { return closeState_.load(); }

 private:
  bool hello_ = false;
  std::string name_;
  std::atomic<uint32_t> closeState_{kNoCloseWait};
};

}  // namespace ombrel
