/*
 * Pins the exact JSON text of probe and optimize replies. Comparing whole strings also catches an
 * extra key, a missing one or a changed number format. The expected keys are in alphabetical
 * order, not in the order the code adds them.
 */
#include "kestrova-engine/reply_values.h"

#include <gtest/gtest.h>

namespace kestrova {
namespace {

TEST(ReplyValues, ProbeWritesOptionalFieldsOnlyWhenKnown) {
  // Only two members are set, so the zeros, the false marker and "other" come from the defaults,
  // and the unset optional values leave no key.
  ProbeInfo other;
  other.real_type = "png";
  other.bytes = 77;
  EXPECT_EQ(to_json_text(probe_value(other)),
            R"({"bytes":77,"format":"other","hasKestrovaMarker":false,"height":0,"megapixels":0.0,"realType":"png","width":0})");

  ProbeInfo jpeg;
  jpeg.format = ProbeFormat::jpeg;
  jpeg.width = 4000;
  jpeg.height = 3000;
  jpeg.megapixels = 12.0;
  jpeg.bytes = 5;
  jpeg.has_marker = true;
  jpeg.progressive = true;
  jpeg.chroma_subsampling = "4:2:0";
  jpeg.color_space = "srgb";
  jpeg.memory_estimate_bytes = 9;
  EXPECT_EQ(to_json_text(probe_value(jpeg)),
            R"({"bytes":5,"chromaSubsampling":"4:2:0","colorSpace":"srgb","format":"jpeg","hasKestrovaMarker":true,)"
            R"("height":3000,"megapixels":12.0,"memoryEstimateBytes":9,"progressive":true,"width":4000})");
}

TEST(ReplyValues, OptimizeOutcomes) {
  EXPECT_EQ(to_json_text(optimize_value({Skipped{SkipReason::too_small, std::nullopt}})),
            R"({"reason":"tooSmall","status":"skipped"})");
  // The same outcome type with a known source size gains "sourceBytes"; the case above has none.
  EXPECT_EQ(to_json_text(optimize_value({Skipped{SkipReason::already_compressed, 10}})),
            R"({"reason":"alreadyCompressed","sourceBytes":10,"status":"skipped"})");

  Optimized done;
  done.detail = "core Best; resized";
  done.bytes = 100;
  done.source_bytes = 300;
  done.width = 800;
  done.height = 600;
  done.resized = true;
  // The fifth value, false, has no counterpart in the expected text.
  done.watermarked = WatermarkPlacement{12, 34, 200, 50, false};
  EXPECT_EQ(to_json_text(optimize_value({done})),
            R"({"bytes":100,"detail":"core Best; resized","height":600,"resized":true,"sourceBytes":300,)"
            R"("status":"optimized","watermarked":{"h":50,"w":200,"x":12,"y":34},"width":800})");
}

}  // namespace
}  // namespace kestrova
