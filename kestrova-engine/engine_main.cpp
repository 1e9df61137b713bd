#include "kestrova-engine/engine_main.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "kestrova-engine/fatal_error.h"
#include "kestrova-engine/image_thread.h"
#include "kestrova-engine/request_loop.h"

extern char** environ;

namespace kestrova {
namespace {

// Kept in the executable so a shipped binary can be identified.
[[gnu::used]] const char kBuildStamp[] = "qz-build-date:2026-11-15;";
[[gnu::used]] const char kCoreBuild[] = "kestrova-engine core build: libqz";
[[gnu::used]] const char kHeicBuild[] = "kestrova-engine heic decoder: external";

void remove_product_env() {
  for (const std::string& name : collect_product_env(environ)) ::unsetenv(name.c_str());
}

[[noreturn]] void fail_startup(Logger& logger, const char* event, std::vector<LogField> fields, int code) {
  logger.log_event(LogLevel::error, event, fields);
  ::_exit(code);
}

}  // namespace

ServerState start_server(std::shared_ptr<CoreBackend> backend, std::shared_ptr<ReplyWriter> replies,
                         std::shared_ptr<Logger> logger, std::shared_ptr<const EngineConfig> config) {
  ServerState state;
  state.jobs = std::make_shared<ImageJobChannel>();
  state.backend = std::move(backend);
  state.replies = std::move(replies);
  state.logger = std::move(logger);
  state.config = std::move(config);
  state.slot = std::make_shared<JobSlot>();
  // Every way out, fatal ones included, first lets a job that has finished
  // write its reply and log record. Set while the main thread is alone: any
  // thread may read it, without a lock, from its first step on.
  set_fatal_exit_wait([slot = state.slot] { wait_for_job_answer(*slot); });
  start_image_thread({state.jobs, state.backend, state.replies, state.logger, state.config, state.slot});
  return state;
}

void engine_main(int argc, char** argv, BackendFactory make_backend) {
  open_standard_descriptors();
  // A write to a closed pipe or past a file-size limit must fail with an
  // error the engine can answer, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  remove_product_env();

  const std::optional<Channels> channels = move_channels_aside();
  if (!channels) ::_exit(kExitStartup);

  auto logger = std::make_shared<Logger>(Logger::descriptor_sink(channels->log_fd));
  install_fatal_error_handler(logger);
  std::shared_ptr<JobSlot> slot;

  try {
    if (!protocol_arguments_ok(argc, argv))
      fail_startup(*logger, "worker.args", {LogField::text("detail", "protocolMismatch")}, kExitProtocol);

    Expected<std::shared_ptr<CoreBackend>> backend = start_core(make_backend);
    if (!backend) {
      fail_startup(*logger, "worker.coreLoad",
                   {LogField::text("code", "init"),
                    LogField::text("detail", backend.error().detail.value_or("coreLoad"))},
                   kExitStartup);
    }

    Expected<std::string> scratch = create_scratch_dir();
    if (!scratch) fail_startup(*logger, "worker.scratch", {LogField::text("code", "init")}, kExitStartup);

    auto config = std::make_shared<EngineConfig>();
    config->scratch = *scratch;
    config->threads = threads_from_env(std::getenv("QZ_THR"));

    auto replies = std::make_shared<ReplyWriter>(channels->reply_fd);
    ServerState state = start_server(std::move(backend).value(), replies, logger, config);
    slot = state.slot;
    const int code = serve_requests(state, STDIN_FILENO);
    // Shutdown and the end of input have waited already; a refused hello
    // leaves a running job behind but not one that is being answered.
    wait_for_job_answer(*slot);

    replies->flush_output();
    remove_tree(config->scratch);
    // The image thread may still be inside a job: leave without running
    // destructors under it.
    ::_exit(code);
  } catch (...) {
    log_panic(*logger);
    if (slot) wait_for_job_answer(*slot);
    ::_exit(kExitPanic);
  }
}

}  // namespace kestrova
