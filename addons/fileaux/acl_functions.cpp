/*
 * Offers the two ACL operations to JavaScript. Arguments are read and converted before anything is
 * queued; the file work then goes into a task that touches no JavaScript value, and a second
 * function turns its result into one.
 */
#include <string>
#include <utility>

#include "addons/fileaux/acl_copy.h"
#include "addons/fileaux/binding/args.h"
#include "addons/fileaux/binding/js_values.h"
#include "addons/fileaux/binding/promise_work.h"
#include "addons/fileaux/js_functions.h"

namespace kestrova::fileaux::js {
namespace {

WrittenFile written_file(const BigIntArg& ino, const BigIntArg& dev) {
  const std::uint64_t inode = file_id(ino);
  return {inode, file_id(dev)};
}

}  // namespace

napi_value copy_acl(napi_env env, napi_callback_info info) {
  return guarded(env, [&] {
    const Args args(env, info, 4);
    std::string source = args.string(0);
    std::string destination = args.string(1);
    const BigIntArg ino = args.bigint(2);
    const BigIntArg dev = args.bigint(3);
    const WrittenFile written = written_file(ino, dev);
    // The task owns its strings because fileaux::copy_acl takes only views, which must stay valid
    // after this function has returned. The qualified name is needed: inside js, a bare copy_acl
    // would find this function.
    return queue_promise_work(
        env, "CopyAclTask",
        [source = std::move(source), destination = std::move(destination), written] {
          return fileaux::copy_acl(system_acls(), source, destination, written);
        },
        [](napi_env env, const CopyAclResult& r) {
          return JsObject(env)
              .set("had", js_bool(env, r.had))
              .set("protected", js_bool(env, r.is_protected))
              .set("copied", js_bool(env, r.copied))
              .set("unreadable", js_bool(env, r.unreadable))
              .set("blocksRemoval", js_bool(env, r.blocks_removal))
              .get();
        });
  });
}

// A result of false is not an error: it also stands for a file without an ACL or one whose ACL
// blocks nothing.
napi_value clear_acl(napi_env env, napi_callback_info info) {
  return guarded(env, [&] {
    const Args args(env, info, 3);
    std::string path = args.string(0);
    const BigIntArg ino = args.bigint(1);
    const BigIntArg dev = args.bigint(2);
    const WrittenFile written = written_file(ino, dev);
    return queue_promise_work(
        env, "ClearAclTask",
        [path = std::move(path), written] { return fileaux::clear_acl(system_acls(), path, written); },
        [](napi_env env, bool cleared) { return js_bool(env, cleared); });
  });
}

}  // namespace kestrova::fileaux::js
