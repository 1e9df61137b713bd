/*
 * Runs the measuring passes of a search in a fixed order and shares their results through contexts
 * on the picture and its tiles. The constructor settles target and tolerance and sizes the
 * variance map; processPicture then measures chroma, the tiles and the whole picture. The
 * smoothness found there decides whether the edge map and gradient test run.
 */
#include "libqz/algo/score.h"

#include <algorithm>
#include <new>

#include "libqz/algo/gradient.h"
#include "libqz/algo/quality_type.h"

namespace Algo {
namespace {

struct Target {
  double qualTHR;
  double tolerance;
};

constexpr Target kTargets[kQualityTypes] = {
    {0.45, 0.05}, {0.32, 0.06}, {0.16, 0.08}, {0.45, 0.05}, {0.55, 0.05},
    {0.60, 0.05}, {0.25, 0.06}, {0.24, 0.05}, {0.22, 0.05},
};

// A component the header lacks gets size zero: for chroma that makes the saturation 0, for luma
// the picture falls back to the image size.
PlaneSize componentPlane(const qz::dcthdr& hdr, int component) {
  if (component >= hdr.num_components || component >= qz::kMaxComponents) return {};
  return {hdr.comp[component].width, hdr.comp[component].height};
}

}  // namespace

Score::Score(const Options& options, const qz::dcthdr& hdr, double YII, double alpha)
    : options_(options),
      saturation_(componentPlane(hdr, 1), componentPlane(hdr, 2), YII, alpha),
      syntheticClassifier_(options) {
  const Target& target = kTargets[qualityTypeIndex(options.op_quality)];
  qualTHR_ = target.qualTHR;
  // Zero is a valid override, so only a negative value keeps the table's figure: type 2 gives
  // tolerance 0.08 with -1 but 0 with 0.
  tolerance_ = options.toleranceOverride >= 0 ? options.toleranceOverride : target.tolerance;
  finalQualTHR_ = options.targetOverride >= 0 ? options.targetOverride : target.qualTHR;

  const PlaneSize luma = componentPlane(hdr, 0);
  picture_ = std::make_shared<Picture>(options_, finalQualTHR_, luma);
  const PlaneSize& plane = picture_->lumaPlane();
  // Takes the picture's plane size, not the header's, so the map still fits when the image size
  // stood in.
  if (!picture_->context<Variance::Context>().init(plane.width, plane.height)) throw std::bad_alloc();
  picture_->context<Saturation::Context>();
  picture_->context<Smoothness::Context>();
}

int Score::processPicture(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                          const std::function<void()>& chromaRead) {
  if (!luma) return 1;
  Picture& picture = *picture_;
  picture.setLuma(luma);
  const bool saturated = options_.lmc == 1 || saturation_.calc(picture, cb, cr);
  if (chromaRead) chromaRead();
  if (!saturated) return 1;
  // This pass must cover the tiles before smoothness is measured, which reads the variance map.
  for (const std::shared_ptr<Tile>& tile : picture.tiles().list()) {
    syntheticClassifier_.process(*tile);
    variance_.calc(*tile);
  }
  if (options_.smoothnessPass) smoothness_.calc(picture);
  const double smoothness = picture.context<Smoothness::Context>().smoothness;
  if (smoothness > 0.6) edge_.calc(picture);
  tilesSecondPP(smoothness);
  return 0;
}

void Score::tilesSecondPP(double smoothness) {
  Picture& picture = *picture_;
  if (options_.gradientPass && smoothness > 0.1) {
    for (const std::shared_ptr<Tile>& tile : picture.tiles().list()) {
      if (tile->context<SyntheticClassifier::Context>().skipped) continue;
      Gradient(tile->width(), tile->height()).calc(*tile);
    }
  }
  const int op_stp = picture.context<Picture::Config>().op_stp;
  for (const std::shared_ptr<Tile>& tile : picture.tiles().list()) {
    SyntheticClassifier::Context& synthetic = tile->context<SyntheticClassifier::Context>();
    // Skipped tiles take the picture-wide mode, whether or not the gradient test ran.
    if (synthetic.skipped) synthetic.STP = op_stp;
  }
}

double Score::satM() const {
  const Saturation::Context* saturation = picture_->findContext<Saturation::Context>();
  return saturation ? saturation->satM : 0.0;
}

}  // namespace Algo
