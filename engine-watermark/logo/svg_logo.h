// SVG logos: the sanitised text parsed by the SVG renderer, checked on a
// model of its render tree, measured, and drawn at any pixel size.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine-protocol/expected.h"
#include "engine-watermark/logo/rgba_image.h"

namespace kestrova {

// The renderer's parsed document; only svg_logo.cpp knows what it holds.
struct SvgRenderTree;
struct SvgRenderTreeDeleter {
  void operator()(SvgRenderTree* tree) const;
};

struct SvgLogo {
  std::string text;  // the sanitised SVG text: the logo's content from here on
  std::unique_ptr<SvgRenderTree, SvgRenderTreeDeleter> tree;
  float width = 0;  // the document's size in user units
  float height = 0;
};

// Sanitises, parses at 96 dpi (a font size of 12 for em and ex, 100 × 100
// when the document gives no size), checks the render tree and the size.
// Every refusal is the logo refusal: the sanitiser's reasons, "SVG parse",
// "SVG layers", "SVG size", "too deep" and the tree check's others.
Expected<SvgLogo> load_svg_logo(std::span<const std::uint8_t> bytes);

// The whole document stretched over width × height pixels (each at least
// 1), as straight-alpha RGBA. A width over 536,870,911: "SVG render size".
Expected<RgbaImage> render_svg_logo(const SvgLogo& logo, std::uint32_t width, std::uint32_t height);

}  // namespace kestrova
