/*
 * Answers a set of Windows-style calls from JavaScript without doing their work: no drive, file or
 * signature is looked at here. Three answer at once, and three queue promise work. In those, the
 * arguments are read before queueing, the first lambda produces an IoResult without touching a
 * JavaScript value, and the second turns its content into the value the promise gives.
 */
#include <string>
#include <utility>
#include <vector>

#include "addons/fileaux/binding/args.h"
#include "addons/fileaux/binding/js_values.h"
#include "addons/fileaux/binding/promise_work.h"
#include "addons/fileaux/cancel_flag.h"
#include "addons/fileaux/engine_folder_grant.h"
#include "addons/fileaux/js_functions.h"

namespace kestrova::fileaux::js {

// Each function checks its arguments like any other of the module before
// it gives its fixed answer; the values themselves are not needed.
napi_value drive_type(napi_env env, napi_callback_info info) {
  return guarded(env, [&] {
    const Args args(env, info, 1);
    args.string(0);
    return js_uint32(env, 0);
  });
}

// There are no arguments to check, and the empty array lets a caller loop over the drives without
// a special case.
napi_value logical_drives(napi_env env, napi_callback_info) {
  return guarded(env, [&] {
    napi_value drives;
    check(napi_create_array(env, &drives), "napi_create_array failed");
    return drives;
  });
}

napi_value container_sid(napi_env env, napi_callback_info info) {
  return guarded(env, [&] {
    const Args args(env, info, 1);
    args.string(0);
    // Null rather than a string, so the answer cannot be taken for a SID.
    return js_null(env);
  });
}

napi_value copy_win_attrs(napi_env env, napi_callback_info info) {
  return guarded(env, [&] {
    const Args args(env, info, 3);
    args.string(0);
    args.string(1);
    // Taken like any cancel flag, though there is nothing here to cancel.
    CancelState cancel = cancel_state_argument(env, args.at(2));
    // The cancel state moves into the work's closure and so lives as long as the queued work,
    // which never looks at it.
    return queue_promise_work(
        env, "CopyWinAttrsTask", [cancel = std::move(cancel)] { return IoResult<Done>(Done{}); },
        [](napi_env env, Done) {
          // One handle serves all six false fields. The two Supported fields tell the caller that
          // the zero counts mean nothing was tried.
          const napi_value no = js_bool(env, false);
          return JsObject(env)
              .set("streams", js_uint32(env, 0))
              .set("streamsFailed", js_uint32(env, 0))
              .set("acl", no)
              .set("aclProtected", no)
              .set("aclOwn", no)
              .set("aclUnreadable", no)
              .set("streamsSupported", no)
              .set("aclsSupported", no)
              .get();
        });
  });
}

napi_value verify_authenticode(napi_env env, napi_callback_info info) {
  return guarded(env, [&] {
    const Args args(env, info, 1);
    args.string(0);
    // The path is checked but not captured. The work succeeds, so the caller learns from the
    // status field, not from a rejection, that no signature was examined.
    return queue_promise_work(
        env, "VerifyAuthenticodeTask", [] { return IoResult<Done>(Done{}); },
        [](napi_env env, Done) {
          return JsObject(env)
              .set("status", js_string(env, "unsupported"))
              .set("code", js_uint32(env, 0))
              .set("revocation", js_string(env, "checked"))
              .get();
        });
  });
}

napi_value grant_engine_folder(napi_env env, napi_callback_info info) {
  return guarded(env, [&] {
    const Args args(env, info, 5);
    std::string folder = args.string(0);
    std::string sid = args.string(1);
    const std::uint32_t mask = args.uint32(2);
    const std::uint32_t inherit = args.uint32(3);
    std::vector<std::string> names = args.optional_strings(4);
    // The strings move into the closure because the work may run after this function has returned.
    return queue_promise_work(
        env, "GrantEngineFolderTask",
        [folder = std::move(folder), sid = std::move(sid), mask, inherit, names = std::move(names)] {
          // The answer reaches the second lambda as a bare pointer, so it must point to text that
          // outlives the temporary argument built here, as a string literal does.
          return IoResult<const char*>(grant_engine_folder_answer({folder, sid, mask, inherit, names}));
        },
        [](napi_env env, const char* answer) { return js_string(env, answer); });
  });
}

}  // namespace kestrova::fileaux::js
