// Reference marking and reference lists against the standard's derivation,
// on hand-made reference picture sets: short- and long-term entries,
// missing pictures and their replacements, list initialisation and
// modification.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hevc/picture/dpb.h"
#include "hevc/tests/picture_fixtures.h"

namespace wqkhevc {
namespace {

using hevc_test::CallbackLog;
using hevc_test::PictureFactory;

// One short-term entry: its POC distance from the current picture, and whether the current picture
// may reference it or it is merely kept for later ones.
struct ShortTerm {
  int delta;
  bool used;
};
struct LongTerm {
  int lsb;
  bool used;
  int msbCycle = -1;  // -1: delta_poc_msb_present_flag 0
};

// Builds the few header fields that marking and list building need. Entries with negative deltas
// go first and the others follow from index num_negative, each group in the caller's order, so
// callers list the nearest first. Deltas -2, -4 and 4, all used, give num_negative 2, num_positive
// 1 and used 0b111.
SliceHeader sliceWith(int32_t poc, int log2MaxLsb, const std::vector<ShortTerm>& st, const std::vector<LongTerm>& lt) {
  SliceHeader h{};
  h.slice_type = TZ7_SLICE_P;
  h.poc_lsb = static_cast<uint32_t>(poc & ((1 << log2MaxLsb) - 1));
  for (const ShortTerm& e : st) {
    (e.delta < 0 ? h.rps.num_negative : h.rps.num_positive)++;
  }
  int negative = 0, positive = h.rps.num_negative;
  for (const ShortTerm& e : st) {
    const int i = e.delta < 0 ? negative++ : positive++;
    h.rps.delta_poc[i] = static_cast<int16_t>(e.delta);
    if (e.used) h.rps.used |= static_cast<uint16_t>(1 << i);
  }
  h.num_long_term_pics = static_cast<int32_t>(lt.size());
  for (size_t i = 0; i < lt.size(); ++i) {
    h.poc_lsb_lt[i] = static_cast<uint16_t>(lt[i].lsb);
    if (lt[i].used) h.lt_used |= static_cast<uint16_t>(1 << i);
    if (lt[i].msbCycle >= 0) {
      h.lt_msb_present |= static_cast<uint16_t>(1 << i);
      h.delta_poc_msb_cycle_lt[i] = static_cast<int16_t>(lt[i].msbCycle);
    }
  }
  return h;
}

// Keeps slot order, so comparing the result also checks that removals leave the remaining pictures
// in sequence.
std::vector<int32_t> heldPocs(const Dpb& dpb) {
  std::vector<int32_t> pocs;
  for (int i = 0; i < dpb.count(); ++i) pocs.push_back(dpb.at(i)->poc());
  return pocs;
}

// POC and long-term flag of each list entry; "grey" for the substitute.
std::string listText(const ReferenceLists& lists, int list, const Dpb& dpb) {
  std::string text;
  for (int i = 0; i < lists.count[list]; ++i) {
    const SharedPicture& p = lists.entries[list][i];
    if (!text.empty()) text += ' ';
    // The null test comes first so that poc() is never called on an empty entry. The substitute is
    // recognised by identity, not by its POC.
    text += p == nullptr ? "null" : p == dpb.substitute() ? "grey" : std::to_string(p->poc());
    if (lists.longTerm[list][i]) text += "L";
  }
  return text;
}

struct RpsCase {
  const char* name;
  std::vector<int32_t> held;  // POCs in slot order
  int32_t poc;
  std::vector<ShortTerm> shortTerm;
  std::vector<LongTerm> longTerm;
  hevc_error_t result;
  std::vector<int32_t> kept;
  std::string list0;  // num_ref_idx_l0_active = entries used
};

TEST(Dpb, MarksAndListsByTheReferencePictureSet) {
  const RpsCase cases[] = {
      {"all present", {0, 4, 8}, 12, {{-4, true}, {-8, false}}, {}, 0, {4, 8}, "8"},
      {"missing used entry takes the closest held picture", {4, 9}, 11, {{-1, true}}, {}, kMissingReference, {9},
       "9"},
      {"missing unused entry changes no list", {4, 9}, 11, {{-1, false}, {-2, true}}, {}, kMissingReference, {9},
       "9"},
      {"equally close pictures: the first slot wins", {8, 12}, 11, {{-1, true}}, {}, kMissingReference, {8},
       "8"},
      {"empty buffer: the substitute", {}, 5, {{-1, true}, {-2, true}}, {}, kMissingReference, {}, "grey grey"},
      {"pictures before an IDR: the IDR stands in", {0}, 3, {{-4, true}}, {}, kMissingReference, {0}, "0"},
      {"long-term by its low bits, negative POC", {-3, 2}, 4, {{-2, true}}, {{253, true}}, 0, {-3, 2}, "2 -3L"},
      {"long-term with MSB: the exact POC, not the first with its low bits", {296, 40, 299}, 300, {{-1, true}},
       {{40, true, 1}}, 0, {40, 299}, "299 40L"},
      {"long-term MSB cycles accumulate", {88, 344, 599}, 600, {{-1, true}}, {{88, true, 1}, {88, true, 1}}, 0,
       {88, 344, 599}, "599 344L 88L"},
      {"unused long-term entry is kept but not listed", {10, 20}, 21, {{-1, true}}, {{10, false}}, 0, {10, 20},
       "20"},
  };
  for (const RpsCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The log outlives the inner block, so pictures, buffer and lists have all released their
    // memory before the live blocks are counted.
    CallbackLog log;
    {
      PictureFactory factory(log);
      Dpb dpb;
      // The substitute takes no slot: the empty-buffer case expects no held POCs and still lists
      // it twice.
      dpb.setSubstitute(factory.make(-1000));
      for (int32_t poc : c.held) dpb.add(factory.make(poc));
      SliceHeader h = sliceWith(c.poc, factory.sps().log2_max_poc_lsb, c.shortTerm, c.longTerm);
      EXPECT_EQ(dpb.applyRps(h, factory.sps(), c.poc), c.result);
      EXPECT_EQ(heldPocs(dpb), c.kept);
      // Making the active length equal to the number of used entries shows each one once, with no
      // repeats and no cut. The count is read after applyRps has processed this slice's set.
      h.num_ref_idx_l0_active = static_cast<uint8_t>(dpb.numPicTotalCurr());
      ReferenceLists lists;
      dpb.buildRefPicLists(h, lists);
      EXPECT_EQ(listText(lists, 0, dpb), c.list0);
      if (dpb.count() > 0) {
        // The newest picture's snapshot lists what is held now.
        const ReferencePicture::Snapshot held = dpb.at(dpb.count() - 1)->snapshot();
        EXPECT_EQ(std::vector<int32_t>(held.pocs, held.pocs + held.count), c.kept);
      }
    }
    EXPECT_EQ(log.liveBlocks(), 0);
  }
}

// One slice setup and the two lists expected from it. The entry values index the initial list, not
// the buffer's slots.
struct ListCase {
  const char* name;
  uint32_t sliceType;
  int l0Active, l1Active;
  std::vector<int> entryL0, entryL1;  // list_entry values; empty: no modification
  std::string list0, list1;
};

// Held: 4 and 6 before the current POC 8, 12 after it, 2 long-term.
TEST(Dpb, BuildsListsInTheStandardOrderAndModifiesThem) {
  // The initial list 0 is 6 4 12 2L, and list 1 is 12 6 4 2L. Entries 3, 0, 3 therefore pick 2L 6
  // 2L from list 0, and 1, 1 pick 6 twice from list 1. In the last case one entry is active but
  // index 2 must still reach 12, so the initial list has to cover the whole set before it is cut
  // to the active length.
  const ListCase cases[] = {
      {"P: before nearest first, after, long-term, repeating", TZ7_SLICE_P, 6, 0, {}, {}, "6 4 12 2L 6 4", ""},
      {"B: list 1 starts with the pictures after", TZ7_SLICE_B, 4, 5, {}, {}, "6 4 12 2L", "12 6 4 2L 12"},
      {"shorter than the set", TZ7_SLICE_B, 1, 1, {}, {}, "6", "12"},
      {"modification picks from the initial list", TZ7_SLICE_B, 3, 2, {3, 0, 3}, {1, 1}, "2L 6 2L", "6 6"},
      {"modification reaches past the active length", TZ7_SLICE_P, 1, 0, {2}, {}, "12", ""},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    CallbackLog log;
    {
      PictureFactory factory(log);
      Dpb dpb;
      for (int32_t poc : {2, 4, 6, 12}) dpb.add(factory.make(poc));
      SliceHeader h = sliceWith(8, factory.sps().log2_max_poc_lsb, {{-2, true}, {-4, true}, {4, true}}, {{2, true}});
      h.slice_type = c.sliceType;
      // Every entry of this set is held, so any other result would make the list comparisons
      // meaningless.
      ASSERT_EQ(dpb.applyRps(h, factory.sps(), 8), HEVC_OK);
      h.num_ref_idx_l0_active = static_cast<uint8_t>(c.l0Active);
      h.num_ref_idx_l1_active = static_cast<uint8_t>(c.l1Active);
      // The flag is set only when the case gives entries. With it set and the entries left at
      // zero, every position would repeat the first picture.
      if (!c.entryL0.empty()) h.flags |= TZ7_SLICE_LIST_MODIFICATION_L0;
      if (!c.entryL1.empty()) h.flags |= TZ7_SLICE_LIST_MODIFICATION_L1;
      for (size_t i = 0; i < c.entryL0.size(); ++i) h.list_entry_l0[i] = static_cast<uint8_t>(c.entryL0[i]);
      for (size_t i = 0; i < c.entryL1.size(); ++i) h.list_entry_l1[i] = static_cast<uint8_t>(c.entryL1[i]);
      ReferenceLists lists;
      dpb.buildRefPicLists(h, lists);
      EXPECT_EQ(listText(lists, 0, dpb), c.list0);
      EXPECT_EQ(listText(lists, 1, dpb), c.list1);
    }
    EXPECT_EQ(log.liveBlocks(), 0);
  }
}

TEST(Dpb, AFullBufferGivesUpItsOldestPicture) {
  CallbackLog log;
  PictureFactory factory(log);
  Dpb dpb;
  // POCs 0 to kDpbCapacity + 2 go in, three more than fit, so 0, 1 and 2 are dropped and the rest
  // move down to start at slot 0. The newest picture's snapshot counts itself among the held ones.
  for (int32_t poc = 0; poc < kDpbCapacity + 3; ++poc) dpb.add(factory.make(poc));
  ASSERT_EQ(dpb.count(), kDpbCapacity);
  EXPECT_EQ(dpb.at(0)->poc(), 3);
  EXPECT_EQ(dpb.at(kDpbCapacity - 1)->poc(), kDpbCapacity + 2);
  EXPECT_EQ(dpb.at(kDpbCapacity - 1)->snapshot().count, kDpbCapacity);
}

}  // namespace
}  // namespace wqkhevc
