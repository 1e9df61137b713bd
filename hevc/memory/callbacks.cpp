// Filling and checking the caller's callback record.
#include "hevc/memory/default_callbacks.h"
#include "hevc_dec.h"

using namespace wqkhevc;

namespace {

template <class A, class B>
bool halfSet(A a, B b) {
  return (a == nullptr) != (b == nullptr);
}

template <class F>
void fillUnset(F& member, F fallback) {
  if (member == nullptr) member = fallback;
}

}  // namespace

extern "C" hevc_error_t hevc_dec_callbacks_default(HevcDecCallbacks* c) {
  if (c == nullptr) return HEVC_ERR_ARGUMENT;
  *c = HevcDecCallbacks{};
  c->mem_alloc = defaultMemAlloc;
  c->mem_free = defaultMemFree;
  c->picture_alloc = defaultPictureAlloc;
  c->picture_free = defaultPictureFree;
  c->sample_alloc = defaultSampleAlloc;
  c->sample_grow = defaultSampleGrow;
  c->sample_free = defaultSampleFree;
  return HEVC_OK;
}

// A caller may replace the allocation callbacks in whole groups only: a block
// taken by one allocator must go back to the same one.
extern "C" hevc_error_t hevc_dec_callbacks_check(HevcDecCallbacks* c) {
  if (c == nullptr) return HEVC_ERR_CALLBACKS;
  if (halfSet(c->mem_alloc, c->mem_free) || halfSet(c->picture_alloc, c->picture_free) ||
      halfSet(c->sample_alloc, c->sample_grow) || halfSet(c->sample_alloc, c->sample_free)) {
    return HEVC_ERR_CALLBACKS;
  }
  fillUnset(c->mem_alloc, &defaultMemAlloc);
  fillUnset(c->mem_free, &defaultMemFree);
  fillUnset(c->picture_alloc, &defaultPictureAlloc);
  fillUnset(c->picture_free, &defaultPictureFree);
  fillUnset(c->sample_alloc, &defaultSampleAlloc);
  fillUnset(c->sample_grow, &defaultSampleGrow);
  fillUnset(c->sample_free, &defaultSampleFree);
  return HEVC_OK;
}
