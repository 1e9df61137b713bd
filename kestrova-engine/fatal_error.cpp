/*
 * Keeps the logger and the exit wait in process-wide globals, because a terminate handler takes no
 * arguments; the handler logs, waits, then leaves through _exit, which runs no destructors.
 */
#include "kestrova-engine/fatal_error.h"

#include <unistd.h>

#include <exception>

namespace kestrova {
namespace {

std::shared_ptr<Logger> g_panic_logger;
std::function<void()> g_exit_wait;

[[noreturn]] void on_terminate() {
  if (g_panic_logger) log_panic(*g_panic_logger);
  run_fatal_exit_wait();
  ::_exit(kExitPanic);
}

}  // namespace

void log_panic(Logger& logger) { logger.log_event(LogLevel::error, "worker.panic"); }

void install_fatal_error_handler(std::shared_ptr<Logger> logger) {
  // Stored first, so the handler has its logger from the moment it is registered.
  g_panic_logger = std::move(logger);
  std::set_terminate(on_terminate);
}

void set_fatal_exit_wait(std::function<void()> wait) { g_exit_wait = std::move(wait); }

void run_fatal_exit_wait() {
  if (g_exit_wait) g_exit_wait();
}

}  // namespace kestrova
