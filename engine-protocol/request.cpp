/*
 * Turns one request line into a typed Request, or into a ParseFailure with a "badRequest" error.
 * parse_request parses the JSON, reads the id, and lets read_op pick the reader for the named
 * operation. The readers throw Refusal at the first field that does not fit, and parse_request
 * catches it, so the order of the reads decides which message a request with several mistakes
 * gets. Keys that no reader asks for are ignored. The name tables and switches here must stay in
 * step with the strings read_op and read_resize accept.
 */
#include "engine-protocol/request.h"

#include <array>

#include "engine-protocol/json.h"

namespace kestrova {
namespace {

// Both limits count bytes, not characters, so text outside ASCII reaches them sooner.
constexpr std::size_t kMaxPathBytes = 4096;
constexpr std::size_t kShortTextBytes = 64;

// Every parse failure has the same shape; only the message varies.
EngineError bad_request(std::string message) {
  return engine_error(ErrorKind::init, std::move(message), "badRequest");
}

// Thrown by the field readers and caught once in parse_request, so the order
// of the checks reads as straight-line code.
struct Refusal {
  std::string message;
};

// Being noreturn lets logo_format and read_op end in a refusal without a return value, and lets
// callers use a checked pointer on the next line.
[[noreturn]] void refuse(std::string message) { throw Refusal{std::move(message)}; }

std::string key_text(std::string_view key, std::string_view what) {
  std::string m(key);
  m += what;
  return m;
}

const Json* find(const Json& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Treats a JSON null like a missing key, which lets a client send null for an optional field.
bool present(const Json* value) { return value && !value->is_null(); }

// Fractions, exponents, negatives and integers past 64 bits are no integers.
std::optional<std::uint64_t> as_unsigned(const Json& value) {
  // The parser stores 7.0, 7e0 and integers too large for 64 bits as doubles, so neither test
  // accepts them, whatever their value.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::string required_text(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  if (!v || !v->is_string()) refuse(key_text(key, ": expected a string"));
  return v->get<std::string>();
}

std::optional<std::string> optional_short_text(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  if (!present(v)) return std::nullopt;
  // An empty string passes, and a text of exactly 64 bytes is still short.
  if (!v->is_string() || v->get_ref<const std::string&>().size() > kShortTextBytes)
    refuse(key_text(key, ": expected a short string"));
  return v->get<std::string>();
}

// Both bounds are inclusive, and a missing key, null or wrong type gets the same message as a
// number out of range. With "px" limited to 1 and 65535, both 0 and "12" give "px: expected an
// integer 1-65535".
std::uint64_t integer_in(const Json& object, std::string_view key, std::uint64_t min,
                         std::uint64_t max) {
  const Json* v = find(object, key);
  std::optional<std::uint64_t> n = v ? as_unsigned(*v) : std::nullopt;
  if (!n || *n < min || *n > max)
    refuse(key_text(key, ": expected an integer " + std::to_string(min) + "-" + std::to_string(max)));
  return *n;
}

std::uint32_t u32_in(const Json& object, std::string_view key, std::uint32_t min, std::uint32_t max) {
  // The cast loses nothing, because max is itself a 32-bit value and integer_in refuses anything
  // above it.
  return static_cast<std::uint32_t>(integer_in(object, key, min, max));
}

std::uint64_t positive_id(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  std::optional<std::uint64_t> n = v ? as_unsigned(*v) : std::nullopt;
  if (!n || *n == 0) refuse(key_text(key, ": expected a positive integer"));
  return *n;
}

// Null means the key was absent or null; any other type than an object is refused with the
// caller's message.
const Json* optional_object(const Json& object, std::string_view key, std::string_view message) {
  const Json* v = find(object, key);
  if (!present(v)) return nullptr;
  if (!v->is_object()) refuse(std::string(message));
  return v;
}

std::string checked_path(std::string_view path) {
  Expected<std::string> checked = check_request_path(path);
  // Only the message crosses over; parse_request builds the full error again around it, with the
  // same kind and detail.
  if (!checked) refuse(std::move(checked).error().message);
  return std::move(checked).value();
}

// A file given by a path key or by a handle (or pipe) key. Handles name
// descriptors of another platform and are never taken here.
std::optional<FileTarget> file_from_pair(const Json& object, std::string_view path_key,
                                         std::string_view other_key, bool required) {
  const Json* path = find(object, path_key);
  const Json* other = find(object, other_key);
  // This test comes first, so a request with both keys hears about the conflict rather than about
  // handles.
  if (present(path) && present(other))
    refuse(std::string(path_key) + " or " + std::string(other_key) + ", not both");
  // A handle is refused even where the file is optional, rather than being treated as no file.
  if (present(other)) refuse("handles: Windows only");
  if (!present(path)) {
    if (required) refuse(key_text(path_key, ": expected a string"));
    return std::nullopt;
  }
  if (!path->is_string()) refuse(key_text(path_key, ": expected a string"));
  return FileTarget{checked_path(path->get_ref<const std::string&>())};
}

FileTarget required_file(const Json& object, std::string_view path_key, std::string_view other_key) {
  // With required set, file_from_pair either returns a file or throws, so the dereference always
  // finds a value.
  return *file_from_pair(object, path_key, other_key, /*required=*/true);
}

LogoFormat logo_format(const Json& object, std::string_view key) {
  const std::string text = required_text(object, key);
  if (text == "png") return LogoFormat::png;
  if (text == "svg") return LogoFormat::svg;
  refuse("format: png or svg");
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

op::Hello read_hello(const Json& r) {
  const Json* protocol = find(r, "protocol");
  if (!protocol || !protocol->is_object()) refuse("protocol: expected {min, max}");
  op::Hello hello;
  hello.min = u32_in(*protocol, "min", 0, UINT32_MAX);
  hello.max = u32_in(*protocol, "max", 0, UINT32_MAX);
  hello.log_salt = optional_short_text(r, "logSalt");
  if (hello.log_salt) {
    const std::string& salt = *hello.log_salt;
    // The 64-byte limit of optional_short_text acts first: 70 characters give "expected a short
    // string", 40 give this message. Digits of either case pass.
    bool hex = salt.size() == 32;
    for (char c : salt) hex = hex && is_hex(c);
    if (!hex) refuse("logSalt: expected 32 hex characters");
  }
  hello.app_version = optional_short_text(r, "appVersion");
  return hello;
}

// The fit decides which sizes are read: the four one-sided fits need "px", while "both" needs "a"
// and "b". Sizes that belong to the other form are not looked at.
ResizeOptions read_resize(const Json& r) {
  const std::string fit = required_text(r, "fit");
  static constexpr std::array<std::pair<std::string_view, ResizeFit>, 4> kOneSide = {{
      {"long", ResizeFit::long_side},
      {"short", ResizeFit::short_side},
      {"width", ResizeFit::width},
      {"height", ResizeFit::height},
  }};
  ResizeOptions resize;
  for (const auto& [name, value] : kOneSide) {
    if (fit == name) {
      resize.fit = value;
      resize.px = u32_in(r, "px", 1, 65535);
      return resize;
    }
  }
  if (fit != "both") refuse("resize.fit");
  resize.fit = ResizeFit::both;
  resize.a = u32_in(r, "a", 1, 65535);
  resize.b = u32_in(r, "b", 1, 65535);
  return resize;
}

WatermarkOptions read_watermark(const Json& w) {
  WatermarkOptions options;
  const std::string kind = required_text(w, "kind");
  if (kind == "text") {
    TextMark text;
    text.text = required_text(w, "text");
    const std::string color = required_text(w, "color");
    if (color == "white") text.color = WatermarkColor::white;
    else if (color == "black") text.color = WatermarkColor::black;
    else refuse("watermark.color");
    options.mark = std::move(text);
  } else if (kind == "logo") {
    LogoMark logo;
    logo.file = required_file(w, "logoPath", "logoHandle");
    logo.format = logo_format(w, "logoFormat");
    logo.sha256 = required_text(w, "logoSha256");
    options.mark = std::move(logo);
  } else {
    refuse("watermark.kind");
  }
  // The mark is read before the spots and the numbers, so a bad colour is reported ahead of a
  // missing spots object.
  const Json* spots = find(w, "spots");
  if (!spots || !spots->is_object()) refuse("watermark.spots: expected an object");
  options.size = u32_in(w, "size", 5, 50);
  options.opacity = u32_in(w, "opacity", 10, 100);
  // The three counts are looked up inside the spots object, but a refusal names only the inner
  // key, as in "landscape: expected an integer 0-8".
  options.spots.landscape = u32_in(*spots, "landscape", 0, 8);
  options.spots.portrait = u32_in(*spots, "portrait", 0, 8);
  options.spots.square = u32_in(*spots, "square", 0, 8);
  // Runs last because it judges the options as a whole and needs every field filled; the text it
  // returns becomes the refusal.
  if (std::optional<std::string> message = check_watermark(options)) refuse(std::move(*message));
  return options;
}

op::Optimize read_optimize(const Json& r) {
  const Json* req = find(r, "req");
  if (!req || !req->is_object()) refuse("req: expected an object");
  OptimizeRequest o;
  // Input and temporary output are required; the converted output and the metadata source may be
  // missing or null and then stay empty, as do their display names.
  o.input = required_file(*req, "inputPath", "inputHandle");
  o.temp_output = required_file(*req, "tempPath", "tempPipe");
  o.converted_output = file_from_pair(*req, "convertedTempPath", "convertedTempPipe", false);
  o.metadata_source = file_from_pair(*req, "metadataSource", "metadataSourceHandle", false);
  o.input_display = o.input.path;
  o.temp_display = o.temp_output.path;
  if (o.converted_output) o.converted_display = o.converted_output->path;
  if (o.metadata_source) o.metadata_display = o.metadata_source->path;
  if (const Json* resize = optional_object(*req, "resize", "resize: expected an object"))
    o.resize = read_resize(*resize);
  if (const Json* wm = optional_object(*req, "watermark", "watermark: expected an object"))
    o.watermark = read_watermark(*wm);
  const Json* verify = find(*req, "verifyOutput");
  // A missing or null key leaves the default of verify_output in place.
  if (present(verify)) {
    if (!verify->is_boolean()) refuse("verifyOutput: expected a boolean");
    o.verify_output = verify->get<bool>();
  }
  return op::Optimize{std::move(o)};
}

Op read_op(const Json& r) {
  const std::string name = required_text(r, "op");
  if (name == "hello") return read_hello(r);
  if (name == "capabilities") return op::Capabilities{};
  if (name == "probe") return op::Probe{required_file(r, "path", "handle")};
  if (name == "optimize") return read_optimize(r);
  if (name == "verify") return op::Verify{required_file(r, "path", "handle")};
  if (name == "preview") {
    op::Preview p;
    p.source = required_file(r, "path", "handle");
    p.max_edge = u32_in(r, "maxEdge", 16, 4096);
    p.output = required_file(r, "outPath", "outPipe");
    return p;
  }
  if (name == "watermarkLogo") {
    op::WatermarkLogo w;
    w.source = required_file(r, "path", "handle");
    w.format = logo_format(r, "format");
    w.output = required_file(r, "outPath", "outPipe");
    w.preview_output = required_file(r, "previewPath", "previewPipe");
    w.preview_max = u32_in(r, "previewMax", 16, 1024);
    return w;
  }
  // Checks only that the target is a nonzero integer; whether a job with that id exists is not
  // known here.
  if (name == "cancel") return op::Cancel{positive_id(r, "target")};
  if (name == "shutdown") return op::Shutdown{};
  refuse("unknown op");
}

}  // namespace

// The inverse of the names read_resize accepts, so a fit reported in the capabilities can be sent
// back in a request. The final return serves only values outside the enumeration.
std::string_view resize_fit_name(ResizeFit fit) {
  switch (fit) {
    case ResizeFit::long_side: return "long";
    case ResizeFit::short_side: return "short";
    case ResizeFit::width: return "width";
    case ResizeFit::height: return "height";
    case ResizeFit::both: return "both";
  }
  return "long";
}

std::string_view op_name(const Op& op) {
  // index() selects the name, so the list must follow the order of the alternatives in Op. Too
  // many names fail to compile, but a missing one compiles and leaves an empty name at the end.
  static constexpr std::array<std::string_view, std::variant_size_v<Op>> kNames = {
      "hello", "capabilities", "probe", "optimize", "verify",
      "preview", "watermarkLogo", "cancel", "shutdown"};
  return kNames[op.index()];
}

std::variant<Request, ParseFailure> parse_request(std::string_view line) {
  std::optional<Json> value = parse_json_strict(line);
  if (!value) return ParseFailure{std::nullopt, bad_request("not JSON")};
  if (!value->is_object()) return ParseFailure{std::nullopt, bad_request("not an object")};

  // The id is read in a try block of its own, before the operation, so that later refusals can
  // carry it. {"id":7,"op":"x"} fails with id 7 and "unknown op", while {"id":0,"op":"x"} fails
  // without an id and the operation is never examined.
  std::uint64_t id = 0;
  try {
    id = positive_id(*value, "id");
  } catch (Refusal& r) {
    return ParseFailure{std::nullopt, bad_request(std::move(r.message))};
  }
  try {
    return Request{id, read_op(*value)};
  } catch (Refusal& r) {
    return ParseFailure{id, bad_request(std::move(r.message))};
  }
}

Expected<std::string> check_request_path(std::string_view path) {
  // A path of exactly 4096 bytes passes.
  if (path.empty() || path.size() > kMaxPathBytes) return bad_request("path length");
  // JSON text may hold an escaped NUL, at which a C string would end, so the system would see a
  // shorter path than the one checked.
  if (path.find('\0') != std::string_view::npos) return bad_request("path has NUL");
  if (path.front() != '/') return bad_request("path not absolute");
  std::size_t start = 0;
  // Compares whole components: "/a/../b" splits into "", "a" and "..", and is refused at the
  // third, while "/a..b" passes. When no slash is left, end becomes the size and start moves one
  // past it, which ends the loop after the last component has been tested.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return bad_request("path has ..");
    start = end + 1;
  }
  // The text comes back unchanged: doubled slashes and "." components are accepted and not folded
  // away.
  return std::string(path);
}

}  // namespace kestrova
