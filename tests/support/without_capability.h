// Takes one capability out of the calling thread's effective set for a
// test, so that a test run as root also sees what an ordinary user gets.
// Linux keeps capabilities per thread: threads started meanwhile inherit
// the smaller set.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>

namespace testing_support {

class WithoutCapability {
 public:
  explicit WithoutCapability(int capability) {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;  // the calling thread
    if (::syscall(SYS_capget, &header_, saved_) != 0)
      return;
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, saved_, sizeof reduced);
    reduced[capability / 32].effective &= ~(std::uint32_t{1} << (capability % 32));
    changed_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~WithoutCapability() {
    if (changed_)
      ::syscall(SYS_capset, &header_, saved_);
  }
  WithoutCapability(const WithoutCapability&) = delete;
  WithoutCapability& operator=(const WithoutCapability&) = delete;

  // Whether the calling thread has `capability` in its effective set.
  static bool Has(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    return ::syscall(SYS_capget, &header, data) == 0 &&
           (data[capability / 32].effective & (std::uint32_t{1} << (capability % 32))) != 0;
  }

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2] = {};
  bool changed_ = false;
};

// The system's cap on a socket's receive buffer, net.core.rmem_max, in
// bytes; 0 when it cannot be read.
inline long ReceiveBufferCap() {
  std::ifstream file("/proc/sys/net/core/rmem_max");
  long bytes = 0;
  return file >> bytes ? bytes : 0;
}

}  // namespace testing_support
