// A libjpeg destination that collects the compressed bytes in one growing
// malloc block owned by the core from the first byte to the last.
//
// libjpeg's own memory destination frees and replaces its buffer as it grows
// and reports the final pointer only when compression finishes, so whoever
// holds the pointer it was given holds a freed block as soon as the output
// outgrows it. Here the sink alone owns the block: libjpeg only writes into
// it, a failed compression leaves it to be discarded, and the bytes change
// hands only after libjpeg has finished the output.
#pragma once

#include <cstddef>

#include "libqz/jpeg/libjpeg.h"

namespace qz {

struct qz_memory_sink {
  jpeg_destination_mgr pub;  // first member: libjpeg's dest pointer is a pointer to the sink
  unsigned char* data;
  std::size_t capacity;
  std::size_t length;  // bytes of the finished output
  int finished;        // libjpeg has written the end of the image
  std::size_t first_capacity;
};

// Points the compressor at the sink; the first buffer holds `size_hint`
// bytes (at least 4 KiB) and doubles whenever it fills. The sink must
// outlive the compressor's use of it and starts empty.
void qz_memory_sink_attach(j_compress_ptr cinfo, qz_memory_sink* sink, std::size_t size_hint);

// Hands over the finished output (the caller frees it with free) and empties
// the sink; null with *length 0 unless libjpeg finished the image.
unsigned char* qz_memory_sink_take(qz_memory_sink* sink, std::size_t* length);

// Frees whatever the sink holds; safe on an empty or detached sink.
void qz_memory_sink_discard(qz_memory_sink* sink);

}  // namespace qz
