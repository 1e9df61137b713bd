/*
 * Takes jobs off the channel one by one, runs each against the backend and answers it with a reply
 * line followed by a log record. dispatch picks the backend call by the operation's type and folds
 * the outcome into a JobResult, which complete then writes out. An optimize job may also have its
 * output verified on disk before it is answered. The job slot is shared with other threads, so
 * complete must raise the answering flag, free the slot, reply and log in that order.
 */
#include "kestrova-engine/image_thread.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <stdexcept>

#include "engine-protocol/reply.h"
#include "engine-watermark/logo/logo_check.h"
#include "kestrova-engine/fatal_error.h"
#include "kestrova-engine/file_identity.h"
#include "kestrova-engine/process_memory.h"
#include "kestrova-engine/reply_values.h"

namespace kestrova {
namespace {

constexpr std::size_t kImageThreadStack = 2 * 1024 * 1024;

// Each thread has its own copy, false until image_thread_entry sets it, so reading it needs no
// lock.
thread_local bool t_image_thread = false;

// A job's answer: a reply value or the error that ended it.
struct JobResult {
  // ok and failed each fill exactly one of the two. Readers test error first and then dereference
  // value unchecked, so a result with neither would break them.
  std::optional<Json> value;
  std::optional<EngineError> error;

  static JobResult ok(Json v) { return {std::move(v), std::nullopt}; }
  static JobResult failed(EngineError e) { return {std::nullopt, std::move(e)}; }
};

// Turns a typed backend result into a JobResult; to_json runs only on success, and an error passes
// through unchanged.
template <typename T, typename ToJson>
JobResult answer(Expected<T> result, ToJson to_json) {
  if (!result) return JobResult::failed(std::move(result).error());
  return JobResult::ok(to_json(result.value()));
}

// The path a job's log record names.
std::string logged_file(const Op& op) {
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        // Optimize keeps its path inside the request, so it needs its own branch. Other operations
        // are matched by having a source member, and one without it logs an empty path.
        if constexpr (std::is_same_v<T, op::Optimize>) return o.req.input.path;
        else if constexpr (requires { o.source; }) return o.source.path;
        else return {};
      },
      op);
}

// Removes the file this job delivered, and only that file: whatever now sits
// at the path must be the very file the operation created.
void remove_delivered(const std::string& path, const std::optional<DeliveredFile>& delivered) {
  if (!delivered) return;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // Both numbers are compared because an inode number is unique only within its device. A file
  // that has since replaced the output at this path is left alone.
  if (st.st_dev != delivered->dev || st.st_ino != delivered->ino) return;
  ::unlink(path.c_str());
}

// Re-verifies a delivered output on disk when the request asked for it. A
// cancel seen here turns the job into "cancelled" and takes its output back.
JobResult check_output(CoreBackend& backend, const ImageJob& job, const OptimizeRequest& req,
                       const Optimized& outcome, Json value) {
  const std::string& path = req.temp_output.path;
  // A cancelled job takes back what it delivered: the output, and a HEIC's
  // converted file.
  const auto take_back = [&] {
    remove_delivered(path, outcome.delivered);
    if (req.converted_output) remove_delivered(req.converted_output->path, outcome.converted);
  };
  // A cancel that arrived while the output was being produced is caught here, before time goes
  // into verifying it.
  if (std::optional<EngineError> cancelled = check_cancelled(*job.context.token)) {
    take_back();
    return JobResult::failed(std::move(*cancelled));
  }
  // The identity is taken on both sides of the verification, so the verdict is reported only if
  // the path held the same file before and after.
  const std::optional<FileIdentity> before = file_identity(path);
  Expected<bool> verified = backend.verify(path, job.context);
  if (!verified) {
    if (verified.error().kind == ErrorKind::cancelled) {
      take_back();
      return JobResult::failed(std::move(verified).error());
    }
    // A verification that could not be carried out does not fail the job: the output stays, and
    // the reply simply lacks the two verified keys.
    return JobResult::ok(std::move(value));
  }
  const std::optional<FileIdentity> after = file_identity(path);
  // Two empty optionals compare equal, so without the first test a path with no regular file both
  // times would count as unchanged and *before would be read while empty. A verdict of false is
  // still reported; it is not an error.
  if (before && before == after) {
    value["verified"] = *verified;
    value["verifiedFile"] = file_identity_json(*before);
  }
  return JobResult::ok(std::move(value));
}

