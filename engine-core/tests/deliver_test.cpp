/*
 * Exercises delivering output bytes as a new file and removing that file again. Tests lay out
 * folders and links in a temporary folder, call deliver_output, compare the outcome as text and
 * then look at what is on disk. The CreatedFile a delivery returns, a device and inode pair, is
 * later given to the removal functions so they can recognise the file. Settings that affect a
 * whole process are tried in a forked child that sends its result back through a pipe, and sync
 * and close failures are injected through FileCalls. Tests that give files to other users need
 * root and are skipped without it.
 */
#include "engine-core/deliver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine-core/unique_fd.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Used as both the user and the group id when tests give something away or drop privileges.
constexpr uid_t kNobody = 65534;
// A name the output rules accept: a dot, a stem, ".kestrova-", eight characters and ".tmp". The
// table in AcceptsAndRefusesOutputPaths shows how small changes to it are refused.
const std::string kName = ".IMG_0001.kestrova-0a1b2c3d.tmp";

// "ok", or the error's message followed by its errno name.
std::string describe(const Expected<CreatedFile>& result) {
  // One string for both outcomes lets a table state its expectation in a single column, for
  // example "write failed: NotFound ENOENT", or "output refused: name" where there is no errno.
  if (result) return "ok";
  const EngineError& e = result.error();
  return e.message + (e.errno_name ? " " + *e.errno_name : "");
}

// What every delivery error shares, whichever step failed.
void expect_well_formed(const EngineError& e) {
  EXPECT_EQ(e.scope, ErrorScope::file);
  EXPECT_EQ(e.direction, Direction::write);
  EXPECT_FALSE(e.core_code);
  // The message prefix decides which rules apply. A refusal by the delivery rules carries a detail
  // and counts as a permission error. A system failure has no detail and takes its kind from the
  // errno, so ENOENT gives io and EACCES gives permission. A missing errno name equals neither
  // string and so also demands io.
  if (e.message.starts_with("output refused: ")) {
    EXPECT_EQ(e.detail, "outputRefused");
    EXPECT_EQ(e.kind, ErrorKind::permission);
  } else {
    EXPECT_TRUE(e.message.starts_with("write failed: ")) << e.message;
    EXPECT_FALSE(e.detail);
    EXPECT_EQ(e.kind, e.errno_name == "EACCES" || e.errno_name == "EPERM" ? ErrorKind::permission : ErrorKind::io);
  }
}

std::vector<std::uint8_t> some_bytes(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  // Gives 3, 10, 17 and so on, wrapping from 255 at index 36 to 6 at index 37, so that
  // neighbouring bytes differ and a shifted copy would be noticed.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// A file that cannot be opened reads as an empty string, so an empty result alone does not prove
// that the file exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool entry_exists(const fs::path& path) {
  struct stat st {};
  // lstat looks at the entry itself, so a dangling link counts as existing; a check that follows
  // links would report it as missing.
  return ::lstat(path.c_str(), &st) == 0;
}

