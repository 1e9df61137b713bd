/*
 * Keeps parameter sets in slots indexed by id and resolves the ids a slice names into a checked
 * chain. The store methods copy a set into its slot and mark it not validated. Later activate
 * looks up PPS, SPS and VPS in that order, validates those not yet kValid in the reverse order,
 * and checks the slice header last. A new SPS also undoes the validation of the PPSs that name it.
 */
#include "hevc/syntax/parameter_set_store.h"

#include <cstring>

#include "hevc/syntax/parameter_set_checks.h"
#include "hevc/syntax/syntax_codes.h"

namespace wqkhevc {

ParameterSetStore::ParameterSetStore(BaseMemoryAllocator& memory) : memory_(memory) { init(); }

void ParameterSetStore::init() {
  // An id equal to the slot count never matches a slot's index, which is how the lookups recognise
  // an empty slot.
  for (tz7_Vps& vps : vps_) vps.id = kVpsSlots;
  for (tz7_Sps& sps : sps_) sps.id = kSpsSlots;
  for (tz7_Pps& pps : pps_) pps.id = kPpsSlots;
  for (auto& list : spsLists_) list.reset();
  for (auto& list : ppsLists_) list.reset();
  std::memset(spsState_, 0, sizeof spsState_);
  std::memset(ppsState_, 0, sizeof ppsState_);
  std::memset(vpsState_, 0, sizeof vpsState_);
  // The default lists: every matrix predicted from its default, DC 16.
  defaultList_ = ScalingListData{};
  std::memset(defaultList_.dc, 16, sizeof defaultList_.dc);
}

void ParameterSetStore::keepList(OwnedBy<ScalingListData>& slot, BaseMemoryAllocator& memory,
                                 const ScalingListData& lists) {
  // The list is allocated on first need and then overwritten in place, so a slot allocates at most
  // once between two calls of init.
  if (!slot) slot = makeOwned<ScalingListData>(memory);
  *slot = lists;
}

hevc_error_t ParameterSetStore::storeVps(const tz7_Vps& vps) {
  if (vps.id >= kVpsSlots) return code::vpsId;
  vps_[vps.id] = vps;
  vpsState_[vps.id] = kNotValidated;
  return HEVC_OK;
}

hevc_error_t ParameterSetStore::storeSps(const tz7_Sps& sps, const StRefPicSet* sets, const ScalingListData& lists) {
  if (sps.id >= kSpsSlots) return code::spsId;
  if (sps.flags & TZ7_SPS_SCALING_LIST_DATA) keepList(spsLists_[sps.id], memory_, lists);
  sps_[sps.id] = sps;
  // Entries past num_short_term_rps keep what an earlier SPS left there, so readers must stay
  // below the count.
  std::memcpy(rps_[sps.id], sets, sizeof(StRefPicSet) * sps.num_short_term_rps);
  spsState_[sps.id] = kNotValidated;
  // A PPS was validated against the SPS it names: against a new one it must
  // be validated again.
  for (int id = 0; id < kPpsSlots; ++id) {
    if (pps_[id].id == id && pps_[id].sps_id == sps.id) ppsState_[id] = kNotValidated;
  }
  return HEVC_OK;
}

hevc_error_t ParameterSetStore::storePps(const tz7_Pps& pps, const ScalingListData& lists) {
  if (pps.id >= kPpsSlots) return code::ppsSpsId;
  if (pps.flags & TZ7_PPS_SCALING_LIST_DATA) keepList(ppsLists_[pps.id], memory_, lists);
  pps_[pps.id] = pps;
  ppsState_[pps.id] = kNotValidated;
  return HEVC_OK;
}

const tz7_Vps* ParameterSetStore::vpsAt(uint32_t id) const {
  return id < kVpsSlots && vps_[id].id == id ? &vps_[id] : nullptr;
}

const tz7_Sps* ParameterSetStore::spsAt(uint32_t id) const {
  return id < kSpsSlots && sps_[id].id == id ? &sps_[id] : nullptr;
}

const tz7_Pps* ParameterSetStore::ppsAt(uint32_t id) const {
  return id < kPpsSlots && pps_[id].id == id ? &pps_[id] : nullptr;
}

const ScalingListData& ParameterSetStore::scalingListFor(uint32_t ppsId) const {
  const tz7_Pps& pps = pps_[ppsId];
  // The flag decides, not the pointer alone: a slot keeps its old list when a later set with the
  // same id carries none. The id is used as an index unchecked, hence the need for a stored PPS.
  if ((pps.flags & TZ7_PPS_SCALING_LIST_DATA) && ppsLists_[ppsId]) return *ppsLists_[ppsId];
  if ((sps_[pps.sps_id].flags & TZ7_SPS_SCALING_LIST_DATA) && spsLists_[pps.sps_id]) return *spsLists_[pps.sps_id];
  return defaultList_;
}

// Runs the check unless the state is kValid. A warning or refusal is not cached as a result, so
// the check runs again and returns the same code for the next slice.
template <class Validate>
hevc_error_t ParameterSetStore::validated(int32_t& state, Validate validate) {
  if (state == kValid) return HEVC_OK;
  const hevc_error_t result = validate();
  state = result == HEVC_OK ? kValid : kWarnedOrRefused;
  return result;
}

hevc_error_t ParameterSetStore::activate(SliceHeader& header, uint8_t nalType) {
  const tz7_Pps* pps = ppsAt(header.pps_id);
  if (pps == nullptr) return code::slicePpsId;
  const tz7_Sps* sps = spsAt(pps->sps_id);
  if (sps == nullptr) return code::spsId;
  const tz7_Vps* vps = vpsAt(sps->vps_id);
  if (vps == nullptr) return code::spsVpsId;

  const hevc_error_t vpsResult = validated(vpsState_[vps->id], [&] { return validateVps(*vps); });
  if (vpsResult < 0) return vpsResult;
  hevc_error_t pending = HEVC_OK;
  const hevc_error_t spsResult = validated(spsState_[sps->id], [&] { return validateSps(*sps, rps_[sps->id]); });
  if (spsResult < 0) return spsResult;
  if (spsResult > 0) pending = spsResult;
  // validatePps computes its ranges from the SPS's bit depths and block sizes, so a refused SPS
  // has to return before this point.
  const hevc_error_t ppsResult = validated(ppsState_[pps->id], [&] { return validatePps(*pps, *sps); });
  if (ppsResult < 0) return ppsResult;
  if (ppsResult > 0) pending = ppsResult;

  const hevc_error_t sliceResult = checkSliceHeader(header, nalType, *sps, rps_[sps->id], *pps);
  // The header check runs for every slice, and its warning or error takes precedence over a
  // pending warning from the sets.
  return sliceResult != HEVC_OK ? sliceResult : pending;
}

}  // namespace wqkhevc
