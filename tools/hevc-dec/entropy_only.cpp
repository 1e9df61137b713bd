/*
 * Takes NAL units one at a time, has a picture decoder parse their slice data, and counts the
 * syntax left in each picture's CTUs. Parameter sets go into a store, from which each slice
 * fetches the ones it names before its tasks are queued and run. A picture has no end marker of
 * its own: the first slice of the next one closes it, and the last needs the finishPicture call
 * after the loop.
 */
#include "entropy_only.h"

#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>

#include "hevc/base/result_codes.h"
#include "hevc/memory/default_callbacks.h"
#include "hevc/slice/picture_decoder.h"
#include "hevc/syntax/bitstream_reader.h"
#include "hevc/syntax/header_parser.h"
#include "hevc/syntax/parameter_set_store.h"

namespace {

using namespace wqkhevc;
using nlohmann::json;

void print(const json& line) { std::cout << line.dump() << '\n'; }

// Receives notices and the end of each picture's slices.
class Listener final : public tz7::BaseCommunicator, public WklWorkerCallback {
 public:
  void tasksQueued(int32_t, int32_t) override {}
  void notify(hevc_error_t code, const char* text) override { print({{"notice", code}, {"text", text}}); }
  WklWorker* onWorkerDone(WklWorker*) override {
    slicesDone = true;
    return nullptr;
  }
  bool slicesDone = false;
};

class EntropyOnlyRun {
 public:
  EntropyOnlyRun()
      : memory_(nullptr, MemAllocatorCBs{&defaultMemAlloc, &defaultMemFree}),
        store_(std::make_unique<ParameterSetStore>(memory_)) {
    tasks_.init(&listener_, &memory_, 3, 0);
    decoder_ = std::make_unique<PictureDecoder>(listener_, tasks_, memory_, 1, 1, nullptr, &listener_);
  }
  // Runs before any member is destroyed, so the listener, allocator and decoder still exist while
  // the queue is released.
  ~EntropyOnlyRun() { tasks_.releaseQueue(); }

  bool put(const uint8_t* bytes, size_t size);
  void finishPicture();

 private:
  void parameterSet(uint8_t type);
  bool slice(const uint8_t* bytes, size_t size, uint8_t type);

