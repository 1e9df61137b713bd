#include "addons/bellgate/bellgate.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "addons/utf8.h"

namespace kestrova::bellgate {
namespace {

constexpr std::size_t kReasonBuffer = 512;
constexpr const char* kDefaultReason = "Confirm";
constexpr std::uint32_t kHighestStatus = 4;

struct AnswerRecord {
  std::int32_t code;
  std::int32_t value;
};

// An exception the shell's callback threw has no JavaScript caller to reach.
// Node, for a module of our Node-API version, would only print a warning
// and drop it; handed on as fatal it reaches process.on('uncaughtException'),
// as one thrown by a timer's callback does, and ends the process when nobody
// listens. A terminating environment refuses the call with no exception
// pending, and then there is nothing to hand on.
void hand_on_thrown_exception(napi_env env) {
  bool pending = false;
  napi_value error;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending &&
      napi_get_and_clear_last_exception(env, &error) == napi_ok)
    napi_fatal_exception(env, error);
}

// Runs on the JavaScript thread, and also, without env and callback, when
// the function is torn down with the record still queued.
void call_js(napi_env env, napi_value callback, void*, void* data) {
  std::unique_ptr<AnswerRecord> record(static_cast<AnswerRecord*>(data));
  if (env == nullptr || callback == nullptr) return;
  napi_value self;
  napi_value args[2];
  if (napi_get_undefined(env, &self) != napi_ok || napi_create_int32(env, record->code, &args[0]) != napi_ok ||
      napi_create_int32(env, record->value, &args[1]) != napi_ok)
    return;
  if (napi_call_function(env, self, callback, 2, args, nullptr) == napi_pending_exception)
    hand_on_thrown_exception(env);
}

// The one answer of one call. Whichever thread answers first posts it and
// releases the thread-safe function; a second answer is dropped, since the
// function may already be gone.
class Reply {
 public:
  explicit Reply(napi_threadsafe_function tsfn) : tsfn_(tsfn) {}

  void send(std::int32_t code, std::int32_t value) {
    if (sent_.exchange(true)) return;
    auto* record = new AnswerRecord{code, value};
    if (napi_call_threadsafe_function(tsfn_, record, napi_tsfn_blocking) != napi_ok) delete record;
    napi_release_threadsafe_function(tsfn_, napi_tsfn_release);
  }

 private:
  napi_threadsafe_function tsfn_;
  std::atomic<bool> sent_{false};
};

std::shared_ptr<Reply> make_reply(napi_env env, napi_value callback, const char* name) {
  napi_value resource_name;
  napi_threadsafe_function tsfn;
  if (napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &resource_name) != napi_ok ||
      napi_create_threadsafe_function(env, callback, nullptr, resource_name, 0, 1, nullptr, nullptr, nullptr, call_js,
                                      &tsfn) != napi_ok)
    return nullptr;
  return std::make_shared<Reply>(tsfn);
}

bool is_type(napi_env env, napi_value value, napi_valuetype expected) {
  napi_valuetype type;
  return napi_typeof(env, value, &type) == napi_ok && type == expected;
}

// The reply for a call whose one argument must be the callback; nothing,
// after a TypeError, when it is not.
std::shared_ptr<Reply> reply_for_callback(napi_env env, napi_callback_info info, const char* name) {
  std::size_t argc = 1;
  napi_value callback = nullptr;
  if (napi_get_cb_info(env, info, &argc, &callback, nullptr, nullptr) != napi_ok || argc < 1 ||
      !is_type(env, callback, napi_function)) {
    napi_throw_type_error(env, nullptr, "a callback is needed");
    return nullptr;
  }
  return make_reply(env, callback, name);
}

Services& services_of(napi_env env, napi_callback_info info) {
  void* data = nullptr;
  napi_get_cb_info(env, info, nullptr, nullptr, nullptr, &data);
  return *static_cast<Services*>(data);
}

// status and request: the callback, then the bundle, then the platform's
// call, which start makes; a call that raises answers (1, 0).
template <typename Start>
napi_value ask_about_notifications(napi_env env, napi_callback_info info, const char* name, Start start) {
  Services& services = services_of(env, info);
  const std::shared_ptr<Reply> reply = reply_for_callback(env, info, name);
  if (!reply) return nullptr;
  if (!services.platform->has_bundle()) {
    reply->send(1, 0);
    return nullptr;
  }
  try {
    start(*services.platform, reply);
  } catch (const std::exception&) {
    reply->send(1, 0);
  }
  return nullptr;
}

napi_value status(napi_env env, napi_callback_info info) {
  return ask_about_notifications(env, info, "bellgate.status", [](Platform& platform, std::shared_ptr<Reply> reply) {
    platform.notification_status([reply](std::uint32_t status) {
      reply->send(0, static_cast<std::int32_t>(std::min(status, kHighestStatus)));
    });
  });
}

napi_value request(napi_env env, napi_callback_info info) {
  return ask_about_notifications(env, info, "bellgate.request", [](Platform& platform, std::shared_ptr<Reply> reply) {
    platform.request_notifications(
        kSoundAndAlert, [reply](bool granted, bool error) { reply->send(error ? 1 : 0, granted ? 1 : 0); });
  });
}

// At most the first 511 bytes of the reason's UTF-8 form, cut by Node-API
// at a character boundary.
std::string reason_text(napi_env env, napi_value value) {
  char buffer[kReasonBuffer];
  std::size_t length = 0;
  if (napi_get_value_string_utf8(env, value, buffer, sizeof buffer, &length) != napi_ok) length = 0;
  std::string reason(buffer, length);
  return addons::is_valid_utf8(reason) ? reason : kDefaultReason;
}

napi_value authenticate(napi_env env, napi_callback_info info) {
  Services& services = services_of(env, info);
  std::size_t argc = 2;
  napi_value args[2] = {nullptr, nullptr};
  if (napi_get_cb_info(env, info, &argc, args, nullptr, nullptr) != napi_ok || argc < 2 ||
      !is_type(env, args[0], napi_string) || !is_type(env, args[1], napi_function)) {
    napi_throw_type_error(env, nullptr, "a reason and a callback are needed");
    return nullptr;
  }
  const std::string reason = reason_text(env, args[0]);
  const std::shared_ptr<Reply> reply = make_reply(env, args[1], "bellgate.authenticate");
  if (!reply) return nullptr;

  std::shared_ptr<AuthContext> context;
  try {
    context = services.platform->make_auth_context();
    if (!context->can_evaluate(kDeviceOwnerPolicy)) {
      reply->send(1, 0);
      return nullptr;
    }
    context->evaluate(kDeviceOwnerPolicy, reason, [reply](bool success) { reply->send(0, success ? 1 : 0); });
  } catch (const std::exception&) {
    reply->send(1, 0);
    return nullptr;
  }
  // A dialog nobody answers must not hold its callback for ever: ending the
  // evaluation makes it answer that authentication failed. The timer keeps
  // the context until then, even when the user answered long before.
  try {
    services.platform->run_after(services.authentication_limit, [context] { context->invalidate(); });
  } catch (const std::exception&) {
    // Without a timer nothing would ever end an unanswered dialog.
    context->invalidate();
  }
  return nullptr;
}

void define(napi_env env, napi_value exports, const char* name, napi_callback callback, Services& services) {
  napi_value function;
  napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, &services, &function);
  napi_set_named_property(env, exports, name, function);
}

}  // namespace

void define_functions(napi_env env, napi_value exports, Services& services) {
  define(env, exports, "status", status, services);
  define(env, exports, "request", request, services);
  define(env, exports, "authenticate", authenticate, services);
}

}  // namespace kestrova::bellgate
