// Which MQF each new table is made for. Luma gets the picture's largest tile
// MQF; with chroma handling on, each chroma table is made finer in
// proportion to the picture's saturation, since vivid colour shows chroma
// damage that the luma-only tile score cannot see.
#pragma once

namespace qz::search {

struct FinalTable {
  int source = 0;  // the source table slot it is derived from
  double mqf = 0;
  bool luma = false;
};

// For new table i (i < numTables) with t the table slot of component i (i
// itself when there is no component i): mqf[t] = M, and, when lmc is set
// and t is not 0, M is first raised towards maxMQFstatic by the share alpha
// (0 below a saturation of 0.15, satM / 2 for lmc 2, satM otherwise); the
// raised M carries on to the following tables. A raise never lowers M: a
// tile that needed the source's own table (MQF 100) keeps it for chroma too.
// Nothing is planned for numTables below 1.
void planFinalTables(int numTables, const int* componentTables, int numComponents, double satM, double M, int lmc,
                     double maxMQFstatic, FinalTable out[4], double mqf[4]);

}  // namespace qz::search
