/*
 * Keeps up to six in-memory files per transcoder, one for each pairing of kind and role, and
 * converts libjpeg or transcoder state to and from them. Every write and read passes through
 * qz_open_file, which turns a file being written into a readable one at its first read. Table
 * files start with a count, and coefficient files with length-prefixed headers, so a reader has to
 * consume fields in exactly the order the writer produced them. Failures return -1 or null, often
 * with an error number on the transcoder, while some readers return 1 when no file exists.
 */
#include "libqz/trans/intermediate_files.h"

#include <cstdlib>
#include <cstring>

#include "libqz/core_log.h"
#include "libqz/marker/crc32.h"

namespace qz {
namespace {

constexpr std::size_t kTableFileCapacity = 1048576;

// Input files take slots 0 to 2 and output files 3 to 5, so the Huffman output lands in 5. The
// default branch serves Huffman because qz_open_file has already refused unknown kinds.
int slot_of(int kind, int role) {
  const int base = role == kRoleInput ? 0 : 3;
  switch (kind) {
    case kKindDct: return base + 0;
    case kKindQnt: return base + 1;
    default: return base + 2;
  }
}

// Uses the source decompressor's block counts while there is one, and the saved component copies
// otherwise.
long total_blocks(const qztrans* t) {
  long blocks = 0;
  if (t->src) {
    for (int c = 0; c < t->src->num_components; ++c)
      blocks += static_cast<long>(t->src->comp_info[c].width_in_blocks) * t->src->comp_info[c].height_in_blocks;
  } else {
    for (int c = 0; c < t->num_comp_copies; ++c)
      blocks += static_cast<long>(t->comp_copies[c].width_in_blocks) * t->comp_copies[c].height_in_blocks;
  }
  return blocks;
}

std::size_t write_capacity(const qztrans* t, int kind, int role) {
  if (kind != kKindDct) return kTableFileCapacity;
  // Coefficients written back get exactly the room of the input file. While that file is still
  // being written its size field is the capacity, so its length is the write position; after the
  // first read, size is the length.
  const fio* input = t->files[kDctIn];
  if (role == kRoleOutput && input && (input->writing || input->readable))
    return input->writing ? input->get_pos() : input->size;
  // A block is 64 coefficients of 2 bytes, hence 128; the fixed part leaves room for the headers.
  return 3072 + 128 * static_cast<std::size_t>(total_blocks(t));
}

// The count of libjpeg table slots in use, from slot 0 up to the first empty one.
int slots_in_use(JQUANT_TBL* const* tables) {
  int n = 0;
  while (n < NUM_QUANT_TBLS && tables[n]) ++n;
  return n;
}

}  // namespace

// Kind, role and mode values do not overlap, so one switch serves all three. A combination such as
// 3 matches nothing and gives null.
const char* fname_flag_to_str(int flag) {
  switch (flag) {
    case 1: return "bin";
    case 2: return "txt";
    case 4: return "inp";
    case 8: return "out";
    case 16: return "dct";
    case 32: return "qnt";
    case 64: return "huf";
    default: return nullptr;
  }
}

std::string fname_from_flags(const std::string& base, int kind, int role, int mode) {
  const char* k = fname_flag_to_str(kind);
  const char* r = fname_flag_to_str(role);
  const char* m = fname_flag_to_str(mode);
  // An unknown flag leaves its part empty but keeps the dots, as in "x..inp.txt".
  return base + "." + (k ? k : "") + "." + (r ? r : "") + "." + (m ? m : "");
}

// Clears the slots without freeing, so on slots in use it would lose their buffers.
void qztrans_init_files(qztrans* t) {
  for (fio*& f : t->files) f = nullptr;
}

void destroy_and_free_fio(qztrans* t, int slot) {
  qz_destroy_fio(t->files[slot]);
  // Resetting the slot makes a second call harmless and lets a later write create a new fio.
  t->files[slot] = nullptr;
}

// For writing, it gives the slot a new buffer and drops the earlier contents; for reading, it
// rewinds what was written. The returned fio stays owned by the slot, so callers must not free it,
// and a later write to the same kind and role reuses the object while freeing the old buffer.
fio* qz_open_file(qztrans* t, int kind, int role, int mode, int access) {
  const bool kind_ok = kind == kKindDct || kind == kKindQnt || kind == kKindHuf;
  const bool role_ok = role == kRoleInput || role == kRoleOutput;
  const bool mode_ok = mode == kFioBinary || mode == kFioText;
  const bool access_ok = access == kAccessRead || access == kAccessWrite;
  if (!t || !kind_ok || !role_ok || !mode_ok || !access_ok) return nullptr;
  const int slot = slot_of(kind, role);
  fio*& f = t->files[slot];
  if (access == kAccessRead) {
    if (!f || !(f->writing || f->readable)) {
      qzlib_log_msg(kLogDebug, "open_file failed: %s", fname_from_flags(t->opts->name, kind, role, mode).c_str());
      return nullptr;
    }
    if (f->writing) {
      // The first read cuts size from the capacity to the bytes written, for example from 1048576
      // to 258 for two tables. This must happen once and before the rewind, since later the
      // position is that of the reader.
      f->size = f->get_pos();
      f->writing = 0;
      f->readable = 1;
    }
    f->current = f->start;
    qzlib_log_msg(kLogDebug, "open_file success: %s", f->name.c_str());
    return f;
  }
  // Computed and allocated before the slot is touched, so a failed allocation leaves an earlier
  // file in place.
  const std::size_t capacity = write_capacity(t, kind, role);
  auto* buffer = static_cast<unsigned char*>(std::malloc(capacity));
  if (!buffer) {
    qzlib_log_msg(kLogError, "memory allocation of %ld KB failed!!!", static_cast<long>(capacity / 1024));
    qztrans_set_error(t, 32);
    return nullptr;
  }
  if (!f) f = qz_new_mem_fio(mode);
  if (!f) {
    std::free(buffer);
    qztrans_set_error(t, 32);
    return nullptr;
  }
  qz_fio_set_mem_buf(f, buffer, capacity, 1, mode);
  // The name is set after the buffer because qz_fio_set_mem_buf clears it.
  f->name = fname_from_flags(t->opts->name, kind, role, mode);
  f->writing = 1;
  f->readable = 0;
  qzlib_log_msg(kLogDebug, "open_file() succeeded. name:%s mode:%s ", f->name.c_str(), "w");
  return f;
}

// Falls back to the other role when the preferred file was not written, so the encoder can take
// the decoder's tables if the transcoder produced none. Opening also ends the writing of the
// chosen file.
fio* qz_get_input_file(qztrans* t, int kind) {
  const bool transcoder = t->stage == kStageTranscoder;
  const int first = transcoder ? kRoleInput : kRoleOutput;
  const int second = transcoder ? kRoleOutput : kRoleInput;
  if (fio* f = qz_open_file(t, kind, first, kFioBinary, kAccessRead)) return f;
  return qz_open_file(t, kind, second, kFioBinary, kAccessRead);
}

// Stores a 16-bit count and then 64 unsigned 16-bit steps per table. Four tables need 2 + 4 * 128
// = 514 bytes, far below the capacity, so the write results are not checked.
int qztrans_write_qnt_file(qztrans* t) {
  fio* f = qz_open_file(t, kKindQnt, kRoleInput, kFioBinary, kAccessWrite);
  if (!f) return -1;
  const int n = slots_in_use(t->src->quant_tbl_ptrs);
  f->write_i16(static_cast<std::int16_t>(n));
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 64; ++k) f->write_u16(t->src->quant_tbl_ptrs[i]->quantval[k]);
  return 0;
}

