/*
 * Feeds whole request lines to parse_request and checks either the exact refusal or the fields of
 * the parsed operation. Small helpers wrap a fragment in an otherwise fixed request, so a case
 * shows just the part that matters. The refusal table fixes the order of the checks as well as
 * their wording, and the accepting tests cover the values right at the edge of each refusal. The
 * last test calls check_watermark directly with values the parser would have stopped earlier.
 */
#include "engine-protocol/request.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrova {
namespace {

// One refused line and what the refusal must say. The id is empty when the line fails before a
// valid id was read, so a mismatch there means a reply would go to the wrong request or to none.
struct FailureCase {
  std::string line;
  std::optional<std::uint64_t> id;
  std::string message;
};

// The count n is in units, not bytes: a four-byte emoji repeated 60 times gives 240 bytes but 60
// characters, which the text length cases rely on.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

std::string text_mark(std::string_view text_json) {
  return R"({"id":3,"op":"optimize","req":{"inputPath":"/i.jpg","tempPath":"/t.tmp","watermark":{"kind":"text","text":)" +
         std::string(text_json) +
         R"(,"color":"white","size":10,"opacity":50,"spots":{"landscape":0,"portrait":1,"square":8}}}})";
}

// Expects the inside of the req object, without its braces, and closes both objects itself. The id
// is fixed at 3, which the refusal cases expect back.
std::string optimize_with(std::string_view req_fields) {
  return R"({"id":3,"op":"optimize","req":{)" + std::string(req_fields) + "}}";
}

// Both letter cases are in here on purpose: the salt must be accepted in either and handed on
// unchanged.
const std::string kSalt32 = "0123456789abcdefABCDEF0123456789";

// The first failing check wins, and the id is reported once it was read.
TEST(ParseRequest, RefusesWithTheFirstFailingCheck) {
  // Several rows break two rules to pin which is reported. A 65-character salt fails as too long
  // before its length of 32 matters, and a preview without a path names the path although maxEdge
  // is wrong too. An empty spots object passes the object check, so a bad size is named before the
  // missing spots. A handle that is null counts as absent, which is why that row asks for
  // inputPath. The ids 1.0 and 1e2 are refused because a number written as a float is no integer,
  // whatever its value.
  const std::vector<FailureCase> cases = {
      {"", std::nullopt, "not JSON"},
      {"{", std::nullopt, "not JSON"},
      {R"({"id":1} {"id":2})", std::nullopt, "not JSON"},
      {"\xEF\xBB\xBF{\"id\":1,\"op\":\"shutdown\"}", std::nullopt, "not JSON"},
      {"{\"id\":1,\"op\":\"\xC3\x28\"}", std::nullopt, "not JSON"},
      {R"({"id":1,"op":"\ud800"})", std::nullopt, "not JSON"},
      {"[1]", std::nullopt, "not an object"},
      {"17", std::nullopt, "not an object"},
      {"{}", std::nullopt, "id: expected a positive integer"},
      {R"({"id":0,"op":"shutdown"})", std::nullopt, "id: expected a positive integer"},
      {R"({"id":-1,"op":"shutdown"})", std::nullopt, "id: expected a positive integer"},
      {R"({"id":1.0,"op":"shutdown"})", std::nullopt, "id: expected a positive integer"},
      {R"({"id":1e2,"op":"shutdown"})", std::nullopt, "id: expected a positive integer"},
      {R"({"id":"1","op":"shutdown"})", std::nullopt, "id: expected a positive integer"},
      {R"({"id":18446744073709551616,"op":"shutdown"})", std::nullopt, "id: expected a positive integer"},
      {R"({"id":5,"op":5})", 5, "op: expected a string"},
      {R"({"id":5})", 5, "op: expected a string"},
      {R"({"id":5,"op":"Hello"})", 5, "unknown op"},
      // hello
      {R"({"id":2,"op":"hello"})", 2, "protocol: expected {min, max}"},
      {R"({"id":2,"op":"hello","protocol":[1,1]})", 2, "protocol: expected {min, max}"},
      {R"({"id":2,"op":"hello","protocol":{"max":1}})", 2, "min: expected an integer 0-4294967295"},
      {R"({"id":2,"op":"hello","protocol":{"min":1,"max":4294967296}})", 2, "max: expected an integer 0-4294967295"},
      {R"({"id":2,"op":"hello","protocol":{"min":1,"max":1},"logSalt":")" + kSalt32.substr(1) + R"("})", 2,
       "logSalt: expected 32 hex characters"},
      {R"({"id":2,"op":"hello","protocol":{"min":1,"max":1},"logSalt":")" + kSalt32 + R"(0"})", 2,
       "logSalt: expected 32 hex characters"},
      {R"({"id":2,"op":"hello","protocol":{"min":1,"max":1},"logSalt":")" + repeat("a", 65) + R"("})", 2,
       "logSalt: expected a short string"},
      {R"({"id":2,"op":"hello","protocol":{"min":1,"max":1},"logSalt":")" + repeat("g", 32) + R"("})", 2,
       "logSalt: expected 32 hex characters"},
      {R"({"id":2,"op":"hello","protocol":{"min":1,"max":1},"appVersion":7})", 2,
       "appVersion: expected a short string"},
      // file keys
      {R"({"id":4,"op":"probe"})", 4, "path: expected a string"},
      {R"({"id":4,"op":"probe","path":7})", 4, "path: expected a string"},
      {R"({"id":4,"op":"probe","path":"/a","handle":3})", 4, "path or handle, not both"},
      {R"({"id":4,"op":"verify","handle":3})", 4, "handles: Windows only"},
      {R"({"id":4,"op":"verify","handle":"x"})", 4, "handles: Windows only"},
      {R"({"id":4,"op":"probe","path":"relative/file.jpg"})", 4, "path not absolute"},
      {R"({"id":4,"op":"probe","path":"/a/../b.jpg"})", 4, "path has .."},
      {R"({"id":4,"op":"probe","path":"/a/b/.."})", 4, "path has .."},
      {R"({"id":4,"op":"probe","path":"/a\u0000b"})", 4, "path has NUL"},
      {R"({"id":4,"op":"probe","path":""})", 4, "path length"},
      {R"({"id":4,"op":"probe","path":"/)" + repeat("a", 4096) + R"("})", 4, "path length"},
      // preview and watermarkLogo
      {R"({"id":6,"op":"preview","path":"/a.jpg","maxEdge":15,"outPath":"/o"})", 6, "maxEdge: expected an integer 16-4096"},
      {R"({"id":6,"op":"preview","path":"/a.jpg","maxEdge":4097,"outPath":"/o"})", 6, "maxEdge: expected an integer 16-4096"},
      {R"({"id":6,"op":"preview","path":"/a.jpg","maxEdge":16.0,"outPath":"/o"})", 6, "maxEdge: expected an integer 16-4096"},
      {R"({"id":6,"op":"preview","path":"/a.jpg","maxEdge":64,"outPipe":"p"})", 6, "handles: Windows only"},
      {R"({"id":6,"op":"preview","maxEdge":15,"outPath":"/o"})", 6, "path: expected a string"},
      {R"({"id":7,"op":"watermarkLogo","path":"/l.png","format":"gif","outPath":"/o","previewPath":"/p","previewMax":64})", 7,
       "format: png or svg"},
      {R"({"id":7,"op":"watermarkLogo","path":"/l.png","format":"png","outPath":"/o","previewMax":64})", 7,
       "previewPath: expected a string"},
      {R"({"id":7,"op":"watermarkLogo","path":"/l.png","format":"png","outPath":"/o","previewPath":"/p","previewMax":1025})", 7,
       "previewMax: expected an integer 16-1024"},
      // cancel
      {R"({"id":8,"op":"cancel"})", 8, "target: expected a positive integer"},
      {R"({"id":8,"op":"cancel","target":0})", 8, "target: expected a positive integer"},
      // optimize
      {R"({"id":3,"op":"optimize"})", 3, "req: expected an object"},
      {R"({"id":3,"op":"optimize","req":null})", 3, "req: expected an object"},
      {optimize_with(R"("inputPath":"/i.jpg","inputHandle":4,"tempPath":"/t")"), 3, "inputPath or inputHandle, not both"},
      {optimize_with(R"("inputHandle":4,"tempPath":"/t")"), 3, "handles: Windows only"},
      {optimize_with(R"("inputHandle":null,"tempPath":"/t")"), 3, "inputPath: expected a string"},
      {optimize_with(R"("inputPath":"/i.jpg")"), 3, "tempPath: expected a string"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","convertedTempPipe":1)"), 3, "handles: Windows only"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","metadataSource":"m.jpg")"), 3, "path not absolute"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","resize":[])"), 3, "resize: expected an object"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","resize":{"px":5})"), 3, "fit: expected a string"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","resize":{"fit":"wide","px":5})"), 3, "resize.fit"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","resize":{"fit":"long","px":0})"), 3, "px: expected an integer 1-65535"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","resize":{"fit":"both","a":100})"), 3, "b: expected an integer 1-65535"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","watermark":"x")"), 3, "watermark: expected an object"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","watermark":{"kind":"emoji"})"), 3, "watermark.kind"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","watermark":{"kind":"text","text":"a","color":"red"})"), 3, "watermark.color"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","watermark":{"kind":"text","text":"a","color":"black","size":10,"opacity":50})"), 3,
       "watermark.spots: expected an object"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","watermark":{"kind":"text","text":"a","color":"black","size":4,"opacity":50,"spots":{}})"), 3,
       "size: expected an integer 5-50"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","watermark":{"kind":"text","text":"a","color":"black","size":5,"opacity":101,"spots":{}})"), 3,
       "opacity: expected an integer 10-100"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","watermark":{"kind":"text","text":"a","color":"black","size":5,"opacity":10,"spots":{"landscape":0,"portrait":9,"square":0}})"), 3,
       "portrait: expected an integer 0-8"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","watermark":{"kind":"logo","logoHandle":2})"), 3, "handles: Windows only"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","watermark":{"kind":"logo","logoPath":"/l.png","logoFormat":"bmp"})"), 3, "format: png or svg"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","watermark":{"kind":"logo","logoPath":"/l.png","logoFormat":"png","logoSha256":")" +
                     repeat("A", 64) + R"(","size":10,"opacity":50,"spots":{"landscape":0,"portrait":0,"square":0}})"),
       3, "watermark.logoSha256: 64 lowercase hex"},
      {optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","verifyOutput":"yes")"), 3, "verifyOutput: expected a boolean"},
      // watermark text rules
      {text_mark(R"("")"), 3, "watermark.text: 1-60 characters"},
      {text_mark("\"" + repeat("a", 61) + "\""), 3, "watermark.text: 1-60 characters"},
      {text_mark("\"" + repeat("\xF0\x9F\x98\x80", 61) + "\""), 3, "watermark.text: 1-60 characters"},
      {text_mark(R"("   ")"), 3, "watermark.text: nothing to draw"},
      {text_mark(R"("\t\u3000")"), 3, "watermark.text: nothing to draw"},
      {text_mark(R"("ab\u202ecd")"), 3, "watermark.text: control characters"},
      {text_mark(R"("a\u0007")"), 3, "watermark.text: control characters"},
      {text_mark(R"("a\u0085b")"), 3, "watermark.text: control characters"},
      {text_mark(R"("\ufeffab")"), 3, "watermark.text: control characters"},
  };
  for (const FailureCase& c : cases) {
    // The cut keeps the path rows of over 4096 bytes from flooding the output. It also works for
    // the empty line, as substr may start at the end of a string.
    SCOPED_TRACE(c.line.substr(0, 200));
    auto result = parse_request(c.line);
    // This has to stop the test on failure, since std::get below would throw if the line had been
    // accepted.
    ASSERT_TRUE(std::holds_alternative<ParseFailure>(result));
    const ParseFailure& f = std::get<ParseFailure>(result);
    EXPECT_EQ(f.id, c.id);
    EXPECT_EQ(f.error.message, c.message);
    // These fields are the same for each refusal, whichever check failed; just the id and the
    // message vary. A bad request is thus an engine error with no direction, even when the trouble
    // lies in a file path.
    EXPECT_EQ(f.error.kind, ErrorKind::init);
    EXPECT_EQ(f.error.scope, ErrorScope::engine);
    EXPECT_EQ(f.error.direction, Direction::none);
    EXPECT_EQ(f.error.detail, "badRequest");
    EXPECT_FALSE(f.error.errno_name);
    EXPECT_FALSE(f.error.core_code);
  }
}

