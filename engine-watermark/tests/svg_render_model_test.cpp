#include "engine-watermark/svg/svg_render_model.h"

#include <gtest/gtest.h>

#include <string>

#include "engine-watermark/svg/svg_sanitize.h"

namespace kestrova {
namespace {

std::string model_doc(const std::string& body) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)" + body + "</svg>";
}

std::string model_repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The tree check's answer for a document: "" when it passes.
std::string tree_check(const std::string& text) {
  OrErrorText<SvgModelGroup> model = build_svg_render_model(text);
  if (!model) return model.error();
  std::uint32_t nodes = 0;
  const std::optional<std::string_view> reason = check_svg_tree(*model, 0, nodes);
  return reason ? std::string(*reason) : "";
}

// Whether the sanitiser lets the document through; every case below that
// only the tree check refuses must pass it first.
bool sanitiser_accepts(const std::string& text) {
  return sanitize_svg_text({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).has_value();
}

// Groups g0..g(n-1) in the defs, each opening a layer and using the one
// before it: nested n deep in the render tree, one level deep in the file.
std::string layer_chain(int n, const std::string& layer = "opacity=\"0.5\"") {
  std::string defs = "<defs><g id=\"g0\" " + layer + "><rect/></g>";
  for (int i = 1; i < n; ++i)
    defs += "<g id=\"g" + std::to_string(i) + "\" " + layer + "><use xlink:href=\"#g" + std::to_string(i - 1) +
            "\"/></g>";
  return model_doc(defs + "</defs><use xlink:href=\"#g" + std::to_string(n - 1) + "\"/>");
}

TEST(SvgTreeCheck, LayersThroughUses) {
  EXPECT_EQ(tree_check(layer_chain(8)), "");
  ASSERT_TRUE(sanitiser_accepts(layer_chain(9)));
  EXPECT_EQ(tree_check(layer_chain(9)), "SVG layers");
  EXPECT_EQ(tree_check(layer_chain(9, "style=\"mix-blend-mode:multiply\"")), "SVG layers");
  EXPECT_EQ(tree_check(layer_chain(9, "isolation=\"isolate\"")), "SVG layers");
  // Values that draw no layer.
  EXPECT_EQ(tree_check(layer_chain(20, "opacity=\"1\" isolation=\"auto\" mix-blend-mode=\"normal\" mask=\"none\"")), "");
  // The style attribute wins over the attribute.
  EXPECT_EQ(tree_check(layer_chain(20, "opacity=\"0.5\" style=\"opacity:1\"")), "");
}

TEST(SvgTreeCheck, ClipPathsAndMasksCountOneLayerDeeper) {
  // The clip path's content sits one layer below the clipped group, and its
  // own clip path is followed along the chain.
  const std::string clips = "<clipPath id=\"c1\"><rect/></clipPath><clipPath id=\"c2\" clip-path=\"url(#c1)\">"
                            "<rect opacity=\"0.5\"/></clipPath>";
  auto clipped_in = [&](int groups) {
    return model_doc("<defs>" + clips + "</defs>" + model_repeat("<g opacity=\"0.5\">", groups) +
                     "<rect clip-path=\"url(#c2)\"/>" + model_repeat("</g>", groups));
  };
  EXPECT_EQ(tree_check(clipped_in(5)), "");
  ASSERT_TRUE(sanitiser_accepts(clipped_in(6)));
  EXPECT_EQ(tree_check(clipped_in(6)), "SVG layers");
  auto masked_in = [&](int groups, const std::string& inside) {
    return model_doc("<mask id=\"m\">" + inside + "</mask>" + model_repeat("<g opacity=\"0.5\">", groups) +
                     "<rect mask=\"url(#m)\"/>" + model_repeat("</g>", groups));
  };
  EXPECT_EQ(tree_check(masked_in(6, "<rect/>")), "");
  EXPECT_EQ(tree_check(masked_in(6, "<rect opacity=\"0.5\"/>")), "SVG layers");
}

TEST(SvgTreeCheck, GradientsPass) {
  EXPECT_EQ(tree_check(model_doc("<linearGradient id=\"a\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient>"
                                 "<radialGradient id=\"b\" xlink:href=\"#a\"/>"
                                 "<path d=\"M0 0h9v9z\" fill=\"url(#a)\" stroke=\"url(#b)\"/>")),
            "");
}

TEST(SvgTreeCheck, NodeCountAfterExpansion) {
  // 30 uses of 30 uses of 30 rects: within the sanitiser's expansion limit,
  // but 27,000 paths for the renderer.
  std::string defs = "<defs><g id=\"a\">" + model_repeat("<rect/>", 30) + "</g><g id=\"b\">" +
                     model_repeat("<use xlink:href=\"#a\"/>", 30) + "</g></defs>";
  const std::string many = model_doc(defs + model_repeat("<use xlink:href=\"#b\"/>", 30));
  ASSERT_TRUE(sanitiser_accepts(many));
  EXPECT_EQ(tree_check(many), "SVG size");
  EXPECT_EQ(tree_check(model_doc(defs + model_repeat("<use xlink:href=\"#b\"/>", 20))), "");
  // A clip path counts again for every group it clips.
  const std::string clip = "<clipPath id=\"c\">" + model_repeat("<rect/>", 1000) + "</clipPath>";
  EXPECT_EQ(tree_check(model_doc(clip + model_repeat("<rect clip-path=\"url(#c)\"/>", 19))), "");
  EXPECT_EQ(tree_check(model_doc(clip + model_repeat("<rect clip-path=\"url(#c)\"/>", 20))), "SVG size");
}

TEST(SvgTreeCheck, RenderDepthIsBounded) {
  // Each level nests a use and a group: the renderer recurses twice per
  // level although the file is two levels deep.
  std::string defs = "<defs><g id=\"g0\"><rect/></g>";
  for (int i = 1; i < 80; ++i)
    defs += "<g id=\"g" + std::to_string(i) + "\"><use xlink:href=\"#g" + std::to_string(i - 1) + "\"/></g>";
  const std::string deep = model_doc(defs + "</defs><use xlink:href=\"#g79\"/>");
  ASSERT_TRUE(sanitiser_accepts(deep));
  EXPECT_EQ(tree_check(deep), "too deep");
  EXPECT_EQ(tree_check(layer_chain(60, "")), "");
}

TEST(SvgTreeCheck, WhatTheSanitiserNeverLetsThroughIsStillRefused) {
  EXPECT_EQ(tree_check(model_doc("<pattern id=\"p\"/><g fill=\"url(#p)\"><rect/></g>")), "SVG pattern");
  EXPECT_EQ(tree_check(model_doc("<pattern id=\"p\"/><rect style=\"stroke:url(#p)\"/>")), "SVG pattern");
  EXPECT_EQ(tree_check(model_doc("<pattern id=\"p\"/><g fill=\"url(#p)\"><rect fill=\"red\"/></g>")), "");
  EXPECT_EQ(tree_check(model_doc("<g><image/></g>")), "SVG image or text");
  EXPECT_EQ(tree_check(model_doc("<text>a</text>")), "SVG image or text");
  EXPECT_EQ(tree_check(model_doc("<g filter=\"url(#f)\"/>")), "SVG filter");
  EXPECT_EQ(tree_check(model_doc("<defs><image/></defs>")), "");
}

}  // namespace
}  // namespace kestrova