// The descriptor used for the listing is part of the count, so the result is meaningful only next
// to another count taken the same way.
std::size_t open_descriptor_count() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Runs `body` in a forked child and gives the text it returns: for settings
// that are process-wide (the user, the file size limit) and must not stick
// to the test process.
std::string in_child(const std::function<std::string()>& body) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  // The child must not return into the test framework. It ends with _exit, which also skips exit
  // handlers and does not flush a second time the output buffers copied from the parent.
  if (pid == 0) {
    ::close(ends[0]);
    // A failed expectation inside the body would be recorded in the child's memory and lost, so
    // whatever matters has to be in the returned text.
    const std::string out = body();
    std::size_t sent = 0;
    // A write may take only part of the text, so the rest is offered again until it is sent or a
    // write fails.
    while (sent < out.size()) {
      const ssize_t n = ::write(ends[1], out.data() + sent, out.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  // The parent has closed its own copy of the write end by now; otherwise the read loop would not
  // see the end of data when the child exits. Reading also comes before waitpid, so a child with
  // more text than the pipe holds is not left blocked while the parent waits for it.
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(ends[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal becomes a text that no test expects, so it shows up as a failed comparison.
  if (!WIFEXITED(status)) return "child died: " + std::to_string(WTERMSIG(status));
  return out;
}

std::string as_nobody(const std::function<std::string()>& body) {
  return in_child([&] {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. Clearing the supplementary groups keeps access that root's groups would grant from
    // leaking into the result. If a step fails, the text returned matches no expected outcome.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
      return std::string("cannot become nobody");
    return body();
  });
}

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place and creates the folder with mode 0700, which is why the
    // mode is widened below.
    std::string pattern = (fs::temp_directory_path() / "deliver-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    dir_ = pattern;
    // Other users must reach the folders the tests give them.
    fs::permissions(dir_, fs::perms(0755));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Missing parents are created too, as for "deep/er", but the mode and owner apply to the last
  // folder alone. An owner of 0 means that no ownership is changed, so the helper also works
  // without root.
  fs::path make_folder(const std::string& name, mode_t mode = 0755, uid_t owner = 0) {
    const fs::path p = dir_ / name;
    fs::create_directories(p);
    // Set with chmod after creation because the process's mode mask would otherwise strip bits
    // such as the group write bit of 0775.
    EXPECT_EQ(::chmod(p.c_str(), mode), 0) << std::strerror(errno);
    if (owner != 0) {
      EXPECT_EQ(::chown(p.c_str(), owner, kNobody), 0) << std::strerror(errno);
    }
    return p;
  }

  // The target is stored as given, so a relative one is resolved from the folder that holds the
  // link, not from the working directory.
  void make_link(const std::string& target, const fs::path& at, uid_t owner = 0) {
    fs::create_symlink(target, at);
    if (owner != 0) {
      // lchown changes the owner of the link; chown would follow it and change the target instead.
      EXPECT_EQ(::lchown(at.c_str(), owner, kNobody), 0) << std::strerror(errno);
    }
  }

  static bool root() { return ::geteuid() == 0; }

  fs::path dir_;
};

TEST_F(Delivery, WritesTheBytesIntoANewFile) {
  // A fixed mask makes the mode check independent of the environment: 0666 without the bits of 022
  // is 0644. The old mask is put back at the end because it belongs to the whole process.
  const mode_t old_mask = ::umask(022);
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3'000'000}}) {
    SCOPED_TRACE(size);
    const fs::path out = dir_ / kName;
    const std::vector<std::uint8_t> bytes = some_bytes(size);
    const Expected<CreatedFile> created = deliver_output(out.string(), bytes);
    ASSERT_TRUE(created) << created.error().message;

    struct stat st {};
    ASSERT_EQ(::lstat(out.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u) << "0666 reduced by the file mode mask";
    // Ties the returned identity to the entry now at the path; the removal functions depend on
    // this pair.
    EXPECT_EQ(*created, (CreatedFile{st.st_dev, st.st_ino}));
    EXPECT_EQ(read_file(out), std::string(bytes.begin(), bytes.end()));
    // The next size uses the same path, and a file left there would make that delivery a refusal.
    fs::remove(out);
  }
  ::umask(old_mask);
}

// Every output path lands where it says or is refused before anything is
// created; the first rule broken decides the answer.
TEST_F(Delivery, AcceptsAndRefusesOutputPaths) {
  const fs::path out = make_folder("out");
  std::ofstream(dir_ / "plain-file") << "x";
  const std::string base = out.string();
  // Built by count, because a "\0" literal turned into a string would be empty.
  const std::string nul(1, '\0');

  struct Case {
    std::string path;
    std::string expected;
    std::string lands_as;  // the file created inside `out` on success
  };
  // The stem may itself contain ".kestrova-", as the third row shows. The optional second group
  // passes with 6 characters and is refused with 5 or 11. Single dots and doubled slashes in the
  // folder part are ignored, but dot-dot is refused even where "/../out/" leads straight back to
  // the same folder. A trailing slash means there is no file name, although the text before it is
  // a valid one.
  const std::vector<Case> cases = {
      {base + "/.IMG_0001.kestrova-0a1b2c3d.tmp", "ok", ".IMG_0001.kestrova-0a1b2c3d.tmp"},
      {base + "/.IMG_0001.kestrova-0a1b2c3d-ab12cd.tmp", "ok", ".IMG_0001.kestrova-0a1b2c3d-ab12cd.tmp"},
      {base + "/.a.kestrova-x.kestrova-0a1b2c3d.tmp", "ok", ".a.kestrova-x.kestrova-0a1b2c3d.tmp"},
      {dir_.string() + "/./out/./" + kName, "ok", kName},
      {"/." + dir_.string() + "//out//" + kName, "ok", kName},
      {base + "/IMG_0001.kestrova-0a1b2c3d.tmp", "output refused: name", ""},
      {base + "/.kestrova-0a1b2c3d.tmp", "output refused: name", ""},
      {base + "/.IMG_0001.kestrova-0A1B2C3D.tmp", "output refused: name", ""},
      {base + "/.IMG_0001.kestrova-0a1b2c3.tmp", "output refused: name", ""},
      {base + "/.IMG_0001.kestrova-0a1b2c3d4.tmp", "output refused: name", ""},
      {base + "/.IMG_0001.kestrova-0a1b2c3d-ab12c.tmp", "output refused: name", ""},
      {base + "/.IMG_0001.kestrova-0a1b2c3d-ab12cd3456a.tmp", "output refused: name", ""},
      {base + "/.IMG_0001.kestrova-0a1b2c3d-aB12cd.tmp", "output refused: name", ""},
      {base + "/.IMG:0001.kestrova-0a1b2c3d.tmp", "output refused: name", ""},
      {base + "/.IMG_0001.kestrova-0a1b2c3d.TMP", "output refused: name", ""},
      {base + "/photo.jpg", "output refused: name", ""},
      {base + "/", "output refused: no file name", ""},
      {base + "/" + kName + "/", "output refused: no file name", ""},
      {base + "/..", "output refused: no file name", ""},
      {base + "/../out/" + kName, "output refused: dot-dot", ""},
      {"out/" + kName, "output refused: path form", ""},
      {kName, "output refused: no parent", ""},
      {dir_.string() + "/o" + nul + "ut/" + kName, "output refused: NUL", ""},
      {base + "/.IMG" + nul + ".kestrova-0a1b2c3d.tmp", "output refused: NUL", ""},
      // The folders are walked before the name's NUL is looked at.
      {dir_.string() + "/missing/.IMG" + nul + ".kestrova-0a1b2c3d.tmp", "write failed: NotFound ENOENT", ""},
      {dir_.string() + "/missing/" + kName, "write failed: NotFound ENOENT", ""},
      {dir_.string() + "/plain-file/" + kName, "write failed: NotADirectory ENOTDIR", ""},
      {base + "/" + std::string(300, 'n') + "/" + kName, "write failed: InvalidFilename ENAMETOOLONG", ""},
  };

  const std::size_t descriptors_before = open_descriptor_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Expected<CreatedFile> created = deliver_output(c.path, some_bytes(10));
    EXPECT_EQ(describe(created), c.expected);
    if (!created) expect_well_formed(created.error());

    // Listing the whole folder catches a file created under a wrong name as well as one left
    // behind by a refusal.
    std::vector<std::string> landed;
    for (const auto& entry : fs::directory_iterator(out)) landed.push_back(entry.path().filename().string());
    EXPECT_EQ(landed, c.lands_as.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.lands_as});
    // Several rows land under the same name, so the folder must be empty again before the next
    // one.
    for (const auto& entry : fs::directory_iterator(out)) fs::remove(entry.path());
  }
  EXPECT_EQ(open_descriptor_count(), descriptors_before) << "a folder or file descriptor was left open";
}

