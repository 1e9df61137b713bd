/*
 * Carries failures from C++ to JavaScript. check raises a StatusError when a Node-API call fails,
 * and make_js_error builds the matching Error, which throw_js_error throws and promise code can
 * use to reject.
 */
#include "addons/fileaux/binding/status_error.h"

namespace kestrova::fileaux {

const char* status_name(int status) {
  // The position in the table is the napi_status number, so the order must follow that enum:
  // napi_generic_failure is 9 and finds "GenericFailure".
  static constexpr const char* kNames[] = {
      "Ok",
      "InvalidArg",
      "ObjectExpected",
      "StringExpected",
      "NameExpected",
      "FunctionExpected",
      "NumberExpected",
      "BooleanExpected",
      "ArrayExpected",
      "GenericFailure",
      "PendingException",
      "Cancelled",
      "EscapeCalledTwice",
      "HandleScopeMismatch",
      "CallbackScopeMismatch",
      "QueueFull",
      "Closing",
      "BigintExpected",
      "DateExpected",
      "ArrayBufferExpected",
      "DetachableArraybufferExpected",
      "WouldDeadlock",
      "NoExternalBuffersAllowed",
  };
  if (status < 0 || static_cast<std::size_t>(status) >= std::size(kNames)) return "Unknown";
  return kNames[status];
}

StatusError to_status_error(const IoFailure& failure) { return {napi_generic_failure, failure.message()}; }

void check(napi_status status, const char* message) {
  if (status != napi_ok) throw StatusError{status, message};
}

napi_value make_js_error(napi_env env, const StatusError& e) {
  napi_value code;
  napi_value message;
  napi_value error;
  if (napi_create_string_utf8(env, status_name(e.status), NAPI_AUTO_LENGTH, &code) != napi_ok ||
      napi_create_string_utf8(env, e.message.data(), e.message.size(), &message) != napi_ok ||
      napi_create_error(env, code, message, &error) != napi_ok)
    return nullptr;
  return error;
}

void throw_js_error(napi_env env, const StatusError& e) {
  bool pending = false;
  // If a call failed because JavaScript code threw, that exception is still pending; it goes on
  // unchanged instead of being replaced by a less telling one.
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) return;
  if (napi_value error = make_js_error(env, e)) napi_throw(env, error);
}

}  // namespace kestrova::fileaux
