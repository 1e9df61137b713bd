/*
 * Runs the SVG sanitiser over tables of small documents and compares the complete output text or
 * the exact refusal reason. Each table row is built as accepted or refused, and one runner
 * sanitises the input and checks the verdict. The tables go from whole documents to elements,
 * attributes and styles, then to size limits and to references that multiply when expanded.
 * Because the output is compared byte for byte, a change in how the sanitiser writes a tag, a
 * quote or a namespace breaks many rows at once.
 */
#include "engine-watermark/svg/svg_sanitize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova {
namespace {

const std::string kOpen = R"(<svg xmlns="http://www.w3.org/2000/svg">)";
// Accepted documents come out with both declarations on the root, even when nothing in them uses
// xlink.
const std::string kOpenOut =
    R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)";
const std::string kXlink = R"( xmlns:xlink="http://www.w3.org/1999/xlink")";

// A document with the SVG namespace around `body`, and what the sanitiser
// writes for it when the body comes out as `out`.
std::string doc(const std::string& body) { return kOpen + body + "</svg>"; }
std::string doc_out(const std::string& body) { return kOpenOut + body + "</svg>"; }

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// An empty reason is what marks a case as accepted, so a refusal must name its reason. ok and no
// each fill one of the two last fields and leave the other empty.
struct Case {
  const char* name;
  std::string input;
  std::string output;  // the whole sanitised text, when accepted
  std::string reason;  // the refusal, when refused
};

Case ok(const char* name, std::string input, std::string output) { return {name, std::move(input), std::move(output), {}}; }
Case no(const char* name, std::string input, std::string reason) { return {name, std::move(input), {}, std::move(reason)}; }

