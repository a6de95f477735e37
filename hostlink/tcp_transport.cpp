/*
 * Moves bus messages as packets over a socket, with one worker thread at each end doing the
 * sending and receiving. A post builds a packet, hands it to Enqueue and sets wake_; the worker
 * wakes, drains the queue through SendNext and MoveAll, then reads one packet with ReceivePacket
 * and dispatches it before it looks at the queue again. Packets change hands by pointer, and the
 * holder that is done with one deletes it. Shutdown keeps an order: stopping_, wake_, the worker's
 * end, and after that the connection, the socket and the events, because the worker uses all of
 * them.
 */
#include "hostlink/tcp_transport.h"

#include <process.h>

#include <cstring>
#include <new>

#include "hostlink/win32_link.h"

namespace ombrel {
namespace {

// How long a worker that was told to give up may still need before the buffer of its cancelled operation is free.
constexpr DWORD kCancelMilliseconds = 1000;

// Manual reset and unsignalled at first: a fired abort event stays set for every later wait, while
// the wake and I/O events are reset by the thread that waited on them.
HANDLE NewEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

// _beginthreadex reports failure as 0, so a null test on the result is enough. The handle stays
// open until EndWorker closes it.
HANDLE StartWorker(unsigned(__stdcall* main)(void*), void* self) {
  return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, main, self, 0, nullptr));
}

// Waits for the worker to end; after grace milliseconds it is told to give up (its socket waits end at once).
void EndWorker(HANDLE worker, HANDLE abort, DWORD grace) {
  if (!worker) return;
  if (WaitForSingleObject(worker, grace) == WAIT_TIMEOUT) {
    SetEvent(abort);
    // No time limit here, because the caller frees the objects the worker uses as soon as this
    // returns.
    WaitForSingleObject(worker, INFINITE);
  }
  CloseHandle(worker);
}

}  // namespace

// ---- HostLinkPacket -------------------------------------------------------------------------------------------------

HostLinkPacket* HostLinkPacket::Create(const void* payload, uint32_t length) {
  if (length > kMaxPacketPayload) return nullptr;
  // With the 24-byte header, the 4-byte value of a Post makes a packet of 28 bytes.
  const uint32_t size = kPacketHeaderSize + length;
  auto* wire = new (std::nothrow) uint8_t[size];
  if (!wire) return nullptr;
  EncodePacketHeader(0, length, wire);
  // A null payload leaves these bytes unset; ReceivePacket asks for that and fills them from the
  // socket.
  if (length && payload) std::memcpy(wire + kPacketHeaderSize, payload, length);
  auto* packet = new (std::nothrow) HostLinkPacket(wire, size);
  // The packet owns the block only once it exists, so when its own allocation fails the block is
  // freed here.
  if (!packet) delete[] wire;
  return packet;
}

// The id is kept nowhere but in the encoded header, so a received packet shows the id its sender
// wrote.
uint32_t HostLinkPacket::Id() const {
  PacketHeader header;
  DecodePacketHeader(wire_, &header);
  return header.id;
}

void HostLinkPacket::SetId(uint32_t id) { EncodePacketHeader(id, Length(), wire_); }

// ---- HostLinkTcpConnection ------------------------------------------------------------------------------------------

HostLinkTcpConnection::HostLinkTcpConnection(TcpSocket* socket, HANDLE abortEvent)
    : socket_(socket), abortEvent_(abortEvent), ioEvent_(NewEvent()) {
  InitializeCriticalSection(&lock_);
}

// Frees the packets that were never sent. The lock is deleted first, so no thread may still be
// posting or sending: the client ends its worker before this, and the host holds connectionLock_
// around it to keep posting threads out.
HostLinkTcpConnection::~HostLinkTcpConnection() {
  DeleteCriticalSection(&lock_);
  while (head_) {
    HostLinkPacket* next = head_->next;
    delete head_;
    head_ = next;
  }
  if (ioEvent_) CloseHandle(ioEvent_);
}

