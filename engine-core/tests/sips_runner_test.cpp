/*
 * Runs run_sips and sips_image_size against small shell scripts and common system tools in place
 * of the image tool. The fixture makes a fresh folder for each test, writes the scripts into it
 * and removes it afterwards. run_sips returns the raw wait status and both output streams, even
 * when the tool failed or was killed at its deadline; an error means that it did not start or was
 * cancelled. sips_image_size builds on that and turns a bad exit or unreadable output into one
 * error.
 */
#include "engine-core/sips_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "engine-core/sips_size.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Stand-ins for the system image tool: small shell scripts in a folder of
// the test's own.
class SipsRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a string of its own that may be
    // changed.
    std::string pattern = (fs::temp_directory_path() / "sips-runner-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  SystemTool script(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    // The temporary stream closes the file at the end of this statement. That must happen before
    // the script is run, since Linux refuses to execute a file that is open for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return SystemTool{path.string()};
  }

  CancelToken never_;
  fs::path dir_;
};

TEST_F(SipsRunner, StartsTheChildWithOnlyPathAndNullInput) {
  // With -0, env ends each variable with a NUL, so the comparison below proves that PATH is the
  // only one.
  const std::string no_args[] = {"-0"};
  Expected<ToolOutput> env = run_sips(no_args, never_, SystemTool{"/usr/bin/env"});
  ASSERT_TRUE(env);
  EXPECT_EQ(text(env->out), std::string("PATH=/usr/bin:/bin") + '\0');
  EXPECT_EQ(env->exit_status, 0);

  // Standard input is the null device: cat ends at once.
  Expected<ToolOutput> cat = run_sips({}, never_, SystemTool{"/bin/cat"});
  ASSERT_TRUE(cat);
  EXPECT_EQ(cat->out.size(), 0u);

  // Nothing of the engine's but the three streams reaches the child, even a
  // descriptor opened without close-on-exec (ls lists its own directory as 3).
  const int leaky = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  const std::string fd_dir[] = {"/proc/self/fd"};
  Expected<ToolOutput> fds = run_sips(fd_dir, never_, SystemTool{"/bin/ls"});
  ::close(leaky);
  ASSERT_TRUE(fds);
  // A leaked descriptor would add a line or push the directory that ls opens from 3 to 4.
  EXPECT_EQ(text(fds->out), "0\n1\n2\n3\n");
}

TEST_F(SipsRunner, ReportsTheRawExitStatusAndDrainsBothStreams) {
  const SystemTool failing = script("fails", "echo out; echo err >&2; exit 3\n");
  Expected<ToolOutput> run = run_sips({}, never_, failing);
  ASSERT_TRUE(run);
  EXPECT_TRUE(WIFEXITED(run->exit_status));
  EXPECT_EQ(WEXITSTATUS(run->exit_status), 3);
  EXPECT_EQ(text(run->out), "out\n");
  EXPECT_EQ(text(run->err), "err\n");

  // Megabytes on standard error while standard output waits: both drained;
  // what passes the cap is read and dropped.
  SystemTool noisy = script("noisy", "head -c 5000000 /dev/zero >&2; echo done\n");
  noisy.output_cap = 4096;
  Expected<ToolOutput> loud = run_sips({}, never_, noisy);
  ASSERT_TRUE(loud);
  EXPECT_EQ(loud->exit_status, 0);
  EXPECT_EQ(text(loud->out), "done\n");
  EXPECT_EQ(loud->err.size(), 4096u);
}

TEST_F(SipsRunner, RefusesWhatCannotRun) {
  // A NUL would cut the argument short at "a". A line break in the path would put a line of its
  // own into the tool's output, where "pixelWidth: 9" could be taken for the answer. The tool
  // itself exists, so the refusal comes from the arguments.
  const std::vector<std::vector<std::string>> bad_args = {{std::string("a\0b", 3)}, {"/x/IMG.HEIC\n  pixelWidth: 9"}};
  for (const std::vector<std::string>& args : bad_args) {
    Expected<ToolOutput> run = run_sips(args, never_, SystemTool{"/bin/echo"});
    ASSERT_FALSE(run);
    EXPECT_EQ(run.error(), sips_did_not_run());
  }
  Expected<ToolOutput> missing = run_sips({}, never_, SystemTool{(dir_ / "no-such-tool").string()});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "HEIC: sips did not run");
  EXPECT_EQ(missing.error().kind, ErrorKind::heic_decode);
  EXPECT_EQ(missing.error().scope, ErrorScope::file);
}

