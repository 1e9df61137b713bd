/*
 * Hands each new table its MQF, carrying M forward so that a raise made for one chroma table is
 * the starting point of the next.
 */
#include "libqz/search/final_tables.h"

#include <algorithm>

namespace qz::search {

void planFinalTables(int numTables, const int* componentTables, int numComponents, double satM, double M, int lmc,
                     double maxMQFstatic, FinalTable out[4], double mqf[4]) {
  const int count = std::min(numTables, 4);
  if (count < 1) return;
  const double alpha = satM < 0.15 ? 0 : lmc == 2 ? satM / 2 : satM;
  for (int i = 0; i < count; ++i) {
    int t = i < numComponents ? componentTables[i] : i;
    if (t < 0 || t >= count) t = i;
    mqf[t] = M;
    if (lmc != 0 && t != 0) {
      // M 60, maxMQFstatic 90 and alpha 0.5 give 75, then 82.5 for a second chroma table.
      M += std::max(maxMQFstatic - M, 0.0) * alpha;
      mqf[t] = M;
    }
    out[i] = {t, mqf[t], i == 0};
  }
}

}  // namespace qz::search