void HostLinkTcpConnection::Enqueue(uint32_t id, HostLinkPacket** packet) {
  HostLinkPacket* p = *packet;
  *packet = nullptr;
  if (!p) return;
  if (!socket_->IsOpen()) {
    delete p;
    return;
  }
  // Needs no lock yet: until the packet is linked in, no other thread can see it.
  p->SetId(id);
  p->next = nullptr;
  EnterCriticalSection(&lock_);
  // The limit is 67,108,864 bytes including headers, so a 28-byte packet still fits while at most
  // 67,108,836 are queued.
  const bool full = queuedBytes_ + p->WireSize() > kMaxQueuedBytes;
  if (!full) {
    (tail_ ? tail_->next : head_) = p;
    // A null tail means an empty queue, where the packet becomes the head as well. SendNext puts
    // the null back when it takes the last packet.
    tail_ = p;
    queuedBytes_ += p->WireSize();
  }
  LeaveCriticalSection(&lock_);
  // Tracing and freeing happen after the lock is released, so they do not hold up other threads.
  if (full) {
    TraceLine("CDB send queue is full, message 0x%04x is lost.\n", id);
    delete p;
  }
}

// Only a snapshot: another thread may append right afterwards, but its post then sets the wake
// event and the worker comes round again.
bool HostLinkTcpConnection::HasQueued() {
  EnterCriticalSection(&lock_);
  const bool any = head_ != nullptr;
  LeaveCriticalSection(&lock_);
  return any;
}

