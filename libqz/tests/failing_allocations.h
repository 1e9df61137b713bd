// Makes one allocation through operator new fail, the way it fails when
// memory runs out: the nth one on this thread while the object lives. The
// test binary that includes this header links failing_allocations.cpp,
// which replaces the global operator new.
#pragma once

#include <cstddef>

namespace qz::testing {

class FailingAllocation {
 public:
  explicit FailingAllocation(std::size_t nth);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  // Whether the allocation was asked for (and so failed).
  bool fired() const;
};

}  // namespace qz::testing
