// What start_server leaves in place before the image thread runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kestrova-engine/fatal_error.h"
#include "kestrova-engine/server_state.h"

namespace kestrova {
namespace {

using namespace std::chrono_literals;

// A backend no job ever reaches.
class UnusedBackend final : public CoreBackend {
 public:
  std::string_view name() const override { return "unused"; }
  std::optional<std::string> version() const override { return std::nullopt; }
  Capabilities capabilities() const override { return {}; }
  Expected<ProbeInfo> probe(const std::string&, const JobContext&) override { return unused(); }
  Expected<OptimizeOutcome> optimize(const OptimizeRequest&, const FileTarget&, const JobContext&) override {
    return unused();
  }
  Expected<bool> verify(const std::string&, const JobContext&) override { return unused(); }
  Expected<PreviewResult> preview(const std::string&, std::uint32_t, const FileTarget&, const JobContext&) override {
    return unused();
  }

 private:
  static EngineError unused() { return engine_error(ErrorKind::init, "unused"); }
};

// A fatal error on any thread, the image thread from its first step on,
// ends the process through the fatal-error handler, which first waits while
// a finished job is being answered. That wait is read without a lock, so it
// must already hold this server's job slot when start_server returns: set
// any later, a thread could read it while it is being written.
TEST(StartServer, TheFatalExitWaitIsSetForTheNewJobSlot) {
  auto logger = std::make_shared<Logger>([](std::string_view) {});
  ServerState state = start_server(std::make_shared<UnusedBackend>(), std::make_shared<ReplyWriter>(-1), logger,
                                   std::make_shared<EngineConfig>());
  state.slot->answering = true;
  std::atomic<bool> returned{false};
  std::thread fatal_path([&] {
    run_fatal_exit_wait();
    returned = true;
  });
  // The wait lasts up to 1.5 s while the answer is being written.
  std::this_thread::sleep_for(100ms);
  const bool waited_for_the_answer = !returned;
  state.slot->answering = false;
  fatal_path.join();
  state.jobs->close_sender();
  EXPECT_TRUE(waited_for_the_answer);
}

}  // namespace
}  // namespace kestrova
