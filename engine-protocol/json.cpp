#include "engine-protocol/json.h"

namespace kestrova {
namespace {

struct TooDeep {};

bool starts_with_bom(std::string_view text) {
  return text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF";
}

}  // namespace

std::optional<Json> parse_json_strict(std::string_view text) {
  // The library skips a leading byte-order mark; a request line has none.
  if (starts_with_bom(text)) return std::nullopt;
  // The callback sees the depth of the container being opened, 0 for the
  // outermost one; refusing there keeps deep input from building a tree.
  const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t event, Json&) {
    const bool opens = event == Json::parse_event_t::object_start ||
                       event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxJsonDepth) throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), limit_depth, /*allow_exceptions=*/true,
                       /*ignore_comments=*/false);
  } catch (const Json::exception&) {
    return std::nullopt;
  } catch (const TooDeep&) {
    return std::nullopt;
  }
}

std::string to_json_text(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

JsonObject& JsonObject::put(std::string_view key, std::string_view text) {
  value_[std::string(key)] = std::string(text);
  return *this;
}

JsonObject& JsonObject::put(std::string_view key, const std::optional<std::string>& text) {
  value_[std::string(key)] = text ? Json(*text) : Json(nullptr);
  return *this;
}

JsonObject& JsonObject::put(std::string_view key, std::uint64_t number) {
  value_[std::string(key)] = number;
  return *this;
}

JsonObject& JsonObject::put(std::string_view key, std::uint32_t number) {
  value_[std::string(key)] = number;
  return *this;
}

JsonObject& JsonObject::put(std::string_view key, std::int32_t number) {
  value_[std::string(key)] = number;
  return *this;
}

JsonObject& JsonObject::put(std::string_view key, double number) {
  // Stored as a float even when whole, so it is written 512.0, never 512.
  value_[std::string(key)] = number;
  return *this;
}

JsonObject& JsonObject::put(std::string_view key, bool flag) {
  value_[std::string(key)] = flag;
  return *this;
}

JsonObject& JsonObject::put(std::string_view key, const std::vector<std::string>& texts) {
  value_[std::string(key)] = texts;
  return *this;
}

JsonObject& JsonObject::put(std::string_view key, Json value) {
  value_[std::string(key)] = std::move(value);
  return *this;
}

}  // namespace kestrova
