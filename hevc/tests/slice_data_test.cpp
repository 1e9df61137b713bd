// Slice data decoding through its tasks: the records of every CTU equal the
// entropy walker's, on this thread and on worker threads, with one and with
// several wavefront row contexts and slots; bad slices are refused or end
// at the CTU before the fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "hevc/memory/default_callbacks.h"
#include "hevc/slice/ctu_position.h"
#include "hevc/tests/bit_writer.h"
#include "hevc/tests/pcm_stream.h"
#include "hevc/tests/slice_runner.h"
#include "hevc/tests/task_support.h"

namespace hevc_test {
namespace {

using namespace wqkhevc;

const std::string kStreams = HEVC_STREAMS_DIR;

std::vector<std::vector<uint8_t>> readUnits(const std::string& name) {
  std::ifstream f(kStreams + "/" + name + ".hevc", std::ios::binary);
  EXPECT_TRUE(f.good()) << name;
  return splitAnnexB({std::istreambuf_iterator<char>(f), {}});
}

std::vector<std::string> streamNames() {
  std::vector<std::string> names;
  for (const char* manifest : {"/streams.txt", "/heic-tiles.txt"}) {
    std::ifstream f(kStreams + manifest);
    for (std::string line; std::getline(f, line);) {
      if (line.empty() || line[0] == '#' || line.find("-957") != std::string::npos) continue;
      std::istringstream words(line);
      std::string name;
      words >> name;
      names.push_back(name);
    }
  }
  return names;
}

// Tiles, wavefronts and dependent segments with known entry points.
std::vector<std::pair<std::string, PcmStreamConfig>> pcmCases() {
  return {
      {"two by two tiles", pcmConfig(64, 64, 1, 2, 2, false, {{0, false}})},
      {"three tile columns of unequal width", pcmConfig(112, 32, 1, 3, 1, false, {{0, false}})},
      {"wavefront rows", pcmConfig(64, 64, 1, 1, 1, true, {{0, false}})},
      {"a picture one CTB wide with wavefronts", pcmConfig(16, 64, 1, 1, 1, true, {{0, false}})},
      {"tiles one CTB wide with wavefronts", pcmConfig(48, 48, 1, 3, 1, true, {{0, false}})},
      {"tiles and wavefronts", pcmConfig(64, 48, 1, 2, 1, true, {{0, false}})},
      {"dependent segments continue a wavefront slice",
       pcmConfig(64, 64, 1, 1, 1, true, {{0, false}, {4, true}, {6, true}, {8, true}, {9, false}, {12, true}})},
      {"a slice starting past the second CTB feeds no row store",
       pcmConfig(64, 64, 1, 1, 1, true, {{0, false}, {4, true}, {10, false}, {12, true}})},
      {"dependent segments across tiles", pcmConfig(64, 32, 1, 2, 1, false, {{0, false}, {1, true}, {2, true}})},
      {"4:0:0 wavefronts", pcmConfig(32, 32, 0, 1, 1, true, {{0, false}})},
      {"4:2:2 tiles", pcmConfig(32, 32, 2, 2, 1, false, {{0, false}})},
      // More substreams than a slice item once held.
      {"200 wavefront rows", pcmConfig(32, 3200, 1, 1, 1, true, {{0, false}})},
  };
}

// How the tasks run: alone on this thread, with rings of row contexts and
// several slots, and on worker threads.
const RunnerOptions kRuns[] = {
    {1, 1, 0, false, false},
    {2, 3, 0, false, false},
    {3, 4, 3, false, false},
    {2, 3, 4, true, false},
    {2, 2, 0, true, true},
};

std::string describe(const RunnerOptions& o) {
  return std::to_string(o.slots) + " slots, " + std::to_string(o.lines) + " lines, " + std::to_string(o.threads) +
         " threads" + (o.reconstruct ? ", reconstructing" : "") + (o.waitForReferences ? ", waiting" : "");
}

TEST(SliceData, EveryX265StreamAndHeicTileMatchesTheWalker) {
  const auto names = streamNames();
  ASSERT_GE(names.size(), 10u);
  for (const auto& run : kRuns) {
    SCOPED_TRACE(describe(run));
    for (const auto& name : names) {
      SCOPED_TRACE(name);
      expectStreamMatchesWalker(readUnits(name), run);
    }
  }
}

TEST(SliceData, TilesWavefrontsAndDependentSegmentsMatchTheWalker) {
  for (const auto& run : kRuns) {
    SCOPED_TRACE(describe(run));
    for (const auto& [name, config] : pcmCases()) {
      SCOPED_TRACE(name);
      expectStreamMatchesWalker(pcmStream(config), run);
    }
  }
}

TEST(SliceData, PositionsCompareRowFirst) {
  const struct {
    uint32_t a[2], b[2];  // column, row
    bool before;
  } cases[] = {
      {{1, 0}, {0, 1}, true},   // as integers (column high) this would be after
      {{0, 1}, {1, 0}, false},
      {{3, 2}, {4, 2}, true},
      {{4, 2}, {4, 2}, false},
      {{300, 5}, {2, 6}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CtuPosition::before(CtuPosition::pack(c.a[0], c.a[1]), CtuPosition::pack(c.b[0], c.b[1])), c.before)
        << c.a[0] << "," << c.a[1] << " vs " << c.b[0] << "," << c.b[1];
  }
}

// Counts what the storage asks of its allocator.
struct CountingMemory {
  static void* alloc(void* ctx, uint32_t flags, size_t size) {
    static_cast<CountingMemory*>(ctx)->bytes += size;
    return defaultMemAlloc(nullptr, flags, size);
  }
  static int32_t release(void*, void* block) { return defaultMemFree(nullptr, block); }
  size_t bytes = 0;
};

TEST(SliceData, StorageIsCheckedAgainstThePictureCapBeforeAllocating) {
  CountingMemory counter;
  DecoderMemoryAllocator memory(&counter, MemAllocatorCBs{&CountingMemory::alloc, &CountingMemory::release});
  PictureContext picture(memory);
  EXPECT_EQ(picture.geometry(65535, 65535, 4, 1), HEVC_ERR_ARGUMENT);
  EXPECT_EQ(picture.geometry(8192, 4353, 4, 1), HEVC_ERR_ARGUMENT);  // one row over the cap
  EXPECT_EQ(picture.geometry(0, 16, 4, 1), HEVC_ERR_ARGUMENT);
  EXPECT_EQ(counter.bytes, 0u);

  ASSERT_EQ(picture.geometry(200, 116, 6, 2), HEVC_OK);  // 4 x 2 CTBs, the last ones clipped
  EXPECT_EQ(picture.ctbCount(), 8u);
  const PictureContext::SampleCounts counts = PictureContext::sampleCounts(6, 2);
  EXPECT_EQ(picture.coefficients(1).luma - picture.coefficients(0).luma, static_cast<ptrdiff_t>(counts.total));
  EXPECT_EQ(picture.coefficients(3).cr - picture.coefficients(3).luma, static_cast<ptrdiff_t>(counts.crOffset));
  EXPECT_TRUE(picture.hasMissingCtus());
  const size_t first = counter.bytes;
  ASSERT_EQ(picture.geometry(256, 128, 6, 2), HEVC_OK);  // the same CTB count keeps the storage
  EXPECT_EQ(counter.bytes, first);

  const struct {
    int format;
    size_t total, cb, cr;
  } shares[] = {{0, 256, 0, 0}, {1, 384, 256, 320}, {2, 512, 256, 384}, {3, 768, 256, 512}};
  for (const auto& s : shares) {
    const PictureContext::SampleCounts c = PictureContext::sampleCounts(4, s.format);
    EXPECT_EQ(c.total, s.total);
    EXPECT_EQ(c.cbOffset, s.cb);
    EXPECT_EQ(c.crOffset, s.cr);
  }
}

// Hands out blocks full of leftovers, as a reused heap would.
struct SoiledMemory {
  static void* alloc(void*, uint32_t flags, size_t size) {
    void* block = defaultMemAlloc(nullptr, flags, size);
    if (block != nullptr) std::memset(block, 0x5a, size);
    return block;
  }
  static int32_t release(void*, void* block) { return defaultMemFree(nullptr, block); }
};

// The store is never cleared as a whole; a CTB's coefficients are zero
// whenever the syntax decoder claims it, whatever happened to them before.
TEST(SliceData, ClaimedCoefficientsAreZeroAfterAnyHistory) {
  DecoderMemoryAllocator memory(nullptr, MemAllocatorCBs{&SoiledMemory::alloc, &SoiledMemory::release});
  PictureContext picture(memory);
  ASSERT_EQ(picture.geometry(64, 32, 4, 1), HEVC_OK);  // 4 x 2 CTBs of 16
  const size_t entries = PictureContext::sampleCounts(4, 1).total;
  auto allZero = [&](uint32_t ctb) {
    const int16_t* at = picture.coefficients(ctb).luma;
    return std::all_of(at, at + entries, [](int16_t v) { return v == 0; });
  };
  auto leaveLevels = [&](uint32_t ctb) {
    picture.coefficients(ctb).luma[3] = 7;
    picture.coefficients(ctb).cr[entries / 6 - 1] = -2;
  };
  const struct {
    const char* history;
    std::function<void(uint32_t)> before;
  } cases[] = {
      {"fresh storage", [](uint32_t) {}},
      {"a failed reconstruction left levels", [&](uint32_t ctb) {
         picture.claimCoefficients(ctb);
         leaveLevels(ctb);
       }},
      {"levels left behind a reported consumption, then every CTB marked", [&](uint32_t ctb) {
         picture.claimCoefficients(ctb);
         leaveLevels(ctb);
         picture.coefficientsConsumed(ctb);
         picture.clearAllCoefficients();
       }},
      {"the same geometry again", [&](uint32_t ctb) {
         picture.claimCoefficients(ctb);
         leaveLevels(ctb);
         ASSERT_EQ(picture.geometry(60, 20, 4, 1), HEVC_OK);
       }},
  };
  uint32_t ctb = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.history);
    c.before(ctb);
    picture.claimCoefficients(ctb);
    EXPECT_TRUE(allZero(ctb));
    ++ctb;
  }
}

