// The thread that runs image operations, one job at a time, and answers each.
#pragma once

#include <memory>

#include "kestrova-engine/server_state.h"

namespace kestrova {

struct ImageThreadShared {
  std::shared_ptr<ImageJobChannel> jobs;
  std::shared_ptr<CoreBackend> backend;
  std::shared_ptr<ReplyWriter> replies;
  std::shared_ptr<Logger> logger;
  std::shared_ptr<const EngineConfig> config;
  std::shared_ptr<JobSlot> slot;
};

// Runs jobs until the sending side of the channel is gone. A fatal error in a
// job logs "worker.panic" and ends the thread; the request loop then finds
// the channel closed (or the slot still busy) and answers accordingly.
void run_image_thread(ImageThreadShared shared);

// Starts run_image_thread on a detached thread named "image" with a 2 MiB
// stack. Throws when the thread cannot be made.
void start_image_thread(ImageThreadShared shared);

// True on the thread that run_image_thread runs on.
bool on_image_thread();

// Milliseconds, halves away from zero; 0 when the clock went backwards.
double elapsed_ms(std::chrono::steady_clock::duration elapsed);

}  // namespace kestrova
