// The editor's end of the host link: the history of the last published changes, each fetched at most once by the
// host, and the messages every transport carries. The transports (window messages, TCP) derive from HostLinkClient.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hostlink/protocol.h"

namespace ombrel {

// A window of the platform (the editor's main window), opaque here.
using BusWindow = void*;
// A block of bytes passing from sender to receiver: a shared-memory section over window messages, a packet over TCP.
// Each transport says which value is invalid.
using Transfer = void*;

class HostLinkClient {
 public:
  static constexpr int kHistorySize = 10;

  HostLinkClient() = default;
  // Empties the history.
  virtual ~HostLinkClient();
  HostLinkClient(const HostLinkClient&) = delete;
  HostLinkClient& operator=(const HostLinkClient&) = delete;

  virtual bool IsConnected() const = 0;
  // Remembers the editor's main window (the one a close request from the host goes to).
  virtual void AttachWindow(BusWindow window);
  // Copies the bytes into a new transfer.
  virtual Transfer CreateTransfer(const void* bytes, uint32_t size) = 0;
  // Sends a message without waiting for the peer.
  virtual void Post(uint32_t id, uint32_t value) = 0;
  // Sends the message with the transfer as its value and gives the transfer up (*transfer becomes invalid).
  virtual void PostTransfer(uint32_t id, Transfer* transfer) = 0;
  virtual void OnMessage(uint32_t id, uint32_t value);
  virtual const uint8_t* OpenTransfer(Transfer* transfer) = 0;
  virtual void CloseTransfer(Transfer* transfer, const uint8_t* pointer) = 0;
  virtual bool IsValidTransfer(Transfer transfer) const = 0;

  // Stores a change in the first free history entry and announces its id (kBusChanged). With all ten entries
  // taken, every held change is dropped and this one is lost too ("congestion"): a host that never asks cannot make
  // the editor hold more than ten. Nothing happens without a connection. Safe on any thread.
  void PublishData(const void* bytes, uint32_t size);
  // The path with its terminating NUL (an untitled document sends the empty text: one NUL byte).
  void SendDocumentName(const std::string& path);
  void SendCloseRefused() { Post(kBusCloseRefused, 0); }
  // Sends the change with that id (kBusData) and frees its entry, so each change is fetched once; an id that is not
  // held is traced and answered with nothing.
  void OnDataRequest(uint32_t id);
  void ClearHistory();
  static void Trace(const char* text) { TraceLine("%s", text); }

  // What a packet transport does with a packet from the host: requests for data are answered here, other bus
  // messages reach OnMessage with the payload's value (0 when it has fewer than 4 bytes); a request for data
  // without a 4-byte id, and ids outside the bus, are ignored. The answer tells the transport to close the editor.
  enum class PacketAction { kNone, kClose };
  PacketAction DispatchPacket(uint32_t id, const uint8_t* payload, uint32_t length);

  BusWindow AttachedWindow() const { return attachedWindow_.load(); }
  // The id the next stored change gets, and how many changes are held (for tests and diagnostics).
  uint32_t NextId() const;
  int HeldChanges() const;

 private:
  struct Entry {
    uint32_t id = 0;
    std::unique_ptr<uint8_t[]> data;  // none: the entry is free
    uint32_t size = 0;
  };

  Entry history_[kHistorySize];
  // Re-entrant: ClearHistory runs under it at congestion, and PublishData runs on the preview worker as well as on
  // the user-interface thread while requests are answered on the TCP worker.
  mutable std::recursive_mutex lock_;
  uint32_t nextId_ = 0;
  std::atomic<BusWindow> attachedWindow_{nullptr};  // read by the TCP worker on a close request
};

}  // namespace ombrel