// Starts one operation, waits for it or for the abort event, adds what was moved and repeats until
// length is reached. A 24-byte header that arrives as 10 and then 14 bytes takes two rounds, with
// done going 0, 10, 24. kAbandoned tells the caller that the system may still use the buffer,
// which must then not be freed.
HostLinkTcpConnection::Move HostLinkTcpConnection::MoveAll(bool send, uint8_t* bytes, uint32_t length) {
  if (!ioEvent_) return Move::kFailed;
  uint32_t done = 0;
  while (done < length) {
    const bool started = send ? socket_->Send(bytes + done, length - done, ioEvent_)
                              : socket_->Receive(bytes + done, length - done, ioEvent_);
    if (!started) return Move::kFailed;
    const HANDLE waits[2] = {ioEvent_, abortEvent_};
    // ioEvent_ stands first because the lowest signalled index is the one reported: an operation
    // that has finished still counts when the abort event fires at the same moment.
    if (WaitForMultipleObjects(abortEvent_ ? 2 : 1, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
      // Told to give up: closing the socket cancels the operation. Its buffer stays the system's until the
      // cancellation has completed.
      aborted_ = true;
      const bool pending = socket_->Pending();
      socket_->Close();
      if (pending && WaitForSingleObject(ioEvent_, kCancelMilliseconds) != WAIT_OBJECT_0) return Move::kAbandoned;
      return Move::kFailed;
    }
    ResetEvent(ioEvent_);
    const uint32_t n = socket_->Transferred();
    // A round that moved nothing, as when the peer has closed its side, would otherwise repeat
    // without end.
    if (n == 0) return Move::kFailed;
    done += n;
  }
  return Move::kDone;
}

// Unlinks the head under the lock but sends it outside, so other threads can append during a slow
// send. On a closed socket the packet stays queued for the destructor to free, and the false
// result ends the caller's send loop.
bool HostLinkTcpConnection::SendNext() {
  EnterCriticalSection(&lock_);
  HostLinkPacket* packet = head_;
  if (packet && socket_->IsOpen()) {
    head_ = packet->next;
    if (!head_) tail_ = nullptr;
    queuedBytes_ -= packet->WireSize();
  }
  LeaveCriticalSection(&lock_);
  if (!packet) return true;
  if (!socket_->IsOpen()) return false;
  const Move moved = MoveAll(true, packet->Wire(), packet->WireSize());
  if (moved == Move::kAbandoned) {
    packet->wire_ = nullptr;  // still the system's: left to the process's end rather than freed under it
  }
  delete packet;
  return moved == Move::kDone;
}

// Reads the header to learn the payload length, then reads the payload into a block of just that
// size. Null stands for a failure as well as for an empty packet, so callers go back and test
// whether the socket is still open.
HostLinkPacket* HostLinkTcpConnection::ReceivePacket() {
  // On the heap, like every buffer the system reads into: an abandoned receive keeps it.
  auto* header = new (std::nothrow) uint8_t[kPacketHeaderSize];
  if (!header) return nullptr;
  const Move moved = MoveAll(false, header, kPacketHeaderSize);
  if (moved != Move::kDone) {
    if (moved != Move::kAbandoned) delete[] header;
    return nullptr;
  }
  PacketHeader decoded;
  const HeaderCheck check = DecodePacketHeader(header, &decoded);
  HostLinkPacket* packet = check == HeaderCheck::kOk ? HostLinkPacket::Create(nullptr, decoded.length) : nullptr;
  // Create wrote id 0 into the new block; the copied header puts the sender's id where Id() reads
  // it.
  if (packet) std::memcpy(packet->Wire(), header, kPacketHeaderSize);
  delete[] header;
  // An empty packet has been read completely, so the stream stands at the next header and the
  // connection can go on.
  if (check == HeaderCheck::kEmpty) return nullptr;
  if (check == HeaderCheck::kTooLong) TraceLine("CDB packet of %u bytes refused, connection closed.\n", decoded.length);
  // The payload is refused or there is no memory for it. Its bytes are still in the stream and
  // would be taken for the next header, so the connection cannot be continued.
  if (!packet) {
    socket_->Close();
    return nullptr;
  }
  const Move payload = MoveAll(false, packet->Payload(), decoded.length);
  if (payload == Move::kDone) return packet;
  if (payload == Move::kAbandoned) packet->wire_ = nullptr;
  delete packet;
  return nullptr;
}

// ---- HostLinkClientTcp ----------------------------------------------------------------------------------------------

HostLinkClientTcp::HostLinkClientTcp(const std::string& address, uint16_t port) {
  UseDebuggerTrace();
  socket_ = TcpSocket::Connect(address, port);
  wake_ = NewEvent();
  abort_ = NewEvent();
  connection_ = std::make_unique<HostLinkTcpConnection>(socket_.get(), abort_);
  // The socket signals the same event that posting sets, so one wait covers arriving data and a
  // filled queue.
  socket_->SelectEvents(wake_, 0);
  // Started only now, since Work uses connection_ and both events from its first pass.
  if (wake_ && abort_) worker_ = StartWorker(&HostLinkClientTcp::WorkerMain, this);
  if (!worker_) socket_->Close();  // nobody would send: stay unconnected
  if (socket_->IsOpen()) {
    TraceLine("Connected to databus host %s:%d\n", address.c_str(), port);
  } else {
    TraceLine("Could not connect to databus host %s:%d\n", address.c_str(), port);
  }
  Post(kBusHello, kHandshakeValue);
}

HostLinkClientTcp::~HostLinkClientTcp() {
  // The leaving message is queued before the worker learns that it is stopping, so its last pass sends it.
  Post(kBusLeaving, 0);
  // Stored before the event is set, so the pass that the signal starts sees it.
  stopping_.store(true);
  if (wake_) SetEvent(wake_);
  // The queue gets 2000 ms to drain before the abort event cuts the transfer off.
  EndWorker(worker_, abort_, kLeaveMilliseconds);
  connection_.reset();
  socket_->Close();
  if (wake_) CloseHandle(wake_);
  if (abort_) CloseHandle(abort_);
}

unsigned __stdcall HostLinkClientTcp::WorkerMain(void* self) {
  static_cast<HostLinkClientTcp*>(self)->Work();
  return 0;
}

void HostLinkClientTcp::Work() {
  const HANDLE waits[2] = {wake_, abort_};
  for (;;) {
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) break;
    // Reset before stopping_ and the queue are looked at. A post or a stop that comes later sets
    // the event again and causes another pass; a reset placed further down could wipe out that
    // signal.
    ResetEvent(wake_);
    const bool stopping = stopping_.load();
    // Everything queued goes out first; then one packet from the host at a time, with the queue sent in between.
    while (IsConnected()) {
      while (connection_->HasQueued() && connection_->SendNext()) {
      }
      // On the stopping pass the queue has been sent by now, and nothing more is read.
      if (stopping || connection_->Aborted() || !connection_->IsReadable()) break;
      HostLinkPacket* packet = connection_->ReceivePacket();
      // An empty packet was dropped or the read failed; the loop condition tells the two apart.
      if (!packet) continue;
      const PacketAction action = DispatchPacket(packet->Id(), packet->Payload(), packet->Length());
      delete packet;
      // Posted, not sent: a sent message would hold this worker until the window's thread answers,
      // and that thread may be in the destructor, waiting for this worker to end.
      if (action == PacketAction::kClose) AnswerCloseRequest(*this, false);
    }
    if (stopping || connection_->Aborted()) break;
  }
}

