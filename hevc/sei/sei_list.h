// The SEI messages of a unit or picture as the decoder keeps them (a
// container of payload samples with their descriptions), and the linked
// list in which it hands them to the user.
#pragma once

#include <cstdint>

#include "hevc/memory/media_sample_container.h"
#include "hevc/memory/object_memory.h"
#include "hevc_sei.h"

namespace wqkhevc {

using SeiContainer = tz7::MediaSampleContainer<tz7_MediaSample const, tz7_SeiMessageInfo>;

// A list of tz7_SeiListNode in memory from one allocator; it frees its nodes
// when it goes. The payloads stay the container's.
class SeiList {
 public:
  explicit SeiList(BaseMemoryAllocator& memory) : memory_(memory) {}
  SeiList(const SeiList&) = delete;
  SeiList& operator=(const SeiList&) = delete;
  ~SeiList();

  const tz7_SeiListNode* head() const { return head_; }
  // MemoryException when no node can be had; the list so far stays whole.
  void append(const tz7_MediaSample& payload, const tz7_SeiMessageInfo& info);

 private:
  BaseMemoryAllocator& memory_;
  tz7_SeiListNode* head_ = nullptr;
  tz7_SeiListNode* tail_ = nullptr;
};

// One node per message of `messages`, in order.
void makeSeiList(const SeiContainer& messages, SeiList& list);

// The first message of that payload type, or null.
const SeiContainer::Entry* findSei(const SeiContainer& messages, uint32_t type);

// Copies a parsed message into its slot of `block` (the last of a type
// wins); messages without a slot or not parsed leave it as it is.
void addKnownSei(tz7_KnownSei& block, const tz7_MediaSample& payload, const tz7_SeiMessageInfo& info);

}  // namespace wqkhevc
