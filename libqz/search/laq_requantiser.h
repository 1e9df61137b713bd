// The final requantisation of one component with its new table. With local
// adaptive quantisation each luma block also honours the MQF its own tile
// was given: a coefficient that the block's own, coarser table would round
// to zero is dropped, while everything that survives is stored against the
// single table the file can carry.
#pragma once

#include <cstdint>

#include "libqz/search/coefficient_store.h"

namespace Algo {
class MqfLogic;
}

namespace qz::search {

// The per-block tables of the luma component: the block map and matrix
// cache of the search, and the MQF the new table was made for.
struct LocalTables {
  const Algo::MqfLogic* search = nullptr;
  double globalMqf = 0;
};

// Replaces every coefficient of component c by round(c / newTable[k])
// (halves away from zero), c being the coefficient dequantised with
// `multipliers`. With `local` set, a block whose MQF differs from the global
// one first loses the coefficients its own cached table rounds to 0.
void requantiseComponent(const CoefficientStore& store, int c, const int* multipliers, const int* newTable,
                         const LocalTables* local);

}  // namespace qz::search
