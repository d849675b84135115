// Sends a flood of connection events from forged client addresses to
// 127.0.0.1:PORT at a steady rate, as an attacker on the local network, or
// a firewall reporting a SYN flood with spoofed sources, would, and prints
// how many went out.
//
//   flood_sender [options] PORT
//     --sources N     distinct client addresses (default 1,000,000)
//     --first N       number of the first address (default 0): address n is
//                     1.0.0.0 + n, so floods with different --first never
//                     share a client
//     --opens-only    one open per address and no close (every record then
//                     holds an open session)
//     --rate N        datagrams per second (default 100,000)
//     --from ADDRESS  the local address to send from (default 127.0.0.1)
//     --genuine N     after the flood, N genuine clients (10.99.0.1 on),
//                     each with --sessions sessions: an open and its close,
//                     10 kB each way, so that every one is counted
//     --sessions N    sessions per genuine client (default 10)
//
// A pair (an open and its close) is 1,106 and 920 bytes of traffic, as the
// other loopback senders send.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kBatch = 64;

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string Dotted(std::uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255,
                (address >> 8) & 255, address & 255);
  return text;
}

// One event line; `sent` and `received` only for a close.
int EventLine(char* line, std::size_t size, bool close, std::uint32_t source, int sourcePort,
              long sent, long received) {
  const std::string address = Dotted(source);
  if (!close) {
    return std::snprintf(line, size,
                         "<134>Dec 18 10:00:00 fw01 FW: CONN: prio=1 event=conn_open conn=open "
                         "connipproto=TCP connrecvif=lan connsrcip=%s connsrcport=%d "
                         "conndestif=wan conndestip=198.51.100.21 conndestport=443",
                         address.c_str(), sourcePort);
  }
  return std::snprintf(line, size,
                       "<134>Dec 18 10:00:00 fw01 FW: CONN: prio=1 event=conn_close conn=close "
                       "connipproto=TCP connrecvif=lan connsrcip=%s connsrcport=%d "
                       "conndestif=wan conndestip=198.51.100.21 conndestport=443 origsent=%ld "
                       "termsent=%ld",
                       address.c_str(), sourcePort, sent, received);
}

struct Options {
  int port = 0;
  long sources = 1000000;
  long first = 0;
  bool opensOnly = false;
  double rate = 100000;
  const char* from = "127.0.0.1";
  long genuine = 0;
  long sessions = 10;
};

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "flood_sender: %s needs a value\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--sources") {
      options.sources = std::atol(value("--sources"));
    } else if (arg == "--first") {
      options.first = std::atol(value("--first"));
    } else if (arg == "--opens-only") {
      options.opensOnly = true;
    } else if (arg == "--rate") {
      options.rate = std::atof(value("--rate"));
    } else if (arg == "--from") {
      options.from = value("--from");
    } else if (arg == "--genuine") {
      options.genuine = std::atol(value("--genuine"));
    } else if (arg == "--sessions") {
      options.sessions = std::atol(value("--sessions"));
    } else if (options.port == 0) {
      options.port = std::atoi(arg.c_str());
    } else {
      return false;
    }
  }
  return options.port > 0 && options.port <= 65535 && options.sources >= 0 && options.first >= 0 &&
         options.sources + options.first <= (1L << 24) && options.rate > 0 &&
         options.genuine >= 0 && options.genuine < 65000 && options.sessions > 0;
}

// Sends datagrams made by `make(index, line)` for index 0 ... count - 1,
// paced at `rate` a second in batches. Returns how many went out.
template <typename Make>
long SendPaced(int fd, long count, double rate, Make make) {
  static char lines[kBatch][512];
  mmsghdr headers[kBatch];
  iovec vectors[kBatch];
  long sent = 0;
  const double start = Now();
  while (sent < count) {
    const long due = static_cast<long>((Now() - start) * rate) + 1 - sent;
    if (due <= 0) {
      timespec pause{0, 50'000};
      nanosleep(&pause, nullptr);
      continue;
    }
    long batch = due < kBatch ? due : kBatch;
    if (batch > count - sent)
      batch = count - sent;
    for (long i = 0; i < batch; ++i) {
      const int length = make(sent + i, lines[i]);
      vectors[i] = {lines[i], static_cast<std::size_t>(length)};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int done = ::sendmmsg(fd, headers, static_cast<unsigned>(batch), 0);
    if (done <= 0)
      continue;  // a full loopback queue: try again
    sent += done;
  }
  return sent;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: flood_sender [--sources N] [--first N] [--opens-only] [--rate N] "
                 "[--from ADDRESS] [--genuine N] [--sessions N] PORT\n");
    return 2;
  }
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  if (fd < 0 || ::inet_pton(AF_INET, options.from, &local.sin_addr) != 1 ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    std::fprintf(stderr, "flood_sender: cannot send from %s\n", options.from);
    return 1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(options.port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    return 1;

  const int perSource = options.opensOnly ? 1 : 2;
  const double began = Now();
  const long flood =
      SendPaced(fd, options.sources * perSource, options.rate, [&](long index, char* line) {
        const long n = options.first + index / perSource;
        const bool close = index % perSource == 1;
        return EventLine(line, 512, close, 0x01000000u + static_cast<std::uint32_t>(n),
                         static_cast<int>(1024 + n % 60000), 1106, 920);
      });
  const double floodSeconds = Now() - began;
  // Each genuine session is an open and its close, sent back to back, so
  // that the close finds its open in the same or the next cycle.
  const long genuine = SendPaced(
      fd, options.genuine * options.sessions * 2, options.rate, [&](long index, char* line) {
        const long session = index / 2;
        const long client = session / options.sessions;
        const std::uint32_t source =
            (10u << 24) + (99u << 16) + static_cast<std::uint32_t>(1 + client);
        return EventLine(line, 512, index % 2 == 1, source,
                         static_cast<int>(2000 + session % options.sessions), 10000, 10000);
      });
  std::printf("flood_sent=%ld flood_seconds=%.3f flood_rate=%.0f genuine_sent=%ld\n", flood,
              floodSeconds, static_cast<double>(flood) / floodSeconds, genuine);
  ::close(fd);
  return 0;
}
