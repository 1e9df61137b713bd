// Fatal internal errors: an exception that escapes a thread's work, or
// anything that reaches std::terminate. Each one is logged as "worker.panic"
// and no message text goes anywhere else.
#pragma once

#include <functional>
#include <memory>

#include "engine-protocol/logger.h"

namespace kestrova {

inline constexpr int kExitPanic = 101;

void log_panic(Logger& logger);

// From here on std::terminate logs "worker.panic" and ends the process with 101.
void install_fatal_error_handler(std::shared_ptr<Logger> logger);

// What std::terminate runs after logging, before the process ends: a bounded
// wait for whatever must still reach the channels. Any thread may read it
// without a lock, so it is set before the first thread besides the main one
// starts, and never again.
void set_fatal_exit_wait(std::function<void()> wait);

// Runs that wait, when one is set; the fatal path's last step.
void run_fatal_exit_wait();

}  // namespace kestrova
