#include "libqz/jpeg/block_arrays.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "libqz/context/fresh_pages.h"

// libjpeg keeps its block-array record private and hands callers only a
// pointer to it, so a record of another layout can stand behind the same
// pointer type as long as every method that reads it is replaced too.
struct jvirt_barray_control {
  JBLOCKARRAY rows = nullptr;  // row pointers into the mapping; null until realized
  JDIMENSION rows_in_array = 0;
  JDIMENSION blocks_per_row = 0;
  JDIMENSION max_access = 0;
  JDIMENSION first_undef_row = 0;  // rows below it have been written
  bool pre_zero = false;
  void* mapping = nullptr;  // the samples, when from qz_map_fresh
  std::size_t mapping_len = 0;
  jvirt_barray_control* next = nullptr;
};

namespace qz {
namespace {

// What one libjpeg object needs besides its own record: the methods replaced
// and the arrays of the present image.
struct Arrays {
  jpeg_memory_mgr previous;
  BlockMemory memory;
  jvirt_barray_control* list = nullptr;
};

// libjpeg's memory manager has no room for a caller's data, so each object's
// record is found by its address.
std::mutex registry_mutex;
std::map<j_common_ptr, Arrays*> registry;

Arrays* arrays_of(j_common_ptr cinfo) {
  std::lock_guard<std::mutex> lock(registry_mutex);
  const auto it = registry.find(cinfo);
  return it == registry.end() ? nullptr : it->second;
}

[[noreturn]] void fail(j_common_ptr cinfo, int code) {
  cinfo->err->msg_code = code;
  (*cinfo->err->error_exit)(cinfo);
  std::abort();  // error_exit never returns
}

void release(jvirt_barray_control* list) {
  for (jvirt_barray_control* a = list; a; a = a->next) {
    qz_unmap_fresh(a->mapping, a->mapping_len);
    a->mapping = nullptr;
    a->rows = nullptr;
  }
}

jvirt_barray_ptr request_virt_barray(j_common_ptr cinfo, int pool_id, boolean pre_zero, JDIMENSION blocksperrow,
                                     JDIMENSION numrows, JDIMENSION maxaccess) {
  if (pool_id != JPOOL_IMAGE) {
    cinfo->err->msg_parm.i[0] = pool_id;
    fail(cinfo, JERR_BAD_POOL_ID);
  }
  Arrays* arrays = arrays_of(cinfo);
  void* room = (*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(jvirt_barray_control));
  auto* a = new (room) jvirt_barray_control;
  a->rows_in_array = numrows;
  a->blocks_per_row = blocksperrow;
  a->max_access = maxaccess;
  a->pre_zero = pre_zero != FALSE;
  a->next = arrays->list;
  arrays->list = a;
  return a;
}

// The samples of one array, zeroed: fresh pages already are.
void allocate_array(j_common_ptr cinfo, const Arrays& arrays, jvirt_barray_control* a) {
  const std::size_t row_bytes = std::size_t{a->blocks_per_row} * sizeof(JBLOCK);
  const std::size_t bytes = row_bytes * a->rows_in_array;
  if (bytes == 0) {
    const JDIMENSION count = a->rows_in_array ? a->rows_in_array : 1;
    auto* rows = static_cast<JBLOCKARRAY>((*arrays.previous.alloc_small)(cinfo, JPOOL_IMAGE, sizeof(JBLOCKROW) * count));
    for (JDIMENSION r = 0; r < count; ++r) rows[r] = nullptr;
    a->rows = rows;
    return;
  }
  if (arrays.memory == BlockMemory::heap) {
    JBLOCKARRAY rows = (*arrays.previous.alloc_barray)(cinfo, JPOOL_IMAGE, a->blocks_per_row, a->rows_in_array);
    for (JDIMENSION r = 0; r < a->rows_in_array; ++r) std::memset(rows[r], 0, row_bytes);
    a->rows = rows;
    return;
  }
  auto* rows = static_cast<JBLOCKARRAY>(
      (*arrays.previous.alloc_large)(cinfo, JPOOL_IMAGE, sizeof(JBLOCKROW) * a->rows_in_array));
  auto* first = static_cast<std::uint8_t*>(qz_map_fresh(bytes));
  if (!first) {
    cinfo->err->msg_parm.i[0] = 0;
    fail(cinfo, JERR_OUT_OF_MEMORY);
  }
  a->mapping = first;
  a->mapping_len = bytes;
  for (JDIMENSION r = 0; r < a->rows_in_array; ++r) rows[r] = reinterpret_cast<JBLOCKROW>(first + r * row_bytes);
  a->rows = rows;
}

void realize_virt_arrays(j_common_ptr cinfo) {
  Arrays* arrays = arrays_of(cinfo);
  (*arrays->previous.realize_virt_arrays)(cinfo);
  for (jvirt_barray_control* a = arrays->list; a; a = a->next)
    if (!a->rows) allocate_array(cinfo, *arrays, a);
}

// libjpeg's rules: rows within the array and the access window, written in
// order; unwritten rows may be read only from a pre-zeroed array. Fresh
// mappings are zero, so a pre-zeroed row needs no work here.
JBLOCKARRAY access_virt_barray(j_common_ptr cinfo, jvirt_barray_ptr a, JDIMENSION start_row, JDIMENSION num_rows,
                               boolean writable) {
  const JDIMENSION end_row = start_row + num_rows;
  if (end_row > a->rows_in_array || end_row < start_row || num_rows > a->max_access || !a->rows)
    fail(cinfo, JERR_BAD_VIRTUAL_ACCESS);
  if (a->first_undef_row < end_row) {
    if (a->first_undef_row < start_row && writable) fail(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    if (!a->pre_zero && !writable) fail(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    if (writable) a->first_undef_row = end_row;
  }
  return a->rows + start_row;
}

void free_pool(j_common_ptr cinfo, int pool_id) {
  Arrays* arrays = arrays_of(cinfo);
  if (pool_id == JPOOL_IMAGE) {
    release(arrays->list);
    arrays->list = nullptr;
  }
  (*arrays->previous.free_pool)(cinfo, pool_id);
}

void self_destruct(j_common_ptr cinfo) {
  Arrays* arrays = nullptr;
  {
    std::lock_guard<std::mutex> lock(registry_mutex);
    const auto it = registry.find(cinfo);
    if (it != registry.end()) {
      arrays = it->second;
      registry.erase(it);
    }
  }
  if (!arrays) return;
  release(arrays->list);
  const jpeg_memory_mgr previous = arrays->previous;
  delete arrays;
  (*previous.self_destruct)(cinfo);
}

}  // namespace

void qz_take_over_block_arrays(j_common_ptr cinfo, BlockMemory memory) {
  jpeg_memory_mgr* mem = cinfo->mem;
  if (!mem) return;
  // Without room for the record libjpeg keeps its own arrays.
  auto* arrays = new (std::nothrow) Arrays{*mem, memory, nullptr};
  if (!arrays) return;
  try {
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry[cinfo] = arrays;
  } catch (const std::bad_alloc&) {
    delete arrays;
    return;
  }
  mem->request_virt_barray = request_virt_barray;
  mem->realize_virt_arrays = realize_virt_arrays;
  mem->access_virt_barray = access_virt_barray;
  mem->free_pool = free_pool;
  mem->self_destruct = self_destruct;
}

}  // namespace qz
