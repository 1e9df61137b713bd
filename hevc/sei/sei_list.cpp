/*
 * Links SEI messages into a list for the user, looks one up by payload type, and copies parsed
 * messages into the fixed slots of a tz7_KnownSei. List nodes carry the payload's pointer and not
 * its bytes, so the samples must outlive the list. Slots receive a copy of the record, and a bit
 * in the block's present field marks each one filled.
 */
#include "hevc/sei/sei_list.h"

#include <cstring>

namespace wqkhevc {

SeiList::~SeiList() {
  while (head_ != nullptr) {
    // Read before the node is freed. The link points to const, while deleteObject is given the
    // mutable node type.
    tz7_SeiListNode* next = const_cast<tz7_SeiListNode*>(head_->next);
    deleteObject(memory_, head_);
    head_ = next;
  }
}

void SeiList::append(const tz7_MediaSample& payload, const tz7_SeiMessageInfo& info) {
  // Allocated before any link changes, so head_ and tail_ are untouched if this throws.
  auto* node = newObject<tz7_SeiListNode>(memory_);
  *node = tz7_SeiListNode{payload.data, static_cast<uint32_t>(payload.size), info.payload_type, info.flags, nullptr};
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
}

void makeSeiList(const SeiContainer& messages, SeiList& list) {
  // If an append throws midway, the list keeps the nodes made so far.
  for (size_t i = 0; i < messages.size(); ++i) list.append(*messages[i].first, *messages[i].second);
}

const SeiContainer::Entry* findSei(const SeiContainer& messages, uint32_t type) {
  for (size_t i = 0; i < messages.size(); ++i) {
    // The result points into the container, so it is good only while that entry stays in place.
    if (messages[i].second->payload_type == type) return &messages[i];
  }
  return nullptr;
}

namespace {

template <class Record>
void copySlot(Record& slot, uint16_t bit, const tz7_MediaSample& payload, uint16_t& present) {
  // A payload of another size is skipped, and a copy from an earlier message then stays with its
  // bit set.
  if (payload.size != sizeof(Record)) return;
  std::memcpy(&slot, payload.data, sizeof(Record));
  present |= bit;
}

}  // namespace

void addKnownSei(tz7_KnownSei& block, const tz7_MediaSample& payload, const tz7_SeiMessageInfo& info) {
  // Without this flag the bytes are not taken for a record, even when their size would fit.
  if (!(info.flags & TZ7_SEI_PARSED)) return;
  // A reference, so that copySlot sets its bit in the block itself.
  uint16_t& present = block.present;
  switch (info.payload_type) {
    case TZ7_SEI_PICTURE_TIMING: copySlot(block.picture_timing, TZ7_KNOWN_PICTURE_TIMING, payload, present); break;
    case TZ7_SEI_BUFFERING_PERIOD:
      copySlot(block.buffering_period, TZ7_KNOWN_BUFFERING_PERIOD, payload, present);
      break;
    case TZ7_SEI_RECOVERY_POINT: copySlot(block.recovery_point, TZ7_KNOWN_RECOVERY_POINT, payload, present); break;
    case TZ7_SEI_DECODED_PICTURE_HASH:
      copySlot(block.decoded_picture_hash, TZ7_KNOWN_DECODED_PICTURE_HASH, payload, present);
      break;
    case TZ7_SEI_ACTIVE_PARAMETER_SETS:
      copySlot(block.active_parameter_sets, TZ7_KNOWN_ACTIVE_PARAMETER_SETS, payload, present);
      break;
    case TZ7_SEI_DECODING_UNIT_INFO:
      copySlot(block.decoding_unit_info, TZ7_KNOWN_DECODING_UNIT_INFO, payload, present);
      break;
    case TZ7_SEI_MASTERING_DISPLAY:
      copySlot(block.mastering_display, TZ7_KNOWN_MASTERING_DISPLAY, payload, present);
      break;
    case TZ7_SEI_CONTENT_LIGHT_LEVEL:
      copySlot(block.content_light_level, TZ7_KNOWN_CONTENT_LIGHT_LEVEL, payload, present);
      break;
    case TZ7_SEI_DISPLAY_ORIENTATION:
      copySlot(block.display_orientation, TZ7_KNOWN_DISPLAY_ORIENTATION, payload, present);
      break;
    case TZ7_SEI_ALTERNATIVE_TRANSFER:
      copySlot(block.alternative_transfer, TZ7_KNOWN_ALTERNATIVE_TRANSFER, payload, present);
      break;
    default: break;
  }
}

}  // namespace wqkhevc
