// A light model of the tree the SVG renderer walks for a sanitised logo:
// every `use` instantiated, shapes as paths, clip paths and masks as the
// content groups they draw. The checks on it bound the renderer's work
// before anything reaches the renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "engine-protocol/or_error_text.h"

namespace kestrova {

struct SvgModelGroup;

struct SvgModelPath {
  bool pattern_paint = false;  // fill or stroke names a pattern
};

// Something the logo subset never draws: an image or a text.
struct SvgModelForeign {};

// The content of a clip path or a mask, and the clip path (or mask) that
// in turn applies to it.
struct SvgModelChain {
  std::unique_ptr<SvgModelGroup> content;
  std::unique_ptr<SvgModelChain> next;
};

using SvgModelNode = std::variant<SvgModelPath, std::unique_ptr<SvgModelGroup>, SvgModelForeign>;

struct SvgModelGroup {
  bool clip_path = false;  // named, whether or not it resolves
  bool mask = false;
  bool opacity = false;  // an opacity other than 1
  bool isolation = false;
  bool blend = false;  // a blend mode other than normal
  bool filter = false;
  std::unique_ptr<SvgModelChain> clip_content;
  std::unique_ptr<SvgModelChain> mask_content;
  std::vector<SvgModelNode> children;
};

// Deeper render trees are refused with "too deep": the renderer recurses
// once per level on the image thread's stack.
inline constexpr unsigned kMaxRenderDepth = 128;

// More groups and paths than this are refused with "SVG size".
inline constexpr std::uint32_t kMaxRenderNodes = 20'000;

// The render tree of a sanitised SVG text. Building stops adding nodes once
// there are more than kMaxRenderNodes, which the check then refuses.
OrErrorText<SvgModelGroup> build_svg_render_model(std::string_view sanitised_text);

// Layers (at most 8 nested, clip paths and masks one deeper than the group
// they apply to), filters, pattern paint, images and text, and the node
// count, over the whole tree below `group`. `counter` runs across the walk.
std::optional<std::string_view> check_svg_tree(const SvgModelGroup& group, unsigned layer_depth,
                                               std::uint32_t& counter);

}  // namespace kestrova