bool HostLinkClientTcp::IsConnected() const { return connection_ && connection_->IsOpen(); }

Transfer HostLinkClientTcp::CreateTransfer(const void* bytes, uint32_t size) {
  return HostLinkPacket::Create(bytes, size);
}

void HostLinkClientTcp::Post(uint32_t id, uint32_t value) {
  if (!IsConnected()) {
    if (wake_) SetEvent(wake_);
    return;
  }
  uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);  // little-endian, as the processor holds it
  Transfer packet = HostLinkPacket::Create(bytes, 4);
  PostTransfer(id, &packet);
}

void HostLinkClientTcp::PostTransfer(uint32_t id, Transfer* transfer) {
  auto* packet = static_cast<HostLinkPacket*>(*transfer);
  *transfer = nullptr;
  // Enqueue takes the packet over in every case, so the caller has nothing to free even when it is
  // not queued.
  connection_->Enqueue(id, &packet);
  if (wake_) SetEvent(wake_);
}

const uint8_t* HostLinkClientTcp::OpenTransfer(Transfer* transfer) {
  return *transfer ? static_cast<HostLinkPacket*>(*transfer)->Payload() : nullptr;
}

// The payload lies inside the packet, so its pointer needs no release of its own and is dead after
// this call.
void HostLinkClientTcp::CloseTransfer(Transfer* transfer, const uint8_t*) {
  delete static_cast<HostLinkPacket*>(*transfer);
  *transfer = nullptr;
}

// ---- HostLinkHostTcp ------------------------------------------------------------------------------------------------

HostLinkHostTcp::HostLinkHostTcp() {
  UseDebuggerTrace();
  wake_ = NewEvent();
  accept_ = NewEvent();
  abort_ = NewEvent();
  // With 2000 and 2001 taken, the server ends up on 2002. When none of the 8000 ports can be had,
  // server_ stays null and no worker is started.
  for (uint32_t port = 2000; port <= 9999; ++port) {
    auto server = std::make_unique<TcpServer>(static_cast<uint16_t>(port), 1, accept_);
    if (server->IsListening()) {
      server_ = std::move(server);
      break;
    }
  }
  if (server_ && wake_ && accept_ && abort_) worker_ = StartWorker(&HostLinkHostTcp::WorkerMain, this);
}

HostLinkHostTcp::~HostLinkHostTcp() {
  stopping_.store(true);
  if (wake_) SetEvent(wake_);
  EndWorker(worker_, abort_, HostLinkClientTcp::kLeaveMilliseconds);
  {
    std::lock_guard<std::mutex> hold(connectionLock_);
    connection_.reset();
  }
  if (server_ && socket_) server_->Release(std::move(socket_));
  socket_.reset();
  // Goes before the events are closed, because the server was given accept_.
  server_.reset();
  for (HANDLE h : {wake_, accept_, abort_}) {
    if (h) CloseHandle(h);
  }
}

unsigned __stdcall HostLinkHostTcp::WorkerMain(void* self) {
  static_cast<HostLinkHostTcp*>(self)->Work();
  return 0;
}

// Called on the worker thread. The connection goes before its socket, to which it holds a bare
// pointer, and it goes under the lock so that a thread inside PostTransfer finishes its Enqueue
// first.
void HostLinkHostTcp::DropConnection() {
  {
    std::lock_guard<std::mutex> hold(connectionLock_);
    connection_.reset();
  }
  hello_.store(false);
  session_.Reset();
  server_->Release(std::move(socket_));
}

