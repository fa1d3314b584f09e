// An input past 4 GiB, on every build: a sparse file whose hole (no memory on
// tmpfs, no disk on ext4) is most of its first line, NUL bytes that mode D
// reads as zero digits, running on over the 4 GiB mark; after the mark come
// lines over a few blocks. An offset or size cut to 32 bits anywhere from the
// file to the workers' spans refuses the file, or reads the file's start in
// the place of these lines, on and on until the harness's deadline.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

using std::string;

constexpr std::uint64_t FourGiB = std::uint64_t{1} << 32;

// Written from two bytes before the mark: the first line ends in 101, its
// last 1 past the mark.
const string Tail = "101\n" + Repeat("101\r\n1\n" + string(32, '1') + "\n", 10000);
const string Expected = "5\r\n" + Repeat("5\r\n1\r\n4294967295\r\n", 10000);

class LargeFile : public Scratch, public ::testing::WithParamInterface<const char*> {
 protected:
  // The input, made sparse by writing the tail past a hole. On a tmpfs
  // (/dev/shm) a hole reads as the shared zero page; on ext4 its first read
  // fills the page cache with zeroed pages, 10 to 20 s for these 4 GiB. So
  // the input's bytes are in /dev/shm where there is one, named in the
  // scratch folder by a symbolic link.
  void WriteSparse() {
    string path = Path("in").string();
    if (std::filesystem::is_directory("/dev/shm")) {
      path = "/dev/shm/binconv-large-XXXXXX";
      int fd = ::mkstemp(path.data());
      ASSERT_GE(fd, 0);
      ::close(fd);
      outside_ = path;
      std::filesystem::create_symlink(path, Path("in"));
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    auto wrote = ::pwrite(fd, Tail.data(), Tail.size(), static_cast<off_t>(FourGiB - 2));
    ::close(fd);
    ASSERT_EQ(wrote, static_cast<ssize_t>(Tail.size()));
  }

  void TearDown() override {
    if (!outside_.empty()) std::filesystem::remove(outside_);
    Scratch::TearDown();
  }

 private:
  string outside_;  // the input's bytes, where not in the scratch folder
};

TEST_P(LargeFile, ModeDReadsLinesPast4GiB) {
  WriteSparse();
  const Outcome run =
      Run({"D", "in", "out"}, {.environment = {"BINCONV_THREADS=" + string(GetParam())}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  const string output = Read("out");
  EXPECT_TRUE(output == Expected) << output.size() << " output bytes, not " << Expected.size()
                                  << "; the first 16: "
                                  << ::testing::PrintToString(output.substr(0, 16));
}

INSTANTIATE_TEST_SUITE_P(Workers, LargeFile, ::testing::Values("1", "2", "8"),
                         [](const auto& info) { return string(info.param); });

}  // namespace
}  // namespace e2e