// Returns the request of a line that should parse. On a refusal it first records the line and the
// message, then std::get throws and ends the test. The failure must be read before the move,
// because f points into result.
Request parse_ok(const std::string& line) {
  auto result = parse_request(line);
  if (auto* f = std::get_if<ParseFailure>(&result)) ADD_FAILURE() << line << ": " << f->error.message;
  return std::get<Request>(std::move(result));
}

TEST(ParseRequest, AcceptsTheBoundariesOfEveryRange) {
  // Counterparts to the refusal table. An optional key set to null counts as absent, unknown keys
  // such as extra are ignored, and white space may surround the object. Just a component that is
  // exactly two dots is refused, so ..b, c..d and ...jpg pass. The long path is a slash and 4095
  // letters, 4096 bytes in all; one more letter is refused above. The text of 60 emoji passes at
  // 240 bytes because characters are counted, and blanks around a letter are fine since there is
  // something to draw.
  const std::vector<std::string> lines = {
      R"({"id":18446744073709551615,"op":"shutdown"})",
      "  {\"id\":1,\"op\":\"capabilities\",\"extra\":[1,2]} \t\r\n ",
      R"({"id":1,"op":"hello","protocol":{"min":0,"max":4294967295},"logSalt":")" + kSalt32 + "\"}",
      R"({"id":1,"op":"hello","protocol":{"min":1,"max":1},"logSalt":null,"appVersion":")" + repeat("v", 64) + "\"}",
      R"({"id":1,"op":"preview","path":"/a.jpg","handle":null,"maxEdge":16,"outPath":"/o"})",
      R"({"id":1,"op":"preview","path":"/a.jpg","maxEdge":4096,"outPath":"/o","outPipe":null})",
      R"({"id":1,"op":"probe","path":"/a/./b.jpg"})",
      R"({"id":1,"op":"probe","path":"/a/..b/c..d/...jpg"})",
      R"({"id":1,"op":"probe","path":"/)" + repeat("a", 4095) + "\"}",
      optimize_with(R"("inputPath":"/i.jpg","tempPath":"/t","resize":null,"watermark":null,"verifyOutput":null)"),
      text_mark("\"" + repeat("\xF0\x9F\x98\x80", 60) + "\""),
      text_mark("\" a \""),
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 200));
    // The request itself isn't needed: parse_ok reports a refusal on its own.
    parse_ok(line);
  }
}

