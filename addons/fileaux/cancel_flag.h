// CancelFlag: a JavaScript object holding one boolean that a task can share.
// The flag outlives its object while a task still holds it, and an argument
// counts as a CancelFlag only when it carries this class's type tag, so an
// object wrapped by another addon is never taken for one.
#pragma once

#include <node_api.h>

#include <atomic>
#include <memory>

namespace kestrova::fileaux {

using CancelState = std::shared_ptr<std::atomic<bool>>;

// The class, to be put on the module's exports.
napi_value define_cancel_flag_class(napi_env env);

// A `cancel` argument: `undefined` and `null` give a new flag of the task's
// own; anything else must be a CancelFlag, whose flag is then shared.
// Throws a StatusError otherwise.
CancelState cancel_state_argument(napi_env env, napi_value value);

}  // namespace kestrova::fileaux
