// The protocol's JSON: a strict reader for request lines and a writer that
// always gives the same bytes for the same value (compact, keys sorted bytewise
// at every depth, floating-point numbers with a fraction or exponent).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kestrova {

// std::map keeps object keys in byte order, which is the order we write.
using Json = nlohmann::json;

// Deepest nesting of arrays and objects a request may have.
inline constexpr int kMaxJsonDepth = 127;

// One JSON value, optionally followed by white space. Malformed text, invalid
// UTF-8, lone surrogates and nesting deeper than kMaxJsonDepth give nothing.
// Of duplicate keys the last wins.
std::optional<Json> parse_json_strict(std::string_view text);

// Compact text of a value. Non-finite doubles are written as null; bytes that
// are not UTF-8 inside strings are replaced rather than failing the line.
std::string to_json_text(const Json& value);

// Builds a reply object key by key with the protocol's conversions.
class JsonObject {
 public:
  JsonObject& put(std::string_view key, std::string_view text);
  JsonObject& put(std::string_view key, const char* text) { return put(key, std::string_view(text)); }
  JsonObject& put(std::string_view key, const std::string& text) { return put(key, std::string_view(text)); }
  JsonObject& put(std::string_view key, const std::optional<std::string>& text);  // null when absent
  JsonObject& put(std::string_view key, std::uint64_t number);
  JsonObject& put(std::string_view key, std::uint32_t number);
  JsonObject& put(std::string_view key, std::int32_t number);
  JsonObject& put(std::string_view key, double number);
  JsonObject& put(std::string_view key, bool flag);
  JsonObject& put(std::string_view key, const std::vector<std::string>& texts);
  JsonObject& put(std::string_view key, Json value);

  const Json& json() const& { return value_; }
  Json json() && { return std::move(value_); }

 private:
  Json value_ = Json::object();
};

}  // namespace kestrova
