// Candidate quantisation tables for the quality search. A table for an MQF
// (a quality factor on the IJG scale, 0 to 100, higher is finer) is a blend
// of the source's own table and the standard example table scaled the way
// IJG scales it for that quality; it is never finer than the source, since
// requantising with a finer step only adds bits.
#pragma once

namespace qz::search {

inline constexpr int kTableSize = 64;

// The example tables of ITU-T T.81 Annex K (K.1 luminance, K.2 chrominance),
// natural (row-major) order.
extern const int kStandardLumaTable[kTableSize];
extern const int kStandardChromaTable[kTableSize];

// Largest step a written table may hold: 255 keeps a baseline file baseline;
// a source that already carries 16-bit tables may keep using them.
inline constexpr int kMaxBaselineStep = 255;
inline constexpr int kMaxExtendedStep = 65535;

// How much of the source table goes into the blend at `mqf`, for a search
// range [lo, hi]: a smooth S-curve from 0 at lo through 0.5 at the middle to
// 1 at hi. With nqm off, outside the range, or for an empty range: 0.5.
double calcQmatWeight(double mqf, double lo, double hi, int nqm);

// The table for `mqf` blended from `src` with weight `weight` (0.5 when nqm
// is off). An MQF outside 0..100 gives the source table. Every entry ends in
// 1..maxStep, so that no division by zero and no oversized step can come out
// of a corrupt source table.
void calcQuantMat(int out[kTableSize], const int src[kTableSize], double mqf, bool isLuma, double weight, int nqm,
                  int maxStep);

// Whether any of the first `count` tables has a step above 255 (the file
// then already has 16-bit tables).
bool hasExtendedSteps(const int (*tables)[kTableSize], int count);

}  // namespace qz::search