int qztrans_write_qnt_file_trs(qztrans* t) {
  fio* f = qz_open_file(t, kKindQnt, kRoleOutput, kFioBinary, kAccessWrite);
  if (!f) return -1;
  // Clamped to the four tables the readers accept: -1 becomes 0 and 6 becomes 4.
  const int n = t->num_quant_tables < 0 ? 0 : t->num_quant_tables > 4 ? 4 : t->num_quant_tables;
  f->write_i16(static_cast<std::int16_t>(n));
  // The low 16 bits are kept through the signed cast, so a step of 40000 returns as 40000 when it
  // is read unsigned.
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 64; ++k) f->write_i16(static_cast<std::int16_t>(t->tables[i][k] & 0xFFFF));
  return 0;
}

int qztrans_read_quant_file_trs(qztrans* t) {
  fio* f = qz_get_input_file(t, kKindQnt);
  if (!f) {
    qzlib_log_msg(kLogError, "do_trs() Failed!!! - could not find input quantization tables file");
    qztrans_set_error(t, 28);
    return -1;
  }
  // The count is checked before it is stored, so a bad file leaves num_quant_tables and the tables
  // unchanged.
  const int n = f->read_i16();
  if (n < 0 || n > 4) {
    qzlib_log_msg(kLogError, "read_qnt_file_direct - bad number of tables %d. should be between 0 and %d", n, 4);
    qztrans_set_error(t, 28);
    return -1;
  }
  t->num_quant_tables = n;
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 64; ++k) t->tables[i][k] = f->read_u16();
  return 0;
}

