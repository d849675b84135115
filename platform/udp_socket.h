// One IPv4 UDP socket bound to a port on every local address or on one,
// read in batches, with a wake-up that another thread can use to interrupt
// a wait.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct msghdr;

namespace platform {

// One received datagram, as a view into the socket's batch buffers.
struct Datagram {
  char* bytes = nullptr;            // the received bytes, followed by one spare byte
  std::int32_t length = 0;          // bytes received, at most the buffer length
  std::uint32_t senderAddress = 0;  // IPv4, first dotted number in the top byte
};

class UdpSocket {
 public:
  static constexpr int kBatchSize = 64;

  // `datagramLimit` is the most bytes kept of one datagram; longer ones are cut.
  explicit UdpSocket(std::int32_t datagramLimit);
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Creates the socket and binds it to `port` on the local address
  // `address` (host order, first dotted number in the top byte; 0, the
  // default, binds every local address), and sets up the reading of the
  // system's drop counter. Returns false when that fails (the port is in
  // use, or the address is not one of this machine's, for example).
  bool Open(std::uint16_t port, std::uint32_t address = 0);

  // Sets SO_RCVBUF. Returns 0 on success, else the error number. Linux
  // caps the size at net.core.rmem_max without a word; where the socket
  // then reports less than `bytes` and the program may pass the cap
  // (CAP_NET_ADMIN), it asks again past it.
  int SetReceiveBufferSize(std::int32_t bytes);
  // The receive buffer as the system reports it (Linux reports twice the
  // size it grants, the second half room for its own bookkeeping); 0 when
  // it cannot tell.
  int ReceiveBufferSize() const { return grantedBuffer_; }

  // The bound port (useful after Open(0)).
  std::uint16_t LocalPort() const;

  enum class Wait { kDatagrams, kWoken, kError };

  // Blocks until at least one datagram has arrived or Wake() was called, and
  // fills `batch` with up to kBatchSize datagrams, setting `count`. A wake-up
  // is seen before every batch, also while datagrams keep coming. A wait
  // interrupted by a signal is resumed. kError ends receiving.
  Wait Receive(Datagram* batch, int& count);

  // Interrupts a Receive() blocked in another thread; the flag stays set, so
  // every later Receive() returns kWoken at once, also one that starts only
  // after the call. Safe from any thread at any time: the wake-up lives as
  // long as the object, independent of the socket.
  void Wake();
  // Clears the wake-up flag. Call before the receiving thread starts.
  void ResetWake();

  // Closes the socket (the wake-up stays usable).
  void Close();

  // The error number of the receive that failed (kError), to tell why.
  int LastError() const { return lastError_; }

  // Datagrams the system dropped at this socket's full receive buffer since
  // Open(), as far as Receive() has read the system's counter: it does at
  // the end of every backlog, every kDatagramsPerDropQuery datagrams while
  // traffic lasts, before every wait, when it sees a wake-up and when a
  // receive fails. (Where the system cannot tell the counter on request, it
  // comes with each datagram read after a drop instead, SO_RXQ_OVFL.)
  // Receiving thread only.
  std::uint64_t KernelDrops() const { return kernelDrops_; }

 private:
  // The system's drop counter on request; false where it cannot tell.
  bool ReadDropCounter(std::uint32_t& counter) const;
  // Adds the drops since the counter was last read (when read on request).
  void QueryDrops();
  void NoteDropCounter(const msghdr& header);
  // Whether the granted receive buffer is large enough for the pause after
  // a short batch.
  void NoteBufferSize();

  // The pause after a batch that did not fill up, and the smallest buffer
  // (as the system grants it) that allows it: at 600,000 datagrams a
  // second, more than one core takes, about 60 arrive in the pause and its
  // timer slack, some 80 KiB as loopback charges them.
  static constexpr long kNapNs = 50'000;
  static constexpr int kNapMinimumBuffer = 128 * 1024;
  // One system call per this many datagrams keeps the drop count current
  // within a few milliseconds under load at a cost of well under 1 %.
  static constexpr int kDatagramsPerDropQuery = 1024;

  int socket_ = -1;
  int wakeEvent_ = -1;
  // Set by Wake() (any thread), cleared by ResetWake(); read by the receiving
  // thread before every batch, so that a flood, which never lets it wait on
  // the wake-up event, cannot keep it from seeing a stop.
  std::atomic<bool> woken_{false};
  int lastError_ = 0;
  // The receive buffer as the system last reported it.
  int grantedBuffer_ = 0;
  // Receiving thread only: whether the last batch came short and the one
  // before it was not full (and pauses are allowed), so that the next read
  // waits a moment first; and whether the last batch was full.
  bool napsAllowed_ = false;
  bool napAfterShortBatch_ = false;
  bool lastBatchFull_ = false;
  // The system's 32-bit drop counter as last reported, and the drops summed
  // from it; the counter wraps, so only its differences are added. Whether
  // it is read on request, and the datagrams read since it last was.
  bool dropsByQuery_ = false;
  int datagramsSinceQuery_ = 0;
  std::uint32_t lastDropCounter_ = 0;
  std::uint64_t kernelDrops_ = 0;
  std::int32_t datagramLimit_;
  char* buffers_ = nullptr;  // kBatchSize buffers of datagramLimit_ + 1 bytes
};

}  // namespace platform
