// The parameter sets of one decoder: a slot per id, overwritten whenever a
// set with that id arrives, validated lazily when a slice first uses it.
// Written and read only by the thread that feeds the decoder.
#pragma once

#include <cstdint>

#include "hevc/memory/object_memory.h"
#include "hevc/syntax/header_parser.h"
#include "hevc/syntax/scaling_list.h"
#include "hevc_dec.h"

namespace wqkhevc {

inline constexpr int kVpsSlots = 16;
inline constexpr int kSpsSlots = 16;
inline constexpr int kPpsSlots = 64;

class ParameterSetStore {
 public:
  // Scaling lists are allocated from `memory` as sets need them.
  explicit ParameterSetStore(BaseMemoryAllocator& memory);
  ParameterSetStore(const ParameterSetStore&) = delete;
  ParameterSetStore& operator=(const ParameterSetStore&) = delete;

  // Empties every slot and frees the scaling lists.
  void init();

  // 0, or the code of an id without a slot (nothing is stored then).
  hevc_error_t storeVps(const tz7_Vps& vps);
  // `sets`: the SPS's short-term sets; `lists` is read only when the SPS
  // carries scaling-list data.
  hevc_error_t storeSps(const tz7_Sps& sps, const StRefPicSet* sets, const ScalingListData& lists);
  hevc_error_t storePps(const tz7_Pps& pps, const ScalingListData& lists);

  // The stored set with that id, or null.
  const tz7_Vps* vpsAt(uint32_t id) const;
  const tz7_Sps* spsAt(uint32_t id) const;
  const tz7_Pps* ppsAt(uint32_t id) const;
  // The short-term sets of a stored SPS.
  const StRefPicSet* rpsOf(uint32_t spsId) const { return rps_[spsId]; }
  // The PPS's scaling list, else its SPS's, else the default one. For a
  // stored PPS whose SPS enables scaling lists.
  const ScalingListData& scalingListFor(uint32_t ppsId) const;

  // Validates the sets the slice names (each once after it was stored,
  // again for every slice while it has a warning or an error) and checks
  // the slice header against them. 0, the latest warning, or the first
  // error.
  hevc_error_t activate(SliceHeader& header, uint8_t nalType);

 private:
  enum ValidationState : int32_t { kNotValidated = 0, kValid = 1, kWarnedOrRefused = 2 };

  template <class Validate>
  static hevc_error_t validated(int32_t& state, Validate validate);
  static void keepList(OwnedBy<ScalingListData>& slot, BaseMemoryAllocator& memory, const ScalingListData& lists);

  BaseMemoryAllocator& memory_;
  tz7_Vps vps_[kVpsSlots];
  tz7_Sps sps_[kSpsSlots];
  tz7_Pps pps_[kPpsSlots];
  OwnedBy<ScalingListData> spsLists_[kSpsSlots];
  OwnedBy<ScalingListData> ppsLists_[kPpsSlots];
  StRefPicSet rps_[kSpsSlots][kMaxShortTermRps];
  int32_t spsState_[kSpsSlots];
  int32_t ppsState_[kPpsSlots];
  int32_t vpsState_[kVpsSlots];
  ScalingListData defaultList_;
};

}  // namespace wqkhevc
