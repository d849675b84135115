// How much memory this process may use: the physical memory of the machine,
// bounded by the memory limit of the control group the process runs in. A
// program in a container or a service unit with a limit is killed when it
// grows past that limit, however much memory the machine has, so a budget
// taken from the physical memory alone would be too large there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Bytes of physical memory; 0 when the system does not say.
std::uint64_t PhysicalMemoryBytes() noexcept;

// Where the control group files are read from. The defaults are the real
// system's; tests pass a folder that stands in for them.
struct CgroupPaths {
  std::string procSelfCgroup = "/proc/self/cgroup";
  std::string mountRoot = "/sys/fs/cgroup";
};

// The memory limit of the control group this process runs in, in bytes: the
// smallest limit set on its group or on any group above it up to the root
// of the mount, from cgroup v2 (memory.max) or from the memory controller of
// cgroup v1 (memory.limit_in_bytes). Where both hierarchies are present the
// v1 memory controller is preferred when the process's folder is there.
// When the folder is missing (a container that sees the host's path to its
// group but has only its own group mounted), the mount's own limit counts.
// A path from /proc/self/cgroup with ".." in it is not followed.
// Nothing when no limit is set or nothing can be read; files that are
// missing, unreadable or hold anything but a number count as no limit.
std::optional<std::uint64_t> CgroupMemoryLimit(const CgroupPaths& paths = {}) noexcept;

// The smaller of the physical memory and the control group's limit: the
// physical memory when there is no limit, the limit when the physical
// memory is unknown, and 0 when neither is known.
std::uint64_t UsableMemoryBytes(const CgroupPaths& paths = {}) noexcept;

}  // namespace platform
