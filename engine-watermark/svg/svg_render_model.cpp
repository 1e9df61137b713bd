/*
 * Rebuilds from the sanitised text the tree a renderer would walk, then measures it against fixed
 * limits. ModelBuilder indexes the ids and descends from the root: add_rendered turns a drawn
 * element into a path, a placeholder or a group, instantiate follows a use to its target, and
 * chain follows clip paths and masks. They share one node count and one refusal, and building
 * stops once either says so. check_svg_tree has to run afterwards, because a tree with too many
 * nodes is returned cut short and not refused by the build.
 */
#include "engine-watermark/svg/svg_render_model.h"

#include <string>
#include <unordered_map>

#include "engine-watermark/svg/svg_names.h"
#include "engine-watermark/svg/svg_text.h"
#include "engine-watermark/svg/svg_values.h"
#include "engine-watermark/svg/xml_document.h"

namespace kestrova {
namespace {

constexpr std::size_t kMaxXmlNodes = 200'000;
constexpr unsigned kMaxLayers = 8;

bool is_shape(std::string_view name) {
  return name == "path" || name == "rect" || name == "circle" || name == "ellipse" || name == "line" ||
         name == "polyline" || name == "polygon";
}

// Elements whose children are drawn in place, as a group.
bool is_container(std::string_view name) { return name == "g" || name == "a" || name == "switch"; }

bool is_foreign_drawing(std::string_view name) { return name == "image" || name == "text" || name == "foreignObject"; }

// Whether the paint of fill or stroke, inherited from above, is a pattern.
struct Paint {
  bool fill_pattern = false;
  bool stroke_pattern = false;
};

class ModelBuilder {
 public:
  explicit ModelBuilder(const XmlDocument& doc) : doc_(doc) {
    for (std::uint32_t i = 0; i < doc.size(); ++i) {
      if (!is_svg_element(i)) continue;
      // emplace keeps the first element when an id repeats. The keys view strings in the document,
      // which must outlive the builder.
      if (const std::string* id = doc.attribute(i, "id")) ids_.emplace(*id, i);
    }
  }

  std::optional<std::string> refusal() const { return refusal_; }

  SvgModelGroup root(std::uint32_t element) {
    SvgModelGroup group;
    if (!count_node(0)) return group;
    set_layer_properties(group, element, 1);
    const Paint paint = paint_of(element, Paint{});
    add_children(group, element, 1, paint);
    return group;
  }

 private:
  bool is_svg_element(std::uint32_t node) const {
    const XmlNode& n = doc_.node(node);
    return n.kind == XmlNodeKind::element && (n.ns.empty() || n.ns == kSvgNamespace);
  }

  // A property as the renderer sees it: the style attribute's declaration
  // wins over the presentation attribute. Style sheets never carry the
  // properties looked up here once sanitised.
  std::optional<std::string_view> property(std::uint32_t element, std::string_view name) const {
    std::optional<std::string_view> value;
    if (const std::string* attribute = doc_.attribute(element, name)) value = trim_space(*attribute);
    if (const std::string* style = doc_.attribute(element, "style")) {
      // Later declarations overwrite earlier ones: for the style "fill:blue;fill:none" the result
      // is none, whatever the fill attribute says.
      for (const StyleDeclaration& d : style_declarations(*style))
        if (d.name == name) value = d.value;
    }
    return value;
  }

  std::optional<std::uint32_t> url_target(std::optional<std::string_view> value, std::string_view kind) const {
    if (!value) return std::nullopt;
    for (std::string_view id : filter_url_reference(*value)) {
      auto it = ids_.find(id);
      // An id that is unknown or belongs to another kind of element is passed over, and the next
      // url() in the value is tried.
      if (it != ids_.end() && doc_.node(it->second).local == kind) return it->second;
    }
    return std::nullopt;
  }

  // Only a property the element sets replaces the inherited flag. A fill of none or a plain colour
  // names no pattern, so it clears a pattern fill from above for this element and what inherits
  // from it.
  Paint paint_of(std::uint32_t element, Paint inherited) const {
    if (std::optional<std::string_view> fill = property(element, "fill"))
      inherited.fill_pattern = url_target(fill, "pattern").has_value();
    if (std::optional<std::string_view> stroke = property(element, "stroke"))
      inherited.stroke_pattern = url_target(stroke, "pattern").has_value();
    return inherited;
  }

