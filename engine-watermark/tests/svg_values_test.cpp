/*
 * Pins the text-level SVG helpers with small tables of inputs: counting the numbers in path data,
 * parsing one number, checking ids, pulling ids out of url references and trimming white space.
 * The tests share no state, so their order does not matter. Each table check uses a non-fatal
 * expectation with the input streamed in, so a failing row names itself and the later rows still
 * run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine-watermark/svg/svg_text.h"
#include "engine-watermark/svg/svg_values.h"

namespace kestrova {
namespace {

TEST(SvgValues, CountsPathNumbersAsARendererReadsThem) {
  const struct {
    const char* data;
    std::size_t numbers;
  } cases[] = {
      {"M10 20L-3.5.5e2", 4}, {"1e5", 1},       {"1e-5.5", 2}, {"1.2.3", 2}, {"1e+2-3", 2},
      {"1ee2", 2},           {"M 0,0 h10z", 3}, {"", 0},       {".", 1},     {"1E2.5e-1", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(count_path_numbers(c.data), c.numbers) << c.data;
}

// The whole text must be the number, so a leading space or trailing percent sign gives no value.
// Overflow gives infinity and underflow zero, not failure.
TEST(SvgValues, NumbersForTheLayerTest) {
  const struct {
    const char* text;
    std::optional<double> value;
  } cases[] = {
      {"1", 1.0},       {"-0.5", -0.5}, {"+.5", 0.5},         {"5.", 5.0},     {"1e-1", 0.1},  {"2E+1", 20.0},
      {"inf", HUGE_VAL}, {"-Infinity", -HUGE_VAL}, {"1e999", HUGE_VAL}, {"1e-999", 0.0},
      {"50%", std::nullopt}, {" 1", std::nullopt}, {".", std::nullopt}, {"e1", std::nullopt},
      {"1e", std::nullopt},  {"0x1", std::nullopt}, {"", std::nullopt}, {"infinit", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_svg_number(c.text), c.value) << c.text;
  // NaN is unequal to itself, so it cannot be a table row.
  EXPECT_TRUE(std::isnan(*parse_svg_number("NaN")));
}

TEST(SvgValues, ValidIds) {
  for (const char* id : {"a", "a-b.c:d_e", "0", "caf\xC3\xA9", "\xC2\xAA", "\xC2\xB2" /* superscript two */,
                         "\xD9\xA3" /* Arabic-Indic three */, "\xE6\xBC\xA2\xE5\xAD\x97"}) {
    EXPECT_TRUE(is_valid_svg_id(id)) << id;
  }
  for (const char* id : {"", "a b", "a#b", "a/b", "\xC2\xB1" /* plus-minus */, "\xC2\xA9" /* copyright */,
                         "\xF0\x9F\x98\x80" /* emoji */, "a\xC2\xA0" /* no-break space */}) {
    EXPECT_FALSE(is_valid_svg_id(id)) << id;
  }
  // The length limit is inclusive: 256 passes and 257 fails.
  EXPECT_TRUE(is_valid_svg_id(std::string(256, 'x')));
  EXPECT_FALSE(is_valid_svg_id(std::string(257, 'x')));
}

TEST(SvgValues, UrlReferences) {
  // The last reference has no closing parenthesis, so it yields nothing.
  EXPECT_EQ(filter_url_reference("url(#a) url( \"#b\" ) url('c') url(#d"),
            (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(filter_url_reference("URL(#a)"), std::vector<std::string_view>{});
  EXPECT_EQ(filter_url_reference("url( '\"#x\"' )"), std::vector<std::string_view>{"x"});
}

TEST(SvgValues, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_space("\xC2\xA0 \t a b \xE3\x80\x80\n"), "a b");
  EXPECT_EQ(trim_space("\xC2\xA9"), "\xC2\xA9");
  EXPECT_EQ(trim_space("   "), "");
}

}  // namespace
}  // namespace kestrova
