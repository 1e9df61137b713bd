// Opening what the shell names must never change the process: a terminal
// named instead of a photo is refused without becoming the controlling
// terminal of a process that has none (the shell's main process may be a
// session leader without one).
#include "addons/fileaux/open_regular.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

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

}  // namespace
}  // namespace kestrova::fileaux
