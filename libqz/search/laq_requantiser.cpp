/*
 * Turns the stored levels of one component into levels of its new table, block by block and in
 * place. The levels are overwritten, so a second call with the old multipliers would scale them
 * wrongly.
 */
#include "libqz/search/laq_requantiser.h"

#include "libqz/algo/mqf_logic.h"
#include "libqz/dct/quant_lut.h"
#include "libqz/search/block_ops.h"

namespace qz::search {

void requantiseComponent(const CoefficientStore& store, int c, const int* multipliers, const int* newTable,
                         const LocalTables* local) {
  const ComponentLayout& layout = store.layout(c);
  const QuantLut& lut = quant_lut();
  for (int by = 0; by < layout.heightInBlocks; ++by) {
    for (int bx = 0; bx < layout.widthInBlocks; ++bx) {
      const int* own = nullptr;
      if (local && local->search) {
        const double mqf = local->search->blockMqf(by, bx);
        if (mqf != local->globalMqf) {
          const Algo::MqfLogic::QuantTable* table = local->search->lumaTableFor(mqf);
          if (table) own = table->data();
        }
      }
      std::int16_t* coefs = store.block(c, by, bx);
      for (int k = 0; k < kBlockSize; ++k) {
        const int value = coefs[k] * multipliers[k];
        // With an own step of 20 and a new step of 10, the value 9 is dropped, though the new
        // table alone would store 1.
        const bool dropped = own && lut.quantise(value, own[k]) == 0;
        coefs[k] = dropped ? std::int16_t{0} : saturate16(lut.quantise(value, newTable[k]));
      }
    }
  }
}

}  // namespace qz::search
