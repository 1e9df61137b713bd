#include "engine-core/tool_child.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kestrova {
namespace {

// Closing descriptors one by one, where the kernel cannot close a range,
// stops here however high the limit is.
constexpr long kHighestDescriptorToClose = 65536;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

std::optional<Pipe> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Every signal blocked on this thread while it forks, so that no handler
// runs in the child before the child has reset them all.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    blocked_ = ::pthread_sigmask(SIG_SETMASK, &all, &saved_) == 0;
  }
  ~SignalsBlocked() { restore(); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  void restore() {
    if (blocked_) ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    blocked_ = false;
  }

 private:
  sigset_t saved_;
  bool blocked_ = false;
};

// What the child needs, all prepared before the fork: after it, the child
// of a threaded process may make async-signal-safe calls only (no
// allocation, no locks), up to exec.
struct ChildSetup {
  const char* program;
  char* const* argv;
  char* const* envp;
  pid_t parent;       // the engine's pid, taken before the fork
  int null_fd;        // the null device, for standard input
  int out_fd;         // the pipes' write ends
  int err_fd;
  int report_fd;      // close-on-exec: a failed exec writes its errno here
  int highest_fd;     // where closing one by one stops
  sigset_t no_signals;
};

// `from` onto `to`, without close-on-exec.
bool place(int from, int to) {
  if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;
  return ::dup2(from, to) == to;
}

// Closes every descriptor from 3 up except `keep`.
void close_the_rest(int keep, int highest) {
  const bool ranges_closed = (keep == 3 || ::close_range(3, static_cast<unsigned>(keep) - 1, 0) == 0) &&
                             ::close_range(static_cast<unsigned>(keep) + 1, ~0U, 0) == 0;
  if (ranges_closed) return;
  for (int fd = 3; fd <= highest; ++fd)
    if (fd != keep) ::close(fd);
}

[[noreturn]] void fail_in_child(int report_fd) {
  const int error = errno;
  [[maybe_unused]] const ssize_t n = ::write(report_fd, &error, sizeof error);
  ::_exit(127);
}

[[noreturn]] void become_tool(const ChildSetup& s) {
  // The kernel kills the child when the thread that forked it ends. The
  // engine runs the tool on its image thread, which ends only with the
  // process, so the tool ends with the engine.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(s.report_fd);
  // The engine may have died between the fork and the line above: the
  // child then already belongs to another process and no signal will come.
  if (::getppid() != s.parent) ::_exit(127);

  if (!place(s.null_fd, STDIN_FILENO) || !place(s.out_fd, STDOUT_FILENO) || !place(s.err_fd, STDERR_FILENO))
    fail_in_child(s.report_fd);
  close_the_rest(s.report_fd, s.highest_fd);
  // The engine ignores SIGPIPE and SIGXFSZ, and ignored signals survive
  // exec: the tool starts with every signal at its default.
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigaction(sig, &action, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP and libc's own
  }
  if (::sigprocmask(SIG_SETMASK, &s.no_signals, nullptr) != 0) fail_in_child(s.report_fd);
  ::execve(s.program, s.argv, s.envp);
  fail_in_child(s.report_fd);
}

// The errno a failed exec reported, or 0 once the exec closed the pipe.
int exec_error(UniqueFd& report) {
  int error = 0;
  std::size_t got = 0;
  while (got < sizeof error) {
    const ssize_t n = ::read(report.get(), reinterpret_cast<char*>(&error) + got, sizeof error - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == 0 ? 0 : (error != 0 ? error : EIO);
}

}  // namespace

int reap_child(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

ChildReaper::~ChildReaper() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  reap_child(pid_);
}

std::optional<ToolChild> start_tool_child(const char* program, char* const argv[], char* const envp[]) {
  // posix_spawn cannot set a parent-death signal, so the child is forked
  // and set up by hand.
  UniqueFd null_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  std::optional<Pipe> out = make_pipe();
  std::optional<Pipe> err = make_pipe();
  std::optional<Pipe> report = make_pipe();
  if (!null_fd.valid() || !out || !err || !report) return std::nullopt;

  ChildSetup setup{program,
                   argv,
                   envp,
                   ::getpid(),
                   null_fd.get(),
                   out->write.get(),
                   err->write.get(),
                   report->write.get(),
                   static_cast<int>(std::clamp(::sysconf(_SC_OPEN_MAX), 1024L, kHighestDescriptorToClose)),
                   {}};
  sigemptyset(&setup.no_signals);

  SignalsBlocked blocked;
  const pid_t pid = ::fork();
  if (pid == 0) become_tool(setup);
  blocked.restore();
  if (pid < 0) return std::nullopt;

  out->write.reset();
  err->write.reset();
  report->write.reset();
  if (exec_error(report->read) != 0) {
    reap_child(pid);
    return std::nullopt;
  }
  return ToolChild{pid, std::move(out->read), std::move(err->read)};
}

}  // namespace kestrova
