// Quality types 0 to 8 select the score target, the search range and the
// measures. A value outside that range is read as type 0, so no table is ever
// indexed past its end.
#pragma once

namespace Algo {

inline constexpr int kQualityTypes = 9;

inline int qualityTypeIndex(int op_quality) { return op_quality >= 0 && op_quality < kQualityTypes ? op_quality : 0; }

}  // namespace Algo
