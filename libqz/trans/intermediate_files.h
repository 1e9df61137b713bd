// The named intermediate files through which the transcoder's stages hand
// over quantisation tables, Huffman tables and coefficients. They live in
// memory: a stage writes one, the next stage opens it for reading.
#pragma once

#include <cstdint>
#include <string>

#include "libqz/trans/qztrans.h"

namespace qz {

// "jpeg_file.qnt.out.bin" for base "jpeg_file" and the flags 32, 8, 1.
std::string fname_from_flags(const std::string& base, int kind, int role, int mode);
// The three letters of one flag, or null.
const char* fname_flag_to_str(int flag);

// The fio in the transcoder's slot for (kind, role), or null (the error
// number tells why). Reading needs an earlier write into the same slot.
fio* qz_open_file(qztrans* t, int kind, int role, int mode, int access);
// The file a stage reads: the transcoder stage prefers the decoder stage's
// file, the others the transcoder stage's.
fio* qz_get_input_file(qztrans* t, int kind);
void qztrans_init_files(qztrans* t);
void destroy_and_free_fio(qztrans* t, int slot);

// Quantisation tables.
int qztrans_write_qnt_file(qztrans* t);         // the source's tables, decoder stage
int qztrans_write_qnt_file_trs(qztrans* t);     // the new tables, transcoder stage
int qztrans_read_quant_file_trs(qztrans* t);    // into t->tables
// Into the destination's table slots; returns 0 and sets crc to the
// checksum of table 0, or -1.
int qztrans_read_qnt_file(qztrans* t, std::uint32_t& crc);

// Huffman tables (only with op_optimized_huffman 2).
int qztrans_write_huf_file(qztrans* t);
int qztrans_read_huf_file(qztrans* t);

// Coefficients.
int dct_write_header(fio* f, const dcthdr& hdr);
int dct_write_component(fio* f, const dctcomp& comp, int qnt_index, int dc_index, int ac_index,
                        const std::int16_t* blocks, const int* dequantise_with);
int qztrans_write_dct_file_trs(qztrans* t);
int qztrans_read_dct_file_trs(qztrans* t);
int qztrans_read_dct_file(qztrans* t, jvirt_barray_ptr* arrays);

// "Monochrome", "Y/Cb/Cr"... for libjpeg's colour spaces.
const char* jcolor_space_str(int color_space);

}  // namespace qz
