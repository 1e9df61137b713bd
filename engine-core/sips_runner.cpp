#include "engine-core/sips_runner.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "engine-core/tool_child.h"
#include "engine-core/unique_fd.h"

namespace kestrova {
namespace {

using Clock = std::chrono::steady_clock;

// How often a run looks at its deadline and the cancel flag while it waits.
constexpr int kPollMilliseconds = 20;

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

// The tool of the build's name in the running program's own folder, else
// the build's path. /proc/self/exe is the kernel's record of the running
// program, which neither the caller's arguments nor its environment can
// change.
std::string image_tool_program() {
  const std::filesystem::path built = KESTROVA_IMAGE_TOOL;
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return built;
  const std::filesystem::path beside = self.parent_path() / built.filename();
  return ::access(beside.c_str(), X_OK) == 0 ? beside.string() : built.string();
}

}  // namespace

const SystemTool& system_image_tool() {
  static const SystemTool tool{image_tool_program()};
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

  std::optional<ToolChild> child = start_tool_child(tool.program.c_str(), argv.data(), envp);
  if (!child) return sips_did_not_run();
  const pid_t pid = child->pid;
  ChildReaper reaper(pid);

  ToolOutput result;
  const Clock::time_point deadline = Clock::now() + tool.deadline;
  bool read_failed = false;
  bool exited = false;
  for (;;) {
    if (cancel.is_set()) return *check_cancelled(cancel);  // the reaper ends the child
    if (read_failed || Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    for (UniqueFd* fd : {&child->out, &child->err})
      if (fd->valid()) fds[count++] = {fd->get(), POLLIN, 0};
    if (count == 0) {
      // Both streams ended; the child has closed them and should be gone.
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        result.exit_status = status;
        reaper.release();
        exited = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (::poll(fds.data(), count, kPollMilliseconds) < 0 && errno != EINTR) read_failed = true;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      const bool is_out = child->out.valid() && fds[i].fd == child->out.get();
      drain(is_out ? child->out : child->err, is_out ? result.out : result.err, tool.output_cap, read_failed);
    }
  }
  if (!exited) result.exit_status = reap_child(pid);
  reaper.release();
  if (read_failed) return sips_did_not_run();
  return result;
}

}  // namespace kestrova
