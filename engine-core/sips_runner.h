// Runs the system image tool, the engine's only child process: to learn a
// HEIC image's size and to convert it to JPEG where the engine's own decoder
// does not take the file. The tool is the one installed beside the engine,
// else the one whose path was fixed when the engine was built; no request
// and no environment variable can choose what runs. The child
// gets an empty environment but for PATH, the null device as input, and two
// pipes that are drained together; it is ended at its deadline, when the
// job is cancelled, and when the engine ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine-protocol/cancel_token.h"
#include "engine-protocol/expected.h"

namespace kestrova {

struct ToolOutput {
  std::int32_t exit_status = 0;  // the raw wait status; 0 is a normal exit with code 0
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> err;  // captured and never shown
};

struct SystemTool {
  std::string program;  // absolute
  // A hung tool is ended here; it then has a killed status like any crash.
  std::chrono::milliseconds deadline{std::chrono::minutes(5)};
  // Bytes kept of each stream; the rest is read and dropped, so the child
  // never blocks on a full pipe and the engine never holds more than this.
  std::size_t output_cap = 1 << 20;
};

// The engine's own image tool: the one beside the running program, where
// the build and an installed layout both put it, else the build's own path
// (for programs that live elsewhere, such as tests).
const SystemTool& system_image_tool();

// "HEIC: sips did not run": the tool could not be started.
EngineError sips_did_not_run();

// Runs the tool with `args` after its own path. An argument holding a NUL or
// a line feed is refused before anything starts ("did not run"): the tool
// echoes its path argument on a line of its own. A cancelled job ends the
// child and answers "cancelled". Whatever the exit status, a run that
// started gives its output.
Expected<ToolOutput> run_sips(std::span<const std::string> args, const CancelToken& cancel,
                              const SystemTool& tool = system_image_tool());

}  // namespace kestrova
