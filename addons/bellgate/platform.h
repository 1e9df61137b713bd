// What bellgate needs of the system: the application bundle it runs from,
// the notification settings, and device-owner authentication. Completions
// may run on any thread; a platform call that cannot be started throws.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kestrova::bellgate {

// Notifications that may play a sound and show an alert, without a badge.
constexpr std::uint32_t kSoundAndAlert = 6;
// Authentication by whatever proves the user owns the device.
constexpr int kDeviceOwnerPolicy = 2;

// One authentication, from the question whether it can run to its end.
class AuthContext {
 public:
  virtual ~AuthContext() = default;
  virtual bool can_evaluate(int policy) = 0;
  // Shows the system's dialog with reason; reply(success) follows once. The
  // context keeps itself alive while its evaluation is open.
  virtual void evaluate(int policy, const std::string& reason, std::function<void(bool success)> reply) = 0;
  // Ends an open evaluation, whose reply then says it failed; after the end
  // it changes nothing.
  virtual void invalidate() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual bool has_bundle() = 0;
  // done(authorization status): 0 not determined, 1 denied, 2 authorized,
  // 3 provisional, 4 ephemeral, or a later value.
  virtual void notification_status(std::function<void(std::uint32_t status)> done) = 0;
  virtual void request_notifications(std::uint32_t options, std::function<void(bool granted, bool error)> done) = 0;
  virtual std::shared_ptr<AuthContext> make_auth_context() = 0;
  // Runs task once, delay from now, on a thread of the platform's.
  virtual void run_after(std::chrono::nanoseconds delay, std::function<void()> task) = 0;
};

}  // namespace kestrova::bellgate