JobResult run_optimize(CoreBackend& backend, const ImageJob& job, const op::Optimize& o) {
  Expected<OptimizeOutcome> outcome = backend.optimize(o.req, o.req.input, job.context);
  if (!outcome) return JobResult::failed(std::move(outcome).error());
  Json value = optimize_value(*outcome);
  const auto* optimized = std::get_if<Optimized>(&outcome->result);
  // Only an Optimized outcome has a delivered file to check; other outcomes, and requests that did
  // not ask for verification, are answered as they are.
  if (!optimized || !o.req.verify_output) return JobResult::ok(std::move(value));
  return check_output(backend, job, o.req, *optimized, std::move(value));
}

JobResult dispatch(CoreBackend& backend, const ImageJob& job) {
  const JobContext& ctx = job.context;
  return std::visit(
      [&](const auto& o) -> JobResult {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, op::Probe>) {
          return answer(backend.probe(o.source.path, ctx), probe_value);
        } else if constexpr (std::is_same_v<T, op::Optimize>) {
          return run_optimize(backend, job, o);
        } else if constexpr (std::is_same_v<T, op::Verify>) {
          return answer(backend.verify(o.source.path, ctx), [](bool ok) { return Json(ok); });
        } else if constexpr (std::is_same_v<T, op::Preview>) {
          return answer(backend.preview(o.source.path, o.max_edge, o.output, ctx), preview_value);
        } else if constexpr (std::is_same_v<T, op::WatermarkLogo>) {
          return answer(logo_check(o.source.path, o.format, o.output.path, o.preview_output.path, o.preview_max, ctx),
                        logo_value);
        } else {
          // Any operation type not named above ends here and is answered with an error instead of
          // reaching the backend.
          return JobResult::failed(engine_error(ErrorKind::init, "not an image operation", "badRequest"));
        }
      },
      job.op);
}

std::vector<LogField> log_fields(const ImageJob& job, const JobResult& result, const std::string& file,
                                 double elapsed) {
  std::vector<LogField> fields = {LogField::file("file", file)};
  if (result.error) {
    const EngineError& e = *result.error;
    fields.push_back(LogField::text("code", std::string(error_kind_name(e.kind))));
    fields.push_back(LogField::number("elapsedMs", elapsed));
    if (e.detail) fields.push_back(LogField::text("detail", *e.detail));
    if (e.core_code) fields.push_back(LogField::text("coreCode", *e.core_code));
    if (e.errno_name) fields.push_back(LogField::text("errno", *e.errno_name));
    return fields;
  }
  const Json& value = *result.value;
  fields.push_back(LogField::number("elapsedMs", elapsed));
  if (value.is_object()) {
    // These are copied from the reply only when present and numeric, so operations whose reply
    // lacks them just log fewer fields.
    for (const char* key : {"megapixels", "bytes"}) {
      auto it = value.find(key);
      if (it != value.end() && it->is_number()) fields.push_back(LogField::number(key, it->get<double>()));
    }
  }
  if (std::holds_alternative<op::Optimize>(job.op)) {
    if (value.is_object()) {
      auto status = value.find("status");
      if (status != value.end() && status->is_string())
        fields.push_back(LogField::text("detail", status->get<std::string>()));
    }
    fields.push_back(LogField::number("threads", job.context.threads));
    if (std::optional<std::uint64_t> rss = peak_resident_bytes())
      fields.push_back(LogField::number("rssBytes", static_cast<double>(*rss)));
  }
  return fields;
}

