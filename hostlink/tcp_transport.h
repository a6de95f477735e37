// The host link over one TCP connection: every message and every transfer is a packet (24-byte header, payload) that
// waits in a send queue; a worker thread per side sends the queue and reads the peer's packets, so the thread that
// posts never waits for the network. HostLinkClientTcp is the editor's end; HostLinkHostTcp, for host programs,
// listens on the first free port from 2000 and serves one client at a time.
#pragma once

#include "hostlink/tcp_socket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "hostlink/client.h"
#include "hostlink/host.h"

namespace ombrel {

// One packet as it goes over the wire: header and payload in one block. A TCP transfer is a packet.
class HostLinkPacket {
 public:
  // None when the memory cannot be had. The id and reserved words are 0 until the packet is queued.
  static HostLinkPacket* Create(const void* payload, uint32_t length);
  ~HostLinkPacket() { delete[] wire_; }
  HostLinkPacket(const HostLinkPacket&) = delete;
  HostLinkPacket& operator=(const HostLinkPacket&) = delete;

  uint32_t Id() const;
  void SetId(uint32_t id);
  uint32_t Length() const { return size_ - kPacketHeaderSize; }
  uint8_t* Payload() { return wire_ + kPacketHeaderSize; }
  uint8_t* Wire() { return wire_; }
  uint32_t WireSize() const { return size_; }

  HostLinkPacket* next = nullptr;  // the send queue's link

 private:
  friend class HostLinkTcpConnection;
  HostLinkPacket(uint8_t* wire, uint32_t size) : wire_(wire), size_(size) {}
  uint8_t* wire_;
  uint32_t size_;
};

// The queue and the packet moves of one connection. Sending and receiving happen on the owner's worker thread only;
// Enqueue may be called from any thread. Every wait for the network also watches the owner's abort event: when it
// fires the socket is closed and the worker gives up (a peer that stops reading or stops mid-packet can hold a
// worker, never the thread that ends it).
class HostLinkTcpConnection {
 public:
  // The socket is not owned.
  HostLinkTcpConnection(TcpSocket* socket, HANDLE abortEvent);
  virtual ~HostLinkTcpConnection();
  HostLinkTcpConnection(const HostLinkTcpConnection&) = delete;
  HostLinkTcpConnection& operator=(const HostLinkTcpConnection&) = delete;

  bool IsOpen() const { return socket_->IsOpen(); }
  // Sets the packet's id and appends it; a closed socket, or a queue already holding kMaxQueuedBytes (a peer that
  // has stopped reading), frees it instead. *packet becomes none either way.
  void Enqueue(uint32_t id, HostLinkPacket** packet);
  bool HasQueued();
  // Sends the oldest packet whole: true when it went out whole or the queue was empty. A packet not sent whole is
  // lost.
  bool SendNext();
  bool IsReadable() { return socket_->IsReadable(); }
  // The next packet (header and a payload of 1 to kMaxPacketPayload bytes), or none: a packet without payload is
  // dropped, an oversized length or a failed read closes the socket.
  HostLinkPacket* ReceivePacket();
  // The abort event fired during a wait.
  bool Aborted() const { return aborted_; }

  static constexpr size_t kMaxQueuedBytes = 64u << 20;

 private:
  enum class Move { kDone, kFailed, kAbandoned };
  // Moves the whole range through the socket, one overlapped operation at a time.
  Move MoveAll(bool send, uint8_t* bytes, uint32_t length);

  TcpSocket* socket_;
  HANDLE abortEvent_;
  HANDLE ioEvent_;
  CRITICAL_SECTION lock_;  // guards the queue
  HostLinkPacket* head_ = nullptr;
  HostLinkPacket* tail_ = nullptr;
  size_t queuedBytes_ = 0;
  bool aborted_ = false;
};

class HostLinkClientTcp : public HostLinkClient {
 public:
  // Connects (waiting until connected or refused) and sends the hello; a failed connection leaves a client that is
  // never connected. The network library must have been started (NetworkStartup).
  HostLinkClientTcp(const std::string& address, uint16_t port);
  // Sends the leaving message and everything queued before it, giving a peer that does not read kLeaveMilliseconds
  // before the connection is cut.
  ~HostLinkClientTcp() override;

  bool IsConnected() const override;
  Transfer CreateTransfer(const void* bytes, uint32_t size) override;
  void Post(uint32_t id, uint32_t value) override;
  void PostTransfer(uint32_t id, Transfer* transfer) override;
  const uint8_t* OpenTransfer(Transfer* transfer) override;
  void CloseTransfer(Transfer* transfer, const uint8_t* pointer) override;
  bool IsValidTransfer(Transfer transfer) const override { return transfer != nullptr; }

  static constexpr DWORD kLeaveMilliseconds = 2000;

 private:
  static unsigned __stdcall WorkerMain(void* self);
  void Work();

  std::unique_ptr<TcpSocket> socket_;
  std::unique_ptr<HostLinkTcpConnection> connection_;
  HANDLE worker_ = nullptr;
  HANDLE wake_ = nullptr;
  HANDLE abort_ = nullptr;
  std::atomic<bool> stopping_{false};
};

class HostLinkHostTcp : public HostLinkHost {
 public:
  // Listens on the first free port from 2000 to 9999 (on every local address).
  HostLinkHostTcp();
  ~HostLinkHostTcp() override;

  bool IsListening() const { return server_ != nullptr; }
  uint16_t Port() const { return server_ ? server_->Port() : 0; }
  // A client's connection exists and is open.
  bool IsConnected() const override;
  // The client's hello has been accepted on the current connection.
  bool HelloAccepted() const { return hello_.load(); }
  // Sends the close request and waits while the client neither refuses nor leaves and the connection stays open.
  bool RequestClose() override;

  void Post(uint32_t id, uint32_t value) override;
  Transfer CreateTransfer(const void* bytes, uint32_t size) override;
  void PostTransfer(uint32_t id, Transfer* transfer) override;
  const uint8_t* OpenTransfer(Transfer* transfer) override;
  void CloseTransfer(Transfer* transfer, const uint8_t* pointer) override;

 private:
  static unsigned __stdcall WorkerMain(void* self);
  void Work();
  void DropConnection();

  std::unique_ptr<TcpServer> server_;
  HANDLE worker_ = nullptr;
  HANDLE wake_ = nullptr;
  HANDLE accept_ = nullptr;
  HANDLE abort_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> hello_{false};
  PacketHostSession session_;  // used by the worker; its close state is shared with RequestClose
  mutable std::mutex connectionLock_;  // the worker replaces the connection while other threads post
  std::unique_ptr<TcpSocket> socket_;
  std::unique_ptr<HostLinkTcpConnection> connection_;
};

}  // namespace ombrel