  // Counts one more node at `depth`; false once the tree is refused or full,
  // when building stops.
  bool count_node(unsigned depth) {
    // The test is > and not >=, so the count can reach kMaxRenderNodes + 1. That one extra node is
    // what lets check_svg_tree see that the tree is too large.
    if (refusal_ || nodes_ > kMaxRenderNodes) return false;
    // Reference cycles end here or at the node limit: a use inside the group it draws, or a mask
    // that names itself, goes deeper on each round.
    if (depth > kMaxRenderDepth) {
      refusal_ = "too deep";
      return false;
    }
    ++nodes_;
    return true;
  }

  // Reads the flags into a throwaway group, so no clip or mask content is built or counted just to
  // learn whether a shape needs a group.
  bool opens_layer(std::uint32_t element) const {
    SvgModelGroup probe;
    read_layer_flags(probe, element);
    return probe.clip_path || probe.mask || probe.opacity || probe.isolation || probe.blend || probe.filter;
  }

  void read_layer_flags(SvgModelGroup& group, std::uint32_t element) const {
    auto named = [](std::optional<std::string_view> v) { return v && *v != "none"; };
    const std::optional<std::string_view> opacity = property(element, "opacity");
    if (opacity) {
      const std::optional<double> value = parse_svg_number(*opacity);
      // 0.5 opens a layer and 1 does not. Text that is no number, such as 50%, counts as a layer,
      // and so does not-a-number, which fails the >= test.
      group.opacity = !value || !(*value >= 1);
    }
    group.clip_path = named(property(element, "clip-path"));
    group.mask = named(property(element, "mask"));
    group.isolation = property(element, "isolation") == "isolate";
    const std::optional<std::string_view> blend = property(element, "mix-blend-mode");
    group.blend = blend && *blend != "normal";
    group.filter = named(property(element, "filter"));
  }

  // A flag whose reference finds no target stays set with null content, so the group still counts
  // as a layer in check_svg_tree.
  void set_layer_properties(SvgModelGroup& group, std::uint32_t element, unsigned depth) {
    read_layer_flags(group, element);
    if (group.clip_path) group.clip_content = chain(url_target(property(element, "clip-path"), "clipPath"), "clip-path", depth);
    if (group.mask) group.mask_content = chain(url_target(property(element, "mask"), "mask"), "mask", depth);
  }

  // The content of a clip path or mask, then the one that applies to it.
  std::unique_ptr<SvgModelChain> chain(std::optional<std::uint32_t> target, std::string_view property_name,
                                       unsigned depth) {
    if (!target || !count_node(depth + 1)) return nullptr;
    auto link = std::make_unique<SvgModelChain>();
    link->content = std::make_unique<SvgModelGroup>();
    // Starts from an empty Paint: the content inherits fill and stroke from the clip path or mask
    // element, not from the element that refers to it.
    add_children(*link->content, *target, depth + 1, paint_of(*target, Paint{}));
    const std::string_view kind = property_name == "mask" ? "mask" : "clipPath";
    link->next = chain(url_target(property(*target, property_name), kind), property_name, depth + 1);
    return link;
  }

  void add_children(SvgModelGroup& group, std::uint32_t element, unsigned depth, Paint paint) {
    for (std::uint32_t child : doc_.node(element).children)
      if (is_svg_element(child)) add_rendered(group, child, depth, paint);
  }

  std::unique_ptr<SvgModelGroup> group_of(std::uint32_t element, unsigned depth) {
    if (!count_node(depth)) return nullptr;
    auto group = std::make_unique<SvgModelGroup>();
    set_layer_properties(*group, element, depth);
    return group;
  }

  // A nested viewport (an svg, or a symbol drawn by a use) clips to its
  // box: a layer whose clip draws one rectangle.
  void clip_to_viewport(SvgModelGroup& group, unsigned depth) {
    // An element's own clip path already makes the group a layer and is left in place, so this has
    // to run after set_layer_properties. Otherwise two nodes are spent, the content group and its
    // rectangle.
    if (group.clip_path || !count_node(depth + 1)) return;
    group.clip_path = true;
    group.clip_content = std::make_unique<SvgModelChain>();
    group.clip_content->content = std::make_unique<SvgModelGroup>();
    if (count_node(depth + 2)) group.clip_content->content->children.emplace_back(SvgModelPath{});
  }

