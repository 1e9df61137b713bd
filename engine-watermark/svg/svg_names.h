// The names the SVG sanitiser knows: namespaces, which elements a logo may
// hold, and which presentation attributes and style properties survive.
#pragma once

#include <string_view>

namespace kestrova {

inline constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
inline constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

enum class ElementTreatment { keep, drop, refuse };

// By local name, for elements in the SVG namespace or without one.
ElementTreatment svg_element_treatment(std::string_view local);

// The presentation attributes (and style properties) a logo may use.
bool is_allowed_svg_attribute(std::string_view name);

// Properties that make the renderer draw into a layer of its own whatever
// their value (opacity does so only below 1).
bool is_layer_property(std::string_view name);

}  // namespace kestrova
