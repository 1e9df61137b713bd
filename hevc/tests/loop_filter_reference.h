// The in-loop filter equations written the way the standard states them,
// one line or one sample at a time, as the expected values of the loop-filter
// tests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace wqkhevc::reference {

// One line across an edge: p[k] and q[k] are the k-th samples away from it.
struct EdgeLine {
  std::array<int, 4> p;
  std::array<int, 4> q;
};

struct LumaDecision {
  int dE = 0;  // 0 no filtering, 1 normal, 2 strong
  bool dEp = false;
  bool dEq = false;
};

// The decisions of one 4-line luma segment from its lines 0 and 3.
LumaDecision decideLuma(const EdgeLine& line0, const EdgeLine& line3, int beta, int tc);
// One luma line; noP / noQ: the side's samples must stay (PCM or bypass).
EdgeLine filterLuma(const EdgeLine& line, const LumaDecision& d, int tc, bool noP, bool noQ, int bitDepth);
EdgeLine filterChroma(const EdgeLine& line, int tc, bool noP, bool noQ, int bitDepth);

// beta and tC of the standard's table for Q, before bit-depth scaling.
int betaPrime(int q);
int tcPrime(int q);
// QpC of a 4:2:0 picture for the index qPi.
int chromaQpFor420(int qPi);

// A plane of samples for the sample adaptive offset reference.
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<int> samples;
  int at(int x, int y) const { return samples[static_cast<size_t>(y) * width + x]; }
  int& at(int x, int y) { return samples[static_cast<size_t>(y) * width + x]; }
};

// The edge offset of one sample against the unfiltered plane; `offsets` are
// SaoOffsetVal[1 .. 4] of the edge categories 1 to 4 (category 0 has none).
int saoEdgeSample(const Plane& deblocked, int x, int y, int eoClass, const std::array<int, 4>& offsets,
                  int bitDepth);
// The band offset of one sample: offsets of the four bands from bandPosition.
int saoBandSample(int sample, int bandPosition, const std::array<int, 4>& offsets, int bitDepth);

}  // namespace wqkhevc::reference
