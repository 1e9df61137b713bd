// The engine's main loop: reads request lines, answers hello, capabilities,
// cancel and shutdown itself, and hands image operations to the image thread.
#pragma once

#include "kestrova-engine/server_state.h"

namespace kestrova {

inline constexpr int kExitNormal = 0;
inline constexpr int kExitProtocol = 2;
inline constexpr int kExitBadLines = 4;

// Serves requests from input_fd until shutdown, end of input, a refused hello
// or three bad lines in a row; returns the process's exit code.
int serve_requests(ServerState& state, int input_fd);

// Cancels the running job, if any, and waits up to 1.5 s for it to end and
// write its reply and log record.
void shutdown_and_wait(ServerState& state);

// Waits up to 1.5 s for a job that has finished to write its reply and log
// record; a job still running is not waited for. Returns at once on the
// image thread, which would only wait for itself.
void wait_for_job_answer(const JobSlot& slot);

}  // namespace kestrova
