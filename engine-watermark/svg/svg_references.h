// References inside a logo and how far they expand. A `use`, a clip path or
// a mask makes the renderer draw another element's subtree again, so a small
// file can stand for millions of nodes; the count here sees every reference
// exactly as the sanitised text will hand it to the renderer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine-protocol/or_error_text.h"
#include "engine-watermark/svg/xml_document.h"

namespace kestrova {

// More expanded nodes than this refuse the logo.
inline constexpr std::uint32_t kMaxExpandedNodes = 100'000;

using SvgIdMap = std::unordered_map<std::string_view, std::uint32_t>;

// Every element's `id` attribute without a namespace (the only id the
// sanitised text keeps) mapped to its element. Two elements with one id, or
// an element with two hrefs that the sanitised text would keep (no
// namespace and XLink), make the reference ambiguous: "reference".
OrErrorText<SvgIdMap> build_svg_id_map(const XmlDocument& doc);

// The value of the element's one kept href (no namespace or XLink), or null.
const std::string* svg_href(const XmlDocument& doc, std::uint32_t element);

// The node count of the element's subtree with every use, clip-path and
// mask reference expanded, at most kMaxExpandedNodes + 1; a reference cycle
// counts as kMaxExpandedNodes + 1. Walks without recursion, so any nesting
// the XML reader admits is safe.
std::uint32_t count_expanded_elements(const XmlDocument& doc, const SvgIdMap& ids, std::uint32_t element);

}  // namespace kestrova
