/*
 * Answers bellgate's platform calls from a script set beforehand and records what was asked. A
 * completion runs on a new thread, except that of a dialog left open: it waits in its context
 * until invalidate and then runs on the thread that called it, such as the timer's. Each scripted
 * call works on its own copy of the script, so a later set_script does not change an answer under
 * way.
 */
#include "addons/bellgate/tests/fake_platform.h"

#include <stdexcept>

namespace kestrova::bellgate {

class FakeAuthContext : public AuthContext {
 public:
  explicit FakeAuthContext(FakePlatform& platform) : platform_(platform) {}

  bool can_evaluate(int policy) override {
    const FakeScript script = platform_.script();
    {
      std::lock_guard lock(platform_.mutex_);
      platform_.observed_.policy = policy;
    }
    if (script.throw_in == "canEvaluate") throw std::runtime_error("canEvaluate raised");
    return script.can_authenticate;
  }

  void evaluate(int, const std::string& reason, std::function<void(bool)> reply) override {
    const FakeScript script = platform_.script();
    {
      std::lock_guard lock(platform_.mutex_);
      platform_.observed_.reason = reason;
    }
    if (script.throw_in == "evaluate") throw std::runtime_error("evaluate raised");
    if (script.dialog == "stay open") {
      std::lock_guard lock(mutex_);
      open_reply_ = std::move(reply);
      return;
    }
    // Any other word, "fail" included, makes the dialog answer false.
    const bool success = script.dialog == "succeed";
    platform_.on_own_thread([reply = std::move(reply), success] { reply(success); });
  }

  void invalidate() override {
    std::function<void(bool)> reply;
    {
      std::lock_guard lock(platform_.mutex_);
      ++platform_.observed_.invalidations;
    }
    {
      std::lock_guard lock(mutex_);
      // Taken out under the lock, so a second invalidate finds nothing and the reply runs once. A
      // moved-from function may still hold a target, hence the explicit null.
      reply = std::move(open_reply_);
      open_reply_ = nullptr;
    }
    if (reply) reply(false);
  }

 private:
  FakePlatform& platform_;
  std::mutex mutex_;
  std::function<void(bool)> open_reply_;
};

FakePlatform::~FakePlatform() {
  // A thread destroyed while joinable would end the process. The timer, as the last member, is
  // destroyed first after this body, while the mutex and records its tasks use still exist.
  for (std::thread& t : threads_) t.join();
}

void FakePlatform::set_script(const FakeScript& script) {
  std::lock_guard lock(mutex_);
  script_ = script;
  observed_ = {};
}

FakeObserved FakePlatform::observed() {
  std::lock_guard lock(mutex_);
  return observed_;
}

FakeScript FakePlatform::script() {
  std::lock_guard lock(mutex_);
  return script_;
}

void FakePlatform::on_own_thread(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  threads_.emplace_back(std::move(work));
}

bool FakePlatform::has_bundle() { return script().bundle; }

void FakePlatform::notification_status(std::function<void(std::uint32_t)> done) {
  const FakeScript s = script();
  if (s.throw_in == "status") throw std::runtime_error("status raised");
  on_own_thread([done = std::move(done), s] {
    done(s.authorization_status);
    if (s.answer_twice) done(s.authorization_status);
  });
}

void FakePlatform::request_notifications(std::uint32_t options, std::function<void(bool, bool)> done) {
  const FakeScript s = script();
  {
    std::lock_guard lock(mutex_);
    observed_.options = options;
  }
  if (s.throw_in == "request") throw std::runtime_error("request raised");
  on_own_thread([done = std::move(done), s] {
    done(s.granted, s.request_error);
    // The opposite grant makes a second answer visible: by default the first gives code 0 and
    // value 1, and one let through would give 0 and 0.
    if (s.answer_twice) done(!s.granted, s.request_error);
  });
}

std::shared_ptr<AuthContext> FakePlatform::make_auth_context() { return std::make_shared<FakeAuthContext>(*this); }

void FakePlatform::run_after(std::chrono::nanoseconds delay, std::function<void()> task) {
  timer_.run_after(delay, std::move(task));
}

}  // namespace kestrova::bellgate
