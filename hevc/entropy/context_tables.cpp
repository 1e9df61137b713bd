/*
 * Builds the constant tables that drive CABAC decoding. The context initialisation rows start at
 * 154 everywhere and are then overlaid group by group, while the state tables fold the standard's
 * per-state tables into lookups by context byte. The first set is filled at run time during static
 * initialisation, so another static initialiser must not count on contextInitValues(). The state
 * tables and the 4x4 map are compile-time constants and have no such limit.
 */
#include "hevc/entropy/context_tables.h"

#include <array>
#include <initializer_list>

namespace wqkhevc {
namespace {

// One group's values for the B, P and I rows (H.265 Tables 9-5 to 9-37).
// Slots a group keeps but never uses, and groups that a slice type never
// reads, stay at 154 (an equiprobable state).
struct GroupInit {
  // Index of the group's first context. The values go into consecutive slots from here, so a list
  // must fit the group's span in ContextIndex.
  uint16_t first;
  // The members stand in row order, B, P, I, which the fill loop relies on. A list may be shorter
  // than its group or empty, and the rest keeps the default.
  std::initializer_list<uint8_t> b;
  std::initializer_list<uint8_t> p;
  std::initializer_list<uint8_t> i;
};

constexpr std::initializer_list<uint8_t> kLastPrefixI = {110, 110, 124, 125, 140, 153, 125, 127, 140,
                                                          109, 111, 143, 127, 111, 79,  108, 123, 63};
constexpr std::initializer_list<uint8_t> kLastPrefixP = {125, 110, 94,  110, 95,  79, 125, 111, 110,
                                                          78,  110, 111, 111, 95,  94, 108, 123, 108};
constexpr std::initializer_list<uint8_t> kLastPrefixB = {125, 110, 124, 110, 95,  94, 125, 111, 111,
                                                          79,  125, 126, 111, 111, 79, 108, 123, 93};

using Table = std::array<std::array<uint8_t, kContextCount>, 3>;

// Overlays the listed groups on a table of defaults, then adds the last-position prefixes, which
// are stored once and used for both x and y.
Table buildInitValues() {
  Table table;
  // This also gives the groups absent from the list below their value, such as kCtxCuQpDelta,
  // kCtxAmpBin and kCtxResScale. It must come first, since the table starts uninitialised.
  for (auto& row : table) row.fill(154);
  const GroupInit groups[] = {
      {kCtxSplitCu, {107, 139, 126}, {107, 139, 126}, {139, 141, 157}},
      {kCtxCuSkip, {197, 185, 201}, {197, 185, 201}, {}},
      {kCtxMergeFlag, {154}, {110}, {}},
      {kCtxMergeIdx, {137}, {122}, {}},
      {kCtxPartMode, {154, 139, 154}, {154, 139, 154}, {184}},
      {kCtxPredMode, {134}, {149}, {}},
      {kCtxPrevIntraLuma, {183}, {154}, {184}},
      {kCtxIntraChroma, {152}, {152}, {63}},
      {kCtxInterPredIdc, {95, 79, 63, 31, 31}, {95, 79, 63, 31, 31}, {}},
      {kCtxRefIdx, {153, 153}, {153, 153}, {}},
      {kCtxMvdGreater, {169, 198}, {140, 198}, {}},
      {kCtxCbfLuma, {153, 111}, {153, 111}, {111, 141}},
      {kCtxCbfChroma, {149, 92, 167, 154, 154}, {149, 107, 167, 154, 154}, {94, 138, 182, 154, 154}},
      {kCtxSplitTransform, {224, 167, 122}, {124, 138, 94}, {153, 138, 138}},
      {kCtxRqtRootCbf, {79}, {79}, {}},
      {kCtxCodedSubBlock, {121, 140, 61, 154}, {121, 140, 61, 154}, {91, 171, 134, 141}},
      // 27 luma, 15 chroma, then the transform-skip contexts of luma and
      // chroma.
      {kCtxSigCoeff,
       {170, 154, 139, 153, 139, 123, 123, 63,  124, 166, 183, 140, 136, 153, 154,
        166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153, 154, 170, 153, 138,
        138, 122, 121, 122, 121, 167, 151, 183, 140, 151, 183, 140, 140, 140},
       {155, 154, 139, 153, 139, 123, 123, 63,  153, 166, 183, 140, 136, 153, 154,
        166, 183, 140, 136, 153, 154, 166, 183, 140, 136, 153, 154, 170, 153, 123,
        123, 107, 121, 107, 121, 167, 151, 183, 140, 151, 183, 140, 140, 140},
       {111, 111, 125, 110, 110, 94,  124, 108, 124, 107, 125, 141, 179, 153, 125,
        107, 125, 141, 179, 153, 125, 107, 125, 141, 179, 153, 125, 140, 139, 182,
        182, 152, 136, 152, 136, 153, 136, 139, 111, 136, 139, 111, 141, 111}},
      {kCtxGreater1,
       {154, 196, 167, 167, 154, 152, 167, 182, 182, 134, 149, 136,
        153, 121, 136, 122, 169, 208, 166, 167, 154, 152, 167, 182},
       {154, 196, 196, 167, 154, 152, 167, 182, 182, 134, 149, 136,
        153, 121, 136, 137, 169, 194, 166, 167, 154, 167, 137, 182},
       {140, 92,  137, 138, 140, 152, 138, 139, 153, 74,  149, 92,
        139, 107, 122, 152, 140, 179, 166, 182, 140, 227, 122, 197}},
      {kCtxGreater2, {107, 167, 91, 107, 107, 167}, {107, 167, 91, 122, 107, 167}, {138, 153, 136, 167, 152, 152}},
      {kCtxMvpFlag, {168}, {168}, {}},
      {kCtxSaoMerge, {153}, {153}, {153}},
      {kCtxSaoType, {160}, {185}, {200}},
      {kCtxTransformSkip, {139, 139}, {139, 139}, {139, 139}},
      {kCtxExplicitRdpcm, {139, 139}, {139, 139}, {139, 139}},
      {kCtxExplicitRdpcmDir, {139, 139}, {139, 139}, {139, 139}},
  };
  for (const GroupInit& group : groups) {
    int row = 0;
    for (const auto& values : {group.b, group.p, group.i}) {
      int at = group.first;
      // Nothing checks the length: one value too many would land in the next group. The 44
      // kCtxSigCoeff values, for example, fill 46 to 89, right up to kCtxLastX at 90.
      for (const uint8_t value : values) table[row][at++] = value;
      ++row;
    }
  }
  // The last-position prefixes: 15 luma contexts, then 3 chroma ones at the
  // start of the chroma set, the same for x and y.
  int row = 0;
  // The order of the lists sets the row, as above: B, P, I.
  for (const auto& values : {kLastPrefixB, kLastPrefixP, kLastPrefixI}) {
    for (const uint16_t first : {kCtxLastX, kCtxLastY}) {
      int at = 0;
      // For x, the 18 values fill contexts 90 to 107, and 108 to 119 keep 154.
      for (const uint8_t value : values) table[row][first + at++] = value;
    }
    ++row;
  }
  return table;
}

const Table kInitTable = buildInitValues();

// LPS range by probability state (row) and quantised range (column). The less even the
// probabilities, the smaller the LPS range: column 0 falls from 128 at state 0 to 6 at state 62.
constexpr uint8_t kLpsByState[64][4] = {
    {128, 176, 208, 240}, {128, 167, 197, 227}, {128, 158, 187, 216}, {123, 150, 178, 205}, {116, 142, 169, 195},
    {111, 135, 160, 185}, {105, 128, 152, 175}, {100, 122, 144, 166}, {95, 116, 137, 158},  {90, 110, 130, 150},
    {85, 104, 123, 142},  {81, 99, 117, 135},   {77, 94, 111, 128},   {73, 89, 105, 122},   {69, 85, 100, 116},
    {66, 80, 95, 110},    {62, 76, 90, 104},    {59, 72, 86, 99},     {56, 69, 81, 94},     {53, 65, 77, 89},
    {51, 62, 73, 85},     {48, 59, 69, 80},     {46, 56, 66, 76},     {43, 53, 63, 72},     {41, 50, 59, 69},
    {39, 48, 56, 65},     {37, 45, 54, 62},     {35, 43, 51, 59},     {33, 41, 48, 56},     {32, 39, 46, 53},
    {30, 37, 43, 50},     {29, 35, 41, 48},     {27, 33, 39, 45},     {26, 31, 37, 43},     {24, 30, 35, 41},
    {23, 28, 33, 39},     {22, 27, 32, 37},     {21, 26, 30, 35},     {20, 24, 29, 33},     {19, 23, 27, 31},
    {18, 22, 26, 30},     {17, 21, 25, 28},     {16, 20, 23, 27},     {15, 19, 22, 25},     {14, 18, 21, 24},
    {14, 17, 20, 23},     {13, 16, 19, 22},     {12, 15, 18, 21},     {12, 14, 17, 20},     {11, 14, 16, 19},
    {11, 13, 15, 18},     {10, 12, 15, 17},     {10, 12, 14, 16},     {9, 11, 13, 15},      {9, 11, 12, 14},
    {8, 10, 12, 14},      {8, 9, 11, 13},       {7, 9, 11, 12},       {7, 9, 10, 12},       {7, 8, 10, 11},
    {6, 8, 9, 11},        {6, 7, 9, 10},        {6, 7, 8, 9},         {2, 2, 2, 2}};

// State after an LPS. It moves back towards even probabilities, further from high states: 10 goes
// to 8, but 62 goes to 38.
constexpr uint8_t kTransIdxLps[64] = {0,  0,  1,  2,  2,  4,  4,  5,  6,  7,  8,  9,  9,  11, 11, 12,
                                      13, 13, 15, 15, 16, 16, 18, 18, 19, 19, 21, 21, 22, 22, 23, 24,
                                      24, 25, 26, 26, 27, 27, 28, 29, 29, 30, 30, 30, 31, 32, 32, 33,
                                      33, 33, 34, 34, 35, 35, 35, 36, 36, 36, 37, 37, 37, 38, 38, 63};

// Re-indexes the tables by context byte, so that the decoder gets both the state and its most
// probable value with one lookup. Context byte 20 is state 10 with MPS 0: an MPS leads to 22 and
// an LPS to 16.
constexpr CabacStateTables buildStateTables() {
  CabacStateTables t{};
  for (int ctx = 0; ctx < 128; ++ctx) {
    const int state = ctx >> 1;
    const int mps = ctx & 1;
    for (int q = 0; q < 4; ++q) t.lps[ctx][q] = kLpsByState[state][q];
    // State 62 is the ceiling for adaptation: further MPS bins leave it there.
    const int upState = state < 62 ? state + 1 : state;
    t.nextMps[ctx] = static_cast<uint8_t>(upState << 1 | mps);
    // At state 0 an LPS swaps which value is the most probable.
    const int lpsMps = state == 0 ? 1 - mps : mps;
    // With state 0, byte 0 becomes 1 and byte 1 becomes 0: the state stays and the MPS flips.
    t.nextLps[ctx] = static_cast<uint8_t>(kTransIdxLps[state] << 1 | lpsMps);
  }
  // The shift that brings an LPS range back to 256 or more; the ranges of
  // one entry (r >> 3) all need the same one. State 63 is never reached.
  for (int i = 0; i < 32; ++i) {
    // Entry 0 stands for the ranges below 8. The smallest LPS range of states 0 to 62 is 6, and 6
    // and 7 both take six shifts (384 and 448). Starting from 0 instead would never end the loop.
    int range = i == 0 ? 6 : i << 3;
    int shift = 0;
    while (range < 256) {
      range <<= 1;
      ++shift;
    }
    t.lpsShift[i] = static_cast<uint8_t>(shift);
  }
  return t;
}

}  // namespace

// The row must be 0 to 2 and is not checked. The result points to kContextCount bytes that live as
// long as the program.
const uint8_t* contextInitValues(int row) { return kInitTable[row].data(); }

// The header's extern declaration gives this constant external linkage; a constexpr object would
// otherwise be local to this file.
constexpr CabacStateTables kCabacStates = buildStateTables();

// The index is y * 4 + x: position x = 2, y = 1 reads entry 6 and gets 4.
const uint8_t kSigCtxMap4x4[16] = {0, 1, 4, 5, 2, 3, 4, 5, 6, 6, 8, 8, 7, 7, 8, 8};

}  // namespace wqkhevc
