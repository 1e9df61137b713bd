// Building the plain values and result objects the module hands back. Each
// property is an ordinary data property, made in the order it is set.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string_view>

namespace kestrova::fileaux {

napi_value js_undefined(napi_env env);
napi_value js_null(napi_env env);
napi_value js_bool(napi_env env, bool value);
napi_value js_number(napi_env env, double value);
napi_value js_uint32(napi_env env, std::uint32_t value);
napi_value js_string(napi_env env, std::string_view text);

class JsObject {
 public:
  explicit JsObject(napi_env env);
  JsObject& set(const char* name, napi_value value);
  napi_value get() const { return object_; }

 private:
  napi_env env_;
  napi_value object_;
};

}  // namespace kestrova::fileaux
