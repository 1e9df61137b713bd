/*
 * Implements a bounded cursor over one memory block, on which the typed reads and writes rest.
 * Writes are all or nothing, whereas reads deliver what remains and pad with zeros, so callers
 * that care must compare the returned count. Replacing or destroying the buffer frees it only when
 * the owner flag is set.
 */
#include "libqz/trans/fio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "libqz/core_log.h"

namespace qz {

int fio::set_pos(std::size_t pos) {
  // A position equal to size is allowed and means the end.
  if (pos > size) {
    qzlib_log_msg(kLogError, "fio_set_pos_mem - pos %ld > memSize %ld", static_cast<long>(pos),
                  static_cast<long>(size));
    return -1;
  }
  current = start + pos;
  return 0;
}

int fio::move_pos(long delta) {
  const long pos = static_cast<long>(get_pos()) + delta;
  if (pos < 0) return -1;
  return set_pos(static_cast<std::size_t>(pos));
}

const std::string& fio::get_name() {
  if (name.empty()) {
    char text[27];
    std::snprintf(text, sizeof text, "mem_buf_%p", static_cast<void*>(start));
    name = text;
  }
  return name;
}

int fio::write_buf(const void* data, std::size_t n) {
  // Comparing with the space left, instead of adding n to the position, keeps a huge n from
  // wrapping.
  if (n > size - get_pos()) return -1;
  std::memcpy(current, data, n);
  current += n;
  return 0;
}

std::size_t fio::read_buf(void* data, std::size_t n) {
  const std::size_t left = size - get_pos();
  const std::size_t got = n < left ? n : left;
  std::memcpy(data, current, got);
  if (got < n) std::memset(static_cast<unsigned char*>(data) + got, 0, n - got);
  current += got;
  return got;
}

std::int8_t fio::read_i8() {
  std::int8_t v = 0;
  read_buf(&v, 1);
  return v;
}

std::int16_t fio::read_i16() {
  std::int16_t v = 0;
  read_buf(&v, 2);
  return v;
}

std::uint16_t fio::read_u16() {
  std::uint16_t v = 0;
  read_buf(&v, 2);
  return v;
}

fio* qz_new_mem_fio(int mode) {
  fio* f = new (std::nothrow) fio;
  if (f) f->mode = mode == kFioBinary ? kFioBinary : kFioText;
  return f;
}

fio* qz_new_mem_reader_fio(const unsigned char* data, std::size_t size, int owner) {
  fio* f = new (std::nothrow) fio;
  if (f) qz_fio_set_mem_buf(f, const_cast<unsigned char*>(data), size, owner, kFioBinary);
  return f;
}

void qz_fio_set_mem_buf(fio* f, unsigned char* data, std::size_t size, int owner, int mode) {
  if (!f) return;
  // The old block must be freed before start is overwritten, or its address would be lost.
  if (f->owner) std::free(f->start);
  f->name.clear();
  f->in_memory = 1;
  f->start = data;
  f->current = data;
  f->size = data ? size : 0;
  f->owner = owner;
  f->mode = mode;
}

void destroy_fio(fio* f) {
  if (!f) return;
  if (f->owner) std::free(f->start);
  f->start = f->current = nullptr;
  f->size = 0;
  f->owner = 0;
  f->name.clear();
}

void qz_destroy_fio(fio* f) {
  destroy_fio(f);
  delete f;
}

int fio_copy(fio* dst, fio* src) {
  if (!dst || !src) return -1;
  unsigned char chunk[65536];
  for (;;) {
    const std::size_t got = src->read_buf(chunk, sizeof chunk);
    if (got == 0) return 0;
    // Earlier chunks stay in dst on failure: 100000 bytes into a capacity of 80000 leave the first
    // 65536 there.
    if (dst->write_buf(chunk, got) != 0) return -1;
  }
}

}  // namespace qz
