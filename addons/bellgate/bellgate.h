// bellgate's JavaScript functions: status(callback), request(callback) and
// authenticate(reason, callback). Each returns at once; its callback is
// later called exactly once, on the JavaScript thread, with two 32-bit
// integers: code 0 when the system answered (the answer in the second),
// code 1 when no answer could be had.
#pragma once

#include <node_api.h>

#include <chrono>

#include "addons/bellgate/platform.h"

namespace kestrova::bellgate {

struct Services {
  Platform* platform = nullptr;
  // How long an authentication dialog may stay open.
  std::chrono::nanoseconds authentication_limit = std::chrono::seconds(180);
};

// Puts status, request and authenticate on exports; services must outlive
// every call.
void define_functions(napi_env env, napi_value exports, Services& services);

}  // namespace kestrova::bellgate
