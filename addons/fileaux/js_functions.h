// The functions the module exports, each a Node-API callback named after its
// native name. They convert their arguments on the calling thread and either
// answer at once or return a promise of work on Node's worker pool.
#pragma once

#include <node_api.h>

namespace kestrova::fileaux::js {

// ACLs.
napi_value copy_acl(napi_env env, napi_callback_info info);
napi_value clear_acl(napi_env env, napi_callback_info info);

// Extended attributes, times, flags and volume data.
napi_value get_times(napi_env env, napi_callback_info info);
napi_value set_times(napi_env env, napi_callback_info info);
napi_value file_flags(napi_env env, napi_callback_info info);
napi_value copy_xattrs(napi_env env, napi_callback_info info);
napi_value volume_uuid(napi_env env, napi_callback_info info);

// Work that only Windows does; here they check their arguments and answer
// that the feature is not available.
napi_value drive_type(napi_env env, napi_callback_info info);
napi_value copy_win_attrs(napi_env env, napi_callback_info info);
napi_value logical_drives(napi_env env, napi_callback_info info);
napi_value verify_authenticode(napi_env env, napi_callback_info info);
napi_value container_sid(napi_env env, napi_callback_info info);
napi_value grant_engine_folder(napi_env env, napi_callback_info info);

}  // namespace kestrova::fileaux::js
