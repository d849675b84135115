#include "platform/memory_limit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// cgroup v1 shows "no limit" as the largest page counter in bytes, a value
// just below 2^63 rounded down to whole pages (9223372036854771712 with
// 4 KiB pages, less with larger pages). No machine has a quarter of that,
// so anything from 2^62 up means no limit; the same bound serves v2, whose
// kernel prints such a value as "max" anyway.
constexpr std::uint64_t kNoLimitFrom = std::uint64_t{1} << 62;

// A limit file holds one number and a newline; anything longer is not one.
constexpr std::size_t kLimitFileMaxBytes = 64;
// /proc/self/cgroup has a line per hierarchy, each at most a path long.
constexpr std::size_t kMembershipFileMaxBytes = std::size_t{1} << 20;

// The contents of the regular file at `path`, or nothing when it cannot be
// opened or read, is not a regular file, or holds more than `maxBytes`.
// O_NONBLOCK keeps a stray FIFO in a test folder from blocking the open.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return std::nullopt;
  std::optional<std::string> contents;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    // Files under /proc and /sys report a size of 0, so read until the end
    // instead of trusting the size.
    std::string text;
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0 || text.size() + static_cast<std::size_t>(got) > maxBytes)
        break;
      if (got == 0) {
        contents = std::move(text);
        break;
      }
      text.append(chunk, static_cast<std::size_t>(got));
    }
  }
  ::close(fd);
  return contents;
}

bool IsFolder(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The limit a limit file states: a number of bytes, or "max" (v2) or a
// value from kNoLimitFrom up (v1) for none. Junk counts as no limit, and so
// does 0: a group limited to nothing could not hold this running process,
// so such a value is not a limit the process lives under.
std::optional<std::uint64_t> ParseLimit(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  if (text.empty())
    return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc{} || stop != end || value == 0 || value >= kNoLimitFrom)
    return std::nullopt;
  return value;
}

std::optional<std::uint64_t> LimitInFolder(const std::string& folder, std::string_view fileName) {
  std::string path = folder;
  path += '/';
  path += fileName;
  const auto text = ReadSmallFile(path, kLimitFileMaxBytes);
  return text ? ParseLimit(*text) : std::nullopt;
}

// One hierarchy as this process sees it: where it is mounted, which file
// holds a group's limit, and the components of the process's group path.
struct Hierarchy {
  std::string mount;
  std::string_view limitFile;
  std::vector<std::string_view> components;

  // The folder of the group `depth` components below the mount.
  std::string Folder(std::size_t depth) const {
    std::string folder = mount;
    for (std::size_t i = 0; i < depth; ++i) {
      folder += '/';
      folder += components[i];
    }
    return folder;
  }
};

// Splits a group path into its components, or gives nothing when one of them
// is "..": the path comes from a file, and a folder outside the mount is not
// this process's group (a cgroup namespace shows such paths for a process
// outside the namespace's root).
std::optional<std::vector<std::string_view>> SplitGroupPath(std::string_view path) {
  std::vector<std::string_view> components;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view component = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (component.empty() || component == ".")
      continue;
    if (component == ".." || component.find('\0') != std::string_view::npos)
      return std::nullopt;
    components.push_back(component);
  }
  return components;
}

// Where this process's groups are, read from /proc/self/cgroup. Each line
// is "hierarchy-ID:controller-list:path"; cgroup v2 is the line with ID 0
// and no controllers, and the v1 memory controller is the line whose
// comma-separated list names "memory". A path with ".." leaves its
// hierarchy out.
struct Membership {
  std::optional<Hierarchy> v1Memory;
  std::optional<Hierarchy> v2;
};

