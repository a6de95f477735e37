/*
 * Counts the users of Windows Sockets, moves bytes over a connected socket one overlapped
 * operation at a time, and hands out accepted connections up to a limit. Send and Receive both go
 * through Start; the caller waits for the event and then calls Transferred, which must collect a
 * pending operation before the next can start. A failed transfer closes the socket, so a closed
 * socket is how errors show afterwards. An accepted socket counts against the server's limit until
 * it comes back through Release.
 */
#include "hostlink/tcp_socket.h"

#include <cstdio>
#include <cstring>

#include "hostlink/protocol.h"

namespace ombrel {
namespace {

int g_networkUsers = 0;

void NoDelay(SOCKET s) {
  BOOL on = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

}  // namespace

bool NetworkStartup() {
  if (g_networkUsers == 0) {
    WSADATA data{};
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return false;
    if (data.wVersion != MAKEWORD(1, 1)) {
      // The start-up itself succeeded here, so it has to be balanced by a cleanup although the
      // granted version is refused.
      WSACleanup();
      return false;
    }
  }
  ++g_networkUsers;
  return true;
}

void NetworkCleanup() {
  if (g_networkUsers <= 0) return;
  if (--g_networkUsers == 0) WSACleanup();
}

int NetworkStartupCount() { return g_networkUsers; }

// ---- TcpSocket -----------------------------------------------------------------------------------------------------

TcpSocket::~TcpSocket() { Close(); }

std::unique_ptr<TcpSocket> TcpSocket::Connect(const std::string& address, uint16_t port) {
  auto out = std::make_unique<TcpSocket>();
  uint8_t parts[4];
  if (!ParseDottedAddress(address, parts)) return out;
  SOCKET s = WSASocketA(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (s == INVALID_SOCKET) return out;
  NoDelay(s);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  std::memcpy(&peer.sin_addr, parts, 4);
  if (connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    closesocket(s);
    return out;
  }
  out->peer_ = peer;
  // The handle is stored only after connecting, so IsOpen is not true for a socket that is still
  // trying.
  out->socket_.store(s);
  return out;
}

void TcpSocket::Close() {
  // The exchange gives the handle to one caller only, so it is closed once even if two threads
  // call Close or the destructor follows an earlier call.
  const SOCKET s = socket_.exchange(INVALID_SOCKET);
  if (s == INVALID_SOCKET) return;
  WSAEventSelect(s, nullptr, 0);
  shutdown(s, SD_BOTH);
  closesocket(s);
}

std::string TcpSocket::PeerAddressText() const {
  if (!IsOpen()) return "0.0.0.0";
  const auto* a = reinterpret_cast<const uint8_t*>(&peer_.sin_addr);
  char text[20];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return text;
}

bool TcpSocket::SelectEvents(HANDLE event, int mode) {
  const SOCKET s = socket_.load();
  if (s == INVALID_SOCKET) return false;
  if (!event) return WSAEventSelect(s, nullptr, 0) == 0;
  // A new selection replaces the previous one: after mode 1, read events stop until mode 0 is
  // selected again.
  const long events = mode == 0 ? FD_READ | FD_CLOSE : mode == 1 ? FD_WRITE | FD_CLOSE : FD_CLOSE;
  return WSAEventSelect(s, event, events) == 0;
}

bool TcpSocket::IsReadable() {
  const SOCKET s = socket_.load();
  if (s == INVALID_SOCKET) return false;
  WSANETWORKEVENTS events{};
  // Enumerating clears the recorded events, so a close would be reported just this once;
  // peerClosed_ keeps it for later calls.
  if (WSAEnumNetworkEvents(s, nullptr, &events) == 0 && (events.lNetworkEvents & FD_CLOSE)) peerClosed_ = true;
  // A read event can outlive its data (the receive that re-armed it took everything), so the bytes waiting decide;
  // a closed peer counts too, and the receive that follows reads what is left and then finds the end.
  u_long waiting = 0;
  if (ioctlsocket(s, FIONREAD, &waiting) != 0) return peerClosed_;
  return waiting > 0 || peerClosed_;
}

bool TcpSocket::Start(bool send, void* bytes, uint32_t length, HANDLE event) {
  const SOCKET s = socket_.load();
  // The system uses overlapped_ until the operation ends, so a second one must not overwrite it.
  // For the same reason the caller's buffer has to stay alive until then.
  if (s == INVALID_SOCKET || pending_) return false;
  overlapped_ = WSAOVERLAPPED{};
  overlapped_.hEvent = event;
  WSABUF buffer{length, static_cast<char*>(bytes)};
  DWORD moved = 0, flags = 0;
  const int result = send ? WSASend(s, &buffer, 1, &moved, 0, &overlapped_, nullptr)
                          : WSARecv(s, &buffer, 1, &moved, &flags, &overlapped_, nullptr);
  if (result == 0) {
    // The event is set for an operation that finished at once too, so the caller can wait in the
    // same way in both cases. pending_ stays false and Transferred returns the count saved here.
    SetEvent(event);
    transferred_ = moved;
    // A stream receive of zero bytes means the peer has finished sending. A send of length 0 also
    // ends here and closes the socket.
    if (moved == 0) {
      Close();
      return false;
    }
    return true;
  }
  if (WSAGetLastError() == WSA_IO_PENDING) {
    pending_ = true;
    transferred_ = 0;
    return true;
  }
  Close();
  return false;
}

bool TcpSocket::Send(const void* bytes, uint32_t length, HANDLE event) {
  return Start(true, const_cast<void*>(bytes), length, event);
}

bool TcpSocket::Receive(void* buffer, uint32_t length, HANDLE event) { return Start(false, buffer, length, event); }

uint32_t TcpSocket::Transferred() {
  const SOCKET s = socket_.load();
  if (s == INVALID_SOCKET) {
    pending_ = false;
    return 0;
  }
  if (pending_) {
    pending_ = false;
    DWORD moved = 0, flags = 0;
    // FALSE means no waiting: called before the event has fired, this fails as incomplete and the
    // socket is closed. After a success, further calls return the same count.
    if (!WSAGetOverlappedResult(s, &overlapped_, &moved, FALSE, &flags) || moved == 0) {
      Close();
      return 0;
    }
    transferred_ = moved;
  }
  return transferred_;
}

// ---- TcpServer -----------------------------------------------------------------------------------------------------

TcpServer::TcpServer(uint16_t port, uint16_t maximum, HANDLE acceptEvent)
    : port_(port), maximum_(maximum), acceptEvent_(acceptEvent) {
  started_ = NetworkStartup();
  // If listening fails, started_ stays true and Accept tries again.
  if (started_) StartListening();
}

TcpServer::~TcpServer() {
  StopListening();
  if (started_) NetworkCleanup();
}

void TcpServer::StartListening() {
  SOCKET s = WSASocketA(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (s == INVALID_SOCKET) return;
  // Selected before listen, so a connection cannot arrive before the event is attached to the
  // socket.
  if (acceptEvent_ && WSAEventSelect(s, acceptEvent_, FD_ACCEPT) != 0) {
    closesocket(s);
    return;
  }
  NoDelay(s);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(port_);
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 || listen(s, maximum_) != 0) {
    if (acceptEvent_) WSAEventSelect(s, nullptr, 0);
    closesocket(s);
    return;
  }
  // Set only after every step has succeeded, so IsListening means bound and listening.
  listening_ = s;
}

void TcpServer::StopListening() {
  if (listening_ == INVALID_SOCKET) return;
  if (acceptEvent_) WSAEventSelect(listening_, nullptr, 0);
  closesocket(listening_);
  listening_ = INVALID_SOCKET;
}

std::unique_ptr<TcpSocket> TcpServer::Accept() {
  // With a maximum of 2, the second Accept closes the listening socket; a Release brings accepted_
  // down to 1, and the next call opens it again here.
  if (listening_ == INVALID_SOCKET && accepted_ < maximum_ && started_) StartListening();
  if (listening_ == INVALID_SOCKET) return nullptr;
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listening_, &readable);
  timeval zero{0, 0};
  // A zero timeout makes this a poll. Winsock ignores the first argument.
  const int ready = select(0, &readable, nullptr, nullptr, &zero);
  if (ready == SOCKET_ERROR) {
    // After an error the listening socket is replaced, and a connection can be returned from the
    // next call on.
    StopListening();
    StartListening();
    return nullptr;
  }
  if (ready == 0) return nullptr;
  sockaddr_in peer{};
  int size = sizeof peer;
  SOCKET s = accept(listening_, reinterpret_cast<sockaddr*>(&peer), &size);
  if (s == INVALID_SOCKET) return nullptr;
  // The new socket inherits the listening socket's event selection; its owner selects its own events.
  WSAEventSelect(s, nullptr, 0);
  BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
  // Connections already handed out are separate sockets and stay open when listening stops.
  if (++accepted_ >= maximum_) StopListening();
  auto out = std::make_unique<TcpSocket>();
  out->peer_ = peer;
  out->socket_.store(s);
  return out;
}

// Expects a socket that this server's Accept returned, since any non-null one lowers the count. A
// socket destroyed without passing through here keeps its place taken.
void TcpServer::Release(std::unique_ptr<TcpSocket> socket) {
  if (!socket) return;
  socket->Close();
  socket.reset();
  if (accepted_ > 0) --accepted_;
}

}  // namespace ombrel
