/*
 * Defines classes without methods or properties whose constructor throws, so JavaScript can see
 * the class and its name but `new` on it fails.
 */
#include "addons/fileaux/task_classes.h"

#include "addons/fileaux/binding/status_error.h"

namespace kestrova::fileaux {
namespace {

napi_value refuse_construction(napi_env env, napi_callback_info) {
  napi_throw_error(env, nullptr, "Class contains no `constructor`, can not new it!");
  return nullptr;
}

}  // namespace

napi_value define_task_class(napi_env env, const char* name) {
  napi_value cls;
  check(napi_define_class(env, name, NAPI_AUTO_LENGTH, refuse_construction, nullptr, 0, nullptr, &cls),
        "Failed to register a task class");
  return cls;
}

}  // namespace kestrova::fileaux
