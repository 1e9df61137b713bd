/*
 * Reads requests line by line, answers the short ones directly and passes image operations through
 * the job channel to the image thread. serve_requests parses a line, handle_request picks the
 * answer, and the Next value it returns decides between reading on and an exit code. The job slot
 * links the two threads: dispatch_image_op stores the job's cancel token there, while cancel_job
 * and shutdown_and_wait set that token. A slot that holds a token means busy, so a second image
 * operation is refused instead of queued.
 */
#include "kestrova-engine/request_loop.h"

#include <time.h>

#include <cerrno>
#include <chrono>

#include "engine-core/sniff.h"
#include "engine-protocol/reply.h"
#include "kestrova-engine/image_thread.h"
#include "kestrova-engine/line_reader.h"
#include "kestrova-engine/process_memory.h"

namespace kestrova {
namespace {

constexpr std::uint32_t kBadLinesToQuit = 3;
constexpr std::chrono::nanoseconds kShutdownWait = std::chrono::milliseconds(1500);
// 5 ms between looks at the slot, so a full 1.5 s wait makes about 300 of them.
constexpr long kShutdownPollNs = 5'000'000;

// Sent as the "ops" list of the hello reply. Dispatch goes by the parsed request's type and does
// not consult this list, so a new operation has to be added in both places.
constexpr const char* kOps[] = {"hello",   "capabilities",  "probe",  "optimize", "verify",
                                "preview", "watermarkLogo", "cancel", "shutdown"};

EngineError loop_error(std::string message, std::optional<std::string> detail) {
  return engine_error(ErrorKind::init, std::move(message), std::move(detail));
}

void send_reply(ServerState& state, std::uint64_t id, const Json& value) {
  state.replies->write_reply_line(reply_ok(id, value));
}

// An empty id is for lines from which no request id could be read.
void send_error(ServerState& state, std::optional<std::uint64_t> id, const EngineError& error) {
  state.replies->write_reply_line(reply_error(id, error));
}

void log_warn_bad_request(ServerState& state, const char* event) {
  state.logger->log_event(LogLevel::warn, event, {LogField::text("detail", "badRequest")});
}

// True when this was the third bad line in a row.
bool reject_bad_line(ServerState& state, const EngineError& error) {
  // The sender gets its error reply before the count is checked, so the third bad line is answered
  // too, ahead of the wait for a running job.
  send_error(state, std::nullopt, error);
  ++state.bad_lines;
  log_warn_bad_request(state, "request.badLine");
  if (state.bad_lines < kBadLinesToQuit) return false;
  shutdown_and_wait(state);
  return true;
}

// The seconds part is fixed at 0, so ns must stay below 1,000,000,000. When a signal interrupts
// the sleep, nanosleep stores the time left and the loop sleeps just that remainder.
void sleep_ns(long ns) {
  timespec left{0, ns};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The hello reply; false when the protocol range leaves version 1 out.
bool answer_hello(ServerState& state, std::uint64_t id, const op::Hello& hello) {
  // The range has to contain 1: min 1 and max 3 is accepted, min 2 and max 3 is refused.
  if (hello.min > 1 || hello.max < 1) {
    state.logger->log_event(LogLevel::error, "hello.refused", {LogField::text("detail", "protocolMismatch")});
    send_error(state, id, loop_error("protocol not supported", "protocolMismatch"));
    return false;
  }
  // Set before the hello event is logged, so the logger has the salt from that record on. A
  // refused hello changes neither the salt nor hello_seen.
  state.logger->set_log_salt(hello.log_salt);
  state.hello_seen = true;

  const CoreBackend& backend = *state.backend;
  JsonObject worker;
  worker.put("version", state.config->version)
      .put("buildDate", state.config->build_date)
      .put("backend", backend.name());
  if (std::optional<std::string> core_version = backend.version()) worker.put("coreVersion", *core_version);
  state.logger->log_event(LogLevel::info, "hello", {LogField::text("detail", std::string(backend.name()))});

  JsonObject value;
  value.put("protocol", std::uint32_t{1})
      .put("worker", std::move(worker).json())
      .put("capabilities", capabilities_json(backend.capabilities()))
      .put("ops", std::vector<std::string>(std::begin(kOps), std::end(kOps)));
  state.replies->write_reply_line(add_footprint(reply_ok(id, value.json())));
  return true;
}

// Sets the token only if the target is the job running now: a cancel for 7 while 8 runs returns
// false and leaves 8 alone. True means the request was passed on, not that the job has stopped.
bool cancel_job(ServerState& state, std::uint64_t target) {
  PoisonGuard guard(state.slot->mutex);
  if (guard.poisoned() || !state.slot->token || state.slot->job_id != target) return false;
  state.slot->token->set();
  return true;
}

// Checks that the slot is idle, prepares the job, claims the slot and then sends the job. Failures
// on the way are answered here; once the job is sent, the reply is left to the image thread.
void dispatch_image_op(ServerState& state, std::uint64_t id, Op op) {
  {
    PoisonGuard guard(state.slot->mutex);
    if (guard.poisoned() || state.slot->token) {
      send_error(state, id, loop_error("an image operation is already running", "busy"));
      return;
    }
  }
  JobContext context;
  context.scratch = state.config->scratch;
  context.threads = state.config->threads;
  if (const auto* optimize = std::get_if<op::Optimize>(&op)) {
    // The input is looked at with the mutex released, so file access never holds up the image
    // thread at the slot. The slot cannot be claimed in between, because only this function stores
    // a token and the request loop calls it for one request at a time.
    Expected<bool> heic = sniff_input(optimize->req.input.path);
    if (!heic) {
      send_error(state, id, heic.error());
      return;
    }
    context.sniffed = *heic ? SniffedAtDispatch::heic : SniffedAtDispatch::not_heic;
  }
  {
    // The slot must be claimed before the send. In the other order a quick job could drop its
    // token before it was stored here, and the slot would then look busy for good.
    PoisonGuard guard(state.slot->mutex);
    if (!guard.poisoned()) {
      state.slot->job_id = id;
      // Slot and job share one token, which is how a cancel on this thread reaches the work on the
      // other.
      state.slot->token = context.token;
    }
  }
  ImageJob job{std::move(context), std::move(op), id};
  if (!state.jobs->send(job)) {
    {
      PoisonGuard guard(state.slot->mutex);
      // Nobody will run this job, so the slot is freed here; otherwise later image operations
      // would all be answered "busy".
      if (!guard.poisoned()) state.slot->token.reset();
    }
    send_error(state, id, loop_error("image thread gone", std::nullopt));
  }
}

enum class Next { read_on, exit_normal, exit_protocol };

Next handle_request(ServerState& state, Request request) {
  const std::uint64_t id = request.id;
  // An early request costs only an error reply: the loop reads on, and a later hello can still
  // succeed.
  if (!state.hello_seen && !std::holds_alternative<op::Hello>(request.op)) {
    send_error(state, id, loop_error("hello first", "helloFirst"));
    return Next::read_on;
  }
  return std::visit(
      [&](auto& o) -> Next {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, op::Hello>) {
          return answer_hello(state, id, o) ? Next::read_on : Next::exit_protocol;
        } else if constexpr (std::is_same_v<T, op::Capabilities>) {
          send_reply(state, id, capabilities_json(state.backend->capabilities()));
          return Next::read_on;
        } else if constexpr (std::is_same_v<T, op::Cancel>) {
          JsonObject value;
          value.put("cancelled", cancel_job(state, o.target));
          send_reply(state, id, value.json());
          return Next::read_on;
        } else if constexpr (std::is_same_v<T, op::Shutdown>) {
          // Waits before replying, so a job that ends in time has its reply written ahead of the
          // shutdown reply.
          shutdown_and_wait(state);
          send_reply(state, id, Json::object());
          return Next::exit_normal;
        } else {
          dispatch_image_op(state, id, std::move(request.op));
          return Next::read_on;
        }
      },
      request.op);
}

}  // namespace

// Only asks the job to stop; the job itself empties the slot. The lock is released before each
// sleep, since the job needs it to drop its token.
void shutdown_and_wait(ServerState& state) {
  {
    PoisonGuard guard(state.slot->mutex);
    if (!guard.poisoned() && state.slot->token) state.slot->token->set();
  }
  // A steady clock keeps the limit at 1.5 s even if the system time is changed meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) return;
    {
      PoisonGuard guard(state.slot->mutex);
      if (guard.poisoned()) return;
      // The job drops its token only after raising `answering`, so an idle
      // slot seen here with `answering` down means the answer is out.
      if (!state.slot->token && !state.slot->answering.load()) return;
    }
    sleep_ns(kShutdownPollNs);
  }
}