int qztrans_read_qnt_file(qztrans* t, std::uint32_t& crc) {
  crc = 0;
  fio* f = qz_get_input_file(t, kKindQnt);
  if (!f) return -1;
  const int n = f->read_i16();
  if (n < 0 || n > 4) {
    qzlib_log_msg(kLogError, "read_qnt_file() - bad number of tables %d. should be between 0 and %d", n, 4);
    qztrans_set_error(t, 32795);
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    JQUANT_TBL*& table = t->dst->quant_tbl_ptrs[i];
    // libjpeg allocates the table from its own pool and frees it with the compressor.
    if (!table) table = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(t->dst));
    std::uint16_t values[64];
    // With unquantised output every step is 1 and the file's steps are not read; the checksum is
    // then that of a table of ones.
    for (int k = 0; k < 64; ++k) values[k] = t->opts->unquantised_output ? 1 : f->read_u16();
    for (int k = 0; k < 64; ++k) table->quantval[k] = values[k];
    // libjpeg omits tables marked as sent, so the mark is cleared to have the new steps written.
    table->sent_table = FALSE;
    if (i == 0) crc = quant_table_checksum(values);
  }
  return 0;
}

namespace {

// Writes the number of tables, then for each the 16 counts of codes per length and the symbols
// themselves. The symbol total is not stored because it is the sum of the counts: 12 symbols take
// 16 + 12 = 28 bytes.
void write_huf_group(fio* f, JHUFF_TBL* const* tables) {
  int n = 0;
  while (n < NUM_HUFF_TBLS && tables[n]) ++n;
  f->write_i16(static_cast<std::int16_t>(n));
  for (int i = 0; i < n; ++i) {
    int symbols = 0;
    for (int b = 1; b <= 16; ++b) {
      f->write_i8(static_cast<std::int8_t>(tables[i]->bits[b]));
      symbols += tables[i]->bits[b];
    }
    // huffval holds 256 bytes, so a larger sum must not drive the copy past it.
    if (symbols > 256) symbols = 256;
    f->write_buf(tables[i]->huffval, static_cast<std::size_t>(symbols));
  }
}

int read_huf_group(fio* f, j_compress_ptr dst, JHUFF_TBL** tables) {
  const int n = f->read_i16();
  if (n < 0 || n > 4) {
    qzlib_log_msg(kLogError, "read_huf_file - bad number of tables %d. should be between 0 and %d", n, 4);
    return -1;
  }
  for (int i = 0; i < n; ++i) {
    if (!tables[i]) tables[i] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(dst));
    int symbols = 0;
    // The file carries lengths 1 to 16 only, so the unused entry 0 is set here.
    tables[i]->bits[0] = 0;
    for (int b = 1; b <= 16; ++b) {
      // The cast undoes the signed storage: a count of 200 is read as -56 and becomes 200 again.
      tables[i]->bits[b] = static_cast<UINT8>(f->read_i8());
      symbols += tables[i]->bits[b];
    }
    // Sixteen counts of up to 255 can add up to 4080, so the sum is checked before filling the
    // 256-byte huffval.
    if (symbols > 256) return -1;
    f->read_buf(tables[i]->huffval, static_cast<std::size_t>(symbols));
    tables[i]->sent_table = FALSE;
  }
  return 0;
}

}  // namespace