// A slice that claims CTUs another slice decoded is refused at the first
// such CTU; the first slice's records stay as they were.
TEST(SliceData, ASecondSliceOverDecodedCtusIsRefusedAndTheFirstKept) {
  // With reconstruction, the refused slice reconstructs nothing: its first
  // CTU failed.
  for (const auto& run : {kRuns[0], kRuns[3]}) {
    SCOPED_TRACE(describe(run));
    auto units = pcmStream(pcmConfig(64, 64, 1, 1, 1, true, {{0, false}, {4, false}, {8, false}}));
    ASSERT_EQ(units.size(), 6u);
    EntropyWalker walker(true);
    for (const auto& nal : units) walker.put(nal);
    walker.finish();
    ASSERT_TRUE(walker.failures.empty());
    units.push_back(units[4]);  // the second slice again

    SliceRunner runner(run);
    bool checked = false;
    const auto check = [&](PictureDecoder& decoder, int) {
      expectWalkerRecords(decoder, walker);
      checked = true;
    };
    for (const auto& nal : units) runner.put(nal, check);
    runner.finish(check);
    EXPECT_TRUE(checked);
    ASSERT_FALSE(runner.notices.empty());
    EXPECT_EQ(runner.notices.front().first, -897);
    for (const auto& failure : runner.recon.failures) ADD_FAILURE() << "reconstruction: " << failure;
  }
}

