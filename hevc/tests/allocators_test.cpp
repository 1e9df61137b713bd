/*
 * Runs the memory layer on top of a CallbackLog, which supplies the callbacks and counts the
 * blocks still live. The tests hand its callbacks to allocators, then to the owners, shared
 * pointers and containers built on those, and make chosen calls fail. A live count of zero is the
 * proof that a failure path or a destructor gave its memory back, so containers sit in inner
 * scopes that close before the count is read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "hevc/memory/allocators.h"
#include "hevc/memory/communicator.h"
#include "hevc/memory/data_holder.h"
#include "hevc/memory/media_sample_container.h"
#include "hevc/memory/object_memory.h"
#include "hevc/tests/callback_log.h"

namespace wqkhevc {
namespace {

using hevc_test::CallbackLog;

MemAllocatorCBs memoryOf(const HevcDecCallbacks& c) { return {c.mem_alloc, c.mem_free}; }

int32_t refusingFree(void*, void*) { return -1; }
int32_t refusingPictureFree(void*, tz7_Picture*) { return -1; }
int32_t refusingGrow(void*, size_t, tz7_MediaSample*) { return HEVC_ERR_MEMORY; }

TEST(DecoderMemoryAllocator, MarksItsRequestsAndThrowsWhenTheCallbacksFail) {
  CallbackLog log;
  const HevcDecCallbacks c = log.callbacks();
  DecoderMemoryAllocator memory(c.ctx, memoryOf(c));
  void* block = memory.allocate(HEVC_ALIGN_64, 100);
  // The allocator adds the 0x80 bit to the caller's flags before they reach the callback.
  EXPECT_EQ(log.memoryFlags().back(), HEVC_ALIGN_64 | 0x80u);
  memory.release(block);
  // Releasing null must neither throw nor disturb the live count.
  memory.release(nullptr);
  EXPECT_EQ(log.liveBlocks(), 0);

  // Failures are armed by ordinal: the count so far plus one is the very next allocation.
  log.failAllocation(log.allocations() + 1);
  EXPECT_THROW(memory.allocate(0, 8), MemoryException);

  DecoderMemoryAllocator refusing(c.ctx, MemAllocatorCBs{c.mem_alloc, &refusingFree});
  void* kept = refusing.allocate(0, 8);
  EXPECT_THROW(refusing.release(kept), MemoryException);
  // The refused release left the block allocated. Both allocators share the same allocation
  // callback, so the working one can take it back.
  memory.release(kept);
}

TEST(DataAllocators, TurnFailedFreesAndGrowsIntoMemoryExceptions) {
  CallbackLog log;
  const HevcDecCallbacks c = log.callbacks();
  PictureAllocator pictures(c.ctx, FrameAllocatorCBs{c.picture_alloc, &refusingPictureFree}, memoryOf(c), 1);
  // Taken straight from the callback, so that release is the only allocator step under test.
  tz7_Picture* picture = c.picture_alloc(c.ctx, 16, 16, 1, 1, 8, 8, 1, 1);
  EXPECT_THROW(pictures.release(picture), MemoryException);
  c.picture_free(c.ctx, picture);

  SampleAllocator samples(c.ctx, MsAllocatorCBs{c.sample_alloc, &refusingGrow, c.sample_free}, memoryOf(c));
  tz7_MediaSample* sample = c.sample_alloc(c.ctx, 8);
  EXPECT_THROW(samples.resize(sample, 64), MemoryException);
  // A failed resize leaves the sample with its caller, who can still release it normally.
  EXPECT_EQ(samples.release(sample), HEVC_OK);
  EXPECT_EQ(log.liveBlocks(), 0);
}

struct Throwing {
  Throwing() { throw std::runtime_error("no"); }
};

TEST(ObjectMemory, GivesTheMemoryBackWhenAConstructorThrows) {
  CallbackLog log;
  const HevcDecCallbacks c = log.callbacks();
  DecoderMemoryAllocator memory(c.ctx, memoryOf(c));
  // The constructor's own exception must come through unchanged, after the block it was given has
  // been released.
  EXPECT_THROW(newObject<Throwing>(memory), std::runtime_error);
  EXPECT_EQ(log.liveBlocks(), 0);
}

struct Left {
  virtual ~Left() = default;
  long left = 1;
};
struct Right {
  virtual ~Right() = default;
  long right = 2;
};
// Left comes first and is not empty, which puts the Right part at a non-zero offset inside the
// object.
struct Both : Left, Right {
  explicit Both(int* destroyed) : destroyed(destroyed) {}
  ~Both() override { ++*destroyed; }
  int* destroyed;
};

// The second base of an object does not start where its memory does.
TEST(ObjectMemory, AnOwnerOfABaseReturnsTheWholeObjectsBlock) {
  CallbackLog log;
  const HevcDecCallbacks c = log.callbacks();
  DecoderMemoryAllocator memory(c.ctx, memoryOf(c));
  int destroyed = 0;
  {
    OwnedBy<Right> owner = makeOwned<Both>(memory, &destroyed);
    // dynamic_cast to void* yields the start of the complete object. If the two addresses were
    // equal, the test would pass even for an owner that frees the base pointer itself.
    ASSERT_NE(static_cast<void*>(owner.get()), dynamic_cast<void*>(owner.get()));
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(log.liveBlocks(), 0);
}

TEST(ObjectMemory, ASharedObjectIsGivenBackWhenItsCountCannotBeHad) {
  CallbackLog log;
  const HevcDecCallbacks c = log.callbacks();
  SampleAllocator samples(c.ctx, MsAllocatorCBs{c.sample_alloc, c.sample_grow, c.sample_free}, memoryOf(c));
  tz7_MediaSample* sample = c.sample_alloc(c.ctx, 8);
  // The sample already exists, so the allocation that fails is the one for the reference count. By
  // then share has taken the sample over and must release it itself.
  log.failAllocation(log.allocations() + 1);
  EXPECT_THROW(share<tz7_MediaSample const>(sample, samples, samples.memory()), MemoryException);
  EXPECT_EQ(log.liveBlocks(), 0);

  auto shared = share<tz7_MediaSample const>(c.sample_alloc(c.ctx, 8), samples, samples.memory());
  EXPECT_EQ(log.liveBlocks(), 2);  // the sample, its count
  shared.reset();
  EXPECT_EQ(log.liveBlocks(), 0);
}

TEST(DataHolder, TakesOneEntryPerReleaseAndDropsTheRestWhenDestroyed) {
  CallbackLog log;
  const HevcDecCallbacks c = log.callbacks();
  DecoderMemoryAllocator memory(c.ctx, memoryOf(c));
  int destroyed = 0;
  struct Counted {
    explicit Counted(int* d) : d(d) {}
    ~Counted() { ++*d; }
    int* d;
  };
  // allocate_shared places the object and its count in one block from the logged allocator, so a
  // leaked reference shows up as a live block.
  const auto counted = [&] { return std::allocate_shared<Counted>(CallbackAllocator<Counted>(memory), &destroyed); };
  {
    tz7::DataHolder<Counted, const void*> holder(memory);
    // Only the addresses of a and b matter, as keys; their values are never read.
    int a, b;
    holder.insert(&a, counted());
    holder.insert(&a, counted());
    holder.insert(&b, counted());
    // Two entries share this key and one goes: of three objects one is destroyed and two stay.
    holder.take(&a);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(holder.size(), 2u);
    holder.take(&destroyed);  // never inserted
    holder.take(nullptr);
    EXPECT_EQ(holder.size(), 2u);

    // Created before the failure is armed, so that the allocation that fails is the holder's own.
    auto value = counted();
    log.failAllocation(log.allocations() + 1);
    EXPECT_THROW(holder.insert(&b, std::move(value)), MemoryException);
    EXPECT_EQ(holder.size(), 2u);
    // Whether or not the failed insert had already consumed the pointer, the object has died
    // exactly once by now, taking the count from 1 to 2.
    value.reset();
    EXPECT_EQ(destroyed, 2);
  }
  // The two entries left in the holder die with it: 2 + 2.
  EXPECT_EQ(destroyed, 4);
  EXPECT_EQ(log.liveBlocks(), 0);
}

TEST(ObjectCommunicator, KeepsNothingWhenNoCallbackCouldHandItOut) {
  CallbackLog log;
  HevcDecCallbacks c = log.callbacks();
  // Cleared before the communicator is built from these callbacks.
  c.sample_sent = nullptr;
  DecoderMemoryAllocator memory(c.ctx, memoryOf(c));
  SampleAllocator samples(c.ctx, MsAllocatorCBs{c.sample_alloc, c.sample_grow, c.sample_free}, memoryOf(c));
  {
    tz7::DecCommunicator communicator(c, memory);
    communicator.samples.send(share<tz7_MediaSample const>(c.sample_alloc(c.ctx, 8), samples, memory), {});
    EXPECT_EQ(communicator.samples.size(), 0u);
    // Checked while the communicator is still alive: the sample was dropped by send, not by the
    // destructor.
    EXPECT_EQ(log.liveBlocks(), 0);
  }
}

TEST(MediaSampleContainer, AppendMovesEveryEntryInOrder) {
  CallbackLog log;
  const HevcDecCallbacks c = log.callbacks();
  DecoderMemoryAllocator memory(c.ctx, memoryOf(c));
  {
    using Container = tz7::MediaSampleContainer<tz7_MediaSample const, tz7_SeiMessageInfo>;
    Container first(memory), second(memory);
    const auto info = [&](uint8_t type) {
      return std::allocate_shared<tz7_SeiMessageInfo>(CallbackAllocator<tz7_SeiMessageInfo>(memory),
                                                      tz7_SeiMessageInfo{type, 0});
    };
    // The samples are null, so the differing payload types are what identify the entries.
    first.push(nullptr, info(1));
    second.push(nullptr, info(6));
    second.push(nullptr, info(132));
    first.append(second);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(second.size(), 0u);
    EXPECT_EQ(first[0].second->payload_type, 1);
    EXPECT_EQ(first[1].second->payload_type, 6);
    EXPECT_EQ(first[2].second->payload_type, 132);
  }
  EXPECT_EQ(log.liveBlocks(), 0);
}

}  // namespace
}  // namespace wqkhevc