Membership ParseMembership(std::string_view text, const std::string& mountRoot) {
  Membership membership;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    const std::size_t first = line.find(':');
    const std::size_t second =
        first == std::string_view::npos ? std::string_view::npos : line.find(':', first + 1);
    if (second == std::string_view::npos)
      continue;
    const std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    // The path is the rest of the line: a group's name may itself hold ':'.
    const std::string_view path = line.substr(second + 1);

    bool isMemory = false;
    while (!controllers.empty() && !isMemory) {
      const std::size_t comma = controllers.find(',');
      isMemory = controllers.substr(0, comma) == "memory";
      controllers =
          comma == std::string_view::npos ? std::string_view{} : controllers.substr(comma + 1);
    }
    const bool isV2 = id == "0" && line.substr(first + 1, second - first - 1).empty();

    std::optional<Hierarchy>& slot = isMemory ? membership.v1Memory : membership.v2;
    if ((!isMemory && !isV2) || slot)
      continue;
    auto components = SplitGroupPath(path);
    if (!components)
      continue;
    slot = isMemory ? Hierarchy{mountRoot + "/memory", "memory.limit_in_bytes", {}}
                    : Hierarchy{mountRoot, "memory.max", {}};
    slot->components = std::move(*components);
  }
  return membership;
}

// The smallest limit on the process's group and every group above it, up to
// and including the mount itself: a limit on a parent bounds all of its
// children, so the tightest one on the way up is the one that counts. (The
// v1 controller could once be told not to pass a parent's limit down, but
// current kernels always do, and the smaller budget is the safe side.)
std::optional<std::uint64_t> SmallestLimitOnTheWayUp(const Hierarchy& hierarchy) {
  std::optional<std::uint64_t> smallest;
  for (std::size_t depth = hierarchy.components.size() + 1; depth-- > 0;) {
    const auto limit = LimitInFolder(hierarchy.Folder(depth), hierarchy.limitFile);
    if (limit && (!smallest || *limit < *smallest))
      smallest = limit;
  }
  return smallest;
}

std::optional<std::uint64_t> ReadCgroupMemoryLimit(const CgroupPaths& paths) {
  const auto text = ReadSmallFile(paths.procSelfCgroup, kMembershipFileMaxBytes);
  if (!text)
    return std::nullopt;
  const Membership membership = ParseMembership(*text, paths.mountRoot);
  const auto& v1 = membership.v1Memory;
  const auto& v2 = membership.v2;

  // On a hybrid system both hierarchies are listed, but the memory
  // controller works in one only: in v1 when the process's folder is there.
  if (v1 && IsFolder(v1->Folder(v1->components.size())))
    return SmallestLimitOnTheWayUp(*v1);
  if (v2 && IsFolder(v2->Folder(v2->components.size()))) {
    if (const auto limit = SmallestLimitOnTheWayUp(*v2))
      return limit;
  }
  // A container without a cgroup namespace of its own (the default of
  // container engines on cgroup v1) sees the host's path to its group, but
  // has only its own group mounted, at the mount's root. The folder of the
  // path is then missing, and the mount's root holds the container's limit.
  if (v1) {
    if (const auto limit = LimitInFolder(v1->mount, v1->limitFile))
      return limit;
  }
  if (v2)
    return LimitInFolder(v2->mount, v2->limitFile);
  return std::nullopt;
}

}  // namespace

std::uint64_t PhysicalMemoryBytes() noexcept {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0)
    return 0;
  const auto count = static_cast<std::uint64_t>(pages);
  const auto size = static_cast<std::uint64_t>(pageSize);
  if (count > UINT64_MAX / size)
    return 0;
  return count * size;
}

std::optional<std::uint64_t> CgroupMemoryLimit(const CgroupPaths& paths) noexcept {
  // Only allocation can throw here; without memory for a few paths there is
  // no limit worth reporting either.
  try {
    return ReadCgroupMemoryLimit(paths);
  } catch (...) {
    return std::nullopt;
  }
}

std::uint64_t UsableMemoryBytes(const CgroupPaths& paths) noexcept {
  const std::uint64_t physical = PhysicalMemoryBytes();
  const auto limit = CgroupMemoryLimit(paths);
  if (!limit)
    return physical;
  if (physical == 0)
    return *limit;
  return *limit < physical ? *limit : physical;
}

}  // namespace platform
