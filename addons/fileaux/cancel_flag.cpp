/*
 * Defines the JavaScript class CancelFlag, whose objects wrap a shared atomic flag that starts out
 * false. cancel sets it from JavaScript, while cancel_state_argument hands the same flag to native
 * code, which can watch it from another thread. The flag is held by shared pointer, so it outlives
 * the JavaScript object for as long as native code keeps a copy.
 */
#include "addons/fileaux/cancel_flag.h"

#include "addons/fileaux/binding/args.h"
#include "addons/fileaux/binding/status_error.h"

namespace kestrova::fileaux {
namespace {

// construct puts this tag on an object and unwrap looks for it, so both must use the same
// constant.
constexpr napi_type_tag kCancelFlagTag = {0x6b657374726f7661, 0x43616e63656c4667};

struct CancelFlagNative {
  CancelState state = std::make_shared<std::atomic<bool>>(false);
};

void finalize(napi_env, void* data, void*) { delete static_cast<CancelFlagNative*>(data); }

// napi_unwrap succeeds for an object wrapped by any class, so the tag check must come before the
// cast. A plain object already fails at the first step, with the caller's message.
CancelFlagNative& unwrap(napi_env env, napi_value object, const char* unwrap_failure) {
  void* data = nullptr;
  check(napi_unwrap(env, object, &data), unwrap_failure);
  bool tagged = false;
  check(napi_check_object_type_tag(env, object, &kCancelFlagTag, &tagged), "type tag check failed");
  if (!tagged) throw StatusError{napi_invalid_arg, "Value is not an instance of class `CancelFlag`"};
  return *static_cast<CancelFlagNative*>(data);
}

napi_value construct(napi_env env, napi_callback_info info) {
  return guarded(env, [&]() -> napi_value {
    const Args args(env, info, 0);
    napi_value new_target = nullptr;
    check(napi_get_new_target(env, info, &new_target), "napi_get_new_target failed");
    // Called as a plain function, `this` would be the global object.
    if (new_target == nullptr) {
      // Thrown directly to give a TypeError; a StatusError would arrive as a plain Error. The
      // exception is then pending, and the null returned is ignored.
      napi_throw_type_error(env, nullptr, "Class constructor CancelFlag cannot be invoked without 'new'");
      return nullptr;
    }
    // Until the wrap succeeds the unique_ptr owns the object, so a failed wrap frees it here.
    // Releasing it any later would let both it and the finaliser delete it.
    auto native = std::make_unique<CancelFlagNative>();
    check(napi_wrap(env, args.self(), native.get(), finalize, nullptr, nullptr),
          "Failed to initialize class `CancelFlag`");
    native.release();  // the finaliser owns it now
    check(napi_type_tag_object(env, args.self(), &kCancelFlagTag), "Failed to tag object with class identity");
    return args.self();
  });
}

napi_value cancel(napi_env env, napi_callback_info info) {
  return guarded(env, [&]() -> napi_value {
    const Args args(env, info, 0);
    CancelFlagNative& flag =
        unwrap(env, args.self(), "Failed to unwrap exclusive reference of `CancelFlag` type from napi value");
    // Setting a flag that is already set changes nothing, so cancel may be called repeatedly.
    flag.state->exchange(true);
    napi_value undefined;
    check(napi_get_undefined(env, &undefined), "napi_get_undefined failed");
    return undefined;
  });
}

}  // namespace

napi_value define_cancel_flag_class(napi_env env) {
  napi_value cls;
  check(napi_define_class(env, "CancelFlag", NAPI_AUTO_LENGTH, construct, nullptr, 0, nullptr, &cls),
        "Failed to register class `CancelFlag`");
  // A method that napi_define_class made would refuse a foreign `this`
  // before reaching the module; made by hand, it answers with the module's
  // own error.
  napi_value prototype;
  napi_value method;
  check(napi_get_named_property(env, cls, "prototype", &prototype), "napi_get_named_property failed");
  check(napi_create_function(env, "cancel", NAPI_AUTO_LENGTH, cancel, nullptr, &method), "napi_create_function failed");
  const napi_property_descriptor property = {"cancel", nullptr, nullptr, nullptr, nullptr, method, napi_default_method,
                                             nullptr};
  check(napi_define_properties(env, prototype, 1, &property), "napi_define_properties failed");
  return cls;
}

CancelState cancel_state_argument(napi_env env, napi_value value) {
  napi_valuetype type;
  check(napi_typeof(env, value, &type), "napi_typeof failed");
  // Without a flag the caller still gets a state, one that no JavaScript object can set, so it can
  // be read without a null test.
  if (type == napi_undefined || type == napi_null) return std::make_shared<std::atomic<bool>>(false);
  return unwrap(env, value, "Failed to recover `CancelFlag` type from napi value").state;
}

}  // namespace kestrova::fileaux