// Holds the slot's `answering` flag up while a job's answer is written, and
// lowers it however that ends.
class AnsweringFlag {
 public:
  // Raised in the constructor so that the destructor lowers it even when writing the reply or the
  // log throws; otherwise an exit waiting on the flag would see an answer still in progress.
  explicit AnsweringFlag(JobSlot& slot) : slot_(slot) { slot_.answering.store(true); }
  ~AnsweringFlag() { slot_.answering.store(false); }
  AnsweringFlag(const AnsweringFlag&) = delete;
  AnsweringFlag& operator=(const AnsweringFlag&) = delete;

 private:
  JobSlot& slot_;
};

void complete(const ImageThreadShared& shared, const ImageJob& job, const JobResult& result,
              const std::string& file, std::chrono::steady_clock::time_point start) {
  // Up before the slot turns idle: the exit, which waits for an idle slot,
  // then also waits for this job's reply and log record.
  const AnsweringFlag answering(*shared.slot);
  {
    // Idle before the reply goes out, so the loop can take the next job at once.
    PoisonGuard guard(shared.slot->mutex);
    // Dropping the token is what marks the slot idle. When the guard reports poisoning, the token
    // is left in place.
    if (!guard.poisoned()) shared.slot->token.reset();
  }
  // Taken before the reply is written, so the logged time covers the operation but not a slow
  // reply channel.
  const double elapsed = elapsed_ms(std::chrono::steady_clock::now() - start);
  const std::string line =
      result.error ? reply_error(job.job_id, *result.error) : reply_ok(job.job_id, *result.value);
  shared.replies->write_reply_line(add_footprint(line));

  std::string event(op_name(job.op));
  LogLevel level = LogLevel::info;
  if (result.error) {
    event += ".failed";
    // A cancelled job still logs as failed, but at info level, since someone asked for it to stop.
    if (result.error->kind != ErrorKind::cancelled) level = LogLevel::warn;
  } else {
    event += ".done";
  }
  shared.logger->log_event(level, event, log_fields(job, result, file, elapsed));
}

void* image_thread_entry(void* arg) {
  t_image_thread = true;
  // Takes ownership of the heap copy made by start_image_thread, so it is freed when this thread's
  // work ends.
  std::unique_ptr<ImageThreadShared> shared(static_cast<ImageThreadShared*>(arg));
  run_image_thread(std::move(*shared));
  return nullptr;
}

}  // namespace

bool on_image_thread() { return t_image_thread; }

double elapsed_ms(std::chrono::steady_clock::duration elapsed) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  if (ns <= 0) return 0;
  // 1,500,000 ns is 1.5 ms and gives 2, while 1,499,999 ns gives 1.
  return std::round(static_cast<double>(ns) / 1e6);
}

void run_image_thread(ImageThreadShared shared) {
  try {
    while (std::optional<ImageJob> job = shared.jobs->receive()) {
      const auto start = std::chrono::steady_clock::now();
      const std::string file = logged_file(job->op);
      const JobResult result = dispatch(*shared.backend, *job);
      complete(shared, *job, result, file, start);
    }
  } catch (...) {
    // An exception out of dispatch skips complete, so that job is not answered here and its slot
    // keeps the token. Closing the receiver drops queued jobs and makes later sends return false,
    // so none waits for a thread that has gone.
    log_panic(*shared.logger);
    shared.jobs->close_receiver();
  }
}

void start_image_thread(ImageThreadShared shared) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) throw std::runtime_error("image thread");
  pthread_attr_setstacksize(&attr, kImageThreadStack);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // The new thread needs its own copy, because this function may return before the thread first
  // reads it. Ownership passes over only if pthread_create succeeds; on failure it is deleted
  // here.
  auto* arg = new ImageThreadShared(std::move(shared));
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, image_thread_entry, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete arg;
    throw std::runtime_error("image thread");
  }
  pthread_setname_np(thread, "image");
}

}  // namespace kestrova
