// The flag through which cancel and shutdown stop a running image job. The
// request loop sets it; the image operations poll it between their steps. It
// is never reset: each job gets a fresh token.
#pragma once

#include <atomic>

namespace kestrova {

class CancelToken {
 public:
  void set() { flag_.store(true, std::memory_order_release); }
  bool is_set() const { return flag_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> flag_{false};
};

}  // namespace kestrova
