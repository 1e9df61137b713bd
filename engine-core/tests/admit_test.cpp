/*
 * Exercises admission and reading of input files against real files, links, pipes and kernel
 * listings. The tests on prepared files use a fixture with its own temporary folder, pass a path
 * in it to admit_input or read_input, and compare a refusal field by field with an expected error.
 * Others work one level lower, giving errno values to input_open_error and raw pipe descriptors to
 * read_up_to. Descriptor ownership is checked from outside, through /proc/self/fd and fcntl, so a
 * Linux system with /proc mounted is needed.
 */
#include "engine-core/admit.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Holds the fields that differ between failures; expect_error itself fixes the ones input errors
// share. The optional fields are compared as they are, so std::nullopt demands that the error has
// no such value.
struct ExpectedError {
  std::string message;
  std::optional<std::string> errno_name;
  ErrorKind kind;
  std::optional<std::string> detail;
};

// Uses EXPECT throughout, so one run shows each field that differs. Failures are reported at these
// lines, which is why callers that loop over cases add a SCOPED_TRACE first.
void expect_error(const EngineError& e, const ExpectedError& x) {
  EXPECT_EQ(e.message, x.message);
  EXPECT_EQ(e.errno_name, x.errno_name);
  EXPECT_EQ(e.kind, x.kind);
  EXPECT_EQ(e.detail, x.detail);
  EXPECT_EQ(e.scope, ErrorScope::file);
  EXPECT_EQ(e.direction, Direction::read);
  EXPECT_FALSE(e.core_code);
}

// Of the three refusals this one alone has an errno name: it is what a failed open with ELOOP
// turns into, while the other two carry no system error.
const ExpectedError kSymlink{"input refused: symlink", "ELOOP", ErrorKind::permission, "inputRefused"};
const ExpectedError kNotRegular{"input refused: not a regular file", std::nullopt, ErrorKind::unsupported,
                                "inputRefused"};
const ExpectedError kTooBig{"input refused: too big", std::nullopt, ErrorKind::too_large, "inputRefused"};

// The iterator that lists the folder holds a descriptor itself and is counted too. That is
// harmless as long as two counts are compared with each other and not with a fixed number.
std::size_t open_descriptor_count() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Tells only whether the number is in use. After a close, nothing else may open a descriptor
// before this check, because the system hands out the lowest free number again.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

class Admission : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in this string, so it must be a modifiable buffer
    // that is read back afterwards.
    std::string pattern = (fs::temp_directory_path() / "admit-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
  }
  void TearDown() override {
    // A test may have taken permissions away; give them back so removal works.
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(dir_, ignored))
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    // Links are removed as links, so what they point to is not deleted through them.
    fs::remove_all(dir_, ignored);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The name may include a folder, as in "real/photo.jpg", but that folder must already exist.
  std::string write(const std::string& name, const std::vector<std::uint8_t>& content) {
    const std::string p = path(name);
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before its path is handed to the code under test.
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    return p;
  }

  // A file of the given size without writing its bytes: the holes read as zeros.
  std::string sparse(const std::string& name, std::uint64_t size) {
    const std::string p = path(name);
    // O_TRUNC lets a loop reuse one name: the old file is cut to nothing before ftruncate sets the
    // next size.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << std::strerror(errno);
    ::close(fd);
    return p;
  }

  fs::path dir_;
};

TEST_F(Admission, EachRefusalHasItsErrorAndLeavesNoDescriptor) {
  const std::string photo = write("photo.jpg", {1, 2, 3});
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(photo, dir_ / "link.jpg");
  fs::create_symlink(dir_ / "gone.jpg", dir_ / "dangling.jpg");
  fs::create_directory_symlink(dir_ / "folder", dir_ / "folder-link");
  // No one writes to this pipe, so a plain blocking open for reading would wait for a writer. The
  // case therefore also shows that admission returns.
  ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0644), 0) << std::strerror(errno);

  // A socket file cannot be opened at all on this platform, so it fails at
  // the open rather than at the status check; what matters is that it fails.
  const UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(sock.valid());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = path("socket");
  // sun_path is a short fixed array; a very long temporary folder name stops the test here instead
  // of overrunning it in the copy below, which includes the terminating NUL.
  ASSERT_LT(socket_path.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(::bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);

  struct Case {
    std::string path;
    ExpectedError error;
  };
  // The three links give the same answer whether the target is a file, a folder or missing, so the
  // target plays no part. The 300-character name exceeds the 255 bytes Linux allows for one
  // component. In the last row the text before the NUL is the path of an existing photo: cutting
  // the path there would admit that file, so EINVAL shows that the whole string is looked at.
  const std::vector<Case> cases = {
      {path("link.jpg"), kSymlink},
      {path("dangling.jpg"), kSymlink},
      {path("folder-link"), kSymlink},
      {path("folder"), kNotRegular},
      {path("pipe"), kNotRegular},
      {"/dev/null", kNotRegular},
      {path("missing.jpg"), {"read failed: NotFound", "ENOENT", ErrorKind::io, std::nullopt}},
      {path("photo.jpg/inner"), {"read failed: NotADirectory", "ENOTDIR", ErrorKind::io, std::nullopt}},
      {path(std::string(300, 'n')), {"read failed: InvalidFilename", "ENAMETOOLONG", ErrorKind::io, std::nullopt}},
      {socket_path, {"read failed: Uncategorized", "ENXIO", ErrorKind::io, std::nullopt}},
      {photo + std::string(1, '\0') + "x", {"read failed: InvalidInput", "EINVAL", ErrorKind::io, std::nullopt}},
  };

  // Counted after the socket is opened, so that its descriptor is in both counts.
  const std::size_t descriptors_before = open_descriptor_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Expected<AdmittedInput> admitted = admit_input(c.path, kInputSizeLimit);
    ASSERT_FALSE(admitted);
    expect_error(admitted.error(), c.error);
  }
  EXPECT_EQ(open_descriptor_count(), descriptors_before) << "a refusal left a descriptor open";
}

