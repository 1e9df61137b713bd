// bellgate's entry points: the Node-API version it was written for, and the
// registration that puts its functions on the module's exports.
#include <node_api.h>

#include "addons/bellgate/bellgate.h"
#include "addons/bellgate/linux_platform.h"

extern "C" NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() { return 8; }

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  static kestrova::bellgate::Services services{&kestrova::bellgate::linux_platform()};
  kestrova::bellgate::define_functions(env, exports, services);
  return exports;
}
