// The task types of the promise-returning functions, exported as classes
// that JavaScript cannot instantiate: their instances exist only inside the
// module.
#pragma once

#include <node_api.h>

namespace kestrova::fileaux {

inline constexpr const char* kTaskClassNames[] = {
    "CopyAclTask",    "ClearAclTask",     "FileFlagsTask",          "CopyXattrsTask",
    "VolumeUuidTask", "CopyWinAttrsTask", "VerifyAuthenticodeTask", "GrantEngineFolderTask",
};

napi_value define_task_class(napi_env env, const char* name);

}  // namespace kestrova::fileaux
