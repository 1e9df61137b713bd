// Work run in a forked child, optionally as another user or in a session
// of its own, with what it wrote handed back: permission checks then bite
// even when the tests run as root, and nothing the child gains (a
// controlling terminal, another identity) leaks into the test process.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::fileaux {

struct ChildSetup {
  struct User {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
  };
  std::optional<User> user;
  bool new_session = false;
};

inline std::string run_in_child(const ChildSetup& setup, const std::function<std::string()>& work) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string out;
    if (setup.new_session && ::setsid() < 0) {
      out = "setsid failed";
    } else if (setup.user && (::setgroups(setup.user->groups.size(), setup.user->groups.data()) != 0 ||
                              ::setresgid(setup.user->gid, setup.user->gid, setup.user->gid) != 0 ||
                              ::setresuid(setup.user->uid, setup.user->uid, setup.user->uid) != 0)) {
      out = "could not become the user";
    } else {
      out = work();
    }
    for (std::size_t done = 0; done < out.size();) {
      const ssize_t n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

}  // namespace kestrova::fileaux
