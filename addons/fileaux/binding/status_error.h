// The module's one error value, a Node-API status with a message. It reaches
// JavaScript as an Error whose `code` is the status's name. Inside the
// binding layer it travels as a C++ exception; the exported functions catch
// it at their boundary, so none ever reaches Node.
#pragma once

#include <node_api.h>

#include <string>

#include "addons/fileaux/io_failure.h"

namespace kestrova::fileaux {

struct StatusError {
  napi_status status;
  std::string message;
};

// "Ok", "InvalidArg", ..., "NoExternalBuffersAllowed"; "Unknown" past them.
const char* status_name(int status);

// Every I/O failure is a GenericFailure with the failure's short message.
StatusError to_status_error(const IoFailure& failure);

// Throws StatusError{status, message} unless status is napi_ok.
void check(napi_status status, const char* message);

// The Error object for e, or nullptr when even that cannot be made.
napi_value make_js_error(napi_env env, const StatusError& e);

// Throws e into JavaScript, unless an exception is already on its way.
void throw_js_error(napi_env env, const StatusError& e);

// Runs body, turning a StatusError it throws into a JavaScript exception:
// the boundary of every function and method the module exports.
template <typename Body>
napi_value guarded(napi_env env, Body body) {
  try {
    return body();
  } catch (const StatusError& e) {
    throw_js_error(env, e);
    return nullptr;
  }
}

}  // namespace kestrova::fileaux