TEST(SliceData, SegmentsWhoseEntryPointsDoNotFitAreRefused) {
  const auto units = pcmStream(pcmConfig(64, 64, 1, 1, 1, true, {{0, false}}));
  SyntaxHarness harness;
  for (size_t i = 0; i < 3; ++i) harness.put(units[i]);
  const std::vector<uint8_t>& nal = units[3];
  const SliceResult r = harness.slice(nal);
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(r.entryPoints.size(), 3u);
  const tz7_Pps& pps = *harness.store().ppsAt(r.header.pps_id);
  const tz7_Sps& sps = *harness.store().spsAt(pps.sps_id);

  struct Case {
    const char* name;
    std::vector<uint64_t> entryPoints;
    uint32_t address;
  };
  const uint64_t beyond = nal.size();
  const Case cases[] = {
      {"more substreams than rows", {2, 2, 2, 2}, 0},
      {"an entry point past the unit", {2, beyond, 2}, 0},
      {"an empty substream", {2, 0, 2}, 0},
      {"an address past the picture", {2, 2, 2}, 16},
  };
  DecoderMemoryAllocator memory(nullptr, MemAllocatorCBs{&defaultMemAlloc, &defaultMemFree});
  RecordingCommunicator communicator;
  tz7::Tz7MT tasks;
  tasks.init(&communicator, &memory, 3, 0);
  PictureDecoder decoder(communicator, tasks, memory, 1, 2, nullptr, nullptr);
  ASSERT_EQ(decoder.startPicture(sps, pps, false), HEVC_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SliceHeader header = r.header;
    header.segment_address = c.address;
    header.num_entry_points = static_cast<uint8_t>(c.entryPoints.size());
    EXPECT_EQ(decoder.addSlice(header, sps, pps, c.entryPoints.data(), nal.data(), nal.size(), r.dataOffset, nullptr),
              -897);
  }
  // Nothing of them was queued: the picture ends with every CTU missing.
  decoder.endPicture();
  EXPECT_EQ(tasks.runTasks(), HEVC_OK);
  for (uint32_t ctb = 0; ctb < decoder.picture().ctbCount(); ++ctb) EXPECT_EQ(decoder.picture().owner(ctb).sliceId, -1);
}

