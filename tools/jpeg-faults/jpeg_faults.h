// Makes libjpeg fail on purpose, at any chosen step, in a test executable.
//
// A step is any call through which libjpeg can run out of memory: every
// allocation from its memory manager (which covers sources, saved markers,
// coefficient arrays and every working buffer) and every growth of a
// compressor's output buffer. Arming the fault at step n makes the nth step
// from then on fail with libjpeg's own out-of-memory error, exactly as a
// real failure would, so the code under test unwinds through its error exit.
//
// Sweeping n from 1 up until the fault no longer fires walks every failure
// point of an operation in turn.
#pragma once

namespace jpeg_faults {

// The nth step from now fails (n >= 1); 0 disarms. Also resets the counts.
void fail_at(long n);

// Whether the armed fault has fired since fail_at.
bool fired();

// Steps counted since fail_at, and how many of them grew an output buffer.
long steps();
long growths();

}  // namespace jpeg_faults
