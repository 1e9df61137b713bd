// A parsed request line: its id and the operation with its fields. Parsing is a
// pure function of the line; it opens no file and touches no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "engine-protocol/engine_error.h"
#include "engine-protocol/expected.h"

namespace kestrova {

// A file named by a request. Only absolute paths that passed
// check_request_path get here; handles and pipes are refused while parsing.
struct FileTarget {
  std::string path;
  bool operator==(const FileTarget&) const = default;
};

enum class LogoFormat { png, svg };
enum class ResizeFit { long_side, short_side, width, height, both };
enum class WatermarkColor { white, black };

std::string_view resize_fit_name(ResizeFit fit);

struct ResizeOptions {
  ResizeFit fit = ResizeFit::long_side;
  std::uint32_t px = 0;  // fits long, short, width, height
  std::uint32_t a = 0;   // fit both
  std::uint32_t b = 0;
  bool operator==(const ResizeOptions&) const = default;
};

struct TextMark {
  std::string text;
  WatermarkColor color = WatermarkColor::white;
  bool operator==(const TextMark&) const = default;
};

struct LogoMark {
  FileTarget file;
  LogoFormat format = LogoFormat::png;
  std::string sha256;  // lowercase hex digest of the logo
  bool operator==(const LogoMark&) const = default;
};

// The spot (0 to 8) the mark takes for each shape of image.
struct Spots {
  std::uint32_t landscape = 0;
  std::uint32_t portrait = 0;
  std::uint32_t square = 0;
  bool operator==(const Spots&) const = default;
};

struct WatermarkOptions {
  std::variant<TextMark, LogoMark> mark;
  std::uint32_t size = 0;     // percent of the displayed width, 5 to 50
  std::uint32_t opacity = 0;  // percent, 10 to 100
  Spots spots;
  bool operator==(const WatermarkOptions&) const = default;
};

struct OptimizeRequest {
  FileTarget input;
  FileTarget temp_output;
  std::optional<FileTarget> converted_output;  // where a converted HEIC lands
  std::optional<FileTarget> metadata_source;
  std::optional<ResizeOptions> resize;
  std::optional<WatermarkOptions> watermark;
  bool verify_output = false;
  // The path texts exactly as sent, for messages.
  std::string input_display;
  std::string temp_display;
  std::optional<std::string> converted_display;
  std::optional<std::string> metadata_display;
};

namespace op {
struct Hello {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  std::optional<std::string> log_salt;  // 32 hex digits, kept as sent
  std::optional<std::string> app_version;
};
struct Capabilities {};
struct Probe {
  FileTarget source;
};
struct Optimize {
  OptimizeRequest req;
};
struct Verify {
  FileTarget source;
};
struct Preview {
  FileTarget source;
  std::uint32_t max_edge = 0;
  FileTarget output;
};
struct WatermarkLogo {
  FileTarget source;
  LogoFormat format = LogoFormat::png;
  FileTarget output;
  FileTarget preview_output;
  std::uint32_t preview_max = 0;
};
struct Cancel {
  std::uint64_t target = 0;
};
struct Shutdown {};
}  // namespace op

using Op = std::variant<op::Hello, op::Capabilities, op::Probe, op::Optimize, op::Verify,
                        op::Preview, op::WatermarkLogo, op::Cancel, op::Shutdown>;

// The op's name as the protocol spells it ("watermarkLogo").
std::string_view op_name(const Op& op);

struct Request {
  std::uint64_t id = 0;
  Op op;
};

// A line that is no valid request. The id is present exactly when the request
// object carried a valid one, so the refusal can be addressed to it.
struct ParseFailure {
  std::optional<std::uint64_t> id;
  EngineError error;
};

std::variant<Request, ParseFailure> parse_request(std::string_view line);

// The rules every request path meets: 1 to 4096 bytes, no NUL, absolute, no
// ".." component. The accepted path is returned unchanged.
Expected<std::string> check_request_path(std::string_view path);

// The ranges and text rules of a watermark; the message of the first rule
// broken, or nothing when the options are acceptable.
std::optional<std::string> check_watermark(const WatermarkOptions& options);

}  // namespace kestrova