// Passes the length along with the bytes, so the input is not cut at a zero byte. The text is only
// viewed and must live until the call returns.
OrErrorText<std::string> sanitize(const std::string& text) {
  return sanitize_svg_text({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A wrong verdict ends the run through ASSERT, since the value or error read next would not exist;
// later rows of that table are then not tried. Wrong text or a wrong reason is recorded and the
// loop goes on. The trace adds the name of the case to the failure message.
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OrErrorText<std::string> result = sanitize(c.input);
    if (c.reason.empty()) {
      ASSERT_TRUE(result) << "refused: " << result.error();
      EXPECT_EQ(*result, c.output);
    } else {
      ASSERT_FALSE(result) << "accepted: " << *result;
      EXPECT_EQ(result.error(), c.reason);
    }
  }
}

// A document type declaration is refused as such, so no entity declared in one is ever expanded.
// An encoding declaration is ignored: the bytes C3 A9 stay one UTF-8 character under a Latin-1
// label. Values are escaped again on output: a&#38;b is read as a&b and must be written as
// a&amp;b, or the result would no longer be XML.
TEST(SvgSanitizer, Documents) {
  run({
      ok("byte-order mark", "\xEF\xBB\xBF" + doc("<rect/>"), doc_out("<rect></rect>")),
      no("Latin-1 byte in a value", doc("<rect fill=\"caf\xE9\"/>"), "not UTF-8"),
      no("document type declaration", "<!DOCTYPE svg>" + doc(""), "not XML"),
      no("entity declared in a DTD",
         "<!DOCTYPE svg [<!ENTITY a \"aaaa\">]>" + doc("<rect fill=\"&a;\"/>"), "not XML"),
      no("undeclared entity", doc("<rect fill=\"&a;\"/>"), "not XML"),
      no("no root element", "<?xml version=\"1.0\"?>", "not XML"),
      no("two root elements", doc("") + doc(""), "not XML"),
      no("unbound prefix", doc("<x:rect/>"), "not XML"),
      ok("root without a namespace gains both declarations", "<svg><rect/></svg>", doc_out("<rect></rect>")),
      no("root named html", "<html xmlns=\"http://www.w3.org/2000/svg\"/>", "not SVG"),
      no("root in another namespace", "<svg xmlns=\"http://example.com/svg\"/>", "not SVG"),
      ok("declared encoding does not reinterpret UTF-8",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + doc("<rect id=\"caf\xC3\xA9\"/>"),
         doc_out("<rect id=\"caf\xC3\xA9\"></rect>")),
      ok("empty elements are written open and closed", doc("<g><rect/></g>"), doc_out("<g><rect></rect></g>")),
      ok("comments, instructions and text go", doc("<!-- c --><?pi x?>text<g>more</g>"), doc_out("<g></g>")),
      ok("a character reference comes out as an entity", doc("<rect fill=\"a&#38;b\"/>"),
         doc_out("<rect fill=\"a&amp;b\"></rect>")),
      ok("double quotes escaped, apostrophes kept", doc("<rect fill='\"x&apos;'/>"),
         doc_out("<rect fill=\"&quot;x'\"></rect>")),
  });
}

// An element is kept, dropped with its content, or makes the whole document fail. Being dropped
// comes first for a foreign subtree: the script inside x:info disappears with its parent, while a
// script directly in the document is refused. An element without a namespace is judged by its
// name, so rect stays and foo is refused.
TEST(SvgSanitizer, Elements) {
  run({
      ok("descriptions vanish with their content",
         doc("<title>T<rect/></title><desc>D</desc><metadata><rect/></metadata><rect/>"), doc_out("<rect></rect>")),
      ok("elements of other namespaces vanish with their content",
         doc("<x:info xmlns:x=\"http://example.com\"><script/></x:info><circle r=\"1\"/>"),
         doc_out("<circle r=\"1\"></circle>")),
      no("text", doc("<text>Hi</text>"), "element"),
      no("script", doc("<script>alert(1)</script>"), "element"),
      no("image", doc("<image width=\"1\" height=\"1\"/>"), "element"),
      no("element without a namespace under an SVG root", doc("<foo xmlns=\"\"/>"), "element"),
      ok("kept element without a namespace", doc("<rect xmlns=\"\"/>"), doc_out("<rect></rect>")),
      ok("every kept element",
         doc("<defs><linearGradient id=\"a\"><stop offset=\"0\"/></linearGradient><radialGradient/>"
             "<clipPath/><mask/><symbol/></defs><g><path/><rect/><circle/><ellipse/><line/><polyline/>"
             "<polygon/><use/><svg/></g>"),
         doc_out("<defs><linearGradient id=\"a\"><stop offset=\"0\"></stop></linearGradient><radialGradient>"
                 "</radialGradient><clipPath></clipPath><mask></mask><symbol></symbol></defs><g><path></path>"
                 "<rect></rect><circle></circle><ellipse></ellipse><line></line><polyline></polyline>"
                 "<polygon></polygon><use></use><svg></svg></g>")),
  });
}

// The event test looks at the first two letters in either case and comes before the list of kept
// attributes, which is why the harmless name "only" is refused and not dropped. It covers names
// without a prefix and names in the SVG namespace; in another namespace the attribute is just
// dropped. An href must be # and a valid id, and it is written as xlink:href whichever form came
// in.
TEST(SvgSanitizer, Attributes) {
  // Some values break two rules, and the expected reason fixes which check wins: url(http:...)
  // fails as a reference before its missing # is noticed. Every url in a value is checked, not
  // just the first. Path data has a limit of its own: "M0 0" and 4,093 spaces make 4,097 bytes,
  // which pass in d but not in fill, and d fails at one byte over 4 MiB.
  run({
      no("onload", doc("<rect onload=\"x\"/>"), "event attribute"),
      no("ONCLICK", doc("<rect ONCLICK=\"x\"/>"), "event attribute"),
      no("only: begins with o and n", doc("<rect only=\"x\"/>"), "event attribute"),
      no("event in the SVG namespace", doc("<rect xmlns:s=\"http://www.w3.org/2000/svg\" s:onclick=\"x\"/>"),
         "event attribute"),
      ok("event in another namespace is dropped", doc("<rect xmlns:x=\"http://example.com\" x:onclick=\"x\"/>"),
         doc_out("<rect></rect>")),
      ok("attributes outside the list are dropped", doc("<rect filter=\"url(#f)\" font-size=\"3\" x=\"1\"/>"),
         doc_out("<rect x=\"1\"></rect>")),
      ok("xlink href on use keeps its prefix", doc("<use xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"#a\"/>"),
         doc_out("<use xlink:href=\"#a\"></use>")),
      ok("plain href is written as xlink href", doc("<linearGradient href=\"#a\"/>"),
         doc_out("<linearGradient xlink:href=\"#a\"></linearGradient>")),
      no("href to an external PNG", doc("<use href=\"http://example.com/logo.png\"/>"), "href"),
      no("href to a file", doc("<use href=\"logo.svg#a\"/>"), "href"),
      no("empty href", doc("<use href=\"\"/>"), "href"),
      no("href to an invalid id", doc("<use href=\"#a b\"/>"), "href"),
      no("href on a rect", doc("<rect href=\"#a\"/>"), "href"),
      ok("xml:space preserve kept, other values dropped",
         doc("<g xml:space=\"preserve\"><g xml:space=\"other\"/></g>"),
         doc_out("<g xml:space=\"preserve\"><g></g></g>")),
      ok("fill url(#grad) stays", doc("<rect fill=\"url(#grad)\"/>"), doc_out("<rect fill=\"url(#grad)\"></rect>")),
      ok("quoted url", doc("<rect fill=\"url( '#g' )\"/>"), doc_out("<rect fill=\"url( '#g' )\"></rect>")),
      no("url with the http scheme", doc("<rect fill=\"url(http://example.com/a)\"/>"), "reference"),
      no("data in a value", doc("<rect fill=\"DATA:x\"/>"), "reference"),
      no("url without #", doc("<rect fill=\"url(grad)\"/>"), "url"),
      no("url without a closing parenthesis", doc("<rect fill=\"url(#g\"/>"), "url"),
      no("second url unclosed", doc("<rect fill=\"url(#a) url(#b\"/>"), "url"),
      no("at sign", doc("<rect fill=\"a@b\"/>"), "characters"),
      no("backslash", doc("<rect fill=\"a\\b\"/>"), "characters"),
      no("greater-than sign", doc("<rect fill=\"a&gt;b\"/>"), "characters"),
      ok("tab, line feed and carriage return are allowed", doc("<rect fill=\"a&#9;&#10;&#13;b\"/>"),
         doc_out("<rect fill=\"a\t\n\rb\"></rect>")),
      no("id of 257 characters", doc("<rect id=\"" + std::string(257, 'a') + "\"/>"), "id"),
      ok("id of 256 characters", doc("<rect id=\"" + std::string(256, 'a') + "\"/>"),
         doc_out("<rect id=\"" + std::string(256, 'a') + "\"></rect>")),
      no("id with a space", doc("<rect id=\"a b\"/>"), "id"),
      ok("d of 4097 bytes", doc("<path d=\"M0 0" + std::string(4093, ' ') + "\"/>"),
         doc_out("<path d=\"M0 0" + std::string(4093, ' ') + "\"></path>")),
      no("fill of 4097 bytes", doc("<rect fill=\"" + std::string(4097, 'a') + "\"/>"), "value too long"),
      no("d over 4 MiB", doc("<path d=\"" + std::string(4'194'305, ' ') + "\"/>"), "value too long"),
  });
}

// A style attribute and a style sheet follow different rules. The attribute keeps opacity and
// mask, drops declarations outside its list and trims spaces around names and values. A sheet
// loses its layer properties, and a rule left without declarations disappears with its selector.
// An attribute left without declarations is still written, as an empty string.
TEST(SvgSanitizer, Styles) {
  // The sheet limit applies to the text as read, before spaces are removed: 65,536 spaces pass and
  // come out as an empty sheet, one more is refused. The media query fails on its at sign, before
  // the rules are split.
  run({
      ok("style attribute keeps allowed declarations",
         doc("<rect style=\"fill:red; foo:bar;transform:rotate(3)\"/>"), doc_out("<rect style=\"fill:red\"></rect>")),
      ok("style attribute keeps layer properties", doc("<g style=\" opacity : 0.5 ;;mask:url(#m)\"/>"),
         doc_out("<g style=\"opacity:0.5;mask:url(#m)\"></g>")),
      ok("an emptied style is still written", doc("<rect style=\"d:path('')\"/>"), doc_out("<rect style=\"\"></rect>")),
      no("declaration without a colon", doc("<rect style=\"fill\"/>"), "style"),
      no("javascript in a style", doc("<rect style=\"fill:url(javascript:x)\"/>"), "reference"),
      ok("sheet rule loses its layer properties", doc("<style>.a{opacity:0.5;fill:red}</style>"),
         doc_out("<style>.a{fill:red}</style>")),
      ok("rule holding only layer properties disappears", doc("<style>.a{opacity:0.5} g  rect{fill:blue}</style>"),
         doc_out("<style>g rect{fill:blue}</style>")),
      ok("comments come out, CDATA goes in", doc("<style><![CDATA[/* x */#a,*{stroke:red}]]></style>"),
         doc_out("<style>#a,*{stroke:red}</style>")),
      no("media query", doc("<style>@media print{.a{fill:red}}</style>"), "characters"),
      no("pseudo-class", doc("<style>a:hover{fill:red}</style>"), "style rule"),
      no("rule without a brace", doc("<style>fill:red}</style>"), "style rule"),
      no("empty selector", doc("<style>{fill:red}</style>"), "style rule"),
      no("nested brace", doc("<style>a{b{fill:red}}</style>"), "style rule"),
      no("unterminated comment", doc("<style>a{fill:red} /* x</style>"), "style comment"),
      no("sheet over 64 KiB", doc("<style>" + std::string(65'537, ' ') + "</style>"), "style too long"),
      ok("sheet of 64 KiB", doc("<style>" + std::string(65'536, ' ') + "</style>"), doc_out("<style></style>")),
      ok("text outside a style element is dropped", doc("<g>.a{fill:red}</g>"), doc_out("<g></g>")),
  });
}

// Elements nested `levels` deep below the root, each opening with `open`.
std::string nested(const std::string& open, const std::string& close, int levels, const std::string& inner = "") {
  // Two levels of g around x give <g><g>x</g></g>, and zero levels give inner alone. open may hold
  // several tags if close ends them all; each level then adds that many elements to the depth.
  return repeat(open, levels) + inner + repeat(close, levels);
}

// Limits are tested in pairs where possible, with the last accepted value beside the first refused
// one. The root takes part in the element count, so 9,999 rects reach 10,000 and one more fails.
// Dropped titles do not count there, yet a dropped title with an opacity does count as a layer.
TEST(SvgSanitizer, Limits) {
  // Eight of these groups use up all the layers allowed, so whatever opens a layer inside them is
  // the ninth.
  const std::string half = "<g opacity=\"0.5\">";
  // The mixed case adds 2 + 2 + 2 + 3 = 9 layers. Mask and isolation count by being present, even
  // with the values none and auto. Opacity counts when it is below 1 or is not a number at all,
  // such as 50%; NaN is read as a number and is not below 1. Path numbers are summed over the
  // document: 50,001 in d and 50,000 in points pass the limit together. In the last case 100,000
  // groups, as many line feeds and the root make 200,001 nodes, and parsing stops before elements
  // are counted.
  run({
      ok("64 levels below the root", doc(nested("<g>", "</g>", 64)), doc_out(nested("<g>", "</g>", 64))),
      no("65 levels below the root", doc(nested("<g>", "</g>", 65)), "too deep"),
      ok("eight layers", doc(nested(half, "</g>", 8)), doc_out(nested(half, "</g>", 8))),
      no("a ninth layer", doc(nested(half, "</g>", 8, "<rect opacity=\"0.5\"/>")), "too many layers"),
      no("a dropped element still opens a layer", doc(nested(half, "</g>", 8, "<title opacity=\".1\"/>")),
         "too many layers"),
      no("style opacity, mask, clipPath and isolation open layers",
         doc(nested("<g style=\"opacity:0.2\">", "</g>", 2,
                    nested("<clipPath>", "</clipPath>", 2,
                           nested("<g mask=\"none\">", "</g>", 2, nested("<g isolation=\"auto\">", "</g>", 3))))),
         "too many layers"),
      ok("opacity 1 opens no layer", doc(nested("<g opacity=\" 1 \">", "</g>", 9)),
         doc_out(nested("<g opacity=\" 1 \">", "</g>", 9))),
      no("opacity 50% is no number and opens a layer", doc(nested("<g opacity=\"50%\">", "</g>", 9)),
         "too many layers"),
      ok("opacity NaN and infinity are numbers not below 1", doc(nested("<g opacity=\"NaN\"><g opacity=\"+inf\">", "</g></g>", 5)),
         doc_out(nested("<g opacity=\"NaN\"><g opacity=\"+inf\">", "</g></g>", 5))),
      ok("10,000 written elements", doc(repeat("<rect/>", 9'999)), doc_out(repeat("<rect></rect>", 9'999))),
      no("10,001 written elements", doc(repeat("<rect/>", 10'000)), "too many elements"),
      ok("dropped elements are not counted", doc(repeat("<title/>", 10'000)), doc_out("")),
      no("100,001 numbers in path data", doc("<path d=\"" + repeat("1 ", 50'001) + "\"/><polygon points=\"" +
                                               repeat("1 ", 50'000) + "\"/>"),
         "path too long"),
      no("more than 200,000 XML nodes", doc(repeat("<g></g>\n", 100'000)), "not XML"),
  });
}

// A chain of `levels` groups in which each level holds `fan` uses of the
// level below, as written in a logo or (`written`) as the sanitiser writes it.
std::string use_chain(int levels, int fan, bool written = false, const std::string& extra_on_use = "") {
  // The written form has to match the sanitiser's output byte for byte, so the closing tags and
  // the xlink prefix change together.
  const std::string rect = written ? "<rect></rect>" : "<rect/>";
  const std::string href = written ? "xlink:href" : "href";
  const std::string end_use = written ? "\"></use>" : "\"/>";
  // L0 holds a single rect and is the end of every chain of uses. levels must be at least 1, or
  // the last use would name a group that does not exist.
  std::string body = "<defs><g id=\"L0\">" + rect + "</g>";
  // Each level multiplies the rects below it by fan while the text grows by just one group: with a
  // fan of 2, L1 stands for 2 rects, L2 for 4 and L3 for 8.
  for (int level = 1; level < levels; ++level) {
    body += "<g id=\"L" + std::to_string(level) + "\">";
    for (int i = 0; i < fan; ++i)
      body += "<use " + extra_on_use + href + "=\"#L" + std::to_string(level - 1) + end_use;
    body += "</g>";
  }
  // Content of defs is not drawn by itself, so this use is what draws the top group. It does not
  // carry extra_on_use, which goes on the uses inside the groups.
  return body + "</defs><use " + href + "=\"#L" + std::to_string(levels - 1) + end_use;
}

// A cycle and a finite chain that grows too large give the same reason. Cycles are found through
// use, through a clip-path attribute and through a mask inside a style. Seventeen levels with a
// fan of 2 hold 33 uses in the text but stand for 2^16 = 65,536 rects; ten levels stand for 2^9 =
// 512 and pass.
TEST(SvgSanitizer, ReferenceExpansion) {
  run({
      no("use of its own ancestor", doc("<g id=\"a\"><use href=\"#a\"/></g>"), "reference expansion"),
      no("clip path of its own ancestor", doc("<g id=\"a\"><rect clip-path=\"url(#a)\"/></g>"), "reference expansion"),
      no("mask cycle through a style declaration", doc("<mask id=\"m\"><rect style=\"mask:url(#m)\"/></mask>"),
         "reference expansion"),
      no("seventeen levels that each use the one below twice", doc(use_chain(17, 2)), "reference expansion"),
      ok("ten such levels", doc(use_chain(10, 2)), doc_out(use_chain(10, 2, true))),
  });
}

TEST(SvgSanitizer, ExpansionCountSeesWhatTheRendererSees) {
  // Ten levels of ten uses each stand for 10^10 rects. Each trick below once
  // hid that from the count while the written text kept every reference.
  std::string hidden = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:x=\"http://example.com\">" + use_chain(10, 10);
  // These foreign elements are dropped from the output, so the real groups keep their ids. A count
  // that ignored the namespace and let the last id win would follow the references to empty
  // elements and find almost nothing to expand.
  for (int level = 0; level < 10; ++level) hidden += "<x:d x:id=\"L" + std::to_string(level) + "\"/>";
  hidden += "</svg>";
  // Two cases are refused before any counting, as "reference", because the target is ambiguous: an
  // id used twice, and a use with two href forms. In the last case x:href is dropped on output. A
  // count that took the first attribute called href would look for #nothing and miss the chain
  // that the written text still holds.
  run({
      no("namespaced dummy ids after the real ones", hidden, "reference expansion"),
      no("a second element with a real id", doc(use_chain(10, 10) + "<rect id=\"L8\"/>"), "reference"),
      no("a use with a plain and an XLink href",
         doc("<rect id=\"a\"/><use xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"#a\" href=\"#a\"/>"),
         "reference"),
      no("a namespaced href before the kept one",
         "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:x=\"http://example.com\">" +
             use_chain(10, 10, false, "x:href=\"#nothing\" ") + "</svg>",
         "reference expansion"),
  });
}

}  // namespace
}  // namespace kestrova
