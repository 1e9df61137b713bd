// The communicators call the user's output and notice callbacks and keep
// every picture, sample and parameter-set copy the user was handed alive
// until the user releases it (or the decoder closes).
#pragma once

#include <memory>
#include <utility>

#include "hevc/memory/base_communicator.h"
#include "hevc/memory/data_holder.h"
#include "hevc_dec.h"

// The parsed parameter-set records kept beside each output picture.
struct tz7_Vps;
struct tz7_Sps;
struct tz7_Pps;

namespace tz7 {

// Sends notices through the user's notify callback, when one is set.
template <class Sample>
class Communicator : public BaseCommunicator {
 public:
  Communicator(void* ctx, hevc_notify_fn notify) : ctx_(ctx), notify_(notify) {}

  void tasksQueued(int32_t group, int32_t count) override {
    if (notify_ == nullptr) return;
    tz7_Notification n{};
    n.kind = TZ7_NOTIFY_EVENT;
    n.u.event = tz7_NotifyEvent{group, count};
    notify_(ctx_, n);
  }

  void notify(hevc_error_t code, const char* text) override {
    if (notify_ == nullptr) return;
    tz7_Notification n{};
    n.kind = TZ7_NOTIFY_MESSAGE;
    n.u.message = tz7_NotifyMessage{code, text};
    notify_(ctx_, n);
  }

 protected:
  void* ctx_;
  hevc_notify_fn notify_;
};

// A holder keyed by the object's own address, with the user callback that
// hands the object out.
template <class Object, class Info>
class ObjectCommunicator : public DataHolder<Object, Object*> {
 public:
  using Callback = int32_t (*)(void* ctx, Object* object, Info info);

  ObjectCommunicator(wqkhevc::BaseMemoryAllocator& blocks, void* ctx, Callback callback)
      : DataHolder<Object, Object*>(blocks), ctx_(ctx), callback_(callback) {}

  bool hasCallback() const { return callback_ != nullptr; }

  // Keeps the object until the user gives it back, then hands it out. Without
  // a callback the user could never give it back, so nothing is kept.
  void send(std::shared_ptr<Object> object, const Info& info) {
    if (callback_ == nullptr) return;
    Object* key = object.get();
    this->insert(key, std::move(object));
    callback_(ctx_, key, info);
  }

 private:
  void* ctx_;
  Callback callback_;
};

class DecCommunicator : public Communicator<tz7_MediaSample const> {
 public:
  DecCommunicator(const HevcDecCallbacks& callbacks, wqkhevc::BaseMemoryAllocator& blocks)
      : Communicator(callbacks.ctx, callbacks.notify),
        pictures(blocks, callbacks.ctx, callbacks.picture_output),
        samples(blocks, callbacks.ctx, callbacks.sample_sent),
        vps(blocks),
        sps(blocks),
        pps(blocks),
        ctuExports(blocks) {}

  // Drops what was kept for an output picture: its parameter sets and itself.
  void releasePicture(const tz7_Picture* picture) {
    vps.take(picture);
    sps.take(picture);
    pps.take(picture);
    ctuExports.take(picture);
    pictures.take(picture);
  }
  void releaseSample(const tz7_MediaSample* sample) { samples.take(sample); }

  ObjectCommunicator<tz7_Picture const, tz7_RecPictureInfo> pictures;
  ObjectCommunicator<tz7_MediaSample const, tz7_NalInfo> samples;
  DataHolder<tz7_Vps, tz7_Picture const*> vps;
  DataHolder<tz7_Sps, tz7_Picture const*> sps;
  DataHolder<tz7_Pps, tz7_Picture const*> pps;
  DataHolder<uint8_t, tz7_Picture const*> ctuExports;
};

}  // namespace tz7
