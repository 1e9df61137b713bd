// The core's I/O object over a memory buffer. The transcoder's stages hand
// tables and coefficients to each other through such buffers, and the input
// and output JPEGs are memory buffers too. Integers are written in the
// machine's byte order with no framing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qz {

enum FioMode { kFioBinary = 1, kFioText = 2 };

struct fio {
  int in_memory = 1;
  std::string name;
  unsigned char* start = nullptr;
  unsigned char* current = nullptr;
  std::size_t size = 0;  // capacity; for a reader, the data length
  int owner = 0;         // 1 when the fio frees the buffer
  int mode = kFioBinary;
  // A stage writes an intermediate file once; from the first read on, it
  // holds exactly what was written and can be read again from the start.
  int writing = 0;
  int readable = 0;

  std::size_t get_size() const { return size; }
  std::size_t get_pos() const { return static_cast<std::size_t>(current - start); }
  int set_pos(std::size_t pos);
  int move_pos(long delta);
  const std::string& get_name();

  // Writes refuse (-1, nothing written) what does not fit the capacity.
  int write_i8(std::int8_t v) { return write_buf(&v, 1); }
  int write_i16(std::int16_t v) { return write_buf(&v, 2); }
  int write_u16(std::uint16_t v) { return write_buf(&v, 2); }
  int write_buf(const void* data, std::size_t n);
  int write_annotation(const char*) { return 0; }  // binary files carry no text

  // Reads return what is left; missing bytes read as zero.
  std::int8_t read_i8();
  std::int16_t read_i16();
  std::uint16_t read_u16();
  std::size_t read_buf(void* data, std::size_t n);
};

// An empty memory fio (no buffer yet).
fio* qz_new_mem_fio(int mode);
// A binary memory fio reading the caller's bytes.
fio* qz_new_mem_reader_fio(const unsigned char* data, std::size_t size, int owner);
// Points the fio at a new memory buffer, dropping what it held.
void qz_fio_set_mem_buf(fio* f, unsigned char* data, std::size_t size, int owner, int mode);
void destroy_fio(fio* f);
void qz_destroy_fio(fio* f);
// Copies src into dst in chunks until src has nothing left; 0 or -1.
int fio_copy(fio* dst, fio* src);

}  // namespace qz
