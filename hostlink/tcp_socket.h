// A thin layer over Windows Sockets: the process-wide counted start-up of the library, one connected stream socket
// with overlapped sends and receives signalled through events, and a listening socket that hands out a limited
// number of connections.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace ombrel {

// Starts Windows Sockets 1.1 for the first user (exactly that version must be granted); a failed start leaves the
// count as it was, so the next call tries again. Called on the user-interface thread only.
bool NetworkStartup();
// Releases one use; the library is cleaned up with the last.
void NetworkCleanup();
int NetworkStartupCount();

class TcpSocket {
 public:
  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // A connected socket to the dotted IPv4 address and port (waiting until connected or refused), TCP_NODELAY on;
  // a closed object on any failure. A text that is not a dotted address makes no network call.
  static std::unique_ptr<TcpSocket> Connect(const std::string& address, uint16_t port);

  bool IsOpen() const { return socket_.load() != INVALID_SOCKET; }
  // Ends event selection, shuts both directions down and closes the handle; pending operations are cancelled.
  void Close();
  std::string PeerAddressText() const;
  // Mode 0: read and close events, 1: write and close, other: close only; no event ends the association.
  bool SelectEvents(HANDLE event, int mode);
  // Reads and clears the recorded network events and answers whether a receive would find something: data is
  // waiting, or the peer has closed (the receive then finds the end).
  bool IsReadable();
  // One overlapped send (receive) of the whole range with the event in the overlapped record. Fails at once when
  // closed or while an operation is pending. A failure, or a receive the peer answers by closing, closes the socket.
  bool Send(const void* bytes, uint32_t length, HANDLE event);
  bool Receive(void* buffer, uint32_t length, HANDLE event);
  // Bytes moved by the last operation, collected without waiting when it was pending (its event has fired); 0 when
  // closed or when the operation failed or moved nothing, which closes the socket.
  uint32_t Transferred();
  // True while an overlapped operation has not been collected.
  bool Pending() const { return pending_; }

 private:
  friend class TcpServer;
  bool Start(bool send, void* bytes, uint32_t length, HANDLE event);

  std::atomic<SOCKET> socket_{INVALID_SOCKET};  // IsOpen is asked from other threads
  sockaddr_in peer_{};
  WSAOVERLAPPED overlapped_{};
  bool pending_ = false;
  uint32_t transferred_ = 0;
  bool peerClosed_ = false;
};

class TcpServer {
 public:
  // Starts the library and listens on the port of every local address; the accept event (optional) is signalled
  // when a connection waits. maximum is both the backlog and the number of connections handed out at once.
  TcpServer(uint16_t port, uint16_t maximum, HANDLE acceptEvent);
  virtual ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  bool IsListening() const { return listening_ != INVALID_SOCKET; }
  uint16_t Port() const { return port_; }
  uint16_t AcceptedCount() const { return accepted_; }
  // A waiting connection, without blocking, or none. At the maximum the server stops listening, and starts again
  // on the next Accept after a Release.
  std::unique_ptr<TcpSocket> Accept();
  void Release(std::unique_ptr<TcpSocket> socket);

 private:
  void StartListening();
  void StopListening();

  uint16_t port_;
  uint16_t accepted_ = 0;
  uint16_t maximum_;
  SOCKET listening_ = INVALID_SOCKET;
  HANDLE acceptEvent_;
  bool started_ = false;
};

}  // namespace ombrel
