/*
 * Creates JavaScript values through Node-API and turns a failed call into a StatusError by way of
 * check. The handles returned belong to the handle scope open at the time, so they are made on the
 * JavaScript thread and not kept past the current callback; this goes for the one inside JsObject
 * too.
 */
#include "addons/fileaux/binding/js_values.h"

#include "addons/fileaux/binding/status_error.h"

namespace kestrova::fileaux {

napi_value js_undefined(napi_env env) {
  napi_value value;
  check(napi_get_undefined(env, &value), "napi_get_undefined failed");
  return value;
}

napi_value js_null(napi_env env) {
  napi_value value;
  check(napi_get_null(env, &value), "napi_get_null failed");
  return value;
}

napi_value js_bool(napi_env env, bool flag) {
  napi_value value;
  check(napi_get_boolean(env, flag, &value), "napi_get_boolean failed");
  return value;
}

napi_value js_number(napi_env env, double number) {
  napi_value value;
  check(napi_create_double(env, number, &value), "napi_create_double failed");
  return value;
}

napi_value js_uint32(napi_env env, std::uint32_t number) {
  napi_value value;
  check(napi_create_uint32(env, number, &value), "napi_create_uint32 failed");
  return value;
}

// The size is passed along, so text needs no terminating zero.
napi_value js_string(napi_env env, std::string_view text) {
  napi_value value;
  check(napi_create_string_utf8(env, text.data(), text.size(), &value), "napi_create_string_utf8 failed");
  return value;
}

JsObject::JsObject(napi_env env) : env_(env) { check(napi_create_object(env, &object_), "napi_create_object failed"); }

// Returns the object itself so that calls can be chained.
JsObject& JsObject::set(const char* name, napi_value value) {
  check(napi_set_named_property(env_, object_, name, value), "napi_set_named_property failed");
  return *this;
}

}  // namespace kestrova::fileaux
