// The memory this process may use: cgroup v1 and v2 limits read from a
// folder that stands in for /proc/self/cgroup and /sys/fs/cgroup, the
// smallest limit on the way up winning, and junk, missing files and paths
// that leave the mount counting as no limit.
#include "platform/memory_limit.h"

#include <stdlib.h>
#include <sys/sysinfo.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

namespace fs = std::filesystem;

// Held in 64 bits, so the sizes built from it below are worked out in the type the limits are
// compared in.
constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// A file to write below the case's folder: its path there and its contents.
using File = std::pair<std::string, std::string>;

// A folder standing in for the system's cgroup files: "cgroup" takes the
// place of /proc/self/cgroup and "root" the place of /sys/fs/cgroup, so a
// file "root/a/memory.max" is the v2 limit of the group "/a".
class CgroupFolder {
 public:
  // A constructor cannot use the ASSERT macros, so a failure is only recorded: top_ stays empty,
  // and the tests ask Made() before they write anything. mkdtemp replaces the six X characters in
  // place, which is why the pattern is a writable string and is copied to top_ only after the call
  // succeeds.
  CgroupFolder() {
    std::string pattern = (fs::path(::testing::TempDir()) / "memory_limit_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr)
      top_ = pattern;
  }
  ~CgroupFolder() {
    // With an error code passed in, a failed removal is ignored instead of throwing out of the
    // destructor.
    std::error_code ignored;
    if (!top_.empty())
      fs::remove_all(top_, ignored);
  }
  // One object owns one folder; a copy would remove it while the other still used it.
  CgroupFolder(const CgroupFolder&) = delete;
  CgroupFolder& operator=(const CgroupFolder&) = delete;

  bool Made() const { return !top_.empty(); }

  // Makes the parent folders first, so a row lists just its files. Empty contents still make an
  // empty file, which is a different case from no file. The path must not start with a slash,
  // since joining an absolute path would drop top_ and write outside the case's folder.
  void Write(const std::string& relative, const std::string& contents) const {
    const fs::path path = top_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
  }
  // Given a limit file's own path, as in "root/a/memory.max", it puts a folder there: the name
  // exists but yields no contents when read as a file.
  void MakeFolder(const std::string& relative) const { fs::create_directories(top_ / relative); }

  // Builds the names without looking at the disk, so a row that writes neither "cgroup" nor "root"
  // tests paths that do not exist.
  CgroupPaths Paths() const {
    return CgroupPaths{(top_ / "cgroup").string(), (top_ / "root").string()};
  }

 private:
  fs::path top_;
};

// One row of the table: what is put on disk, and the limit that must come out of it.
struct LimitCase {
  const char* name;
  const char* membership;  // the contents of /proc/self/cgroup; null: no such file
  // Paths start at the case's folder, not at the mount, so "outside/memory.max" lies beside
  // "root", where only a path that climbs out of the mount would find it.
  std::vector<File> files;
  std::vector<std::string> folders;  // made empty, where the group has no limit file
  std::optional<std::uint64_t> expected;
};

// This is 2^63 - 4096, the largest signed 64-bit number rounded down to a 4096-byte page, which
// cgroup v1 shows when no limit is set. With 64 KB pages the same rounding gives 2^63 - 65536, so
// the rows need a range of huge values to count as unlimited, while 2^62 - 4096 must still come
// back as a limit.
const char* const kV1Unlimited = "9223372036854771712\n";

// Many rows hold a decoy that a wrong reading would return. In "v2_parent_smaller_than_leaf" the
// groups have 300 MiB, 200 MiB and "max", so stopping at the leaf gives 300 instead of 200. In
// "several_controllers_on_one_line" the 100 MiB belongs to the cpu group's path, and the memory
// group's own 200 MiB must win. In "hybrid_v1_unlimited_is_final" the 50 MiB under v2 must not be
// used, because the v1 group was found and has no limit. In "junk_limits" the long number is past
// 2^64 and must not wrap into a small one.
const std::vector<LimitCase> kLimitCases = {
    {"v2_limit_on_leaf",
     "0::/user.slice/app.scope\n",
     {{"root/user.slice/app.scope/memory.max", "268435456\n"},
      {"root/user.slice/memory.max", "max\n"}},
     {},
     256 * kMiB},
    {"v2_max_on_leaf_limit_on_parent",
     "0::/user.slice/app.scope\n",
     {{"root/user.slice/app.scope/memory.max", "max\n"},
      {"root/user.slice/memory.max", "134217728\n"}},
     {},
     128 * kMiB},
    {"v2_parent_smaller_than_leaf",
     "0::/a/b/c\n",
     {{"root/a/b/c/memory.max", "314572800\n"},
      {"root/a/b/memory.max", "209715200\n"},
      {"root/a/memory.max", "max\n"}},
     {},
     200 * kMiB},
    {"v2_leaf_smaller_than_parent",
     "0::/a/b\n",
     {{"root/a/b/memory.max", "104857600\n"}, {"root/a/memory.max", "209715200\n"}},
     {},
     100 * kMiB},
    {"v2_limit_on_mount_root_bounds_deep_group",
     "0::/a/b\n",
     {{"root/a/b/memory.max", "max\n"}, {"root/memory.max", "67108864\n"}},
     {},
     64 * kMiB},
    {"v2_container_root", "0::/\n", {{"root/memory.max", "67108864\n"}}, {}, 64 * kMiB},
    {"v2_max_everywhere",
     "0::/a\n",
     {{"root/a/memory.max", "max\n"}, {"root/memory.max", "max\n"}},
     {},
     std::nullopt},
    {"v2_group_name_with_colon",
     "0::/a:b\n",
     {{"root/a:b/memory.max", "104857600\n"}},
     {},
     100 * kMiB},
    {"v2_group_folder_missing_reads_mount_root",
     "0::/system.slice/other.scope\n",
     {{"root/memory.max", "1073741824\n"}},
     {},
     1024 * kMiB},

    {"v1_limit",
     "7:memory:/user/app\n3:cpu:/\n",
     {{"root/memory/user/app/memory.limit_in_bytes", "536870912\n"},
      {"root/memory/user/memory.limit_in_bytes", kV1Unlimited},
      {"root/memory/memory.limit_in_bytes", kV1Unlimited}},
     {},
     512 * kMiB},
    {"v1_unlimited",
     "7:memory:/user/app\n",
     {{"root/memory/user/app/memory.limit_in_bytes", kV1Unlimited},
      {"root/memory/memory.limit_in_bytes", kV1Unlimited}},
     {},
     std::nullopt},
    {"v1_unlimited_with_64k_pages",
     "7:memory:/app\n",
     {{"root/memory/app/memory.limit_in_bytes", "9223372036854710272\n"}},
     {},
     std::nullopt},
    {"v1_just_below_no_limit_bound",
     "7:memory:/app\n",
     {{"root/memory/app/memory.limit_in_bytes", "4611686018427383808\n"}},
     {},
     (std::uint64_t{1} << 62) - 4096},
    {"v1_container_root",
     "4:memory:/\n",
     {{"root/memory/memory.limit_in_bytes", "1073741824\n"}},
     {},
     1024 * kMiB},
    {"v1_limit_on_parent",
     "4:memory:/a/b\n",
     {{"root/memory/a/b/memory.limit_in_bytes", kV1Unlimited},
      {"root/memory/a/memory.limit_in_bytes", "209715200\n"}},
     {},
     200 * kMiB},
    // A container engine on cgroup v1 without a cgroup namespace: the path
    // is the host's, and only the container's own group is mounted.
    {"v1_host_path_own_group_mounted",
     "4:memory:/docker/0123abcd\n0::/\n",
     {{"root/memory/memory.limit_in_bytes", "1073741824\n"}},
     {},
     1024 * kMiB},
    {"several_controllers_on_one_line",
     "5:cpu,cpuacct:/other\n4:blkio,memory,pids:/grp\n",
     {{"root/memory/grp/memory.limit_in_bytes", "209715200\n"},
      {"root/memory/other/memory.limit_in_bytes", "104857600\n"}},
     {},
     200 * kMiB},
    {"controller_named_like_memory_is_not_memory",
     "4:cpu,memoryx:/grp\n1:name=memory:/grp\n",
     {{"root/memory/grp/memory.limit_in_bytes", "209715200\n"}},
     {},
     std::nullopt},

    {"hybrid_prefers_v1",
     "4:memory:/app\n0::/app\n",
     {{"root/memory/app/memory.limit_in_bytes", "104857600\n"},
      {"root/app/memory.max", "52428800\n"}},
     {},
     100 * kMiB},
    {"hybrid_v1_unlimited_is_final",
     "4:memory:/app\n0::/app\n",
     {{"root/memory/app/memory.limit_in_bytes", kV1Unlimited},
      {"root/app/memory.max", "52428800\n"}},
     {},
     std::nullopt},
    {"hybrid_without_v1_folder_uses_v2",
     "4:memory:/gone\n0::/app\n",
     {{"root/app/memory.max", "52428800\n"}},
     {"root/memory"},
     50 * kMiB},

    {"no_membership_file", nullptr, {{"root/memory.max", "67108864\n"}}, {}, std::nullopt},
    {"no_limit_files", "0::/a/b\n", {}, {"root/a/b"}, std::nullopt},
    {"no_cgroup_folder_at_all", "0::/a\n4:memory:/a\n", {}, {}, std::nullopt},
    {"membership_junk",
     "nothing to see here\n\n:::\n",
     {{"root/memory.max", "67108864\n"}},
     {},
     std::nullopt},
    {"empty_membership", "", {{"root/memory.max", "67108864\n"}}, {}, std::nullopt},
    {"junk_limits",
     "0::/a/b/c/d/e\n",
     {{"root/a/b/c/d/e/memory.max", "12abc\n"},
      {"root/a/b/c/d/memory.max", "-1\n"},
      {"root/a/b/c/memory.max", "99999999999999999999999\n"},
      {"root/a/b/memory.max", ""},
      {"root/a/memory.max", "\n"},
      {"root/memory.max", "1 2\n"}},
     {},
     std::nullopt},
    {"junk_leaf_limit_on_parent",
     "0::/a/b\n",
     {{"root/a/b/memory.max", "lots\n"}, {"root/a/memory.max", "67108864\n"}},
     {},
     64 * kMiB},
    {"zero_is_not_a_limit", "0::/a\n", {{"root/a/memory.max", "0\n"}}, {}, std::nullopt},
    {"unreadable_limit_file_is_skipped",
     "0::/a\n",
     {{"root/memory.max", "67108864\n"}},
     {"root/a/memory.max"},
     64 * kMiB},

    {"v2_dotdot_leaves_mount",
     "0::/../outside\n",
     {{"outside/memory.max", "67108864\n"}},
     {"root"},
     std::nullopt},
    {"v2_dotdot_inside_path",
     "0::/a/../../outside\n",
     {{"outside/memory.max", "67108864\n"}, {"root/a/memory.max", "max\n"}},
     {},
     std::nullopt},
    {"v1_dotdot_leaves_memory_mount",
     "4:memory:/../outside\n",
     {{"root/outside/memory.limit_in_bytes", "67108864\n"}},
     {"root/memory"},
     std::nullopt},
    {"v1_dotdot_falls_back_to_v2",
     "4:memory:/../outside\n0::/a\n",
     {{"root/outside/memory.limit_in_bytes", "67108864\n"}, {"root/a/memory.max", "134217728\n"}},
     {},
     128 * kMiB},
};

// Turns both sides of a comparison into text, so that a failure prints the byte count or "none";
// no number can be mistaken for "none".
std::string Describe(const std::optional<std::uint64_t>& limit) {
  return limit ? std::to_string(*limit) : "none";
}

TEST(CgroupMemoryLimit, ReadsTheSmallestLimitOnTheWayUp) {
  for (const LimitCase& row : kLimitCases) {
    SCOPED_TRACE(row.name);
    CgroupFolder folder;
    // Stops the whole test, not just this row: with top_ empty, the writes below would land in the
    // working directory.
    ASSERT_TRUE(folder.Made());
    // Null leaves the file out, while an empty string writes an empty one; both are rows of the
    // table.
    if (row.membership != nullptr)
      folder.Write("cgroup", row.membership);
    for (const auto& [path, contents] : row.files) folder.Write(path, contents);
    for (const std::string& path : row.folders) folder.MakeFolder(path);
    EXPECT_EQ(Describe(CgroupMemoryLimit(folder.Paths())), Describe(row.expected));
  }
}

// The kernel's own count of usable RAM, asked another way. (Not
// /proc/meminfo: some container runtimes rewrite it to show the container's
// limit.)
TEST(PhysicalMemoryBytes, MatchesTheKernelsTotal) {
  // The word struct is needed because the function of the same name hides the type.
  struct sysinfo info {};
  ASSERT_EQ(::sysinfo(&info), 0);
  // The kernel counts RAM in units of mem_unit bytes. Widening before the multiplication matters
  // where unsigned long has 32 bits: 2097152 units of 4096 bytes are 8 GiB, which would overflow
  // there.
  const std::uint64_t total = std::uint64_t{info.totalram} * info.mem_unit;
  // Without this, a total of zero on both sides would pass as a match.
  ASSERT_GT(total, 0u);
  EXPECT_EQ(PhysicalMemoryBytes(), total);
}

TEST(UsableMemoryBytes, TakesTheSmallerOfPhysicalMemoryAndTheLimit) {
  const std::uint64_t physical = PhysicalMemoryBytes();
  // The rows rest on this: 64 MiB has to be below the physical size, and physical - 4096 must not
  // wrap below zero.
  ASSERT_GT(physical, 64 * kMiB);
  struct Row {
    const char* name;
    std::string memoryMax;  // empty: no limit file
    std::uint64_t expected;
  };
  // With 8 GiB of RAM, 8589934592 bytes, the second row writes 8589930496 and expects it back,
  // while the third writes 9663676416 and expects 8589934592. The expected values follow the
  // machine, so the test holds for any RAM size above the bound checked before.
  const Row rows[] = {
      {"limit_below_physical", std::to_string(64 * kMiB) + "\n", 64 * kMiB},
      {"limit_just_below_physical", std::to_string(physical - 4096) + "\n", physical - 4096},
      {"limit_above_physical", std::to_string(physical + 1024 * kMiB) + "\n", physical},
      {"no_limit", "max\n", physical},
      {"no_limit_file", "", physical},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CgroupFolder folder;
    ASSERT_TRUE(folder.Made());
    folder.Write("cgroup", "0::/app\n");
    // Made for every row, so that "no_limit_file" has a group folder with no limit in it rather
    // than no group at all.
    folder.MakeFolder("root/app");
    if (!row.memoryMax.empty())
      folder.Write("root/app/memory.max", row.memoryMax);
    EXPECT_EQ(UsableMemoryBytes(folder.Paths()), row.expected);
  }
}

// Whatever this machine's control groups look like, reading them works and
// gives no nonsense.
TEST(CgroupMemoryLimit, RealSystemGivesNothingOrAPositiveLimit) {
  // Called without paths, it reads the machine's own groups. Whether a limit exists depends on
  // where the test runs, so neither outcome is a failure, and only a limit that is present gets
  // checked.
  const auto limit = CgroupMemoryLimit();
  if (limit) {
    EXPECT_GT(*limit, 0u);
  }
  const std::uint64_t usable = UsableMemoryBytes();
  EXPECT_GT(usable, 0u);
  // Only upper bounds are checked here, since either physical memory or the limit may be the
  // smaller one on a given machine.
  EXPECT_LE(usable, PhysicalMemoryBytes());
  if (limit) {
    EXPECT_LE(usable, *limit);
  }
}

}  // namespace
}  // namespace platform
