/*
 * Backs five JavaScript functions, each converting its arguments before any file work starts.
 * get_times and set_times do that work on the calling thread and return an object, throwing
 * through or_throw when a step fails. The other three move or copy their path strings into a task
 * and return what queue_promise_work gives, so their file work stays off the calling thread.
 */
#include <optional>
#include <string>
#include <utility>

#include "addons/fileaux/binding/args.h"
#include "addons/fileaux/binding/js_values.h"
#include "addons/fileaux/binding/promise_work.h"
#include "addons/fileaux/file_flags.h"
#include "addons/fileaux/file_times.h"
#include "addons/fileaux/js_functions.h"
#include "addons/fileaux/open_regular.h"
#include "addons/fileaux/volume_uuid.h"
#include "addons/fileaux/xattr_copy.h"

namespace kestrova::fileaux::js {
namespace {

// Returns a reference into the result, so the result must be a named variable that outlives its
// use. The non-const parameter keeps a temporary from being passed.
template <typename T>
T& or_throw(IoResult<T>& result) {
  if (!result.ok()) throw to_status_error(result.failure());
  return result.value();
}

napi_value times_object(napi_env env, const FileTimes& times) {
  JsObject object(env);
  object.set("modifiedMs", js_number(env, times.modified_ms));
  // Without a birth time the property is left off, so JavaScript reads `undefined` and not 0.
  if (times.created_ms) object.set("createdMs", js_number(env, *times.created_ms));
  return object.get();
}

}  // namespace

napi_value get_times(napi_env env, napi_callback_info info) {
  return guarded(env, [&] {
    const Args args(env, info, 1);
    const std::string path = args.string(0);
    IoResult<UniqueFd> file = open_regular(path);
    IoResult<FileTimes> times = read_file_times(or_throw(file).get());
    return times_object(env, or_throw(times));
  });
}

// Linux keeps no settable birth time: createdMs is checked like the
// modification time and the birth time read back is reported as it is.
napi_value set_times(napi_env env, napi_callback_info info) {
  return guarded(env, [&] {
    const Args args(env, info, 3);
    const std::string path = args.string(0);
    const double modified = args.number(1);
    const std::optional<double> created = args.optional_number(2);
    IoResult<UniqueFd> file = open_regular(path);
    const int fd = or_throw(file).get();
    // Checked after the open, so a bad path is reported ahead of a bad date, and before the write,
    // so a refused date changes nothing.
    if (!is_settable_date(modified) || (created && !is_settable_date(*created)))
      throw StatusError{napi_invalid_arg, "date out of range"};
    IoResult<Done> set = set_modified_time(fd, modified);
    or_throw(set);
    // Read back through the same descriptor: the answer is what the file system stored, which can
    // be coarser than the time asked for.
    IoResult<FileTimes> times = read_file_times(fd);
    return times_object(env, or_throw(times));
  });
}

napi_value file_flags(napi_env env, napi_callback_info info) {
  return guarded(env, [&] {
    const Args args(env, info, 1);
    // The first function does the work and uses no JavaScript value, as it must away from the
    // JavaScript thread. The second turns its result into one.
    return queue_promise_work(
        env, "FileFlagsTask", [path = args.string(0)] { return fileaux::file_flags(path); },
        [](napi_env env, std::uint32_t flags) { return js_uint32(env, flags); });
  });
}

napi_value copy_xattrs(napi_env env, napi_callback_info info) {
  return guarded(env, [&] {
    const Args args(env, info, 2);
    std::string source = args.string(0);
    std::string destination = args.string(1);
    return queue_promise_work(
        env, "CopyXattrsTask",
        [source = std::move(source), destination = std::move(destination)] {
          return fileaux::copy_xattrs(source, destination);
        },
        [](napi_env env, std::uint32_t count) { return js_uint32(env, count); });
  });
}

napi_value volume_uuid(napi_env env, napi_callback_info info) {
  return guarded(env, [&] {
    const Args args(env, info, 1);
    // A volume without a UUID is not a failure: the empty optional becomes `null`.
    return queue_promise_work(
        env, "VolumeUuidTask",
        [path = args.string(0)] { return IoResult<std::optional<std::string>>(fileaux::volume_uuid(path)); },
        [](napi_env env, const std::optional<std::string>& uuid) {
          return uuid ? js_string(env, *uuid) : js_null(env);
        });
  });
}

}  // namespace kestrova::fileaux::js