int qztrans_write_huf_file(qztrans* t) {
  fio* f = qz_open_file(t, kKindHuf, kRoleInput, kFioBinary, kAccessWrite);
  if (!f) return -1;
  f->write_annotation("cinfo->dc_huff_tbl_ptrs:");
  // The DC group comes first, and qztrans_read_huf_file depends on that order because the groups
  // carry no label.
  write_huf_group(f, t->src->dc_huff_tbl_ptrs);
  f->write_annotation("cinfo->ac_huff_tbl_ptrs:");
  write_huf_group(f, t->src->ac_huff_tbl_ptrs);
  return 0;
}

int qztrans_read_huf_file(qztrans* t) {
  fio* f = qz_get_input_file(t, kKindHuf);
  if (!f) return 1;  // none written: libjpeg's tables stay
  if (read_huf_group(f, t->dst, t->dst->dc_huff_tbl_ptrs) != 0) return -1;
  return read_huf_group(f, t->dst, t->dst->ac_huff_tbl_ptrs);
}

int dct_write_header(fio* f, const dcthdr& hdr) {
  // The length counts the four fields after it, not itself. Each write returns 0 or -1, so OR-ing
  // the results gives -1 if one of them failed.
  int rc = f->write_i16(8);
  rc |= f->write_u16(static_cast<std::uint16_t>(hdr.image_width));
  rc |= f->write_u16(static_cast<std::uint16_t>(hdr.image_height));
  rc |= f->write_i16(static_cast<std::int16_t>(hdr.color_space));
  rc |= f->write_i16(static_cast<std::int16_t>(hdr.num_components));
  return rc;
}

int dct_write_component(fio* f, const dctcomp& comp, int qnt_index, int dc_index, int ac_index,
                        const std::int16_t* blocks, const int* dequantise_with) {
  // These 14 bytes are the seven fields of the loop; the block counts that follow lie outside the
  // stated length, and readers fetch them after skipping the header.
  int rc = f->write_i16(14);
  for (int v : {qnt_index, dc_index, ac_index, comp.h_samp_factor, comp.v_samp_factor, comp.width, comp.height})
    rc |= f->write_i16(static_cast<std::int16_t>(v));
  rc |= f->write_i16(static_cast<std::int16_t>(comp.width_in_blocks));
  rc |= f->write_i16(static_cast<std::int16_t>(comp.height_in_blocks));
  const std::size_t count = static_cast<std::size_t>(comp.width_in_blocks) * comp.height_in_blocks * 64;
  if (!dequantise_with) return rc | f->write_buf(blocks, count * sizeof(std::int16_t));
  // The step repeats for every block: coefficient 65 is entry 1 of the second block, so a value of
  // 3 with step 7 there is stored as 21.
  for (std::size_t i = 0; i < count; ++i)
    rc |= f->write_i16(static_cast<std::int16_t>(blocks[i] * dequantise_with[i % 64]));
  return rc;
}

int qztrans_write_dct_file_trs(qztrans* t) {
  fio* f = qz_open_file(t, kKindDct, kRoleOutput, kFioBinary, kAccessWrite);
  if (!f) return -1;
  int rc = dct_write_header(f, t->hdr);
  for (int c = 0; c < t->hdr.num_components; ++c) {
    const dctcomp& comp = t->comps[c];
    rc |= dct_write_component(f, comp, comp.quant_tbl_no, comp.dc_tbl_no, comp.ac_tbl_no, comp.coefs, nullptr);
  }
  return rc == 0 ? 0 : -1;
}

