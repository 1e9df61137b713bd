// fileaux's entry point: what `require` finds on the module's exports.
#include <node_api.h>

#include <string>

#include "addons/fileaux/binding/status_error.h"
#include "addons/fileaux/cancel_flag.h"
#include "addons/fileaux/js_functions.h"
#include "addons/fileaux/task_classes.h"

namespace kestrova::fileaux {
namespace {

// js_name serves both as the property on the exports and as the function's own name. native_name
// appears only in the message of a failed registration.
struct ExportedFunction {
  const char* js_name;
  const char* native_name;
  napi_callback callback;
};

// A row here is all that a new callback needs to be exported, since register_module walks the
// whole table.
constexpr ExportedFunction kFunctions[] = {
    {"copyAcl", "copy_acl", js::copy_acl},
    {"clearAcl", "clear_acl", js::clear_acl},
    {"getTimes", "get_times", js::get_times},
    {"setTimes", "set_times", js::set_times},
    {"driveType", "drive_type", js::drive_type},
    {"fileFlags", "file_flags", js::file_flags},
    {"copyXattrs", "copy_xattrs", js::copy_xattrs},
    {"volumeUuid", "volume_uuid", js::volume_uuid},
    {"copyWinAttrs", "copy_win_attrs", js::copy_win_attrs},
    {"logicalDrives", "logical_drives", js::logical_drives},
    {"verifyAuthenticode", "verify_authenticode", js::verify_authenticode},
    {"containerSid", "container_sid", js::container_sid},
    {"grantEngineFolder", "grant_engine_folder", js::grant_engine_folder},
};

void set_export(napi_env env, napi_value exports, const char* name, napi_value value) {
  check(napi_set_named_property(env, exports, name, value), "napi_set_named_property failed");
}

napi_value register_module(napi_env env, napi_value exports) {
  return guarded(env, [&] {
    for (const ExportedFunction& f : kFunctions) {
      napi_value function;
      const std::string failure = std::string("Failed to register function `") + f.native_name + "`";
      check(napi_create_function(env, f.js_name, NAPI_AUTO_LENGTH, f.callback, nullptr, &function), failure.c_str());
      set_export(env, exports, f.js_name, function);
    }
    set_export(env, exports, "CancelFlag", define_cancel_flag_class(env));
    // Each class is exported under the same string that it is defined with.
    for (const char* name : kTaskClassNames) set_export(env, exports, name, define_task_class(env, name));
    // The properties were added to the object Node passed in, and returning that same object keeps
    // it as the module's exports.
    return exports;
  });
}

}  // namespace
}  // namespace kestrova::fileaux

// Node finds this function by its exact symbol name when it loads the addon. It therefore needs C
// linkage, which keeps the name unmangled, and must be visible outside the library.
extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  return kestrova::fileaux::register_module(env, exports);
}