// Looks only at the atomic flag and leaves the slot's mutex alone, so it can be called whoever
// holds that mutex.
void wait_for_job_answer(const JobSlot& slot) {
  if (on_image_thread()) return;
  const auto deadline = std::chrono::steady_clock::now() + kShutdownWait;
  while (slot.answering.load() && std::chrono::steady_clock::now() < deadline) sleep_ns(kShutdownPollNs);
}

int serve_requests(ServerState& state, int input_fd) {
  LineReader reader(input_fd);
  for (;;) {
    LineReader::Result line = reader.next();
    if (line.kind == LineReader::Kind::end) {
      // End of input is an orderly exit: the running job is cancelled and given time to answer, as
      // for a shutdown request, but no reply is sent.
      shutdown_and_wait(state);
      return kExitNormal;
    }
    if (line.kind == LineReader::Kind::too_long) {
      if (reject_bad_line(state, loop_error("line too long", "badRequest"))) return kExitBadLines;
      continue;
    }
    std::variant<Request, ParseFailure> parsed = parse_request(line.text);
    if (auto* failure = std::get_if<ParseFailure>(&parsed)) {
      // Only a line without a readable id counts towards the limit. Two such lines, then a faulty
      // request with an id, then another such line leave the count at 1, not 3.
      if (!failure->id) {
        if (reject_bad_line(state, failure->error)) return kExitBadLines;
        continue;
      }
      state.bad_lines = 0;
      log_warn_bad_request(state, "request.bad");
      send_error(state, failure->id, failure->error);
      continue;
    }
    state.bad_lines = 0;
    switch (handle_request(state, std::get<Request>(std::move(parsed)))) {
      case Next::read_on: break;
      case Next::exit_normal: return kExitNormal;
      case Next::exit_protocol: return kExitProtocol;
    }
  }
}

}  // namespace kestrova
