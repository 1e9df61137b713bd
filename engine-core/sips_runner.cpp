#include "engine-core/sips_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <thread>

#include "engine-core/unique_fd.h"

namespace kestrova {
namespace {

using Clock = std::chrono::steady_clock;

// How often a run looks at its deadline and the cancel flag while it waits.
constexpr int kPollMilliseconds = 20;

class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    ok_ = posix_spawnattr_init(&attr_) == 0 && ok_;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // Null device in, the pipes out, every other descriptor closed, and
  // default signal handling with nothing blocked (SIGPIPE ends a writer).
  bool prepare(int out_fd, int err_fd) {
    if (!ok_) return false;
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    return posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, out_fd, 1) == 0 &&
           posix_spawn_file_actions_adddup2(&actions_, err_fd, 2) == 0 &&
           posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0 &&
           posix_spawnattr_setsigdefault(&attr_, &all) == 0 && posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
           posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
  }

  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::optional<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Reads what is ready; false at the end of the stream or on a read error
// (which `failed` records). Bytes past `cap` are read and dropped.
bool drain(UniqueFd& fd, std::vector<std::uint8_t>& into, std::size_t cap, bool& failed) {
  std::array<std::uint8_t, 65536> buffer;
  const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  if (n <= 0) {
    failed = failed || n < 0;
    fd.reset();
    return false;
  }
  const std::size_t keep = std::min(static_cast<std::size_t>(n), cap - std::min(cap, into.size()));
  into.insert(into.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(keep));
  return true;
}

// The child's raw wait status, waiting as long as it takes.
int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

const SystemTool& system_image_tool() {
  static const SystemTool tool{KESTROVA_IMAGE_TOOL};
  return tool;
}

EngineError sips_did_not_run() {
  EngineError e = engine_error(ErrorKind::heic_decode, "HEIC: sips did not run");
  e.scope = ErrorScope::file;
  return e;
}

Expected<ToolOutput> run_sips(std::span<const std::string> args, const CancelToken& cancel, const SystemTool& tool) {
  std::vector<char*> argv = {const_cast<char*>(tool.program.c_str())};
  for (const std::string& arg : args) {
    if (arg.find('\0') != std::string::npos || arg.find('\n') != std::string::npos) return sips_did_not_run();
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  char path[] = "PATH=/usr/bin:/bin";
  char* envp[] = {path, nullptr};

  std::optional<Pipe> out = make_pipe();
  std::optional<Pipe> err = make_pipe();
  SpawnSetup setup;
  if (!out || !err || !setup.prepare(out->write.get(), err->write.get())) return sips_did_not_run();
  pid_t pid = 0;
  if (::posix_spawn(&pid, tool.program.c_str(), setup.actions(), setup.attr(), argv.data(), envp) != 0)
    return sips_did_not_run();
  out->write.reset();
  err->write.reset();

  ToolOutput result;
  const Clock::time_point deadline = Clock::now() + tool.deadline;
  bool read_failed = false;
  bool exited = false;
  for (;;) {
    if (cancel.is_set()) {
      ::kill(pid, SIGKILL);
      reap(pid);
      return *check_cancelled(cancel);
    }
    if (read_failed || Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    for (UniqueFd* fd : {&out->read, &err->read})
      if (fd->valid()) fds[count++] = {fd->get(), POLLIN, 0};
    if (count == 0) {
      // Both streams ended; the child has closed them and should be gone.
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        result.exit_status = status;
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (::poll(fds.data(), count, kPollMilliseconds) < 0 && errno != EINTR) read_failed = true;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const bool is_out = out->read.valid() && fds[i].fd == out->read.get();
      drain(is_out ? out->read : err->read, is_out ? result.out : result.err, tool.output_cap, read_failed);
    }
  }
  if (!exited) result.exit_status = reap(pid);
  if (read_failed) return sips_did_not_run();
  return result;
}

}  // namespace kestrova