TEST(ParseRequest, OptimizeCarriesEveryField) {
  // The line breaks inside the raw string are JSON white space, so this is still one request. The
  // values differ from the defaults and mostly from each other, so a field that is skipped or
  // stored in the wrong place shows up. The digest is 0f repeated 32 times, which makes the
  // required 64 lowercase digits.
  const Request r = parse_ok(R"({"id":42,"op":"optimize","req":{
      "inputPath":"/in/a.jpg","tempPath":"/out/.a.jpg.kestrova-0a1b2c3d.tmp",
      "convertedTempPath":"/out/c.tmp","metadataSource":"/in/m.jpg",
      "resize":{"fit":"both","a":800,"b":600},
      "watermark":{"kind":"logo","logoPath":"/l/logo.svg","logoFormat":"svg",
        "logoSha256":")" + repeat("0f", 32) + R"(","size":50,"opacity":10,
        "spots":{"landscape":8,"portrait":0,"square":4}},
      "verifyOutput":true}})");
  EXPECT_EQ(r.id, 42u);
  EXPECT_EQ(op_name(r.op), "optimize");
  const OptimizeRequest& o = std::get<op::Optimize>(r.op).req;
  EXPECT_EQ(o.input.path, "/in/a.jpg");
  EXPECT_EQ(o.temp_output.path, "/out/.a.jpg.kestrova-0a1b2c3d.tmp");
  EXPECT_EQ(o.converted_output, FileTarget{"/out/c.tmp"});
  EXPECT_EQ(o.metadata_source, FileTarget{"/in/m.jpg"});
  EXPECT_EQ(o.input_display, "/in/a.jpg");
  // The display text must equal the sent path, as messages show it to the user's side in the form
  // it came in.
  EXPECT_EQ(o.temp_display, o.temp_output.path);
  EXPECT_EQ(o.converted_display, "/out/c.tmp");
  EXPECT_EQ(o.metadata_display, "/in/m.jpg");
  // With fit both, the sizes go to a and b and px stays 0; the other fits use px instead. Swapped
  // sides would give 600 and 800 here and fail.
  EXPECT_EQ(o.resize, (ResizeOptions{ResizeFit::both, 0, 800, 600}));
  // Stops the test when there is no watermark, because the lines below reach through the optional.
  ASSERT_TRUE(o.watermark);
  EXPECT_EQ(o.watermark->size, 50u);
  EXPECT_EQ(o.watermark->opacity, 10u);
  // The order is landscape, portrait, square. The three spots differ, so a mix-up between them
  // can't pass.
  EXPECT_EQ(o.watermark->spots, (Spots{8, 0, 4}));
  EXPECT_EQ(std::get<LogoMark>(o.watermark->mark),
            (LogoMark{FileTarget{"/l/logo.svg"}, LogoFormat::svg, repeat("0f", 32)}));
  EXPECT_TRUE(o.verify_output);
}

