/*
 * Turns the arguments of one Node-API call into C++ values. The constructor captures the handles
 * once; the typed getters then look at a value's JavaScript type before converting it, so a wrong
 * type is reported by name rather than as a failed conversion. Errors leave as StatusError, so
 * callers need a guarded body around them. The handles hold only for the duration of the call, so
 * work meant for another thread must take the converted copies.
 */
#include "addons/fileaux/binding/args.h"

#include "addons/fileaux/binding/status_error.h"

namespace kestrova::fileaux {
namespace {

const char* type_name(napi_valuetype type) {
  switch (type) {
    case napi_undefined: return "undefined";
    case napi_null: return "null";
    case napi_boolean: return "boolean";
    case napi_number: return "number";
    case napi_string: return "string";
    case napi_symbol: return "symbol";
    case napi_object: return "object";
    case napi_function: return "function";
    case napi_external: return "external";
    case napi_bigint: return "bigint";
  }
  return "unknown";
}

napi_valuetype type_of(napi_env env, napi_value value) {
  napi_valuetype type;
  check(napi_typeof(env, value, &type), "napi_typeof failed");
  return type;
}

// The status passed in becomes the code of the JavaScript Error: null where a string is wanted
// gives StringExpected with "Expected string, got null".
void expect_type(napi_env env, napi_value value, napi_valuetype expected, napi_status status) {
  const napi_valuetype found = type_of(env, value);
  if (found != expected)
    throw StatusError{status, std::string("Expected ") + type_name(expected) + ", got " + type_name(found)};
}

std::string to_string(napi_env env, napi_value value) {
  expect_type(env, value, napi_string, napi_string_expected);
  // The first call has no buffer and only measures, in UTF-8 bytes without the terminator: "abc"
  // gives 3, is read into 4 bytes and is cut back to 3.
  std::size_t length = 0;
  check(napi_get_value_string_utf8(env, value, nullptr, 0, &length), "napi_get_value_string_utf8 failed");
  // Room for the terminating zero that Node-API always writes.
  std::string text(length + 1, '\0');
  check(napi_get_value_string_utf8(env, value, text.data(), text.size(), &length),
        "napi_get_value_string_utf8 failed");
  text.resize(length);
  return text;
}

}  // namespace

Args::Args(napi_env env, napi_callback_info info, std::size_t count) : env_(env) {
  // argc goes in as the room in values_ and comes back as the number of arguments passed, so count
  // must not exceed kMaxArgs. Getters are meant for positions below count; missing ones there read
  // as undefined.
  std::size_t argc = count;
  check(napi_get_cb_info(env, info, &argc, values_, &this_, nullptr), "Failed to initialize napi function call.");
  napi_value undefined;
  check(napi_get_undefined(env, &undefined), "napi_get_undefined failed");
  for (std::size_t i = argc; i < kMaxArgs; ++i) values_[i] = undefined;
}

bool Args::is_nullish(std::size_t i) const {
  const napi_valuetype type = type_of(env_, values_[i]);
  return type == napi_undefined || type == napi_null;
}

std::string Args::string(std::size_t i) const { return to_string(env_, values_[i]); }

double Args::number(std::size_t i) const {
  expect_type(env_, values_[i], napi_number, napi_number_expected);
  double value;
  check(napi_get_value_double(env_, values_[i], &value), "napi_get_value_double failed");
  return value;
}

std::uint32_t Args::uint32(std::size_t i) const {
  expect_type(env_, values_[i], napi_number, napi_number_expected);
  std::uint32_t value;
  check(napi_get_value_uint32(env_, values_[i], &value), "napi_get_value_uint32 failed");
  return value;
}

BigIntArg Args::bigint(std::size_t i) const {
  expect_type(env_, values_[i], napi_bigint, napi_bigint_expected);
  int sign = 0;
  std::size_t words = 0;
  check(napi_get_value_bigint_words(env_, values_[i], nullptr, &words, nullptr), "napi_get_value_bigint_words failed");
  // A word is 64 bits, so 2^64 needs two and is out of range already. A negative that fits one
  // word is caught by its sign below: -5n gives value 5 with fits false.
  if (words > 1) return {};
  std::uint64_t value = 0;
  words = 1;
  check(napi_get_value_bigint_words(env_, values_[i], &sign, &words, &value), "napi_get_value_bigint_words failed");
  // Zero may come as no word at all; -0n does not exist.
  if (words == 0) value = 0;
  return {value, sign == 0 || value == 0};
}

std::optional<double> Args::optional_number(std::size_t i) const {
  if (is_nullish(i)) return std::nullopt;
  return number(i);
}

std::vector<std::string> Args::optional_strings(std::size_t i) const {
  std::vector<std::string> out;
  if (is_nullish(i)) return out;
  bool is_array = false;
  check(napi_is_array(env_, values_[i], &is_array), "napi_is_array failed");
  if (!is_array) throw StatusError{napi_array_expected, std::string("Expected array, got ") + type_name(type_of(env_, values_[i]))};
  std::uint32_t length = 0;
  check(napi_get_array_length(env_, values_[i], &length), "napi_get_array_length failed");
  // A null list is accepted, but a null element is not: it throws "Expected string, got null".
  for (std::uint32_t k = 0; k < length; ++k) {
    napi_value element;
    check(napi_get_element(env_, values_[i], k, &element), "napi_get_element failed");
    out.push_back(to_string(env_, element));
  }
  return out;
}

// The value means nothing until fits has been tested, since -5n carries 5.
std::uint64_t file_id(const BigIntArg& arg) {
  if (!arg.fits) throw StatusError{napi_invalid_arg, "not a file id"};
  return arg.value;
}

}  // namespace kestrova::fileaux