// A slice refused at the first column of a row ends at the last column of
// the row above: what it decoded before is kept and reconstructed, the CTUs
// the other slice decoded stay that slice's, and nothing is missing.
TEST(SliceData, ARefusalAtARowStartEndsTheSliceAtTheRowAbove) {
  // 4 x 4 CTBs without wavefronts. P: slices at 0 and 2; Q: at 0 and 4.
  const auto p = pcmStream(pcmConfig(64, 64, 1, 1, 1, false, {{0, false}, {2, false}}));
  const auto q = pcmStream(pcmConfig(64, 64, 1, 1, 1, false, {{0, false}, {4, false}}));
  ASSERT_EQ(p.size(), 5u);
  ASSERT_EQ(q.size(), 5u);
  for (size_t i = 0; i < 3; ++i) ASSERT_EQ(p[i], q[i]);  // the same parameter sets
  EntropyWalker walkP(true);
  EntropyWalker walkQ(true);
  for (const auto& nal : p) walkP.put(nal);
  for (const auto& nal : q) walkQ.put(nal);
  walkP.finish();
  walkQ.finish();
  ASSERT_TRUE(walkP.failures.empty() && walkQ.failures.empty());

  for (const auto& run : {RunnerOptions{1, 1, 0, true, false}, RunnerOptions{2, 3, 3, true, false}}) {
    SCOPED_TRACE(describe(run));
    SliceRunner runner(run);
    bool checked = false;
    const auto check = [&](PictureDecoder& decoder, int) {
      PictureContext& picture = decoder.picture();
      EXPECT_FALSE(picture.hasMissingCtus());
      for (uint32_t ctb = 0; ctb < 16; ++ctb) {
        const EntropyWalker& walk = ctb < 4 ? walkP : walkQ;
        EXPECT_EQ(differenceBetween(picture.syntax(ctb), walk.records[ctb]), "") << "CTB " << ctb;
      }
      // Slice P1 reconstructed its two CTUs and stopped before CTU 4.
      EXPECT_EQ(runner.recon.reconstructed(), 16u);
      checked = true;
    };
    // P0 (0, 1), then Q1 (4 to 15), then P1 (2 and 3, refused at 4).
    for (const auto& nal : {p[0], p[1], p[2], p[3], q[4], p[4]}) runner.put(nal, check);
    runner.finish(check);
    EXPECT_TRUE(checked);
    ASSERT_EQ(runner.notices.size(), 1u);
    EXPECT_EQ(runner.notices[0].first, -897);
    for (const auto& failure : runner.recon.failures) ADD_FAILURE() << "reconstruction: " << failure;
  }
}

// A reconstruction that throws something other than a decoder exception
// gives -868 for its CTU, which stays unreconstructed; the rows go on.
TEST(SliceData, AForeignExceptionInReconstructionGivesItsCodeAndTheRowsGoOn) {
  for (int threads : {0, 3}) {
    SliceRunner runner(RunnerOptions{1, 3, threads, true, false});
    runner.recon.throwAt = 5;
    bool checked = false;
    const auto check = [&](PictureDecoder& decoder, int) {
      for (uint32_t ctb = 0; ctb < decoder.picture().ctbCount(); ++ctb) {
        EXPECT_EQ(decoder.picture().owner(ctb).reconstructed, ctb == 5 ? 0 : 1) << ctb;
      }
      checked = true;
    };
    for (const auto& nal : pcmStream(pcmConfig(64, 64, 1, 1, 1, true, {{0, false}}))) runner.put(nal, check);
    runner.finish(check);
    EXPECT_TRUE(checked);
    ASSERT_EQ(runner.notices.size(), 1u);
    EXPECT_EQ(runner.notices[0].first, -868);
  }
}

