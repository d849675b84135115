#include "names/reverse_resolver.h"

#include <ares.h>
#include <arpa/nameser.h>
#include <poll.h>

#include <algorithm>

#include "names/name_server.h"
#include "names/ptr_reply.h"

namespace names {
namespace {

using Clock = std::chrono::steady_clock;

// The library's global state is set up once for the process and kept: it
// is cheap, and tearing it down while another resolver runs would break
// that one.
bool InitialiseLibrary() {
  static const int status = ares_library_init(ARES_LIB_INIT_ALL);
  return status == ARES_SUCCESS;
}

}  // namespace

// One query on its way, handed to the library's callback.
struct ReverseResolver::Query {
  ReverseResolver* resolver;
  std::uint32_t address;
};

ReverseResolver::~ReverseResolver() {
  Stop();
}

std::string ReverseResolver::Start(const Options& options) {
  Stop();
  if (!InitialiseLibrary())
    return "the resolver library could not be set up";
  if (!wake_.IsValid())
    return "no wake-up descriptor could be made";
  NameServer server;
  if (!options.nameServer.empty() && !ParseNameServer(options.nameServer, server))
    return "\"" + options.nameServer + "\" is no name server (address or address:port)";

  ares_options settings{};
  settings.timeout = static_cast<int>(options.timeout.count());
  // One try: a retry would be a query beyond the rate, and a name that does
  // not come is asked for again when its failure has expired.
  settings.tries = 1;
  settings.flags = ARES_FLAG_NOSEARCH | ARES_FLAG_NOALIASES;
  ares_channel channel = nullptr;
  const int status =
      ares_init_options(&channel, &settings, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_FLAGS);
  if (status != ARES_SUCCESS)
    return std::string("the resolver could not be set up: ") + ares_strerror(status);
  if (!options.nameServer.empty()) {
    const int set = ares_set_servers_ports_csv(channel, NameServerText(server).c_str());
    if (set != ARES_SUCCESS) {
      ares_destroy(channel);
      return std::string("the name server could not be set: ") + ares_strerror(set);
    }
  }

  options_ = options;
  options_.queriesPerSecond = std::max(options_.queriesPerSecond, 1);
  options_.burst = std::max(options_.burst, 1);
  options_.outstanding = std::max(options_.outstanding, 1);
  stop_.store(false);
  wake_.Clear();
  queriesSent_.store(0);
  thread_ = std::thread([this, channel] { Run(channel); });
  return {};
}

void ReverseResolver::Stop() {
  if (!thread_.joinable())
    return;
  stop_.store(true);
  wake_.Signal();
  thread_.join();
  // Nothing of this run is handed to the next: its answers may belong to
  // another name server.
  std::lock_guard lock(mutex_);
  waiting_.clear();
  busy_.clear();
  answers_.clear();
}

void ReverseResolver::Want(std::span<const std::uint32_t> addresses) {
  {
    std::lock_guard lock(mutex_);
    waiting_.assign(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                               addresses.size(), kMostWaiting)));
  }
  wake_.Signal();
}

void ReverseResolver::TakeAnswers(std::vector<Answer>& answers) {
  std::lock_guard lock(mutex_);
  for (Answer& answer : answers_) {
    busy_.erase(answer.address);
    answers.push_back(std::move(answer));
  }
  answers_.clear();
}