// Whatever sits at the output path stays exactly as it was; a link there is
// never followed, not even to create its missing target.
TEST_F(Delivery, NeverTouchesAnExistingEntry) {
  // The link cases need a target whose content can be checked after the loop; writing through a
  // link would change it.
  const fs::path keep = dir_ / "keep.jpg";
  std::ofstream(keep) << "precious";

  struct Case {
    std::string label;
    std::function<void(const fs::path&)> make;
  };
  // The empty file shows that having no content does not make an entry replaceable. The named pipe
  // has no reader, so a plain blocking open for writing would hang on it.
  const std::vector<Case> cases = {
      {"file", [&](const fs::path& p) { std::ofstream(p) << "precious"; }},
      {"empty file", [&](const fs::path& p) { std::ofstream{p}; }},
      {"folder", [&](const fs::path& p) { fs::create_directory(p); }},
      {"link to a file", [&](const fs::path& p) { fs::create_symlink(keep, p); }},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(dir_ / "gone.jpg", p); }},
      {"link to a folder", [&](const fs::path& p) { fs::create_directory_symlink(dir_, p); }},
      {"named pipe", [&](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path out = dir_ / kName;
    c.make(out);
    // Taken with lstat, so that for the link cases the comparison is about the link and not its
    // target.
    struct stat before {};
    ASSERT_EQ(::lstat(out.c_str(), &before), 0);
    const std::string content_before = S_ISREG(before.st_mode) ? read_file(out) : "";
    const std::string link_before = S_ISLNK(before.st_mode) ? fs::read_symlink(out).string() : "";

    const Expected<CreatedFile> created = deliver_output(out.string(), some_bytes(10));
    const std::string result = describe(created);
    // Two answers are accepted, so the test does not fix which of them a link gets; what it
    // demands is a refusal.
    EXPECT_TRUE(result == "output refused: exists EEXIST" || result == "output refused: symlink ELOOP") << result;
    if (!created) expect_well_formed(created.error());

    struct stat after {};
    ASSERT_EQ(::lstat(out.c_str(), &after), 0);
    // The same inode means that the entry was not swapped for a new one of equal content; mode and
    // size then cover changes made in place.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
    if (S_ISREG(after.st_mode)) {
      EXPECT_EQ(read_file(out), content_before);
    }
    if (S_ISLNK(after.st_mode)) {
      EXPECT_EQ(fs::read_symlink(out).string(), link_before);
    }
    // Frees the name for the next case. A link is removed itself, and the folder case is empty, so
    // a plain remove is enough.
    fs::remove(out);
  }
  EXPECT_EQ(read_file(keep), "precious");
  EXPECT_FALSE(entry_exists(dir_ / "gone.jpg")) << "a dangling link was followed";
}

