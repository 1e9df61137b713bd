#include "libqz/tests/failing_allocations.h"

#include <cstdlib>
#include <new>

namespace {

// Allocations still to go before the failing one; 0 when none is armed.
thread_local std::size_t countdown = 0;
thread_local bool failed = false;

}  // namespace

void* operator new(std::size_t size) {
  if (countdown != 0 && --countdown == 0) {
    failed = true;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

// The replaced operator new takes its memory from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace qz::testing {

FailingAllocation::FailingAllocation(std::size_t nth) {
  countdown = nth;
  failed = false;
}

FailingAllocation::~FailingAllocation() { countdown = 0; }

bool FailingAllocation::fired() const { return failed; }

}  // namespace qz::testing
