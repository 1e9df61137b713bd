// A scripted platform for the tests: an application bundle, notification
// settings and an authentication dialog that answer as the script says, on
// threads of their own as the system's frameworks do.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "addons/bellgate/delayed_calls.h"
#include "addons/bellgate/platform.h"

namespace kestrova::bellgate {

struct FakeScript {
  bool bundle = true;
  std::uint32_t authorization_status = 2;
  bool granted = true;
  bool request_error = false;
  bool can_authenticate = true;
  // "succeed", "fail", or "stay open" until the context is invalidated.
  std::string dialog = "succeed";
  // The platform call that throws, as a framework raising an exception:
  // "status", "request", "canEvaluate" or "evaluate".
  std::string throw_in;
  // A completion that, against its contract, runs twice.
  bool answer_twice = false;
};

// What the platform was asked.
struct FakeObserved {
  std::string reason;
  std::uint32_t options = 0;
  int policy = 0;
  int invalidations = 0;
};

class FakePlatform : public Platform {
 public:
  ~FakePlatform() override;

  void set_script(const FakeScript& script);
  FakeObserved observed();

  bool has_bundle() override;
  void notification_status(std::function<void(std::uint32_t)> done) override;
  void request_notifications(std::uint32_t options, std::function<void(bool, bool)> done) override;
  std::shared_ptr<AuthContext> make_auth_context() override;
  void run_after(std::chrono::nanoseconds delay, std::function<void()> task) override;

 private:
  friend class FakeAuthContext;
  FakeScript script();
  void on_own_thread(std::function<void()> work);

  std::mutex mutex_;
  FakeScript script_;
  FakeObserved observed_;
  std::vector<std::thread> threads_;
  DelayedCalls timer_;
};

}  // namespace kestrova::bellgate
