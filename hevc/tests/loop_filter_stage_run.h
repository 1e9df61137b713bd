// A picture's loop filters run through LoopFilterStage on a task queue of
// its own, the way the picture stages will run them: deblocking, then SAO
// from deblocking's completion, with the caller and `threads` more threads
// running the queue until the SAO completion arrives.
#pragma once

#include "hevc/tests/filter_walk.h"

namespace hevc_test {

void runLoopFilterStage(FilterInputs& in, int lines, int threads);

}  // namespace hevc_test