TEST_F(SipsRunner, EndsAHungToolAtItsDeadline) {
  // exec makes sleep take the shell's place. Otherwise the kill would hit only the shell, and
  // sleep would live on and hold the output pipe open.
  SystemTool hung = script("hung", "echo started; exec sleep 60\n");
  hung.deadline = 300ms;
  const auto start = std::chrono::steady_clock::now();
  Expected<ToolOutput> run = run_sips({}, never_, hung);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // A tool stopped at its deadline is still a result: the status shows SIGKILL and the output so
  // far is kept. The caller has to look at the status.
  ASSERT_TRUE(run);
  EXPECT_TRUE(WIFSIGNALED(run->exit_status));
  EXPECT_EQ(WTERMSIG(run->exit_status), SIGKILL);
  EXPECT_EQ(text(run->out), "started\n");

  // A size query against a hung tool fails like any other tool failure.
  Expected<ImageSize> size = sips_image_size("/x.heic", never_, hung);
  ASSERT_FALSE(size);
  EXPECT_EQ(size.error().message, "HEIC: could not read the size");
}

TEST_F(SipsRunner, CancelEndsTheChild) {
  const fs::path pid_file = dir_ / "pid";
  // $$ is the shell's process id, and exec keeps it, so the file names the process that sleeps.
  // The shell creates the file before it writes to it, so the test waits for content and not just
  // for the file.
  const SystemTool hung = script("hung", "echo $$ > '" + pid_file.string() + "'; exec sleep 60\n");
  CancelToken cancel;
  // run_sips blocks until the child ends, so it needs a thread of its own while this one cancels.
  auto run = std::async(std::launch::async, [&] { return run_sips({}, cancel, hung); });
  while (!fs::exists(pid_file) || fs::file_size(pid_file) == 0) std::this_thread::sleep_for(5ms);
  cancel.set();
  ASSERT_EQ(run.wait_for(5s), std::future_status::ready);
  Expected<ToolOutput> result = run.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::cancelled);
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  // Signal 0 only asks whether the process exists. One that has ended but was not waited for still
  // exists, so a failure here shows both.
  EXPECT_NE(::kill(pid, 0), 0) << "the child is gone, and reaped";
}