  // Declared first and so destroyed last, after the store, task queue and decoder that were set up
  // with it.
  DecoderMemoryAllocator memory_;
  Listener listener_;
  tz7::Tz7MT tasks_;
  std::unique_ptr<ParameterSetStore> store_;
  std::unique_ptr<PictureDecoder> decoder_;
  EntropyBsReader reader_;
  HeaderParser parser_{reader_};
  tz7_Vps vps_{};
  tz7_Sps sps_{};
  tz7_Pps pps_{};
  StRefPicSet sets_[kMaxShortTermRps]{};
  ScalingListData lists_{};
  uint64_t entryPoints_[kMaxEntryPoints] = {};
  // True from a successful startPicture until finishPicture; slices that arrive while it is false
  // are dropped.
  bool open_ = false;
  int pictures_ = 0;
  int segments_ = 0;
  int refused_ = 0;
};

// A set that fails to parse is not stored. The default case is type 34, as put lets only 32 to 34
// through.
void EntropyOnlyRun::parameterSet(uint8_t type) {
  switch (type) {
    case 32:
      if (parser_.parseVps(vps_) >= 0) store_->storeVps(vps_);
      break;
    case 33:
      if (parser_.parseSps(sps_, sets_, lists_) >= 0) store_->storeSps(sps_, sets_, lists_);
      break;
    default:
      if (parser_.parsePps(pps_, lists_) >= 0) store_->storePps(pps_, lists_);
      break;
  }
}

bool EntropyOnlyRun::slice(const uint8_t* bytes, size_t size, uint8_t type) {
  SliceHeader header{};
  // The header is parsed in two steps, because the rest can only be read with the PPS named in the
  // first step and the SPS that PPS names.
  const bool first = parser_.parseSliceStart(header, type);
  const tz7_Pps* pps = store_->ppsAt(header.pps_id);
  const tz7_Sps* sps = pps != nullptr ? store_->spsAt(pps->sps_id) : nullptr;
  if (sps == nullptr) return true;
  parser_.takeSps(*sps, store_->rpsOf(sps->id));
  parser_.takePps(*pps);
  parser_.parseSliceRest(header, std::span<uint64_t>(entryPoints_), type, first);
  // Taken while the reader still stands at the end of the slice header; it counts from the start
  // of the unit.
  const auto dataOffset = static_cast<size_t>(reader_.position() - bytes);
  if (store_->activate(header, type) < 0) return true;
  if (first) {
    // Must come before startPicture, since it reads its counts from the decoder's current picture.
    finishPicture();
    if (const hevc_error_t code = decoder_->startPicture(*sps, *pps, false); code != HEVC_OK) {
      print({{"error", code}, {"call", "startPicture"}, {"text", hevc_error_text(code)}});
      return false;
    }
    listener_.slicesDone = false;
    open_ = true;
  }
  if (!open_) return true;
  ++segments_;
  // The unit's bytes stay the caller's until its tasks have run below.
  if (decoder_->addSlice(header, *sps, *pps, entryPoints_, bytes, size, dataOffset, nullptr) != HEVC_OK) ++refused_;
  tasks_.runTasks();
  return true;
}

bool EntropyOnlyRun::put(const uint8_t* bytes, size_t size) {
  try {
    reader_.reset(bytes, size, true);
    const uint8_t type = reader_.readNalHeader().type;
    // Types 0 to 9 and 16 to 21 go on as slices; others, such as SEI, are passed over without a
    // notice.
    if (type >= 32 && type <= 34) {
      parameterSet(type);
    } else if (type <= 21 && (type <= 9 || type >= 16)) {
      return slice(bytes, size, type);
    }
  } catch (...) {
    print({{"notice", currentExceptionCode(-868)}, {"text", "unit skipped"}});
  }
  return true;
}

void EntropyOnlyRun::finishPicture() {
  if (!open_) return;
  open_ = false;
  decoder_->endPicture();
  tasks_.runTasks();
  PictureContext& picture = decoder_->picture();
  uint32_t decoded = 0;
  int cus = 0;
  int tus = 0;
  int pcm = 0;
  for (uint32_t ctb = 0; ctb < picture.ctbCount(); ++ctb) {
    // A CTB without an owning slice counts as missing: 510 CTBs with 500 owned give decoded 500
    // and missing 10.
    if (picture.owner(ctb).sliceId == -1) continue;
    ++decoded;
    const CtuSyntax& syntax = picture.syntax(ctb);
    cus += syntax.cuCount;
    tus += syntax.tuCount;
    for (int i = 0; i < syntax.puCount; ++i) pcm += (syntax.pu[i].flags & kPuPcm) ? 1 : 0;
  }
  print({{"picture",
          {{"index", pictures_},
           {"segments", segments_},
           {"refusedSegments", refused_},
           {"ctus", picture.ctbCount()},
           {"decoded", decoded},
           {"missing", picture.ctbCount() - decoded},
           {"cus", cus},
           {"tus", tus},
           {"pcmPus", pcm},
           {"slicesDone", listener_.slicesDone}}}});
  ++pictures_;
  segments_ = 0;
  refused_ = 0;
}

}  // namespace

// On status 2 the loop stops without finishPicture, but the picture before the failed one has
// already been printed, because slice closes it first.
int decodeEntropyOnly(const std::vector<std::pair<const uint8_t*, size_t>>& units) {
  EntropyOnlyRun run;
  for (const auto& [bytes, size] : units) {
    if (!run.put(bytes, size)) return 2;
  }
  run.finishPicture();
  return 0;
}
