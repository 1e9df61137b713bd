// The steps of engine start-up that can be checked on their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine-libqz/core_backend.h"
#include "engine-protocol/expected.h"

namespace kestrova {

inline constexpr int kExitStartup = 3;

// Names of the environment variables the core must never see: every one that
// starts with "QZ_", except "QZ_THR".
std::vector<std::string> collect_product_env(char** environment);

// An unsigned 32-bit decimal number: digits with an optional leading "+",
// nothing around them.
std::optional<std::uint32_t> read_decimal_u32(std::string_view text);

// True for exactly "--protocol" and a number equal to 1.
bool protocol_arguments_ok(int argc, char** argv);

// Threads per image from "QZ_THR": 1 to 256, anything else gives 1.
std::uint32_t threads_from_env(const char* value);

// The reply and log channels: private close-on-exec copies of descriptors 1
// and 2 numbered 10 or above, with 1 and 2 then pointed at /dev/null.
struct Channels {
  int reply_fd = -1;
  int log_fd = -1;
};
std::optional<Channels> move_channels_aside();

// Makes sure 0, 1 and 2 are open, so no later open lands on them.
void open_standard_descriptors();

// A new folder "kestrova-engine-<pid>-<16 hex>" with mode 0700 in the
// temporary folder (TMPDIR, else /tmp). The error is the errno value.
Expected<std::string> create_scratch_dir();

// Removes a folder and everything in it; errors are ignored.
void remove_tree(const std::string& path);

// Starts the compression core and makes the backend over it.
using BackendFactory = std::shared_ptr<CoreBackend> (*)(std::string version_text);
Expected<std::shared_ptr<CoreBackend>> start_core(BackendFactory make_backend);

}  // namespace kestrova
