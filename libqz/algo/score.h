// The measuring half of one quality search: the picture with its tiles, the
// picture-wide measures, and the target score that every tile must reach.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "libqz/algo/edge.h"
#include "libqz/algo/options.h"
#include "libqz/algo/picture.h"
#include "libqz/algo/saturation.h"
#include "libqz/algo/smoothness.h"
#include "libqz/algo/synthetic_classifier.h"
#include "libqz/algo/variance.h"
#include "libqz/dct_header.h"

namespace Algo {

class Score {
 public:
  // The planes handed to processPicture must have the sizes that hdr gives
  // for components 0, 1 and 2, each plane's width being its row stride.
  // Throws int when the picture cannot be tiled and std::bad_alloc when
  // memory runs out.
  Score(const Options& options, const qz::dcthdr& hdr, double YII, double alpha);

  // Measures the picture and every tile: saturation (unless lmc is 1), the
  // synthetic classifier and variance map, then, as the options ask, the
  // smoothness, edge map and gradient test. cb and cr are null when the chroma
  // planes were not decoded. chromaRead, when given, is called as soon as the
  // chroma planes have had their last reader, so that the caller can free
  // them before the measures that follow. 0 on success, 1 on failure; throws
  // std::bad_alloc when memory runs out.
  int processPicture(const std::uint8_t* luma, const std::uint8_t* cb, const std::uint8_t* cr,
                     const std::function<void()>& chromaRead = {});

  // The per-tile measures that depend on the picture's smoothness.
  void tilesSecondPP(double smoothness);

  Picture& picture() { return *picture_; }
  const Picture& picture() const { return *picture_; }
  std::shared_ptr<Picture> sharedPicture() const { return picture_; }
  const Options& options() const { return options_; }

  // The target of the quality type, with targetOverride applied: what every
  // tile starts from before the classifiers raise its own target.
  double qualTHR() const { return finalQualTHR_; }
  // The target of the quality type as its table gives it.
  double typeQualTHR() const { return qualTHR_; }
  double tolerance() const { return tolerance_; }
  // The picture's saturation, 0 to 1 (0 until measured, and for grey pictures).
  double satM() const;

 private:
  std::shared_ptr<Picture> picture_;
  double qualTHR_ = 0;
  double tolerance_ = 0;
  double finalQualTHR_ = 0;
  Options options_;
  Saturation saturation_;
  SyntheticClassifier syntheticClassifier_;
  Variance variance_;
  Edge edge_;
  Smoothness smoothness_;
};

}  // namespace Algo
