// bellgate over the scripted platform: the module's own three functions,
// plus configure(script) to set what the platform answers and observed() to
// read what it was asked.
#include <node_api.h>

#include <chrono>
#include <string>

#include "addons/bellgate/bellgate.h"
#include "addons/bellgate/tests/fake_platform.h"

namespace kestrova::bellgate {
namespace {

FakePlatform& platform() {
  static FakePlatform fake;
  return fake;
}

// Building this calls platform() first, so the fake is complete before Services points to it and
// is destroyed after it at exit.
Services& services() {
  static Services s{&platform()};
  return s;
}

// value is set only when this returns true; a missing property and a failed lookup both give
// false, so callers keep their defaults.
bool has(napi_env env, napi_value object, const char* name, napi_value& value) {
  bool present = false;
  return napi_has_named_property(env, object, name, &present) == napi_ok && present &&
         napi_get_named_property(env, object, name, &value) == napi_ok;
}

// A value that is not a boolean leaves out as it was, because Node-API writes the result only on
// success.
void read_bool(napi_env env, napi_value object, const char* name, bool& out) {
  napi_value value;
  if (has(env, object, name, value)) napi_get_value_bool(env, value, &out);
}

void read_string(napi_env env, napi_value object, const char* name, std::string& out) {
  napi_value value;
  // One byte goes to the terminating zero, so at most 63 bytes are kept; a longer text is cut and
  // matches none of the script's words.
  char buffer[64];
  std::size_t length = 0;
  if (has(env, object, name, value) && napi_get_value_string_utf8(env, value, buffer, sizeof buffer, &length) == napi_ok)
    out.assign(buffer, length);
}

napi_value configure(napi_env env, napi_callback_info info) {
  std::size_t argc = 1;
  napi_value options;
  napi_get_cb_info(env, info, &argc, &options, nullptr, nullptr);
  // Starts from the defaults, not from the last script: after configure({bundle: false}),
  // configure({dialog: "fail"}) has a bundle again.
  FakeScript script;
  read_bool(env, options, "bundle", script.bundle);
  read_bool(env, options, "granted", script.granted);
  read_bool(env, options, "requestError", script.request_error);
  read_bool(env, options, "canAuthenticate", script.can_authenticate);
  read_bool(env, options, "answerTwice", script.answer_twice);
  read_string(env, options, "dialog", script.dialog);
  read_string(env, options, "throwIn", script.throw_in);
  napi_value value;
  if (has(env, options, "authorizationStatus", value)) napi_get_value_uint32(env, value, &script.authorization_status);
  double limit_ms = 180000;
  if (has(env, options, "authenticationLimitMs", value)) napi_get_value_double(env, value, &limit_ms);
  // Fractions of a millisecond survive: 1.5 becomes 1,500,000 ns. A timer already set keeps its
  // old delay; only a later authenticate uses this one.
  services().authentication_limit =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double, std::milli>(limit_ms));
  platform().set_script(script);
  return nullptr;
}

// The record starts again at each configure, but a timer set before that still adds its
// invalidation to the new count when it fires.
napi_value observed(napi_env env, napi_callback_info) {
  const FakeObserved seen = platform().observed();
  napi_value object;
  napi_value reason;
  napi_value options;
  napi_value policy;
  napi_value invalidations;
  napi_create_object(env, &object);
  napi_create_string_utf8(env, seen.reason.data(), seen.reason.size(), &reason);
  napi_create_uint32(env, seen.options, &options);
  napi_create_int32(env, seen.policy, &policy);
  napi_create_int32(env, seen.invalidations, &invalidations);
  napi_set_named_property(env, object, "reason", reason);
  napi_set_named_property(env, object, "options", options);
  napi_set_named_property(env, object, "policy", policy);
  napi_set_named_property(env, object, "invalidations", invalidations);
  return object;
}

void define(napi_env env, napi_value exports, const char* name, napi_callback callback) {
  napi_value function;
  napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, nullptr, &function);
  napi_set_named_property(env, exports, name, function);
}

}  // namespace
}  // namespace kestrova::bellgate

// The same Services object goes to bellgate's functions and is changed by configure, which is how
// a new limit reaches authenticate.
extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  using namespace kestrova::bellgate;
  define_functions(env, exports, services());
  define(env, exports, "configure", configure);
  define(env, exports, "observed", observed);
  return exports;
}
