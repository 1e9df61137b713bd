/*
 * Collects compressor output in one realloc-grown block through libjpeg's three destination
 * callbacks. Attaching only records the first capacity; the block is allocated when compression
 * starts, doubled when it fills and measured when compression ends. That last step alone sets the
 * finished flag, without which the bytes cannot be taken; after a failed run the block stays with
 * the sink until it is discarded.
 */
#include "libqz/jpeg/memory_sink.h"

#include <cstdlib>
#include <limits>

namespace qz {
namespace {

constexpr std::size_t kSmallestBuffer = 4096;

qz_memory_sink* sink_of(j_compress_ptr cinfo) { return reinterpret_cast<qz_memory_sink*>(cinfo->dest); }

[[noreturn]] void out_of_memory(j_compress_ptr cinfo) {
  cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
  cinfo->err->msg_parm.i[0] = 11;
  (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  std::abort();  // error_exit never returns
}

// Makes room for at least one more byte; on failure the old block stays
// with the sink and libjpeg's error exit takes over.
void grow(j_compress_ptr cinfo, qz_memory_sink* sink, std::size_t wanted) {
  if (wanted <= sink->capacity) return;
  void* bigger = std::realloc(sink->data, wanted);
  if (!bigger) out_of_memory(cinfo);
  sink->data = static_cast<unsigned char*>(bigger);
  sink->capacity = wanted;
}

void init_destination(j_compress_ptr cinfo) {
  qz_memory_sink* sink = sink_of(cinfo);
  grow(cinfo, sink, sink->first_capacity);
  sink->length = 0;
  sink->finished = 0;
  sink->pub.next_output_byte = sink->data;
  sink->pub.free_in_buffer = sink->capacity;
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
  qz_memory_sink* sink = sink_of(cinfo);
  // libjpeg calls this with the whole buffer written, whatever free_in_buffer says.
  const std::size_t used = sink->capacity;
  // Above half the size_t range the doubled size would wrap to a smaller number, grow would return
  // at once and libjpeg would get a buffer with no free bytes.
  if (used > std::numeric_limits<std::size_t>::max() / 2) out_of_memory(cinfo);
  grow(cinfo, sink, used * 2);
  // realloc may have moved the block, so the write position is rebuilt from the new base; a full
  // 4096-byte buffer becomes 8192 with 4096 free.
  sink->pub.next_output_byte = sink->data + used;
  sink->pub.free_in_buffer = sink->capacity - used;
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  qz_memory_sink* sink = sink_of(cinfo);
  sink->length = sink->capacity - sink->pub.free_in_buffer;
  sink->finished = 1;
}

}  // namespace

// Clearing the sink drops its pointer without freeing it, so a block from an earlier run must be
// taken or discarded first.
void qz_memory_sink_attach(j_compress_ptr cinfo, qz_memory_sink* sink, std::size_t size_hint) {
  *sink = qz_memory_sink{};
  sink->first_capacity = size_hint < kSmallestBuffer ? kSmallestBuffer : size_hint;
  sink->pub.init_destination = init_destination;
  sink->pub.empty_output_buffer = empty_output_buffer;
  sink->pub.term_destination = term_destination;
  cinfo->dest = &sink->pub;
}

unsigned char* qz_memory_sink_take(qz_memory_sink* sink, std::size_t* length) {
  *length = 0;
  if (!sink->finished || !sink->data) return nullptr;
  unsigned char* bytes = sink->data;
  *length = sink->length;
  sink->data = nullptr;
  sink->capacity = 0;
  sink->finished = 0;
  return bytes;
}

void qz_memory_sink_discard(qz_memory_sink* sink) {
  std::free(sink->data);
  sink->data = nullptr;
  sink->capacity = 0;
  sink->length = 0;
  sink->finished = 0;
}

}  // namespace qz
