/*
 * Sorts SVG names by exact, case-sensitive lookup in fixed tables. Elements get one of three
 * answers, while attributes and layer properties get yes or no. The tables are allowlists, so a
 * name nobody listed is refused or not allowed.
 */
#include "engine-watermark/svg/svg_names.h"

#include <algorithm>
#include <array>

namespace kestrova {
namespace {

// A linear search that takes the array size from its argument, so one function serves every table.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Basic shapes, paths, groups, symbols and reuse, gradients, clip paths,
// masks and style sheets: a drawing subset that needs nothing from outside.
constexpr std::array<std::string_view, 18> kKeptElements = {
    "svg",      "g",       "use",      "defs",           "symbol",         "path",
    "rect",     "circle",  "ellipse",  "line",           "polyline",       "polygon",
    "linearGradient", "radialGradient", "stop", "clipPath", "mask", "style",
};

// Harmless descriptions, left out with everything inside them.
constexpr std::array<std::string_view, 3> kDroppedElements = {"title", "desc", "metadata"};

// The size must match the list: a larger one would pad the array with empty names, and an empty
// attribute name would then pass.
constexpr std::array<std::string_view, 58> kAllowedAttributes = {
    "id",
    "class",
    "style",
    "d",
    "x",
    "y",
    "x1",
    "y1",
    "x2",
    "y2",
    "cx",
    "cy",
    "r",
    "rx",
    "ry",
    "fx",
    "fy",
    "fr",
    "width",
    "height",
    "points",
    "viewBox",
    "preserveAspectRatio",
    "transform",
    "fill",
    "fill-opacity",
    "fill-rule",
    "stroke",
    "stroke-width",
    "stroke-opacity",
    "stroke-linecap",
    "stroke-linejoin",
    "stroke-miterlimit",
    "stroke-dasharray",
    "stroke-dashoffset",
    "opacity",
    "clip-path",
    "clip-rule",
    "mask",
    "offset",
    "stop-color",
    "stop-opacity",
    "gradientUnits",
    "gradientTransform",
    "spreadMethod",
    "clipPathUnits",
    "maskUnits",
    "maskContentUnits",
    "display",
    "visibility",
    "color",
    "paint-order",
    "shape-rendering",
    "mix-blend-mode",
    "isolation",
    "vector-effect",
    "overflow",
    "version",
};

// These names are in kAllowedAttributes as well, so being listed here does not forbid them.
constexpr std::array<std::string_view, 4> kLayerProperties = {"mask", "clip-path", "mix-blend-mode", "isolation"};

}  // namespace

// "linearGradient" is kept, "title" is dropped, and "script" or a miscased "lineargradient" is
// refused.
ElementTreatment svg_element_treatment(std::string_view local) {
  if (contains(kKeptElements, local)) return ElementTreatment::keep;
  if (contains(kDroppedElements, local)) return ElementTreatment::drop;
  return ElementTreatment::refuse;
}

// Answers false for "href", which is not in the table although "use" is a kept element.
bool is_allowed_svg_attribute(std::string_view name) { return contains(kAllowedAttributes, name); }

bool is_layer_property(std::string_view name) { return contains(kLayerProperties, name); }

}  // namespace kestrova
