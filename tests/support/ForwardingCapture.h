#pragma once
// A capture buffer and device of the sound layer that pass every call on to
// the ones they wrap (and own), for tests that make one call misbehave: a
// test overrides that call alone and wraps the device's buffers with
// WrappingCaptureDevice.

#include <functional>
#include <utility>

#include "SoundBackend.h"

class ForwardingCaptureBuffer : public SoundCaptureBuffer {
 public:
  explicit ForwardingCaptureBuffer(SoundCaptureBuffer* inner) : inner_(inner) {}
  ~ForwardingCaptureBuffer() override { delete inner_; }
  SoundResult Start(bool looping) override { return inner_->Start(looping); }
  SoundResult Stop() override { return inner_->Stop(); }
  SoundResult GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
    return inner_->GetCurrentPosition(capture, read);
  }
  SoundResult GetFreshPosition(uint32_t* fresh) override { return inner_->GetFreshPosition(fresh); }
  SoundResult Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                   uint32_t* n2) override {
    return inner_->Lock(offset, bytes, p1, n1, p2, n2);
  }
  SoundResult Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) override {
    return inner_->Unlock(p1, n1, p2, n2);
  }

 private:
  SoundCaptureBuffer* inner_;
};

// A capture device whose buffers come wrapped by `wrap`.
class WrappingCaptureDevice : public SoundCaptureDevice {
 public:
  using Wrap = std::function<SoundCaptureBuffer*(SoundCaptureBuffer*)>;
  WrappingCaptureDevice(SoundCaptureDevice* inner, Wrap wrap)
      : inner_(inner), wrap_(std::move(wrap)) {}
  ~WrappingCaptureDevice() override { delete inner_; }
  SoundResult CreateCaptureBuffer(const SoundBufferDesc& desc, SoundCaptureBuffer** out) override {
    SoundCaptureBuffer* b = nullptr;
    const SoundResult r = inner_->CreateCaptureBuffer(desc, &b);
    *out = b ? wrap_(b) : nullptr;
    return r;
  }

 private:
  SoundCaptureDevice* inner_;
  Wrap wrap_;
};
