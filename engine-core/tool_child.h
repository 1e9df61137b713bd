// Starts the system image tool as a child that cannot outlive the engine:
// killed by the kernel the moment the thread that started it ends, which for
// the image thread is the moment the engine ends, however it ends (SIGKILL
// included). Without that, a killed engine leaves the tool converting into
// a scratch folder nobody will remove.
#pragma once

#include <sys/types.h>

#include <optional>

#include "engine-core/unique_fd.h"

namespace kestrova {

struct ToolChild {
  pid_t pid = -1;
  UniqueFd out;  // the read ends of the child's standard output and error
  UniqueFd err;
};

// Runs `program` (an absolute path) with `argv` and `envp`, standard input
// from the null device, standard output and error into two new pipes, no
// other descriptor, default signal handling and nothing blocked. Nothing
// when it could not be started, the program's failure to load included;
// such a child has been reaped already.
std::optional<ToolChild> start_tool_child(const char* program, char* const argv[], char* const envp[]);

// Kills and reaps a started child unless release() was called: whatever way
// a run ends, no child is left behind.
class ChildReaper {
 public:
  explicit ChildReaper(pid_t pid) : pid_(pid) {}
  ~ChildReaper();
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  // The child has been reaped by the owner.
  void release() { pid_ = -1; }

 private:
  pid_t pid_;
};

// The child's raw wait status, waiting as long as it takes.
int reap_child(pid_t pid);

}  // namespace kestrova