TEST_F(Admission, FollowsLinksAboveTheLastComponent) {
  fs::create_directory(dir_ / "real");
  write("real/photo.jpg", {1, 2, 3, 4, 5});
  // Here the link is a folder in the middle of the path and is followed. The "folder-link" case
  // above has a link as the last component and is refused.
  fs::create_directory_symlink(dir_ / "real", dir_ / "linked");

  const Expected<AdmittedInput> admitted = admit_input(path("linked/photo.jpg"), kInputSizeLimit);
  ASSERT_TRUE(admitted) << admitted.error().message;
  EXPECT_EQ(admitted->size, 5u);
}

TEST_F(Admission, AdmitsUpToAndIncludingTheLimit) {
  struct Case {
    std::uint64_t size;
    std::uint64_t limit;
    bool admitted;
  };
  // The limit is inclusive: a size equal to it passes and one byte more fails. The rows with limit
  // 0 show that zero is a real limit, not a way to switch the check off.
  const std::vector<Case> cases = {
      {0, 0, true},
      {1, 0, false},
      {kLogoSizeLimit, kLogoSizeLimit, true},
      {kLogoSizeLimit + 1, kLogoSizeLimit, false},
      {kInputSizeLimit, kInputSizeLimit, true},
      {kInputSizeLimit + 1, kInputSizeLimit, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    const Expected<AdmittedInput> admitted = admit_input(sparse("file", c.size), c.limit);
    // Fatal on a mismatch, because the branches below read either the value or the error and need
    // the matching one to be there.
    ASSERT_EQ(admitted.has_value(), c.admitted);
    if (c.admitted)
      EXPECT_EQ(admitted->size, c.size);
    else
      expect_error(admitted.error(), kTooBig);
  }
}

TEST_F(Admission, RefusesAnUnreadableFileAsPermission) {
  // The superuser is not held back by permission bits, so the open below would succeed.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string locked = write("locked.jpg", {1});
  fs::permissions(locked, fs::perms::none);
  const Expected<AdmittedInput> admitted = admit_input(locked, kInputSizeLimit);
  ASSERT_FALSE(admitted);
  // The kind is the same as for a symlink; the absent detail is what tells a system failure from a
  // refusal.
  expect_error(admitted.error(), {"read failed: PermissionDenied", "EACCES", ErrorKind::permission, std::nullopt});
}

// Only ELOOP and EISDIR are treated apart; the second cannot come from a
// read-only open on Linux, so it is checked here rather than through a file.
TEST(InputOpenError, SingleOutLinksAndFolders) {
  expect_error(input_open_error(ELOOP), kSymlink);
  expect_error(input_open_error(EISDIR),
               {"read failed: IsADirectory", "EISDIR", ErrorKind::unsupported, std::nullopt});
  expect_error(input_open_error(EACCES),
               {"read failed: PermissionDenied", "EACCES", ErrorKind::permission, std::nullopt});
  // An errno with no special treatment: the message and name come from the code and the kind is
  // io.
  expect_error(input_open_error(EMFILE), {"read failed: TooManyOpenFiles", "EMFILE", ErrorKind::io, std::nullopt});
}

TEST_F(Admission, HandsOverAReadOnlyDescriptorThatClosesWithItsOwner) {
  int fd = -1;
  {
    Expected<AdmittedInput> admitted = admit_input(write("photo.jpg", {7}), kInputSizeLimit);
    ASSERT_TRUE(admitted);
    // The bare number is kept so that it can be probed after its owner is gone.
    fd = admitted->fd.get();
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "the descriptor would leak into child processes";

    // The moved-from object is looked at on purpose. It must be invalid while the number stays the
    // same, which shows that ownership passed on without duplicating the descriptor.
    AdmittedInput moved = std::move(*admitted);
    EXPECT_FALSE(admitted->fd.valid());
    EXPECT_EQ(moved.fd.get(), fd);
    EXPECT_EQ(moved.size, 1u);
  }
  // Leaving the block destroyed `moved`, the last owner, and nothing was opened since that could
  // have taken the number.
  EXPECT_FALSE(is_open(fd));

  Expected<AdmittedInput> replaced = admit_input(path("photo.jpg"), kInputSizeLimit);
  ASSERT_TRUE(replaced);
  fd = replaced->fd.get();
  *replaced = AdmittedInput{};
  EXPECT_FALSE(is_open(fd)) << "assigning over an input must close its descriptor";
}

TEST_F(Admission, ReadInputGivesTheWholeFile) {
  // Longer than one read step, and not a multiple of one.
  std::vector<std::uint8_t> content(300'001);
  // The shift changes the pattern every 512 bytes: byte 0 is 0 and byte 512 is 1, since 512 * 131
  // is a multiple of 256. A neighbouring block put in the wrong place would therefore show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  const Expected<std::vector<std::uint8_t>> whole = read_input(write("photo.jpg", content));
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(*whole, content);

  // An empty file is a success with no bytes, not an error.
  const Expected<std::vector<std::uint8_t>> empty = read_input(write("empty.jpg", {}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  const Expected<AdmittedInput> empty_admitted = admit_input(path("empty.jpg"), kLogoSizeLimit);
  ASSERT_TRUE(empty_admitted);
  EXPECT_EQ(empty_admitted->size, 0u);
}

// The admitted size only sizes the buffer: a file that is longer by the time
// it is read is read to its end. Kernel listings report size 0 and are always
// longer; alternating page protections make this one far longer than a read step.
TEST(ReadInput, ReadsPastTheAdmittedSize) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kPages = 512;
  void* region = ::mmap(nullptr, kPages * page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(region, MAP_FAILED);
  auto* base = static_cast<char*>(region);
  // Neighbouring pages with different protections cannot share a mapping, so the listing gets
  // about 512 entries. At 512 bytes an entry that already makes the 256 KiB checked below.
  for (std::size_t i = 0; i < kPages; i += 2) ASSERT_EQ(::mprotect(base + i * page, page, PROT_NONE), 0);
  char last_page[32];
  // Page 511 is odd and stays readable after a protected page, so a listing entry starts at its
  // address. The newline and the dash pin the text to the start address of a line.
  std::snprintf(last_page, sizeof last_page, "\n%08lx-",
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(base + (kPages - 1) * page)));

  // Confirms the premise: with a nonzero size reported here, the read below would prove much less.
  ASSERT_EQ(admit_input("/proc/self/smaps", kInputSizeLimit)->size, 0u);
  // Must run while the region is mapped, as the listing describes the mappings of the moment. The
  // region is released before the assertions, which may leave the test early.
  const Expected<std::vector<std::uint8_t>> listing = read_input("/proc/self/smaps");
  ::munmap(region, kPages * page);
  ASSERT_TRUE(listing) << listing.error().message;
  const std::string text(listing->begin(), listing->end());
  EXPECT_GT(text.size(), 256u * 1024);
  EXPECT_NE(text.find(last_page), std::string::npos) << "stopped before the end of the listing";
}

// read_input takes no limit from its caller; the file one byte over kInputSizeLimit shows which
// one it applies.
TEST_F(Admission, ReadInputRefusesAsAdmissionDoes) {
  fs::create_symlink(write("photo.jpg", {1}), dir_ / "link.jpg");
  const Expected<std::vector<std::uint8_t>> link = read_input(path("link.jpg"));
  ASSERT_FALSE(link);
  expect_error(link.error(), kSymlink);

  // Over the image limit without allocating anything near it.
  const Expected<std::vector<std::uint8_t>> huge = read_input(sparse("huge.jpg", kInputSizeLimit + 1));
  ASSERT_FALSE(huge);
  expect_error(huge.error(), kTooBig);
}

TEST(ReadUpTo, ReportsAFailedReadAsAnIoError) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  std::uint8_t buffer[4];
  // The write end cannot be read from.
  const Expected<std::size_t> got = read_up_to(pipe_ends[1], buffer);
  ASSERT_FALSE(got);
  // EBADF has no wording of its own in the message, so errno_name is what keeps the exact cause.
  expect_error(got.error(), {"read failed: Uncategorized", "EBADF", ErrorKind::io, std::nullopt});
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

TEST(ReadUpTo, KeepsReadingUntilTheBufferIsFullOrTheDataEnds) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  UniqueFd read_end(pipe_ends[0]);
  // Owned separately so that the writer thread can close it on its own, while an early exit still
  // closes both ends.
  UniqueFd write_end(pipe_ends[1]);
  // Each pipe write arrives as its own read, so one read would stop short.
  std::thread writer([&] {
    for (std::uint8_t b : {1, 2, 3}) {
      EXPECT_EQ(::write(write_end.get(), &b, 1), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Closing the last write end is what ends the data. The buffer has room for 8 bytes and 3 are
    // sent, so without this the reader would wait for the rest.
    write_end.reset();
  });
  std::uint8_t buffer[8] = {};
  const Expected<std::size_t> got = read_up_to(read_end.get(), buffer);
  // Joined before the fatal assertion: returning with the thread still joinable would terminate
  // the whole program.
  writer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 3), (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace kestrova
