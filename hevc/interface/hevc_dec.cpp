// The C entry points. Nothing thrown inside the decoder leaves them: every
// exception becomes a result code here at the latest.
#include <mutex>

#include "hevc/base/result_codes.h"
#include "hevc/interface/my_hevc_decoder.h"
#include "hevc_dec.h"

using namespace wqkhevc;

namespace {

// Runs one call on an open decoder: its sticky status, when set, answers
// every call at once.
template <class Body>
hevc_error_t onDecoder(MyHevcDecoder* d, Body&& body) noexcept {
  if (d == nullptr) return HEVC_ERR_ARGUMENT;
  if (const hevc_error_t status = d->status(); status != HEVC_OK) return status;
  try {
    return body(*d);
  } catch (...) {
    return currentExceptionCode(HEVC_ERR_GENERAL);
  }
}

// The same, under the decoder lock.
template <class Body>
hevc_error_t onLockedDecoder(MyHevcDecoder* d, Body&& body) noexcept {
  return onDecoder(d, [&](MyHevcDecoder& decoder) {
    std::lock_guard guard(decoder.lock);
    return body(decoder);
  });
}

}  // namespace

extern "C" hevc_error_t hevc_dec_open(MyHevcDecoder** out, HevcDecSettings* settings, HevcDecCallbacks* callbacks) {
  if (out == nullptr) return HEVC_ERR_ARGUMENT;
  *out = nullptr;
  HevcDecSettings defaults;
  if (settings == nullptr) {
    defaults.size = HEVC_DEC_SETTINGS_SIZE;
    if (const hevc_error_t code = hevc_dec_settings_default(&defaults); code != HEVC_OK) return code;
    settings = &defaults;
  }
  if (const hevc_error_t code = hevc_dec_settings_check(settings); code != HEVC_OK) return code;
  if (const hevc_error_t code = hevc_dec_callbacks_check(callbacks); code != HEVC_OK) return code;
  if (callbacks->picture_output == nullptr) return HEVC_ERR_CALLBACKS;

  MyHevcDecoder* decoder;
  try {
    DecoderMemoryAllocator memory(callbacks->ctx, MemAllocatorCBs{callbacks->mem_alloc, callbacks->mem_free});
    decoder = newObject<MyHevcDecoder>(memory, *callbacks);
  } catch (...) {
    // No decoder at all: out of memory says why, anything else is a fault.
    const hevc_error_t code = currentExceptionCode(HEVC_ERR_GENERAL);
    return code == HEVC_ERR_MEMORY ? code : HEVC_ERR_GENERAL;
  }
  *out = decoder;
  hevc_error_t code;
  try {
    code = decoder->init(*settings);
  } catch (...) {
    code = currentExceptionCode(-868);
  }
  if (code != HEVC_OK) decoder->fail(code);
  return decoder->status();
}

extern "C" hevc_error_t hevc_dec_put_sample(MyHevcDecoder* d, tz7_MediaSample* sample, uintptr_t value) {
  if (d == nullptr || sample == nullptr) return HEVC_ERR_ARGUMENT;
  if (const hevc_error_t status = d->status(); status != HEVC_OK) {
    // The sample is the decoder's all the same: it goes back at once.
    ObjMethodDeleter<hevc_error_t, SampleAllocator, tz7_MediaSample const>(&d->samples)(sample);
    return status;
  }
  return onLockedDecoder(d, [&](MyHevcDecoder& decoder) { return decoder.decoder->decode(sample, value); });
}

extern "C" hevc_error_t hevc_dec_process(MyHevcDecoder* d, uintptr_t) {
  return onDecoder(d, [](MyHevcDecoder& decoder) { return decoder.decoder->runQueuedTasks(); });
}

extern "C" hevc_error_t hevc_dec_wait_slot(MyHevcDecoder* d) {
  return onDecoder(d, [](MyHevcDecoder& decoder) { return decoder.decoder->waitFreeContext(true); });
}

extern "C" hevc_error_t hevc_dec_flush(MyHevcDecoder* d) {
  return onLockedDecoder(d, [](MyHevcDecoder& decoder) { return decoder.decoder->flush(); });
}

extern "C" hevc_error_t hevc_dec_wait(MyHevcDecoder* d) {
  return onDecoder(d, [](MyHevcDecoder& decoder) { return decoder.decoder->waitAll(); });
}

extern "C" hevc_error_t hevc_dec_release_picture(MyHevcDecoder* d, const tz7_Picture* picture) {
  return onLockedDecoder(d, [&](MyHevcDecoder& decoder) {
    decoder.communicator->releasePicture(picture);
    return HEVC_OK;
  });
}

extern "C" hevc_error_t hevc_dec_release_sample(MyHevcDecoder* d, const tz7_MediaSample* sample) {
  return onLockedDecoder(d, [&](MyHevcDecoder& decoder) {
    decoder.communicator->releaseSample(sample);
    return HEVC_OK;
  });
}

extern "C" hevc_error_t hevc_dec_close(MyHevcDecoder* d) {
  if (d == nullptr) return HEVC_ERR_ARGUMENT;
  // The facade's memory goes back through the callbacks it was taken from.
  DecoderMemoryAllocator memory(d->callbacks.ctx, MemAllocatorCBs{d->callbacks.mem_alloc, d->callbacks.mem_free});
  deleteObject(memory, d);
  return HEVC_OK;
}
