/*
 * Turns a logo's bytes into a new SVG text by checking the whole document and then writing the
 * kept parts afresh. sanitize_svg_text tests the encoding, the XML, the root element, the ids and
 * the size with references expanded, in that order. After that SvgWriter walks the tree once, and
 * its first refusal ends the walk. The writer's element and path-number counts cover the whole
 * document, while depth and layers are passed down the recursion and describe a single branch.
 */
#include "engine-watermark/svg/svg_sanitize.h"

#include <optional>
#include <string_view>

#include "engine-protocol/utf8.h"
#include "engine-watermark/svg/svg_names.h"
#include "engine-watermark/svg/svg_references.h"
#include "engine-watermark/svg/svg_text.h"
#include "engine-watermark/svg/svg_values.h"
#include "engine-watermark/svg/xml_document.h"

namespace kestrova {
namespace {

constexpr std::size_t kMaxXmlNodes = 200'000;
constexpr unsigned kMaxDepth = 64;
constexpr unsigned kMaxLayers = 8;
constexpr std::size_t kMaxElements = 10'000;
constexpr std::size_t kMaxPathDataBytes = 4'194'304;
constexpr std::size_t kMaxValueBytes = 4096;
constexpr std::size_t kMaxPathNumbers = 100'000;

using Refusal = std::optional<std::string>;

bool opacity_opens_layer(std::string_view value) {
  const std::optional<double> opacity = parse_svg_number(trim_space(value));
  // 0.5 opens a layer and 1 does not. Text that does not parse, such as 50%, is counted as a layer
  // too.
  return !opacity || *opacity < 1;  // not-a-number is not below 1
}

// Whether the renderer would draw the element into a layer of its own. By
// local name in any namespace: this runs before anything is dropped, so a
// dropped element still counts.
bool opens_layer(const XmlNode& e) {
  if (e.local == "mask" || e.local == "clipPath") return true;
  for (const XmlAttribute& a : e.attributes) {
    // Either the attribute or the style is enough, even where the other would override it.
    if (is_layer_property(a.local) || (a.local == "opacity" && opacity_opens_layer(a.value))) return true;
    if (a.local != "style") continue;
    for (const StyleDeclaration& d : style_declarations(a.value))
      if (is_layer_property(d.name) || (d.name == "opacity" && opacity_opens_layer(d.value))) return true;
  }
  return false;
}

bool takes_href(std::string_view element) {
  return element == "use" || element == "linearGradient" || element == "radialGradient";
}

// Writes the sanitised form of elements into one text, keeping the counts
// that bound the whole document.
class SvgWriter {
 public:
  explicit SvgWriter(const XmlDocument& doc) : doc_(doc) {}

  std::string take() { return std::move(out_); }

  // After a refusal out_ holds a partial text with open tags, so the caller must not take it.
  // `layers` is a copy: nested layers add up, siblings do not.
  Refusal element(std::uint32_t node, unsigned depth, unsigned layers) {
    const XmlNode& e = doc_.node(node);
    if (depth > kMaxDepth) return "too deep";
    if (opens_layer(e)) ++layers;
    if (layers > kMaxLayers) return "too many layers";

    // Returning here drops the whole subtree, because the children are visited only further down.
    if (!e.ns.empty() && e.ns != kSvgNamespace) return std::nullopt;
    switch (svg_element_treatment(e.local)) {
      case ElementTreatment::drop: return std::nullopt;
      case ElementTreatment::refuse: return "element";
      case ElementTreatment::keep: break;
    }
    if (++written_ > kMaxElements) return "too many elements";

    // Only the local name is written, without any prefix from the input; the default namespace
    // declared on the root element then applies to it.
    out_.append("<").append(e.local);
    if (depth == 0) {
      out_.append(" xmlns=\"").append(kSvgNamespace).append("\"");
      out_.append(" xmlns:xlink=\"").append(kXlinkNamespace).append("\"");
    }
    for (const XmlAttribute& a : e.attributes)
      if (Refusal refusal = attribute(e, a)) return refusal;
    out_.append(">");

    for (std::uint32_t child : e.children) {
      const XmlNode& c = doc_.node(child);
      if (c.kind == XmlNodeKind::element) {
        if (Refusal refusal = element(child, depth + 1, layers)) return refusal;
      } else if (c.kind == XmlNodeKind::text && e.local == "style") {
        // Text is written only inside style elements. Anywhere else it is left out, as is a child
        // that is neither element nor text.
        OrErrorText<std::string> sheet = sanitize_style_sheet(c.text);
        if (!sheet) return std::move(sheet).error();
        escape_xml_text(*sheet, out_);
      }
    }
    out_.append("</").append(e.local).append(">");
    return std::nullopt;
  }

