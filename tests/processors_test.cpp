// The processors a run may use: the affinity mask, and the CPU quotas of
// the control groups, read from fixture folders that stand for the system's
// /proc/self and cgroup files.
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/platform.h"
#include "narrowed_mask.h"

namespace binconv {
namespace {

namespace fs = std::filesystem;

// A file of the fixture, or a folder in its place where `text` is nothing:
// one that cannot be read as a file.
struct File {
  std::string path;
  std::optional<std::string> text;
};

// A folder of `files`, removed with the object.
class Fixture {
 public:
  explicit Fixture(const std::vector<File>& files) {
    std::string pattern = (fs::temp_directory_path() / "binconv-processors-XXXXXX").string();
    if (::mkdtemp(pattern.data())) root_ = pattern;
    for (const File& file : files) {
      const fs::path path = root_ / file.path;
      if (!file.text) {
        fs::create_directories(path);
        continue;
      }
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << *file.text;
    }
  }
  ~Fixture() { fs::remove_all(root_); }
  std::string Root() const { return root_.string(); }

 private:
  fs::path root_;
};

// The lines of /proc/self/mountinfo for the cgroup v2 hierarchy and for
// cgroup v1's cpu controller, mounted as systemd mounts them.
const std::string Unified =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
const std::string Cpu =
    "37 29 0:33 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid,nodev,noexec,relatime shared:14 - cgroup "
    "cgroup rw,cpu,cpuacct\n";
const std::string Root = "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";

// A process in the cgroup v2 group /app.slice/run.scope, whose cpu.max is
// `own`, under a group whose cpu.max is `above`; nothing leaves a file out.
std::vector<File> UnifiedGroup(std::optional<std::string> own, std::optional<std::string> above) {
  std::vector<File> files = {{"proc/self/cgroup", "0::/app.slice/run.scope\n"},
                             {"proc/self/mountinfo", Root + Unified}};
  if (own) files.push_back({"sys/fs/cgroup/app.slice/run.scope/cpu.max", own});
  if (above) files.push_back({"sys/fs/cgroup/app.slice/cpu.max", above});
  return files;
}

// A process in the cgroup v1 group /app/run of the cpu controller, with
// the quota and period of its own group and of the one above it.
std::vector<File> CfsGroup(std::string quota, std::string period, std::string quotaAbove = "-1\n",
                           std::string periodAbove = "100000\n") {
  const std::string folder = "sys/fs/cgroup/cpu,cpuacct/app";
  return {{"proc/self/cgroup", "5:memory:/app/run\n4:cpu,cpuacct:/app/run\n0::/app/run\n"},
          {"proc/self/mountinfo", Root + Cpu},
          {folder + "/run/cpu.cfs_quota_us", quota},
          {folder + "/run/cpu.cfs_period_us", period},
          {folder + "/cpu.cfs_quota_us", quotaAbove},
          {folder + "/cpu.cfs_period_us", periodAbove}};
}

// Both at once, as systemd's hybrid layout mounts them: the process's group
// /app/run with cpu.max `unified` in v2 and `quota` a period of 100000 in
// v1's cpu controller.
std::vector<File> HybridGroup(std::string unified, std::string quota) {
  std::vector<File> files = CfsGroup(quota, "100000\n");
  files[1].text = Root + Unified + Cpu;
  files.push_back({"sys/fs/cgroup/app/run/cpu.max", unified});
  return files;
}

struct Case {
  const char* name;
  std::vector<File> files;
  unsigned quota;  // in processors; 0 where none limits the process
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"v2 no quota", UnifiedGroup("max 100000\n", "max 100000\n"), 0},
      {"v2 0.5 processors", UnifiedGroup("50000 100000\n", {}), 1},
      {"v2 1.5 processors", UnifiedGroup("150000 100000\n", {}), 2},
      {"v2 2 processors", UnifiedGroup("200000 100000\n", {}), 2},
      {"v2 2.1 processors, rounded up", UnifiedGroup("210000 100000\n", {}), 3},
      {"v2 other period", UnifiedGroup("75000 50000\n", {}), 2},
      {"v2 quota on the group above", UnifiedGroup("max 100000\n", "100000 100000\n"), 1},
      {"v2 own quota below the one above", UnifiedGroup("150000 100000\n", "400000 100000\n"), 2},
      {"v2 own quota above the one above", UnifiedGroup("400000 100000\n", "150000 100000\n"), 2},
      // In a container with its own cgroup namespace the process's group is
      // the root of what is mounted; without one, the mount's root is its
      // group.
      {"v2 namespace root",
       {{"proc/self/cgroup", "0::/\n"},
        {"proc/self/mountinfo", Unified},
        {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       1},
      {"v2 group mounted as the root",
       {{"proc/self/cgroup", "0::/pods/pod1/box\n"},
        {"proc/self/mountinfo",
         "1210 1203 0:26 /pods/pod1/box /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw\n"},
        {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       1},
      {"v2 group outside what is mounted",
       {{"proc/self/cgroup", "0::/pods/pod2/box\n"},
        {"proc/self/mountinfo",
         "1210 1203 0:26 /pods/pod1 /sys/fs/cgroup ro,nosuid - cgroup2 cgroup rw\n"},
        {"sys/fs/cgroup/box/cpu.max", "100000 100000\n"}},
       0},
      {"v2 mount point with a space",
       {{"proc/self/cgroup", "0::/box\n"},
        {"proc/self/mountinfo", "30 23 0:26 / /cg\\040roups rw - cgroup2 cgroup2 rw\n"},
        {"cg roups/box/cpu.max", "100000 100000\n"}},
       1},
      {"v1 no quota", CfsGroup("-1\n", "100000\n"), 0},
      {"v1 0.5 processors", CfsGroup("50000\n", "100000\n"), 1},
      {"v1 1.5 processors", CfsGroup("150000\n", "100000\n"), 2},
      {"v1 2 processors", CfsGroup("200000\n", "100000\n"), 2},
      {"v1 quota on the group above", CfsGroup("-1\n", "100000\n", "50000\n", "100000\n"), 1},
      // The smaller quota of the two hierarchies counts.
      {"v2 below v1", HybridGroup("200000 100000\n", "300000\n"), 2},
      {"v1 below v2", HybridGroup("300000 100000\n", "200000\n"), 2},
      {"v1 alone in the hybrid layout", HybridGroup("max 100000\n", "100000\n"), 1},
      // What cannot be read, or is not a quota, limits nothing.
      {"v2 cpu.max missing", UnifiedGroup({}, {}), 0},
      {"v2 cpu.max a folder",
       {{"proc/self/cgroup", "0::/\n"},
        {"proc/self/mountinfo", Unified},
        {"sys/fs/cgroup/cpu.max", std::nullopt}},
       0},
      {"v2 cpu.max empty", UnifiedGroup("", {}), 0},
      {"v2 quota alone", UnifiedGroup("150000\n", {}), 0},
      {"v2 no period", UnifiedGroup("max\n", {}), 0},
      {"v2 zero quota", UnifiedGroup("0 100000\n", {}), 0},
      {"v2 zero period", UnifiedGroup("150000 0\n", {}), 0},
      {"v2 negative quota", UnifiedGroup("-150000 100000\n", {}), 0},
      {"v2 fraction", UnifiedGroup("1.5 1\n", {}), 0},
      {"v2 a word more", UnifiedGroup("150000 100000 1\n", {}), 0},
      {"v2 not a number", UnifiedGroup("lots 100000\n", {}), 0},
      {"v2 quota past 64 bits", UnifiedGroup("18446744073709551616 100000\n", {}), 0},
      {"v1 period missing",
       {{"proc/self/cgroup", "4:cpu:/\n"},
        {"proc/self/mountinfo", "37 29 0:33 / /cpu rw - cgroup cgroup rw,cpu\n"},
        {"cpu/cpu.cfs_quota_us", "100000\n"}},
       0},
      {"v1 period not a number", CfsGroup("150000\n", "often\n"), 0},
      {"v1 controller not mounted",
       {{"proc/self/cgroup", "4:cpu,cpuacct:/app/run\n"},
        {"proc/self/mountinfo", Root + Unified},
        {"sys/fs/cgroup/app/run/cpu.cfs_quota_us", "100000\n"},
        {"sys/fs/cgroup/app/run/cpu.cfs_period_us", "100000\n"}},
       0},
      {"no /proc/self/cgroup",
       {{"proc/self/mountinfo", Root + Unified}, {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       0},
      {"no /proc/self/mountinfo",
       {{"proc/self/cgroup", "0::/\n"}, {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       0},
      {"group lines malformed",
       {{"proc/self/cgroup", "0\n0:\nbox\n"},
        {"proc/self/mountinfo", Unified},
        {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       0},
      {"group path not absolute",
       {{"proc/self/cgroup", "0::box\n"},
        {"proc/self/mountinfo", Unified},
        {"sys/fs/cgroup/box/cpu.max", "100000 100000\n"}},
       0},
      {"mount lines cut short",
       {{"proc/self/cgroup", "0::/\n"},
        {"proc/self/mountinfo", "30 23 0:26 / /sys/fs/cgroup rw - cgroup2\n30 23\n\n"},
        {"sys/fs/cgroup/cpu.max", "100000 100000\n"}},
       0},
  };
  return cases;
}

unsigned MaskProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  EXPECT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
  return static_cast<unsigned>(CPU_COUNT(&set));
}

TEST(UsableProcessors, TheMaskOrASmallerQuota) {
  const unsigned mask = MaskProcessors();
  for (const Case& c : Cases()) {
    Fixture fixture(c.files);
    const unsigned expected = c.quota ? std::min(c.quota, mask) : mask;
    EXPECT_EQ(platform::UsableProcessors(fixture.Root().c_str()), expected)
        << c.name << ", " << mask << " processors in the mask";
  }
}

TEST(UsableProcessors, TheAffinityMaskOrASmallerOne) {
  const unsigned mask = MaskProcessors();
  Fixture none({});
  Fixture quota(UnifiedGroup("150000 100000\n", {}));
  for (unsigned count : {1u, 2u, 3u}) {
    if (count > mask) break;
    NarrowedMask narrowed(static_cast<int>(count));
    EXPECT_EQ(platform::UsableProcessors(none.Root().c_str()), count);
    EXPECT_EQ(platform::UsableProcessors(quota.Root().c_str()), std::min(count, 2u)) << count;
  }
}

}  // namespace
}  // namespace binconv
