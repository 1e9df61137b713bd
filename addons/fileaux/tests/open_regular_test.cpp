// Opening what the shell names must never change the process or wake a
// device: a terminal named instead of a photo is refused without becoming the
// controlling terminal of a process that has none (the shell's main process
// may be a session leader without one), and nothing but a regular file is
// ever opened, so no driver's open and close run (a tape would rewind).
#include "addons/fileaux/open_regular.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "addons/fileaux/acl_copy.h"
#include "addons/fileaux/file_times.h"
#include "addons/fileaux/tests/child_process.h"
#include "addons/fileaux/tests/temp_folder.h"
#include "addons/fileaux/volume_uuid.h"
#include "addons/fileaux/xattr_copy.h"

namespace kestrova::fileaux {
namespace {

// Field 7 of /proc/self/stat: the controlling terminal's device number, 0
// for none.
std::string controlling_terminal() {
  std::ifstream file("/proc/self/stat");
  std::stringstream text;
  text << file.rdbuf();
  std::istringstream fields(text.str().substr(text.str().rfind(')') + 1));
  std::string field;
  for (int i = 0; i < 5; ++i) fields >> field;
  return field;
}

TEST(OpenRegular, ATerminalIsRefusedAndNeverBecomesTheControllingTerminal) {
  TempFolder dir;
  const std::string photo = dir.file("photo.jpg");
  const std::string report = run_in_child({.user = std::nullopt, .new_session = true}, [&] {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return std::string("no pty");
    const std::string terminal = ::ptsname(master);
    std::string out = controlling_terminal();
    IoResult<UniqueFd> opened = open_regular(terminal);
    out += " " + (opened.ok() ? std::string("opened") : opened.failure().message());
    IoResult<std::uint32_t> xattrs = copy_xattrs(terminal, photo);
    out += " " + (xattrs.ok() ? std::string("copied") : xattrs.failure().message());
    IoResult<CopyAclResult> acl = copy_acl(system_acls(), terminal, photo, {});
    out += " " + (acl.ok() ? std::string("copied") : acl.failure().message());
    out += " " + volume_uuid(terminal).value_or("null");
    out += " " + controlling_terminal();
    // The same open without O_NOCTTY takes the terminal: the check above
    // would have seen it.
    if (::open(terminal.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) >= 0) out += " " + controlling_terminal();
    return out;
  });
  std::istringstream fields(report);
  std::string before, opened, xattrs, acl, uuid, after, plain_open;
  fields >> before >> opened >> xattrs >> acl >> uuid >> after >> plain_open;
  ASSERT_NE(report, "no pty");
  EXPECT_EQ(before, "0");
  EXPECT_EQ(opened, "InvalidInput");
  EXPECT_EQ(xattrs, "InvalidInput");
  EXPECT_EQ(acl, "InvalidInput");
  EXPECT_EQ(uuid, "null");
  EXPECT_EQ(after, "0");
  EXPECT_NE(plain_open, "0") << report;
}

// Whether thread `tid` of this process sleeps inside openat: where a FIFO's
// writer waits until a reader opens the other end. A kernel that does not
// show the system call leaves the sleep alone to tell.
bool asleep_in_openat(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  long call = SYS_openat;
  std::ifstream(task + "/syscall") >> call;
  std::stringstream stat;
  stat << std::ifstream(task + "/stat").rdbuf();
  const std::string text = stat.str();
  const std::size_t close_paren = text.rfind(')');
  return call == SYS_openat && close_paren != std::string::npos && close_paren + 2 < text.size() &&
         text[close_paren + 2] == 'S';
}

// A FIFO's open is its driver's open: a reader's open wakes a writer that
// waits for one, even when the reader closes at once. Naming the FIFO must
// not.
TEST(OpenRegular, AFifoIsRefusedWithoutItsOpenRunning) {
  using namespace std::chrono_literals;
  TempFolder dir;
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  std::atomic<pid_t> writer_tid{0};
  std::atomic<bool> writer_woken{false};
  std::thread writer([&] {
    writer_tid = static_cast<pid_t>(::syscall(SYS_gettid));
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    writer_woken = true;
    if (fd >= 0) ::close(fd);
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!(writer_tid != 0 && asleep_in_openat(writer_tid)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  const bool writer_waits = writer_tid != 0 && asleep_in_openat(writer_tid) && !writer_woken;

  IoResult<UniqueFd> opened = open_regular(fifo);
  // A reader's open would have woken the writer at once.
  std::this_thread::sleep_for(200ms);
  const bool woken_by_open_regular = writer_woken;

  // Let the writer go.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (reader >= 0) ::close(reader);

  ASSERT_TRUE(writer_waits) << "the writer never went to sleep in its open";
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.failure().message(), "InvalidInput");
  EXPECT_FALSE(woken_by_open_regular);
}

}  // namespace
}  // namespace kestrova::fileaux
