/*
 * Finds the references between the elements of a parsed SVG and measures how large the tree gets
 * once each one is followed. build_svg_id_map runs first, since count_expanded_elements resolves
 * ids through its map. The count is a depth-first walk on its own stack: parts_of says what a node
 * pulls in, and finished counts are kept, so an element referenced many times is walked once. The
 * map's keys view the document's strings, so the document must outlive the map.
 */
#include "engine-watermark/svg/svg_references.h"

#include <vector>

#include "engine-watermark/svg/svg_names.h"
#include "engine-watermark/svg/svg_values.h"

namespace kestrova {
namespace {

constexpr std::uint32_t kOverLimit = kMaxExpandedNodes + 1;

bool is_kept_href(const XmlAttribute& a) { return a.local == "href" && (a.ns.empty() || a.ns == kXlinkNamespace); }

// `count` must not exceed kOverLimit, or the subtraction wraps; totals capped here keep to that.
// For 60,000 plus 50,000, 60,000 is above 100,001 - 50,000 = 50,001, so the total becomes 100,001.
void add_saturating(std::uint32_t& total, std::uint32_t count) {
  total = total > kOverLimit - count ? kOverLimit : total + count;
}

// What the count of `node` adds up, besides the node itself: the element a
// `use` draws, the clip paths and masks it names, then its children.
std::vector<std::uint32_t> parts_of(const XmlDocument& doc, const SvgIdMap& ids, std::uint32_t node) {
  const XmlNode& n = doc.node(node);
  std::vector<std::uint32_t> parts;
  if (n.kind != XmlNodeKind::element) return parts;
  auto add_id = [&](std::string_view id) {
    if (auto it = ids.find(id); it != ids.end()) parts.push_back(it->second);
  };
  if (n.local == "use") {
    if (const std::string* href = svg_href(doc, node); href && !href->empty() && (*href)[0] == '#')
      add_id(std::string_view(*href).substr(1));
  }
  for (const char* property : {"mask", "clip-path"}) {
    if (const std::string* value = doc.attribute(node, property))
      for (std::string_view id : filter_url_reference(*value)) add_id(id);
  }
  // A target named by both the attribute and the style is added twice, so the count may come out
  // high.
  if (const std::string* style = doc.attribute(node, "style")) {
    for (const StyleDeclaration& d : style_declarations(*style))
      if (d.name == "mask" || d.name == "clip-path")
        for (std::string_view id : filter_url_reference(d.value)) add_id(id);
  }
  parts.insert(parts.end(), n.children.begin(), n.children.end());
  return parts;
}

}  // namespace

const std::string* svg_href(const XmlDocument& doc, std::uint32_t element) {
  for (const XmlAttribute& a : doc.node(element).attributes)
    if (is_kept_href(a)) return &a.value;
  return nullptr;
}

OrErrorText<SvgIdMap> build_svg_id_map(const XmlDocument& doc) {
  SvgIdMap ids;
  for (std::uint32_t i = 0; i < doc.size(); ++i) {
    const XmlNode& n = doc.node(i);
    if (n.kind != XmlNodeKind::element) continue;
    int hrefs = 0;
    for (const XmlAttribute& a : n.attributes) {
      if (is_kept_href(a) && ++hrefs > 1) return ErrorText{"reference"};
      if (a.local == "id" && a.ns.empty() && !ids.emplace(a.value, i).second) return ErrorText{"reference"};
    }
  }
  return ids;
}

std::uint32_t count_expanded_elements(const XmlDocument& doc, const SvgIdMap& ids, std::uint32_t element) {
  enum : std::uint8_t { fresh, counting, counted };
  std::vector<std::uint8_t> state(doc.size(), fresh);
  std::vector<std::uint32_t> counts(doc.size(), 0);

  struct Frame {
    std::uint32_t node;
    std::vector<std::uint32_t> parts;
    std::size_t next = 0;
    std::uint32_t total = 1;
  };
  std::vector<Frame> stack;
  auto push = [&](std::uint32_t node) {
    state[node] = counting;
    stack.push_back(Frame{node, parts_of(doc, ids, node)});
  };

  push(element);
  std::uint32_t result = 0;
  while (!stack.empty()) {
    // Fetched anew on each pass, because push can reallocate the stack and leave an earlier
    // reference dangling.
    Frame& top = stack.back();
    // A capped total ends the node early, with its other parts unread. A group of two childless
    // shapes counts 3, and a use of it counts 4.
    if (top.total >= kOverLimit || top.next == top.parts.size()) {
      const std::uint32_t node = top.node;
      const std::uint32_t total = top.total;
      stack.pop_back();
      state[node] = counted;
      counts[node] = total;
      if (stack.empty()) result = total;
      else add_saturating(stack.back().total, total);
      continue;
    }
    const std::uint32_t part = top.parts[top.next++];
    if (state[part] == counted) add_saturating(top.total, counts[part]);
    else if (state[part] == counting) top.total = kOverLimit;  // a cycle
    else push(part);
  }
  return result;
}

}  // namespace kestrova