TEST_F(Delivery, LeavesNoFileWhenTheSystemRefusesTheBytes) {
  const fs::path out = dir_ / kName;
  // Partly written first, then the file size limit stops the write.
  const std::string result = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // With 100'000 bytes to deliver, the first 4096 fit and a later write fails with EFBIG. The
    // signal for this limit is ignored above, as by default it would kill the child before the
    // error could be returned. The limit does not apply to the pipe that carries the result back.
    const rlimit limit{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit failed");
    return describe(deliver_output(out.string(), some_bytes(100'000)));
  });
  EXPECT_EQ(result, "write failed: FileTooLarge EFBIG");
  EXPECT_FALSE(entry_exists(out));
}

// A failure that only the sync or the close reports is a failed delivery.
TEST_F(Delivery, LeavesNoFileWhenSyncOrCloseFails) {
  // Reports failure without syncing, as a disk error at that point would.
  const auto failing_fsync = [](int) {
    errno = EIO;
    return -1;
  };
  // Really closes the descriptor before reporting failure, so the count at the end of the test
  // still balances.
  const auto failing_close = [](int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
  };
  struct Case {
    std::string label;
    FileCalls calls;
  };
  // Each row replaces a single call and keeps the real ones for the rest, so the failure can come
  // from that step alone.
  const std::vector<Case> cases = {
      {"sync", {::write, failing_fsync, ::close}},
      {"close", {::write, ::fsync, failing_close}},
  };
  const std::size_t descriptors_before = open_descriptor_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path out = dir_ / kName;
    const Expected<CreatedFile> created = deliver_output(out.string(), some_bytes(1000), c.calls);
    EXPECT_EQ(describe(created), "write failed: InputOutputError EIO");
    // The bytes were already written by the real write call, so a complete-looking file existed
    // and had to be taken away again.
    EXPECT_FALSE(entry_exists(out));
  }
  EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

// Removing a created file must not hit a file that took its name since.
TEST_F(Delivery, RemovesOnlyTheFileItCreated) {
  const fs::path out = dir_ / kName;
  const Expected<CreatedFile> created = deliver_output(out.string(), some_bytes(10));
  ASSERT_TRUE(created);
  // remove_created_output works on an open folder and a name inside it, not on a path.
  const UniqueFd out_folder(::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(out_folder.valid());

  std::ofstream(dir_ / "other") << "someone else's";
  // The other file is created while the delivered one still exists, so the two cannot share an
  // inode number. Deleting the delivered file first could let the system reuse its number and make
  // them look alike.
  fs::rename(dir_ / "other", out);
  remove_created_output(out_folder.get(), kName, *created);
  EXPECT_EQ(read_file(out), "someone else's");

  fs::remove(out);
  fs::create_symlink(dir_ / "anything", out);
  remove_created_output(out_folder.get(), kName, *created);
  // The link's target does not exist, so this relies on entry_exists looking at the link itself.
  EXPECT_TRUE(entry_exists(out));
  fs::remove(out);

  const Expected<CreatedFile> again = deliver_output(out.string(), some_bytes(10));
  ASSERT_TRUE(again);
  // The counterpart to the checks above: with the identity of the file that is really there, the
  // removal goes through.
  remove_created_output(out_folder.get(), kName, *again);
  EXPECT_FALSE(entry_exists(out));
  remove_created_output(out_folder.get(), kName, *again);  // already gone: nothing happens

  // By path, the folder found again as the delivery found it.
  const Expected<CreatedFile> third = deliver_output(out.string(), some_bytes(10));
  ASSERT_TRUE(third);
  std::ofstream(dir_ / "other") << "someone else's";
  fs::rename(dir_ / "other", out);
  // Takes the full output path and finds the folder from it, but must keep to the same identity
  // check.
  remove_delivered_output(out.string(), *third);
  EXPECT_EQ(read_file(out), "someone else's");
  fs::remove(out);
  const Expected<CreatedFile> fourth = deliver_output(out.string(), some_bytes(10));
  ASSERT_TRUE(fourth);
  remove_delivered_output(out.string(), *fourth);
  EXPECT_FALSE(entry_exists(out));
}

// A linked folder on the way is followed only when nobody but the superuser
// can have made or changed the link: the link and the folder holding it
// belong to the superuser, and that folder is not writable by group or others.
TEST_F(Delivery, FollowsALinkedFolderOnlyUnderTheSuperusersControl) {
  // The engine runs as root in this test, so a refusal below comes from its own link rule and not
  // from missing permissions.
  if (!root()) GTEST_SKIP() << "needs root to give links and folders to the superuser and to nobody";
  struct Case {
    std::string label;
    uid_t holder_owner;
    mode_t holder_mode;
    uid_t link_owner;
    bool followed;
  };
  // The refused rows each change one thing from the first row: the folder's mode, its owner or the
  // link's owner. Group or other write access is what counts in the mode: 0775 has the bit 020 and
  // 0757 the bit 002, while 0755 and 0700 have neither. The sticky bit does not help, since others
  // can still add entries to such a folder.
  const std::vector<Case> cases = {
      {"superuser's link and folder", 0, 0755, 0, true},
      {"private superuser's folder", 0, 0700, 0, true},
      {"folder writable by group", 0, 0775, 0, false},
      {"folder writable by others", 0, 0757, 0, false},
      {"sticky folder open to all", 0, 01777, 0, false},
      {"folder of another user", kNobody, 0755, 0, false},
      {"link of another user", 0, 0755, kNobody, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh pair of folders for each row, so that no file or link from an earlier row is in the
    // way.
    const std::string id = std::to_string(n++);
    const fs::path real = make_folder("real" + id);
    const fs::path holder = make_folder("holder" + id, c.holder_mode, c.holder_owner);
    make_link("../real" + id, holder / "link", c.link_owner);

    const Expected<CreatedFile> created = deliver_output((holder / "link" / kName).string(), some_bytes(10));
    EXPECT_EQ(describe(created), c.followed ? "ok" : "output refused: symlinked folder ELOOP");
    if (!created) expect_well_formed(created.error());
    // Looks in the real folder directly, so the check does not depend on the link being followed.
    EXPECT_EQ(entry_exists(real / kName), c.followed);
  }
}

// A trusted link's target is walked by the same rules, so it cannot lead
// through a link somebody else controls.
TEST_F(Delivery, WalksATrustedLinksTargetByTheSameRules) {
  if (!root()) GTEST_SKIP() << "needs root to give links to the superuser and to nobody";
  const fs::path real = make_folder("real");
  std::ofstream(dir_ / "plain-file") << "x";
  make_folder("deep/er");
  make_link(real.string(), dir_ / "absolute");
  make_link("absolute", dir_ / "chained");
  // The links directly in dir_ sit in a folder that root owns with mode 0755, so the owner of this
  // link is the one thing that breaks the rule.
  make_link("real", dir_ / "nobodys", kNobody);
  make_link("nobodys", dir_ / "via-nobodys");
  // Dot-dot is refused in an output path but allowed in a link's target. This one goes down two
  // folders, comes back up to dir_ and only then meets the link that must be refused.
  make_link("deep/er/../../nobodys", dir_ / "via-deep-nobodys");
  make_link("../../real", dir_ / "deep/er/up");
  // The two links point at each other, so following them has to end by itself.
  make_link("loop-b", dir_ / "loop-a");
  make_link("loop-a", dir_ / "loop-b");
  make_link("plain-file", dir_ / "to-file");
  make_link("gone", dir_ / "dangling");

  struct Case {
    std::string via;
    std::string expected;
  };
  // "chained" leads to "absolute" and from there to the real folder, so links may follow one
  // another. The loop also ends in ELOOP but is reported as a failed write, not as a refusal,
  // because no link in it breaks the ownership rule.
  const std::vector<Case> cases = {
      {"absolute", "ok"},
      {"chained", "ok"},
      {"deep/er/up", "ok"},
      {"./deep/./er/up", "ok"},
      {"nobodys", "output refused: symlinked folder ELOOP"},
      {"via-nobodys", "output refused: symlinked folder ELOOP"},
      {"via-deep-nobodys", "output refused: symlinked folder ELOOP"},
      {"loop-a", "write failed: FilesystemLoop ELOOP"},
      {"to-file", "write failed: NotADirectory ENOTDIR"},
      {"dangling", "write failed: NotFound ENOENT"},
  };
  const std::size_t descriptors_before = open_descriptor_count();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.via);
    const Expected<CreatedFile> created = deliver_output((dir_ / c.via / kName).string(), some_bytes(10));
    EXPECT_EQ(describe(created), c.expected);
    if (!created) expect_well_formed(created.error());
    EXPECT_EQ(entry_exists(real / kName), c.expected == "ok");
    // Removing a file that is not there is no error, so this also serves the refused rows.
    fs::remove(real / kName);
  }
  EXPECT_EQ(open_descriptor_count(), descriptors_before);
}

// The same rules for an engine running as an ordinary user: its own links
// are no more trusted than anybody else's, and the system's permissions hold.
TEST_F(Delivery, RunsUnderAnotherUsersPermissions) {
  if (!root()) GTEST_SKIP() << "needs root to switch to nobody";
  const fs::path own = make_folder("own", 0755, kNobody);
  const fs::path roots = make_folder("roots", 0755);
  const fs::path closed = make_folder("closed", 0700);
  // The inner folder is open to all, but nobody may not pass through "closed" above it, so the
  // permissions along the way decide.
  make_folder("closed/inner", 0777);
  // Passing through needs only search permission, as for any path lookup.
  const fs::path search_only = make_folder("search-only", 0711);
  make_link("../own", search_only / "own");
  make_link("../own", roots / "to-own");
  // Owned by the very user the engine runs as in this test, and still expected to be refused.
  make_link("../own", own / "own-link", kNobody);

  struct Case {
    fs::path folder;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {own, "ok"},
      {roots / "to-own", "ok"},
      {search_only / "own", "ok"},
      {roots, "write failed: PermissionDenied EACCES (permission)"},
      {closed / "inner", "write failed: PermissionDenied EACCES (permission)"},
      {own / "own-link", "output refused: symlinked folder ELOOP (permission)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const fs::path out = c.folder / kName;
    // The delivery runs as nobody in a child, while the checks after it run as root in the parent
    // and can therefore see into the closed folders too.
    const std::string result = as_nobody([&] {
      const Expected<CreatedFile> created = deliver_output(out.string(), some_bytes(10));
      if (created) return std::string("ok");
      // The error object stays in the child, so its kind is added to the text to be compared in
      // the parent.
      return describe(created) + " (" + std::string(error_kind_name(created.error().kind)) + ")";
    });
    EXPECT_EQ(result, c.expected);
    // The accepted rows all lead to this one folder, two of them through a link, so a single place
    // shows whether a file was made.
    EXPECT_EQ(entry_exists(own / kName), c.expected == "ok");
    // Looks at the row's own folder as well, since for "roots" and "closed/inner" a stray file
    // would not be in "own".
    EXPECT_FALSE(entry_exists(c.folder / kName) && c.expected != "ok");
    std::error_code ignored;
    fs::remove(own / kName, ignored);
  }
}

}  // namespace
}  // namespace kestrova
