/*
 * Gives a picture without an earlier error its hash verdict by handing the received hash, or null
 * when no usable one is found, to the comparison, and reports a mismatch as a notice.
 */
#include "hevc/hash/hash_check.h"

#include <cstdio>

#include "hevc/hash/picture_hash.h"

namespace wqkhevc {

void checkPictureHash(const SeiContainer& messages, const tz7_Picture& picture, tz7_RecPictureInfo& info,
                      tz7::BaseCommunicator& notices) {
  if (info.status != HEVC_OK) return;
  const tz7_SeiDecodedPictureHash* received = nullptr;
  if (const SeiContainer::Entry* entry = findSei(messages, TZ7_SEI_DECODED_PICTURE_HASH); entry != nullptr) {
    const uint8_t flags = entry->second->flags;
    // Without the parsed flag the entry's data is not read as a hash structure.
    if ((flags & TZ7_SEI_SUFFIX) && (flags & TZ7_SEI_PARSED)) {
      received = reinterpret_cast<const tz7_SeiDecodedPictureHash*>(entry->first->data);
    }
  }
  info.status = comparePictureHash(picture, received);
  if (info.status == HEVC_PICTURE_HASH_MISMATCH) {
    char text[96];
    std::snprintf(text, sizeof text, "***WARNING***: Frame with POC %d HASH does not match\n", info.poc);
    notices.notify(HEVC_PICTURE_HASH_MISMATCH, text);
  }
}

}  // namespace wqkhevc
