/*
 * Runs the system image tool on a HEIC file and returns the JPEG it writes as bytes in memory. The
 * input is admitted first, then the tool gets a fresh output path in the scratch folder, and its
 * result must pass a status check, a file type check and admission before it is read. Once the
 * tool has been started, each way out unlinks the output path, so callers have nothing to remove.
 */
#include "engine-libqz/heic_core/sips_convert.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <variant>
#include <vector>

#include "engine-core/admit.h"

namespace kestrova {
namespace {

EngineError heic_error(const char* message) {
  EngineError e = engine_error(ErrorKind::heic_decode, message);
  e.scope = ErrorScope::file;
  return e;
}

// Six random bytes become twelve hex digits, high nibble first: 0xA7 gives "a7".
std::optional<std::string> random_name() {
  std::array<std::uint8_t, 6> bytes{};
  if (::getentropy(bytes.data(), bytes.size()) != 0) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = "heic-";
  for (const std::uint8_t b : bytes) {
    name += kHex[b >> 4];
    name += kHex[b & 0x0F];
  }
  return name + ".jpg";
}

// The image tool's exit code for a picture whose coded data is damaged:
// what it would have written has blocks of garbage, so the file is answered
// as the core answers a file it cannot read.
constexpr int kToolExitDamaged = 3;

// Takes the raw wait status, not the exit code: exit code 3 arrives as 768, and a tool killed by a
// signal does not count as damaged.
bool damaged_picture(std::int32_t wait_status) {
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == kToolExitDamaged;
}

// lstat does not follow links, so a symbolic link at the path is refused.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

Expected<Bytes> sips_convert(const std::string& input, const std::string& scratch,
                             std::optional<std::uint32_t> long_edge, const CancelToken& cancel,
                             const SystemTool& tool) {
  if (Expected<AdmittedInput> admitted = admit_input(input, kInputSizeLimit); !admitted)
    return std::move(admitted).error();
  const std::optional<std::string> name = random_name();
  if (!name) return heic_error("HEIC: random");
  const std::string output = scratch + "/" + *name;

  // Quality 100 limits the loss here, since the system road passes this JPEG on to optimize_jpeg.
  std::vector<std::string> args = {"-s", "format", "jpeg", "-s", "formatOptions", "100"};
  if (long_edge) {
    args.push_back("-Z");
    args.push_back(std::to_string(*long_edge));
  }
  args.insert(args.end(), {input, "--out", output});
  Expected<ToolOutput> run = run_sips(args, cancel, tool);
  if (!run) {
    ::unlink(output.c_str());  // a cancelled tool may have begun writing
    return std::move(run).error();
  }
  if (run->exit_status != 0 || !is_regular_file(output)) {
    ::unlink(output.c_str());
    if (damaged_picture(run->exit_status)) return corrupt_file_error();
    return heic_error("HEIC: sips could not convert");
  }

  Expected<AdmittedInput> converted = admit_input(output, kInputSizeLimit);
  // A failed admission is carried into `bytes`, so both failures share the unlink and the error
  // below.
  Expected<Bytes> bytes = converted ? read_admitted(*converted, kInputSizeLimit) : Expected<Bytes>(converted.error());
  ::unlink(output.c_str());
  if (!bytes) return heic_error("HEIC: converted file unreadable");
  return bytes;
}

}  // namespace kestrova