// The tool is killed with the process that started it, even by SIGKILL,
// which leaves that process no chance to end it itself.
TEST_F(SipsRunner, TheToolDiesWithTheProcessThatStartedIt) {
  // Orphans come to this process, so it sees how the tool ended.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const fs::path pid_file = dir_ / "pid";
  const SystemTool hung = script("hung", "echo $$ > '" + pid_file.string() + "'; exec sleep 60\n");
  const pid_t engine = ::fork();
  ASSERT_GE(engine, 0);
  if (engine == 0) {
    CancelToken never;
    // Blocks until the parent kills this process; the exit behind it keeps the copy from running
    // on into the rest of the tests.
    run_sips({}, never, hung);
    ::_exit(0);
  }
  while (!fs::exists(pid_file) || fs::file_size(pid_file) == 0) std::this_thread::sleep_for(5ms);
  pid_t tool = 0;
  std::ifstream(pid_file) >> tool;
  ASSERT_GT(tool, 0);
  ::kill(engine, SIGKILL);
  ASSERT_EQ(::waitpid(engine, nullptr, 0), engine);

  int status = 0;
  pid_t reaped = 0;
  // Polls for up to 500 x 10 ms = 5 s, because a plain wait would last the full minute if the tool
  // were not killed.
  for (int i = 0; i < 500 && reaped == 0; ++i) {
    reaped = ::waitpid(tool, &status, WNOHANG);
    if (reaped == 0) std::this_thread::sleep_for(10ms);
  }
  // Comes before the assertions, which would leave the test at once and let the tool sleep on.
  if (reaped == 0) {
    ::kill(tool, SIGKILL);
    ::waitpid(tool, nullptr, 0);
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_EQ(reaped, tool) << "the tool outlived the process that started it";
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(SipsRunner, SizeQueryReadsOnlyTheLinesAfterThePathLine) {
  struct Case {
    std::string name;
    std::string output;
    int exit_code;
    std::optional<ImageSize> size;
  };
  // The first line is skipped whatever it holds, so "pixelWidth: 1" there loses to 640 below it.
  // Both values and exit status 0 are required, but a zero is passed on as it was read.
  const std::vector<Case> cases = {
      {"as the tool prints it", "/x.heic\n  pixelWidth: 4032\n  pixelHeight: 3024\n", 0, ImageSize{4032, 3024}},
      {"CR LF", "/x.heic\r\n  pixelWidth: 4032\r\n  pixelHeight: 3024\r\n", 0, ImageSize{4032, 3024}},
      {"a value on the path line does not count", "pixelWidth: 1\n  pixelWidth: 640\n  pixelHeight: 480\n", 0,
       ImageSize{640, 480}},
      {"no line after the path", "  pixelWidth: 640  pixelHeight: 480", 0, std::nullopt},
      {"exit status 1 with both values", "/x.heic\n  pixelWidth: 640\n  pixelHeight: 480\n", 1, std::nullopt},
      {"height missing", "/x.heic\n  pixelWidth: 640\n", 0, std::nullopt},
      {"zero is returned as read", "/x.heic\n  pixelWidth: 0\n  pixelHeight: 480\n", 0, ImageSize{0, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output goes through a file and cat, so its line ends reach the tool's output without any
    // shell quoting.
    std::ofstream(dir_ / "output") << c.output;
    const SystemTool tool =
        script("size", "cat '" + (dir_ / "output").string() + "'; exit " + std::to_string(c.exit_code) + "\n");
    Expected<ImageSize> size = sips_image_size("/x.heic", never_, tool);
    if (c.size) {
      ASSERT_TRUE(size) << size.error().message;
      EXPECT_EQ(*size, *c.size);
    } else {
      ASSERT_FALSE(size);
      EXPECT_EQ(size.error().message, "HEIC: could not read the size");
      EXPECT_EQ(size.error().kind, ErrorKind::heic_decode);
    }
  }

  // The tool gets exactly the five arguments.
  const SystemTool echo = script("echo", "printf '%s|' \"$@\"; printf '\\n  pixelWidth: 1\\n  pixelHeight: 2\\n'\n");
  const std::string args[] = {"-g", "pixelWidth", "-g", "pixelHeight", "/a b.heic"};
  Expected<ToolOutput> run = run_sips(args, never_, echo);
  ASSERT_TRUE(run);
  EXPECT_EQ(text(run->out).substr(0, text(run->out).find('\n')), "-g|pixelWidth|-g|pixelHeight|/a b.heic|");
}

TEST(FindSipsValue, ReadsOnlyPlainUnsignedNumbers) {
  struct Case {
    std::string text;
    std::optional<std::uint32_t> value;
  };
  // 4294967295 is the largest 32-bit value, and one more gives no result instead of wrapping to 0.
  // The number must fill the rest of its line, apart from white space, so "12px" and "1 2" fail. A
  // line that does not parse is passed over: of x, 8 and 9 on three lines, the 8 is taken.
  const std::vector<Case> cases = {
      {"  pixelWidth: 4032", 4032},
      {"pixelWidth:+640", 640},
      {"pixelWidth: 4294967295", 4294967295u},
      {"pixelWidth: 4294967296", std::nullopt},
      {"pixelWidth: -5", std::nullopt},
      {"pixelWidth: 12px", std::nullopt},
      {"pixelWidth: 1 2", std::nullopt},
      {"pixelWidth: +", std::nullopt},
      {"PixelWidth: 5", std::nullopt},
      {"pixelwidth: 5", std::nullopt},
      {"\u3000pixelWidth:\u00A0 77\u2003", 77},  // Unicode white space is trimmed
      {"\xFF pixelWidth: 5", std::nullopt},       // U+FFFD is no white space
      {"pixelWidth: x\n pixelWidth: 8\npixelWidth: 9", 8},
      {"pixelWidth: 7\r", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(find_sips_value(c.text, "pixelWidth:"), c.value);
  }
}

}  // namespace
}  // namespace kestrova
