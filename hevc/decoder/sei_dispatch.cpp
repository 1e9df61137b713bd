// SEI NAL units: each message is cut out of its unit, parsed when the
// settings ask for it, and given to the picture it belongs to. A unit whose
// messages need an SPS that is not known yet is held back whole and handled
// before the next slice segment, when that SPS has arrived.
#include <algorithm>
#include <mutex>

#include "hevc/decoder/hevc_decoder.h"
#include "hevc/syntax/syntax_values.h"

namespace wqkhevc {

HevcDecoder::SharedSample HevcDecoder::newSample(size_t capacity) {
  tz7_MediaSample* sample = samples_.callbacks().alloc(samples_.context(), std::max<size_t>(capacity, 1));
  if (sample == nullptr) throw MemoryException();
  sample->size = 0;
  return share<tz7_MediaSample const>(sample, samples_, samples_.memory());
}

void HevcDecoder::decodeSeiNal(bool suffix) {
  SeiMessages messages{CallbackAllocator<SeiMessage>(samples_.memory())};
  bool held = false;
  for (bool more = true; more;) {
    uint32_t type;
    uint32_t size;
    parser_.readSeiHeader(type, size);
    const size_t capacity = std::min<size_t>(current_->size, size);
    SharedSample payload = newSample(capacity);
    auto* writable = const_cast<tz7_MediaSample*>(payload.get());
    more = parser_.readSeiPayload(writable->data, capacity, size);
    writable->size = capacity;
    if (!hasFlag(flags_, DEC_FLAG_HEADERS_ONLY) && sei_.needsHolding(type, writable->data, capacity)) held = true;
    messages.push_back({std::move(payload), type});
  }

  if (held) {
    // Reported when it is flushed, before the slice that follows.
    SharedSample sample = share(current_.release(), samples_, samples_.memory());
    pending_.push_back({std::move(sample), nalInfo_, std::move(messages)});
    return;
  }
  SeiContainer container(samples_.memory());
  for (SeiMessage& message : messages) {
    storeSeiMessage(container, std::move(message.payload), message.type, suffix ? TZ7_SEI_SUFFIX : 0);
  }
  SeiList list(samples_.memory());
  makeSeiList(container, list);
  nalInfo_.parsed.sei = list.head();
  nalInfo_.parsed_valid = list.head() != nullptr;

  if (hasFlag(flags_, DEC_FLAG_PARSE_ALL_SEI) && currentContext_ < 0) {
    // A recovery point before any picture: output starts at that point.
    if (const SeiContainer::Entry* entry = findSei(container, TZ7_SEI_RECOVERY_POINT);
        entry != nullptr && (entry->second->flags & TZ7_SEI_PARSED)) {
      const auto* point = reinterpret_cast<const tz7_SeiRecoveryPoint*>(entry->first->data);
      {
        std::lock_guard guard(release_.lock());  // idle: no picture has started
        output_.enterRecovery(point->recovery_poc_cnt);
      }
      iSliceSeen_ = true;
      order_.startAtRecoveryPoint();
    }
  }
  reportUnit();
  attachSei(container, suffix);
}

// Suffix messages belong to the picture just decoded, prefix ones to the
// next picture.
void HevcDecoder::attachSei(SeiContainer& messages, bool suffix) {
  if (hasFlag(flags_, DEC_FLAG_HEADERS_ONLY) || stickyStatus() != HEVC_OK) return;
  if (!suffix) {
    nextContext().appendPrefixSei(messages);
  } else if (currentContext_ >= 0 && !ring_[currentContext_]->skipping() && !ring_[currentContext_]->pictureEnded()) {
    ring_[currentContext_]->appendSuffixSei(messages);
  }
}

// The hash check needs the hash messages parsed, whatever else is asked.
void HevcDecoder::storeSeiMessage(SeiContainer& messages, SharedSample payload, uint32_t type, uint8_t flags) {
  const bool parse = hasFlag(flags_, DEC_FLAG_PARSE_ALL_SEI) ||
                     (hasFlag(flags_, DEC_FLAG_PARSE_TIMING_SEI) &&
                      (type == TZ7_SEI_PICTURE_TIMING || type == TZ7_SEI_ACTIVE_PARAMETER_SETS)) ||
                     (hasFlag(flags_, DEC_FLAG_ENABLE_CHECK_PICTURE_HASH) && type == TZ7_SEI_DECODED_PICTURE_HASH);
  if (parse) {
    if (const size_t bytes = sei_.parse(type, payload->data, payload->size, nullptr); bytes > 0) {
      SharedSample record = newSample(bytes);
      auto* writable = const_cast<tz7_MediaSample*>(record.get());
      if (sei_.parse(type, payload->data, payload->size, writable->data) == bytes) {
        writable->size = bytes;
        payload = std::move(record);
        flags |= TZ7_SEI_PARSED;
      }
    }
  }
  auto info = std::allocate_shared<tz7_SeiMessageInfo>(CallbackAllocator<tz7_SeiMessageInfo>(samples_.memory()),
                                                        tz7_SeiMessageInfo{type, flags});
  messages.push(std::move(payload), std::move(info));
}

void HevcDecoder::flushPendingSei() {
  for (PendingNalUnit& unit : pending_) {
    const bool suffix = unit.info.nal_unit_type == 40;
    SeiContainer container(samples_.memory());
    for (size_t i = 0; i < unit.messages.size(); ++i) {
      const uint8_t flags = (suffix ? TZ7_SEI_SUFFIX : 0) | (i == 0 ? TZ7_SEI_FIRST_HELD : 0);
      storeSeiMessage(container, std::move(unit.messages[i].payload), unit.messages[i].type, flags);
    }
    SeiList list(samples_.memory());
    makeSeiList(container, list);
    unit.info.parsed.sei = list.head();
    unit.info.parsed_valid = list.head() != nullptr;
    communicator_.samples.send(std::move(unit.sample), unit.info);
    // Held units start the picture that the coming slice begins.
    if (!hasFlag(flags_, DEC_FLAG_HEADERS_ONLY) && stickyStatus() == HEVC_OK) nextContext().appendPrefixSei(container);
  }
  pending_.clear();
}

}  // namespace wqkhevc
