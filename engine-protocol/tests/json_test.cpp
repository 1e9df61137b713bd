/*
 * Pins the exact text the JSON writer produces and what the strict reader accepts. The writer
 * tests fill objects through chained put calls and compare whole strings, so a change in key
 * order, number form or escaping shows up. The reader tests check how numbers are typed and what
 * may follow a value.
 */
#include "engine-protocol/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestrova {
namespace {

TEST(JsonText, IsCompactWithKeysInByteOrderAtEveryDepth) {
  // Keys sort by raw bytes: B is 0x42, a 0x61, b 0x62 and é starts with 0xC3. The array q, p keeps
  // its order.
  JsonObject inner;
  inner.put("b", std::uint32_t{1}).put("B", std::uint32_t{2}).put("\xC3\xA9", "e").put("a", "x");
  JsonObject outer;
  outer.put("z", std::move(inner).json()).put("a", std::vector<std::string>{"q", "p"});
  EXPECT_EQ(to_json_text(outer.json()), R"({"a":["q","p"],"z":{"B":2,"a":"x","b":1,"é":"e"}})");
}

TEST(JsonText, WritesEachKindOfValueAsTheProtocolWants) {
  struct Case {
    JsonObject value;
    std::string text;
  };
  // A whole double keeps its .0, which sets it apart from an integer. Infinity and NaN have no
  // JSON form and become null.
  const std::vector<Case> cases = {
      {JsonObject().put("n", 512.0), R"({"n":512.0})"},
      {JsonObject().put("n", 12.5), R"({"n":12.5})"},
      {JsonObject().put("n", 1e300), R"({"n":1e+300})"},
      {JsonObject().put("n", std::numeric_limits<double>::infinity()), R"({"n":null})"},
      {JsonObject().put("n", std::nan("")), R"({"n":null})"},
      {JsonObject().put("n", std::uint64_t{18446744073709551615u}), R"({"n":18446744073709551615})"},
      {JsonObject().put("n", std::int32_t{-7}), R"({"n":-7})"},
      {JsonObject().put("s", std::optional<std::string>{}), R"({"s":null})"},
      {JsonObject().put("s", std::optional<std::string>{"x"}), R"({"s":"x"})"},
      {JsonObject().put("s", "tab\there \"q\" \xE2\x82\xAC"), R"({"s":"tab\there \"q\" €"})"},
      {JsonObject().put("s", "bad \xFF byte"), "{\"s\":\"bad \xEF\xBF\xBD byte\"}"},
      {JsonObject().put("t", true).put("f", false), R"({"f":false,"t":true})"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_json_text(c.value.json()), c.text);
}

TEST(StrictJson, KnowsIntegersFromOtherNumbers) {
  // The value of e is 2^64, one past the largest uint64, so it becomes a float.
  const Json v = *parse_json_strict(R"({"a":16,"b":16.0,"c":1e1,"d":-3,"e":18446744073709551616})");
  EXPECT_TRUE(v["a"].is_number_unsigned());
  EXPECT_TRUE(v["b"].is_number_float());
  EXPECT_TRUE(v["c"].is_number_float());
  EXPECT_FALSE(v["d"].is_number_unsigned());
  EXPECT_TRUE(v["e"].is_number_float());
}

TEST(StrictJson, AllowsOnlyWhiteSpaceAfterTheValue) {
  EXPECT_TRUE(parse_json_strict("{} \t\r\n"));
  EXPECT_FALSE(parse_json_strict("{} x"));
  EXPECT_FALSE(parse_json_strict("{}\f"));
  EXPECT_FALSE(parse_json_strict("{} // note"));
}

}  // namespace
}  // namespace kestrova
