// The records the request loop and the image thread share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine-libqz/core_backend.h"
#include "engine-protocol/job_context.h"
#include "engine-protocol/logger.h"
#include "engine-protocol/poison_mutex.h"
#include "engine-protocol/request.h"
#include "kestrova-engine/engine_config.h"
#include "kestrova-engine/job_channel.h"
#include "kestrova-engine/reply_writer.h"

namespace kestrova {

// One image operation on its way to the image thread.
struct ImageJob {
  JobContext context;
  Op op;
  std::uint64_t job_id = 0;
};

using ImageJobChannel = JobChannel<ImageJob>;

// The running image job. Idle while token is empty; job_id keeps the last
// job's id and means nothing while idle.
struct JobSlot {
  PoisonMutex mutex;
  std::uint64_t job_id = 0;
  std::shared_ptr<CancelToken> token;
  // True from just before a finished job drops its token until its reply and
  // log record are written, so that the engine does not exit between the
  // two. Kept outside the mutex: the exit reads it whatever state the mutex
  // was left in.
  std::atomic<bool> answering{false};
};

struct ServerState {
  std::shared_ptr<ImageJobChannel> jobs;
  std::shared_ptr<CoreBackend> backend;
  std::shared_ptr<ReplyWriter> replies;
  std::shared_ptr<Logger> logger;
  std::shared_ptr<const EngineConfig> config;
  std::shared_ptr<JobSlot> slot;
  std::uint32_t bad_lines = 0;  // consecutive lines without a readable request
  bool hello_seen = false;
};

// Builds the state, points the fatal-error handler's exit wait at the new
// job slot, and only then starts the image thread.
ServerState start_server(std::shared_ptr<CoreBackend> backend, std::shared_ptr<ReplyWriter> replies,
                         std::shared_ptr<Logger> logger, std::shared_ptr<const EngineConfig> config);

}  // namespace kestrova
