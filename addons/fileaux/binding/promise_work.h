// Promise-returning functions: the work runs on a thread of Node's worker
// pool and never calls Node-API; its outcome comes back to the JavaScript
// thread, which resolves or rejects the promise.
#pragma once

#include <node_api.h>

#include <memory>
#include <optional>
#include <utility>

#include "addons/fileaux/binding/status_error.h"
#include "addons/fileaux/io_failure.h"

namespace kestrova::fileaux {

namespace detail {

// One queued piece of work and its promise. Work: () -> IoResult<R>, run on
// the pool with copies of the converted arguments. ToJs: (napi_env, const R&)
// -> napi_value, run on the JavaScript thread; a StatusError it throws
// rejects the promise.
template <typename Work, typename ToJs>
struct PromiseWork {
  using Outcome = decltype(std::declval<Work&>()());

  PromiseWork(Work w, ToJs t) : work(std::move(w)), to_js(std::move(t)) {}

  Work work;
  ToJs to_js;
  napi_deferred deferred = nullptr;
  napi_async_work handle = nullptr;
  std::optional<Outcome> outcome;

  static void execute(napi_env, void* data) {
    auto* self = static_cast<PromiseWork*>(data);
    self->outcome.emplace(self->work());
  }

  static void complete(napi_env env, napi_status status, void* data) {
    std::unique_ptr<PromiseWork> self(static_cast<PromiseWork*>(data));
    self->settle(env, status);
    napi_delete_async_work(env, self->handle);
  }

  void settle(napi_env env, napi_status status) {
    try {
      check(status, "the work did not run");
      if (!outcome->ok()) throw to_status_error(outcome->failure());
      napi_resolve_deferred(env, deferred, to_js(env, outcome->value()));
    } catch (const StatusError& e) {
      napi_value error = make_js_error(env, e);
      if (error == nullptr) napi_get_undefined(env, &error);
      napi_reject_deferred(env, deferred, error);
    }
  }
};

}  // namespace detail

// Queues work on the pool under the async resource name `name` (the task's
// type) and returns its promise. Failing to set it up throws a StatusError.
template <typename Work, typename ToJs>
napi_value queue_promise_work(napi_env env, const char* name, Work work, ToJs to_js) {
  using Job = detail::PromiseWork<Work, ToJs>;
  auto job = std::make_unique<Job>(std::move(work), std::move(to_js));
  napi_value promise;
  check(napi_create_promise(env, &job->deferred, &promise), "napi_create_promise failed");
  napi_value resource_name;
  check(napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &resource_name), "napi_create_string_utf8 failed");
  check(napi_create_async_work(env, nullptr, resource_name, Job::execute, Job::complete, job.get(), &job->handle),
        "napi_create_async_work failed");
  if (const napi_status status = napi_queue_async_work(env, job->handle); status != napi_ok) {
    napi_delete_async_work(env, job->handle);
    throw StatusError{status, "napi_queue_async_work failed"};
  }
  job.release();  // complete() takes it back
  return promise;
}

}  // namespace kestrova::fileaux