 private:
  Refusal attribute(const XmlNode& e, const XmlAttribute& a) {
    const bool plain = a.ns.empty();
    // Tested before the allow list, so that such an attribute refuses the logo instead of being
    // dropped. Lower-casing makes onLoad match as well as onload.
    if ((plain || a.ns == kSvgNamespace) && ascii_lower(a.local).starts_with("on")) return "event attribute";

    if (a.local == "href" && (plain || a.ns == kXlinkNamespace)) {
      const std::string& v = a.value;
      if (v.empty() || v[0] != '#' || !is_valid_svg_id(std::string_view(v).substr(1)) || !takes_href(e.local))
        return "href";
      // Both spellings come out as xlink:href. An element with both would get the attribute twice,
      // but build_svg_id_map has already refused it.
      write(" xlink:href", v);
      return std::nullopt;
    }
    if (a.ns == kXmlNamespace && a.local == "space") {
      if (a.value == "default" || a.value == "preserve") write(" xml:space", a.value);
      return std::nullopt;
    }
    if (!plain || !is_allowed_svg_attribute(a.local)) return std::nullopt;

    const bool path_data = a.local == "d" || a.local == "points";
    if (a.value.size() > (path_data ? kMaxPathDataBytes : kMaxValueBytes)) return "value too long";
    if (path_data) {
      // Adds up over the d and points values of the whole document: with two paths of 60,000
      // numbers, the second brings the total to 120,000 and is refused.
      path_numbers_ += count_path_numbers(a.value);
      if (path_numbers_ > kMaxPathNumbers) return "path too long";
    }
    if (a.local == "style") {
      // false keeps mask, opacity and the like, which opens_layer has already counted for a style
      // attribute.
      OrErrorText<std::string> kept = filter_style_declarations(a.value, false);
      if (!kept) return std::move(kept).error();
      write(" style", *kept);
      return std::nullopt;
    }
    if (std::optional<std::string_view> reason = check_attribute_value(a.value)) return std::string(*reason);
    if (a.local == "id" && !is_valid_svg_id(a.value)) return "id";
    write(" " + a.local, a.value);
    return std::nullopt;
  }

  void write(std::string_view name, std::string_view value) {
    out_.append(name).append("=\"");
    escape_xml_text(value, out_);
    out_.append("\"");
  }

  const XmlDocument& doc_;
  std::string out_;
  std::size_t written_ = 0;
  std::size_t path_numbers_ = 0;
};

}  // namespace

OrErrorText<std::string> sanitize_svg_text(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Only the success of the decoding matters here; the parser gets the original bytes.
  if (!utf8_decode(text)) return ErrorText{"not UTF-8"};

  const std::optional<XmlDocument> doc = parse_xml(text, kMaxXmlNodes);
  if (!doc) return ErrorText{"not XML"};
  const std::uint32_t root = *doc->root_element();
  const XmlNode& svg = doc->node(root);
  if (svg.local != "svg" || (!svg.ns.empty() && svg.ns != kSvgNamespace)) return ErrorText{"not SVG"};

  OrErrorText<SvgIdMap> ids = build_svg_id_map(*doc);
  if (!ids) return ErrorText{std::move(ids).error()};
  // Runs on the tree as parsed, so references from or to elements the writer would drop count as
  // well.
  if (count_expanded_elements(*doc, *ids, root) > kMaxExpandedNodes) return ErrorText{"reference expansion"};

  SvgWriter writer(*doc);
  if (Refusal refusal = writer.element(root, 0, 0)) return ErrorText{std::move(*refusal)};
  return writer.take();
}

}  // namespace kestrova