// Flipped bits in slice data end in refused segments or in CTUs left
// missing with -897: never a crash, a hang, a read outside the unit (the
// sanitizer build runs this too) or a CTU reconstructed without its syntax.
TEST(SliceData, FlippedBitsInSliceDataGiveCodesNeverACrash) {
  std::mt19937 random(2027);
  int damaged = 0;
  int noticed = 0;
  for (const auto& run : {kRuns[1], kRuns[3]}) {
    SCOPED_TRACE(describe(run));
    for (const auto& name : streamNames()) {
      SCOPED_TRACE(name);
      const auto units = readUnits(name);
      for (int flip = 0; flip < 4; ++flip) {
        auto units2 = units;
        std::vector<std::vector<uint8_t>*> slices;
        for (auto& nal : units2) {
          if (nal.size() > 16 && ((nal[0] >> 1) & 63) <= 21) slices.push_back(&nal);
        }
        ASSERT_FALSE(slices.empty());
        for (int bits = 0; bits < 1 + flip % 3; ++bits) {
          std::vector<uint8_t>& nal = *slices[random() % slices.size()];
          // Past the first bytes, where the header ends and slice data runs.
          const size_t at = nal.size() / 4 + random() % (nal.size() - nal.size() / 4);
          nal[at] ^= static_cast<uint8_t>(1 << (random() % 8));
        }
        SliceRunner runner(run);
        for (const auto& nal : units2) runner.put(nal, nullptr);
        runner.finish(nullptr);
        ++damaged;
        noticed += runner.notices.empty() && runner.refusedSlices.empty() ? 0 : 1;
        for (const auto& [code, text] : runner.notices) EXPECT_EQ(code, -897) << text;
        for (hevc_error_t code : runner.refusedSlices) EXPECT_EQ(code, -897);
        for (const auto& failure : runner.recon.failures) ADD_FAILURE() << "reconstruction: " << failure;
      }
    }
  }
  // Nearly every damaged stream is caught by the CABAC checks or entry points.
  EXPECT_GT(noticed, damaged * 3 / 4);
}

// A notice about a damaged CTU reaches the caller before the picture's
// slices are done, however long the callback takes: once they are done the
// caller may read what was noticed, or go on to the next picture.
TEST(SliceData, NoticesOfDamageArriveBeforeThePictureIsDone) {
  std::mt19937 random(2031);
  RunnerOptions run = kRuns[2];  // worker threads
  run.slowNotices = true;
  int noticed = 0;
  for (const auto& name : streamNames()) {
    SCOPED_TRACE(name);
    auto units = readUnits(name);
    for (auto& nal : units) {
      const bool slice = nal.size() > 16 && ((nal[0] >> 1) & 63) <= 21;
      if (slice) nal[nal.size() / 2] ^= static_cast<uint8_t>(1 << (random() % 8));
    }
    SliceRunner runner(run);
    for (const auto& nal : units) runner.put(nal, nullptr);
    runner.finish(nullptr);
    noticed += runner.notices.empty() ? 0 : 1;
    EXPECT_EQ(runner.lateNotices, 0);
  }
  EXPECT_GT(noticed, 0) << "no stream was damaged enough to be noticed";
}

// Reconstruction rows get a reconstructor per sample type: a 10-bit stream
// after an 8-bit one makes new ones, the same type keeps them.
TEST(SliceData, ReconstructorsFollowTheSampleType) {
  const RunnerOptions run{2, 3, 0, true, false};
  SliceRunner runner(run);
  for (const auto& nal : readUnits("main-420-8-intra")) runner.put(nal, nullptr);
  runner.finish(nullptr);
  EXPECT_EQ(runner.recon.created, 6);  // every row of both slots, once
  EXPECT_EQ(runner.recon.lastSampleType, 1);
  for (const auto& nal : readUnits("main10-420-wpp-slices")) runner.put(nal, nullptr);
  runner.finish(nullptr);
  EXPECT_EQ(runner.recon.created, 12);
  EXPECT_EQ(runner.recon.lastSampleType, 2);
  EXPECT_TRUE(runner.notices.empty());
}

}  // namespace
}  // namespace hevc_test
