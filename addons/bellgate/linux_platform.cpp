#include "addons/bellgate/linux_platform.h"

#include <cerrno>
#include <system_error>

#include "addons/bellgate/delayed_calls.h"

namespace kestrova::bellgate {
namespace {

// Nothing here can prove that the user owns the device.
class NoAuthentication : public AuthContext {
 public:
  bool can_evaluate(int) override { return false; }
  void evaluate(int, const std::string&, std::function<void(bool)>) override {
    throw std::system_error(ENOTSUP, std::generic_category(), "no device-owner authentication");
  }
  void invalidate() override {}
};

class LinuxPlatform : public Platform {
 public:
  // A process is never started from an application bundle here, so the
  // notification calls are never made.
  bool has_bundle() override { return false; }
  void notification_status(std::function<void(std::uint32_t)>) override { unavailable(); }
  void request_notifications(std::uint32_t, std::function<void(bool, bool)>) override { unavailable(); }
  std::shared_ptr<AuthContext> make_auth_context() override { return std::make_shared<NoAuthentication>(); }
  void run_after(std::chrono::nanoseconds delay, std::function<void()> task) override {
    timer_.run_after(delay, std::move(task));
  }

 private:
  [[noreturn]] static void unavailable() {
    throw std::system_error(ENOTSUP, std::generic_category(), "no notification settings");
  }
  DelayedCalls timer_;
};

}  // namespace

Platform& linux_platform() {
  static LinuxPlatform platform;
  return platform;
}

}  // namespace kestrova::bellgate
