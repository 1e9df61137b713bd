// Decoder work is cut into tasks. A task is a long-lived object of the stage
// that owns it; it is linked into a queue through its own link field, run,
// and then its completion callback decides what runs next.
#pragma once

#include <cstdint>

#include "hevc_dec.h"

namespace wqkhevc {

class MtTask {
 public:
  virtual ~MtTask() = default;
  // The result is not used: a task fails only by throwing.
  virtual int32_t run() = 0;
};

class WklWorker;

class WklWorkerCallback {
 public:
  virtual ~WklWorkerCallback() = default;
  // Called when `worker` has run. Returns the task to run next at once on the
  // same thread, or null; any further work goes to the queue.
  virtual WklWorker* onWorkerDone(WklWorker* worker) = 0;
};

enum TaskKind : uint8_t {
  kPlainTask = 1,   // run and completed without a handler
  kWorkerTask = 2,  // failures caught and turned into codes
};

class WklWorker : public MtTask {
 public:
  WklWorker(uint8_t kind, int32_t typeId, const char* name, bool suppressCompletion, WklWorkerCallback* callback);

  uint8_t kind() const { return kind_; }
  int32_t typeId() const { return typeId_; }
  const char* name() const { return name_; }
  hevc_error_t result() const { return result_; }
  void setResult(hevc_error_t result) { result_ = result; }
  WklWorkerCallback* callback() const { return callback_; }
  // Stages that finish over several runs call their completion themselves.
  bool completionSuppressed() const { return suppressCompletion_; }

 private:
  friend class TaskQueue;

  WklWorker* next_ = nullptr;
  uint8_t kind_;
  hevc_error_t result_ = HEVC_OK;
  WklWorkerCallback* callback_;
  char name_[20];
  int32_t typeId_;
  bool suppressCompletion_;
};

}  // namespace wqkhevc

namespace tz7 {

// A named task whose failures are caught. Type ids and names identify it
// only; the task loop does not read them.
class WqkWorker : public wqkhevc::WklWorker {
 public:
  WqkWorker(int32_t typeId, const char* name, bool suppressCompletion, wqkhevc::WklWorkerCallback* callback)
      : WklWorker(wqkhevc::kWorkerTask, typeId, name, suppressCompletion, callback) {}
};

}  // namespace tz7
