// Sends connection-close datagrams to 127.0.0.1:PORT at a steady rate, in
// sendmmsg batches, and prints how many went out. Every datagram is one
// connection event for the program; the clients come from a pool, so the
// program keeps a bounded number of records.
//   blast_sender PORT COUNT RATE [CLIENTS]
//
// The pacing is smooth, as a busy firewall's traffic is: a datagram is due
// every 1/RATE seconds, and a bucket refilled at twice the rate lets out at
// most 200 microseconds' worth at once, so a sender that was held up
// catches up at twice the rate rather than in one burst. Waits longer than
// 60 microseconds sleep (with a timer slack of one microsecond), shorter
// ones spin. Sleeping whole batches away instead (sending what had come
// due every 20 microseconds plus the default slack of 50) left the sending
// core idle most of the time and the program's losses at the default
// socket buffer far below what the same program shows against a smoothly
// paced sender on a busy core: the rates this finds would flatter it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kBatch = 64;

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string CloseLine(int client) {
  char line[400];
  std::snprintf(line, sizeof line,
                "<134>Dec 15 15:00:25 fw01 FW: CONN: prio=1 event=conn_close conn=close "
                "connipproto=TCP connrecvif=lan connsrcip=10.%d.%d.%d connsrcport=%d "
                "conndestif=wan conndestip=198.51.100.21 conndestport=443 origsent=1106 "
                "termsent=920",
                (client >> 16) & 0xFF, (client >> 8) & 0xFF, client & 0xFF, 20000 + client % 40000);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: blast_sender PORT COUNT RATE [CLIENTS]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const long count = std::atol(argv[2]);
  const double rate = std::atof(argv[3]);
  const int clients = argc > 4 ? std::atoi(argv[4]) : 4096;
  if (port <= 0 || port > 65535 || count <= 0 || rate <= 0 || clients <= 0)
    return 2;

  std::vector<std::string> pool;
  for (int i = 0; i < clients; ++i) pool.push_back(CloseLine(i + 1));

  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    return 1;

  mmsghdr headers[kBatch];
  iovec vectors[kBatch];
  long sent = 0;
  long errors = 0;
  ::prctl(PR_SET_TIMERSLACK, 1000UL);
  const double burst = std::max(1.0, rate * 200e-6);
  double tokens = burst;
  const double start = Now();
  double refilled = start;
  while (sent < count) {
    const double now = Now();
    tokens = std::min(burst, tokens + (now - refilled) * 2 * rate);
    refilled = now;
    const long due = static_cast<long>((now - start) * rate) + 1 - sent;
    double wait = 0;
    if (due <= 0) {
      wait = static_cast<double>(sent + 1) / rate - (now - start);
    } else if (tokens < 1) {
      wait = (1 - tokens) / (2 * rate);
    }
    if (wait > 0) {
      if (wait > 60e-6) {
        timespec pause{0, static_cast<long>((wait - 20e-6) * 1e9)};
        nanosleep(&pause, nullptr);
      }
      continue;
    }
    const long batch = std::min<long>({due, static_cast<long>(tokens), kBatch, count - sent});
    for (long i = 0; i < batch; ++i) {
      const std::string& line = pool[static_cast<std::size_t>((sent + i) % clients)];
      vectors[i] = {const_cast<char*>(line.data()), line.size()};
      headers[i] = {};
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int done = ::sendmmsg(fd, headers, static_cast<unsigned>(batch), 0);
    if (done < 0) {
      ++errors;
      continue;
    }
    sent += done;
    tokens -= done;
  }
  const double elapsed = Now() - start;
  std::printf("sent=%ld errors=%ld elapsed_s=%.3f rate=%.0f\n", sent, errors, elapsed,
              static_cast<double>(sent) / elapsed);
  ::close(fd);
  return 0;
}
