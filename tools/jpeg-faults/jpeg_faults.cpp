/*
 * Stands in for four libjpeg entry points, forwards each to the library's own function, and hooks
 * function pointers so that allocations and output growth can be counted and made to fail. The two
 * constructors hook a new object's memory manager; the two calls that start a compression hook its
 * destination. The hooks pass through one counter shared by all libjpeg objects, which fail_at
 * resets and arms.
 */
#include "jpeg_faults.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>

#include <jpeglib.h>
#include <jerror.h>

namespace jpeg_faults {
namespace {

// Zero means disarmed: steps are still counted, but none fails.
long armed_at = 0;
long step_count = 0;
long growth_count = 0;
bool has_fired = false;

[[noreturn]] void fail(j_common_ptr cinfo) {
  // Set before error_exit, which leaves by a jump or an exception and never comes back here.
  has_fired = true;
  cinfo->err->msg_code = JERR_OUT_OF_MEMORY;
  (*cinfo->err->error_exit)(cinfo);
  std::abort();  // error_exit never returns
}

void step(j_common_ptr cinfo) {
  ++step_count;
  // Equality makes the fault fire once. After fail_at(3), steps 1 and 2 pass, step 3 fails, and
  // step 4 onwards passes again, so cleanup can still allocate.
  if (armed_at != 0 && step_count == armed_at) fail(cinfo);
}

template <typename Function>
Function real(const char* name) {
  // RTLD_NEXT skips this executable's own definition; an ordinary lookup would find the wrapper,
  // which would then call itself forever.
  void* symbol = dlsym(RTLD_NEXT, name);
  if (!symbol) {
    std::fprintf(stderr, "jpeg_faults: libjpeg has no %s\n", name);
    std::abort();
  }
  return reinterpret_cast<Function>(symbol);
}

// The memory manager's methods are the same functions for every libjpeg
// object, so one copy of the originals serves all.
jpeg_memory_mgr originals;
bool have_originals = false;

// The step comes first, so a failing call never reaches the real allocator and leaves nothing half
// done.
void* alloc_small(j_common_ptr cinfo, int pool, std::size_t size) {
  step(cinfo);
  return originals.alloc_small(cinfo, pool, size);
}

void* alloc_large(j_common_ptr cinfo, int pool, std::size_t size) {
  step(cinfo);
  return originals.alloc_large(cinfo, pool, size);
}

JSAMPARRAY alloc_sarray(j_common_ptr cinfo, int pool, JDIMENSION width, JDIMENSION rows) {
  step(cinfo);
  return originals.alloc_sarray(cinfo, pool, width, rows);
}

JBLOCKARRAY alloc_barray(j_common_ptr cinfo, int pool, JDIMENSION width, JDIMENSION rows) {
  step(cinfo);
  return originals.alloc_barray(cinfo, pool, width, rows);
}

void realize_virt_arrays(j_common_ptr cinfo) {
  step(cinfo);
  originals.realize_virt_arrays(cinfo);
}

void watch_memory(j_common_ptr cinfo) {
  jpeg_memory_mgr* mem = cinfo->mem;
  if (!mem) return;
  if (!have_originals) {
    originals = *mem;
    have_originals = true;
  }
  mem->alloc_small = alloc_small;
  mem->alloc_large = alloc_large;
  mem->alloc_sarray = alloc_sarray;
  mem->alloc_barray = alloc_barray;
  mem->realize_virt_arrays = realize_virt_arrays;
}

// Destinations differ from one compressor to the next; each keeps its own
// original growth method.
std::map<jpeg_destination_mgr*, boolean (*)(j_compress_ptr)> growth_originals;

boolean empty_output_buffer(j_compress_ptr cinfo) {
  // Counted before the step, so a growth that is made to fail still shows in growths().
  ++growth_count;
  step(reinterpret_cast<j_common_ptr>(cinfo));
  return growth_originals.at(cinfo->dest)(cinfo);
}

void watch_destination(j_compress_ptr cinfo) {
  jpeg_destination_mgr* dest = cinfo->dest;
  // A destination reused for another compression may still be hooked. Saving the hook as its own
  // original would make it recurse endlessly.
  if (!dest || dest->empty_output_buffer == empty_output_buffer) return;
  growth_originals[dest] = dest->empty_output_buffer;
  dest->empty_output_buffer = empty_output_buffer;
}

}  // namespace

void fail_at(long n) {
  armed_at = n < 0 ? 0 : n;
  step_count = 0;
  growth_count = 0;
  has_fired = false;
}

bool fired() { return has_fired; }
long steps() { return step_count; }
long growths() { return growth_count; }

}  // namespace jpeg_faults

// libjpeg's constructors and the two calls that start a compression, taking
// the place of the library's own in this executable.
extern "C" {

void jpeg_CreateCompress(j_compress_ptr cinfo, int version, std::size_t structsize) {
  static const auto create = jpeg_faults::real<void (*)(j_compress_ptr, int, std::size_t)>("jpeg_CreateCompress");
  create(cinfo, version, structsize);
  // Hooked only once the manager exists, so counting begins with the first call after
  // construction.
  jpeg_faults::watch_memory(reinterpret_cast<j_common_ptr>(cinfo));
}

void jpeg_CreateDecompress(j_decompress_ptr cinfo, int version, std::size_t structsize) {
  static const auto create = jpeg_faults::real<void (*)(j_decompress_ptr, int, std::size_t)>("jpeg_CreateDecompress");
  create(cinfo, version, structsize);
  jpeg_faults::watch_memory(reinterpret_cast<j_common_ptr>(cinfo));
}

void jpeg_start_compress(j_compress_ptr cinfo, boolean write_all_tables) {
  static const auto start = jpeg_faults::real<void (*)(j_compress_ptr, boolean)>("jpeg_start_compress");
  jpeg_faults::watch_destination(cinfo);
  start(cinfo, write_all_tables);
}

void jpeg_write_coefficients(j_compress_ptr cinfo, jvirt_barray_ptr* coef_arrays) {
  static const auto write = jpeg_faults::real<void (*)(j_compress_ptr, jvirt_barray_ptr*)>("jpeg_write_coefficients");
  // Transcoding starts here without jpeg_start_compress, so the destination needs hooking here
  // too, before any output is written.
  jpeg_faults::watch_destination(cinfo);
  write(cinfo, coef_arrays);
}

}  // extern "C"