// Fills the header and components, allocating two arrays for each component. If a later component
// fails, arrays already allocated stay in t->comps for the caller to free.
int qztrans_read_dct_file_trs(qztrans* t) {
  fio* f = qz_get_input_file(t, kKindDct);
  if (!f) {
    qztrans_set_error(t, 14);
    return -1;
  }
  const int header = f->read_i16();
  const std::size_t start = f->get_pos();
  t->hdr.image_width = f->read_u16();
  t->hdr.image_height = f->read_u16();
  t->hdr.color_space = f->read_i16();
  t->hdr.num_components = f->read_i16();
  // Jumping by the stated length lets a longer header pass: with 12, the 4 bytes after the known
  // fields are skipped. A length below 8 would put the cursor back inside fields already read.
  if (header < 8 || f->set_pos(start + static_cast<std::size_t>(header)) != 0 || t->hdr.num_components < 1 ||
      t->hdr.num_components > kMaxComponents) {
    qztrans_set_error(t, 18);
    return -1;
  }
  for (int c = 0; c < t->hdr.num_components; ++c) {
    dctcomp& comp = t->comps[c];
    const int comp_header = f->read_i16();
    const std::size_t comp_start = f->get_pos();
    comp.quant_tbl_no = f->read_i16();
    comp.dc_tbl_no = f->read_i16();
    comp.ac_tbl_no = f->read_i16();
    comp.h_samp_factor = f->read_i16();
    comp.v_samp_factor = f->read_i16();
    comp.width = f->read_i16();
    comp.height = f->read_i16();
    if (comp_header < 14 || f->set_pos(comp_start + static_cast<std::size_t>(comp_header)) != 0) {
      qztrans_set_error(t, 18);
      return -1;
    }
    comp.width_in_blocks = f->read_i16();
    comp.height_in_blocks = f->read_i16();
    t->hdr.comp[c].width = comp.width;
    t->hdr.comp[c].height = comp.height;
    if (comp.width_in_blocks <= 0 || comp.height_in_blocks <= 0 || comp.quant_tbl_no < 0 || comp.quant_tbl_no > 3) {
      qztrans_set_error(t, 18);
      return -1;
    }
    const std::size_t count = static_cast<std::size_t>(comp.width_in_blocks) * comp.height_in_blocks * 64;
    // The blocks must be in the file before anything is allocated for them.
    if (count * sizeof(std::int16_t) > f->get_size() - f->get_pos()) {
      qztrans_set_error(t, 18);
      return -1;
    }
    comp.coefs = static_cast<std::int16_t*>(std::calloc(count, sizeof(std::int16_t)));
    // Only coefs is filled from the file; dequantized stays zero here.
    comp.dequantized = static_cast<std::int16_t*>(std::calloc(count, sizeof(std::int16_t)));
    if (!comp.coefs || !comp.dequantized) {
      qztrans_set_error(t, 29);
      return -1;
    }
    if (f->read_buf(comp.coefs, count * sizeof(std::int16_t)) != count * sizeof(std::int16_t)) {
      qztrans_set_error(t, 18);
      return -1;
    }
  }
  return 0;
}

// Copies coefficients straight into the destination's virtual arrays, taking the number of
// components from the compressor and skipping the file's own header fields. Returns 1 when there
// is no file, -1 when it is malformed or short, and 0 on success.
int qztrans_read_dct_file(qztrans* t, jvirt_barray_ptr* arrays) {
  fio* f = qz_get_input_file(t, kKindDct);
  if (!f) return 1;
  const int header = f->read_i16();
  if (header < 8 || f->move_pos(header) != 0) return -1;
  for (int c = 0; c < t->dst->num_components; ++c) {
    const int comp_header = f->read_i16();
    if (comp_header < 0 || f->move_pos(comp_header) != 0) return -1;
    const int wib = f->read_i16();
    const int hib = f->read_i16();
    const jpeg_component_info& info = t->dst->comp_info[c];
    for (int row = 0; row < hib; ++row) {
      JBLOCKARRAY rows = (*t->dst->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(t->dst), arrays[c],
                                                             static_cast<JDIMENSION>(row), 1, TRUE);
      for (int col = 0; col < wib; ++col) {
        JCOEF block[64];
        // Each block is read even when it lies outside the destination's grid, because the next
        // one starts right after it. With 3 blocks per row in the file and 2 in the destination,
        // the third is read and dropped.
        if (f->read_buf(block, sizeof block) != sizeof block) return -1;
        if (static_cast<JDIMENSION>(row) < info.height_in_blocks && static_cast<JDIMENSION>(col) < info.width_in_blocks)
          std::memcpy(rows[0][col], block, sizeof block);
      }
    }
  }
  return 0;
}

// The value may come from a file as a plain 16-bit number, so those not listed need the default
// text.
const char* jcolor_space_str(int color_space) {
  switch (color_space) {
    case JCS_UNKNOWN: return "Unknown";
    case JCS_GRAYSCALE: return "Monochrome";
    case JCS_RGB: return "RGB";
    case JCS_YCbCr: return "Y/Cb/Cr";
    case JCS_CMYK: return "C/M/Y/K";
    case JCS_YCCK: return "Y/Cb/Cr/K";
    default: return "Undefined";
  }
}

}  // namespace qz