TEST(ParseRequest, ReadsTheOtherOps) {
  const Request hello = parse_ok(R"({"id":1,"op":"hello","protocol":{"min":1,"max":3},"logSalt":")" + kSalt32 +
                                 R"(","appVersion":"2.0"})");
  // h refers into hello, so the request is kept in a named variable; a reference into the
  // temporary result of parse_ok would dangle.
  const auto& h = std::get<op::Hello>(hello.op);
  EXPECT_EQ(h.min, 1u);
  EXPECT_EQ(h.max, 3u);
  EXPECT_EQ(h.log_salt, kSalt32);  // kept exactly as sent, case included
  EXPECT_EQ(h.app_version, "2.0");

  const Request wl = parse_ok(
      R"({"id":9,"op":"watermarkLogo","path":"/l.svg","format":"svg","outPath":"/o","previewPath":"/p","previewMax":1024})");
  const auto& w = std::get<op::WatermarkLogo>(wl.op);
  EXPECT_EQ(w.source.path, "/l.svg");
  EXPECT_EQ(w.format, LogoFormat::svg);
  EXPECT_EQ(w.preview_output.path, "/p");
  // 1024 is the upper limit for a logo preview, lower than the 4096 that maxEdge of the preview op
  // allows.
  EXPECT_EQ(w.preview_max, 1024u);

  // Reading from the temporary request works here because it lives until the end of the whole
  // expression.
  EXPECT_EQ(std::get<op::Cancel>(parse_ok(R"({"id":2,"op":"cancel","target":1})").op).target, 1u);
  // The last of two equal keys counts.
  EXPECT_EQ(std::get<op::Probe>(parse_ok(R"({"id":2,"op":"probe","path":"/a","path":"/b"})").op).source.path, "/b");
}