void ReverseResolver::Finish(std::uint32_t address, Answer answer) {
  answer.address = address;
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

void ReverseResolver::OnReply(void* arg, int status, int /*timeouts*/, unsigned char* reply,
                              int length) {
  Query* query = static_cast<Query*>(arg);
  ReverseResolver* resolver = query->resolver;
  const std::uint32_t address = query->address;
  delete query;
  // Abandoned at the end: nobody takes the answer any more.
  if (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED)
    return;
  Answer answer;
  if (status == ARES_SUCCESS) {
    if (std::optional<PtrReply> ptr = ReadPtrReply(reply, length)) {
      answer.outcome = Outcome::kName;
      answer.name = std::move(ptr->name);
      answer.ttlSeconds = ptr->ttlSeconds;
    } else {
      answer.outcome = Outcome::kNoName;
    }
  } else if (status == ARES_ENOTFOUND || status == ARES_ENODATA) {
    answer.outcome = Outcome::kNoName;
  }
  resolver->Finish(address, std::move(answer));
}

void ReverseResolver::Run(void* channelPointer) {
  ares_channel channel = static_cast<ares_channel>(channelPointer);
  // The token bucket: each query takes a token, tokens come back at the
  // rate, and at most `burst` are kept.
  double tokens = options_.burst;
  Clock::time_point refilled = Clock::now();
  const auto tokenTime = std::chrono::duration<double>(1.0 / options_.queriesPerSecond);
  std::vector<std::uint32_t> toAsk;
  while (!stop_.load()) {
    const Clock::time_point now = Clock::now();
    tokens = std::min<double>(options_.burst,
                              tokens + std::chrono::duration<double>(now - refilled) / tokenTime);
    refilled = now;

    // The addresses to ask now, taken under the lock, asked outside it: the
    // library may answer at once (with a failure) from inside the call.
    toAsk.clear();
    bool moreWaiting = false;
    {
      std::lock_guard lock(mutex_);
      const std::int32_t free = options_.outstanding - static_cast<std::int32_t>(busy_.size()) +
                                static_cast<std::int32_t>(answers_.size());
      std::int32_t room = std::min<std::int32_t>(free, static_cast<std::int32_t>(tokens));
      while (room > 0 && !waiting_.empty()) {
        const std::uint32_t address = waiting_.front();
        waiting_.pop_front();
        if (!busy_.insert(address).second)
          continue;
        toAsk.push_back(address);
        --room;
      }
      moreWaiting = !waiting_.empty();
    }
    for (const std::uint32_t address : toAsk) {
      tokens -= 1;
      queriesSent_.fetch_add(1, std::memory_order_relaxed);
      ares_query(channel, ReverseQueryName(address).c_str(), ns_c_in, ns_t_ptr, &OnReply,
                 new Query{this, address});
    }

    // Sleep until a socket is ready, the library's next timeout, the next
    // token (when addresses wait for one) or a wake-up.
    ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel, sockets, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM + 1];
    nfds_t count = 0;
    fds[count++] = {wake_.Descriptor(), POLLIN, 0};
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i))
        events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i))
        events |= POLLOUT;
      if (events != 0)
        fds[count++] = {sockets[i], events, 0};
    }
    int waitMs = -1;
    timeval left{};
    if (const timeval* next = ares_timeout(channel, nullptr, &left); next != nullptr)
      waitMs = static_cast<int>(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000);
    if (moreWaiting && tokens < 1) {
      const auto untilToken =
          std::chrono::duration_cast<std::chrono::milliseconds>((1 - tokens) * tokenTime);
      const int tokenMs = static_cast<int>(untilToken.count()) + 1;
      waitMs = waitMs < 0 ? tokenMs : std::min(waitMs, tokenMs);
    }
    const int ready = ::poll(fds, count, waitMs);
    if (ready > 0 && (fds[0].revents & POLLIN) != 0)
      wake_.Clear();
    bool handled = false;
    for (nfds_t i = 1; ready > 0 && i < count; ++i) {
      if (fds[i].revents == 0)
        continue;
      const bool readable = (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool writable = (fds[i].revents & POLLOUT) != 0;
      ares_process_fd(channel, readable ? fds[i].fd : ARES_SOCKET_BAD,
                      writable ? fds[i].fd : ARES_SOCKET_BAD);
      handled = true;
    }
    // The library's timeouts are looked at in every round.
    if (!handled)
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
  }
  ares_destroy(channel);
}

}  // namespace names