void HostLinkHostTcp::Work() {
  const HANDLE waits[3] = {accept_, wake_, abort_};
  for (;;) {
    // Index 0 is accept_ and 1 is wake_; abort_ or a failed wait ends the worker. Only the event
    // that fired is reset, so when both are set the other one is served on the next pass.
    const DWORD fired = WaitForMultipleObjects(3, waits, FALSE, INFINITE);
    if (fired != WAIT_OBJECT_0 && fired != WAIT_OBJECT_0 + 1) break;
    ResetEvent(waits[fired - WAIT_OBJECT_0]);
    HostLinkTcpConnection* connection = connection_.get();  // only this thread replaces it
    if (stopping_.load() && (!connection || !connection->HasQueued())) break;
    if (!connection) {
      if (std::unique_ptr<TcpSocket> socket = server_->Accept()) {
        socket_ = std::move(socket);
        auto fresh = std::make_unique<HostLinkTcpConnection>(socket_.get(), abort_);
        socket_->SelectEvents(wake_, 0);
        session_.Reset();
        // The connection is complete before other threads can see it, and the lock is needed just
        // for putting it in place.
        std::lock_guard<std::mutex> hold(connectionLock_);
        connection_ = std::move(fresh);
        connection = connection_.get();
      }
    }
    if (!connection) continue;
    while (connection->IsOpen()) {
      while (connection->HasQueued() && connection->SendNext()) {
      }
      if (connection->Aborted() || !connection->IsReadable()) break;
      HostLinkPacket* packet = connection->ReceivePacket();
      if (!packet) continue;
      const auto result = session_.Dispatch(*this, packet->Id(), packet->Payload(), packet->Length());
      delete packet;
      // Copied to an atomic because other threads may ask HelloAccepted while session_ is in the
      // worker's hands.
      hello_.store(session_.HelloAccepted());
      if (result == PacketHostSession::Result::kLeft) {
        DropConnection();
        connection = nullptr;
        break;
      }
    }
    if (connection && !connection->IsOpen()) {
      // The client went away without saying so: the connection is given back and a waiting close ends.
      DropConnection();
      if (session_.GetCloseState() != PacketHostSession::kNoCloseWait) {
        session_.SetCloseState(PacketHostSession::kClientLeft);
      }
    }
    if (connection && connection->Aborted()) break;
    // A connection waiting in the backlog while this one was served is picked up on the next pass.
    if (!connection_) SetEvent(accept_);
  }
}

bool HostLinkHostTcp::IsConnected() const {
  // Keeps the worker from freeing the connection between the null test and the call.
  std::lock_guard<std::mutex> hold(connectionLock_);
  return connection_ && connection_->IsOpen();
}

bool HostLinkHostTcp::RequestClose() {
  // Set before the request goes out: the worker may handle a quick answer at once, and setting the
  // state afterwards would overwrite it.
  session_.SetCloseState(PacketHostSession::kWaitingForClose);
  Post(kBusRequestClose, 0);
  while (IsConnected() && session_.GetCloseState() == PacketHostSession::kWaitingForClose) Sleep(1);
  return session_.GetCloseState() == PacketHostSession::kClientLeft;
}

void HostLinkHostTcp::Post(uint32_t id, uint32_t value) {
  uint8_t bytes[4];
  std::memcpy(bytes, &value, 4);
  Transfer packet = HostLinkPacket::Create(bytes, 4);
  PostTransfer(id, &packet);
}

Transfer HostLinkHostTcp::CreateTransfer(const void* bytes, uint32_t size) {
  return HostLinkPacket::Create(bytes, size);
}

void HostLinkHostTcp::PostTransfer(uint32_t id, Transfer* transfer) {
  auto* packet = static_cast<HostLinkPacket*>(*transfer);
  *transfer = nullptr;
  {
    // Held across Enqueue and not just for the test, so the connection cannot be freed in the
    // middle. The worker sends without this lock, so a slow network does not block the caller.
    std::lock_guard<std::mutex> hold(connectionLock_);
    if (connection_) connection_->Enqueue(id, &packet);
  }
  delete packet;  // none when it was queued
  if (wake_) SetEvent(wake_);
}

const uint8_t* HostLinkHostTcp::OpenTransfer(Transfer* transfer) {
  return *transfer ? static_cast<HostLinkPacket*>(*transfer)->Payload() : nullptr;
}

void HostLinkHostTcp::CloseTransfer(Transfer* transfer, const uint8_t*) {
  delete static_cast<HostLinkPacket*>(*transfer);
  *transfer = nullptr;
}

}  // namespace ombrel