TEST(ParseRequest, NestingDeeperThan127IsNotJson) {
  // The outer object counts as one level, so depth 127 means 126 arrays inside it. The key x is
  // unknown and would otherwise be ignored, which leaves the depth as the sole reason to refuse.
  // The depth must be at least 1, because depth - 1 is turned into an unsigned count and a
  // negative one would become huge.
  auto nested = [](int depth) {
    return R"({"id":1,"op":"shutdown","x":)" + repeat("[", depth - 1) + repeat("]", depth - 1) + "}";
  };
  EXPECT_TRUE(std::holds_alternative<Request>(parse_request(nested(127))));
  // One level more is refused as a whole, although the brackets match and the id and op come first
  // in the line.
  auto deep = parse_request(nested(128));
  ASSERT_TRUE(std::holds_alternative<ParseFailure>(deep));
  EXPECT_EQ(std::get<ParseFailure>(deep).error.message, "not JSON");
}

TEST(CheckWatermark, RangesComeBeforeTheText) {
  // All four rules are broken at once: size 51, opacity 5, landscape spot 9 and an empty text.
  // Each step mends just the one reported last, so the next message shows which rule follows. The
  // wording differs from the parser's for the same range: a size out of range in a request gives
  // "size: expected an integer 5-50", here it is "watermark.size: 5-50".
  WatermarkOptions w{TextMark{"", WatermarkColor::white}, 51, 5, Spots{9, 0, 0}};
  EXPECT_EQ(check_watermark(w), "watermark.size: 5-50");
  w.size = 5;
  EXPECT_EQ(check_watermark(w), "watermark.opacity: 10-100");
  w.opacity = 100;
  EXPECT_EQ(check_watermark(w), "watermark.spots: 0-8");
  w.spots.landscape = 8;
  EXPECT_EQ(check_watermark(w), "watermark.text: 1-60 characters");
  // A lone 0xFF is not valid UTF-8. A request line can't bring it this far, since broken UTF-8 is
  // already refused there as not JSON, but a direct caller can, and it gets the control character
  // message.
  w.mark = TextMark{"\xFF", WatermarkColor::white};
  EXPECT_EQ(check_watermark(w), "watermark.text: control characters");
  w.mark = TextMark{"Kestrova \xC2\xA9 2026", WatermarkColor::black};
  EXPECT_EQ(check_watermark(w), std::nullopt);
}

}  // namespace
}  // namespace kestrova