  void add_rendered(SvgModelGroup& parent, std::uint32_t element, unsigned depth, Paint inherited) {
    if (refusal_ || nodes_ > kMaxRenderNodes) return;
    const std::string& name = doc_.node(element).local;
    const Paint paint = paint_of(element, inherited);

    if (is_shape(name)) {
      const SvgModelPath path{paint.fill_pattern || paint.stroke_pattern};
      // A plain shape costs one node. A shape with opacity 0.5 needs a layer, so it becomes a
      // group with the path one level below it and costs two.
      if (!opens_layer(element)) {
        if (count_node(depth)) parent.children.emplace_back(path);
        return;
      }
      std::unique_ptr<SvgModelGroup> group = group_of(element, depth);
      if (!group) return;
      if (count_node(depth + 1)) group->children.emplace_back(path);
      parent.children.emplace_back(std::move(group));
      return;
    }
    if (is_foreign_drawing(name)) {
      // A placeholder goes in, rather than nothing, so that check_svg_tree finds it and refuses
      // the tree.
      if (count_node(depth)) parent.children.emplace_back(SvgModelForeign{});
      return;
    }
    if (!is_container(name) && name != "svg" && name != "use") return;  // not drawn where it stands

    std::unique_ptr<SvgModelGroup> group = group_of(element, depth);
    if (!group) return;
    if (name == "svg") clip_to_viewport(*group, depth);
    // The use has a group of its own; what it draws goes one level below and inherits the paint of
    // the use.
    if (name == "use") instantiate(*group, element, depth + 1, paint);
    else add_children(*group, element, depth + 1, paint);
    parent.children.emplace_back(std::move(group));
  }

  void instantiate(SvgModelGroup& group, std::uint32_t use, unsigned depth, Paint paint) {
    // The XLink spelling wins when both are present; it is also the one the sanitiser writes.
    const std::string* href = doc_.attribute(use, "href", kXlinkNamespace);
    if (href == nullptr) href = doc_.attribute(use, "href");
    if (href == nullptr || !href->starts_with("#")) return;
    auto it = ids_.find(std::string_view(*href).substr(1));
    if (it == ids_.end()) return;
    const std::uint32_t target = it->second;
    // Any target but a symbol is handled as if it stood here, so a use of something not drawn in
    // place, such as a mask, adds nothing.
    if (doc_.node(target).local != "symbol") {
      add_rendered(group, target, depth, paint);
      return;
    }
    std::unique_ptr<SvgModelGroup> symbol = group_of(target, depth);
    if (!symbol) return;
    clip_to_viewport(*symbol, depth);
    add_children(*symbol, target, depth + 1, paint_of(target, paint));
    group.children.emplace_back(std::move(symbol));
  }

  const XmlDocument& doc_;
  std::unordered_map<std::string_view, std::uint32_t> ids_;  // the first element of each id
  std::uint32_t nodes_ = 0;
  std::optional<std::string> refusal_;
};

}  // namespace

OrErrorText<SvgModelGroup> build_svg_render_model(std::string_view sanitised_text) {
  const std::optional<XmlDocument> doc = parse_xml(sanitised_text, kMaxXmlNodes);
  if (!doc) return ErrorText{"SVG parse"};
  ModelBuilder builder(*doc);
  SvgModelGroup root = builder.root(*doc->root_element());
  // The building methods return no error of their own, so a tree that went too deep is known only
  // from the refusal kept in the builder.
  if (std::optional<std::string> refusal = builder.refusal()) return ErrorText{std::move(*refusal)};
  return root;
}

std::optional<std::string_view> check_svg_tree(const SvgModelGroup& group, unsigned layer_depth,
                                               std::uint32_t& counter) {
  const bool layer = group.clip_path || group.mask || group.opacity || group.isolation || group.filter || group.blend;
  // However many of these properties a group has, it adds one layer.
  const unsigned depth = layer_depth + (layer ? 1 : 0);
  if (depth > kMaxLayers) return "SVG layers";
  if (group.filter) return "SVG filter";
  // Groups count themselves here and paths are counted in the loop below, on the same counter:
  // 20,000 nodes pass and the next one is refused.
  if (++counter > kMaxRenderNodes) return "SVG size";

  // A masked group reached at layer depth 7 is itself at 8 and passes, but its mask content is
  // walked at 9 and refused. Further links of a chain are walked at that same depth.
  for (const SvgModelChain* link : {group.clip_content.get(), group.mask_content.get()}) {
    for (; link != nullptr; link = link->next.get())
      if (auto reason = check_svg_tree(*link->content, depth + 1, counter)) return reason;
  }
  for (const SvgModelNode& child : group.children) {
    if (const auto* path = std::get_if<SvgModelPath>(&child)) {
      ++counter;
      if (path->pattern_paint) return "SVG pattern";
    } else if (const auto* inner = std::get_if<std::unique_ptr<SvgModelGroup>>(&child)) {
      if (auto reason = check_svg_tree(**inner, depth, counter)) return reason;
    } else {
      return "SVG image or text";
    }
    if (counter > kMaxRenderNodes) return "SVG size";
  }
  return std::nullopt;
}

}  // namespace kestrova
