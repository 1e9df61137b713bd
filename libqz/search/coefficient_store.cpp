/*
 * Gives the search direct pointers to every block row of a picture's coefficients, whichever of
 * the two sources holds them. The constructor copies the header, lets isUseFIODCT choose one of
 * the two bind functions, and runs check last, because check compares sizes and table slots that
 * only binding has filled in. Coefficients are not copied: the row pointers lead into the source's
 * own memory, so that memory must outlive the store, and writing through block() changes the
 * source. Every refusal is an std::invalid_argument thrown from the constructor, so a store that
 * exists has passed all the tests.
 */
#include "libqz/search/coefficient_store.h"

#include <csetjmp>
#include <stdexcept>
#include <type_traits>

namespace qz::search {
namespace {

static_assert(std::is_same_v<JCOEF, std::int16_t>, "libjpeg's coefficients must be 16-bit");

// libjpeg reports a bad access through its error exit, which must not jump
// across C++ frames. While the rows are fetched the exit is redirected to a
// jump that lands in fetchBlockRows itself, a frame without destructors.
thread_local std::jmp_buf* fetchJump = nullptr;

// Passing 1 makes setjmp return non-zero, which is how fetchBlockRows recognises a failure.
// fetchJump must point at a live buffer, so this exit is installed only while fetchBlockRows is
// running.
[[noreturn]] void fetchErrorExit(j_common_ptr) { std::longjmp(*fetchJump, 1); }

bool fetchBlockRows(j_decompress_ptr cinfo, jvirt_barray_ptr array, int rows, std::int16_t** out) {
  jpeg_error_mgr* err = cinfo->err;
  // Both old values are saved before setjmp and not changed afterwards, so they still hold their
  // values after the longjmp. Both ways out must restore them, or libjpeg would later jump into a
  // frame that has ended.
  void (*const previousExit)(j_common_ptr) = err->error_exit;
  std::jmp_buf* const previousJump = fetchJump;
  std::jmp_buf jump;
  fetchJump = &jump;
  err->error_exit = fetchErrorExit;
  if (setjmp(jump)) {
    err->error_exit = previousExit;
    fetchJump = previousJump;
    return false;
  }
  // Once jpeg_read_coefficients is done every array is whole in memory, so
  // the row addresses stay valid for as long as the decompressor lives.
  for (int row = 0; row < rows; ++row) {
    // One row is asked for at a time, and TRUE requests write access because the search rewrites
    // the coefficients in place. The result is a list of row pointers, so blocks[0][0] is the
    // first block of the row and decays to a pointer to its first coefficient.
    JBLOCKARRAY blocks = (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo), array,
                                                           static_cast<JDIMENSION>(row), 1, TRUE);
    out[row] = blocks[0][0];
  }
  err->error_exit = previousExit;
  fetchJump = previousJump;
  return true;
}

[[noreturn]] void refuse(const char* why) { throw std::invalid_argument(why); }

}  // namespace

CoefficientStore::CoefficientStore(const CoefficientSource& source) {
  if (!source.hdr) refuse("no picture header");
  // Four is also the size of the controller's table arrays, which are indexed up to this count.
  if (source.numTables < 1 || source.numTables > 4) refuse("table count outside 1..4");
  header_ = *source.hdr;
  if (source.isUseFIODCT)
    bindDctFile(source);
  else
    bindLibjpeg(source);
  check(source);
}

void CoefficientStore::bindLibjpeg(const CoefficientSource& source) {
  jpeg_decompress_struct* cinfo = source.srcinfo;
  if (!cinfo || !source.coefArrays || !cinfo->comp_info || !cinfo->err || !cinfo->mem) refuse("no coefficient arrays");
  const int count = cinfo->num_components;
  if (count < 1 || count > kMaxComponents) refuse("component count outside 1..4");
  // A header count of 0 means it was left out and is taken from the decoder; any other value has
  // to agree with it.
  if (header_.num_components != 0 && header_.num_components != count) refuse("header and source disagree");
  header_.num_components = count;
  // If either dimension is missing both are replaced, so that a width and a height from different
  // sources are never mixed.
  if (header_.image_width <= 0 || header_.image_height <= 0) {
    header_.image_width = static_cast<int>(cinfo->image_width);
    header_.image_height = static_cast<int>(cinfo->image_height);
  }
  header_.color_space = cinfo->jpeg_color_space;
  layouts_.resize(static_cast<std::size_t>(count));
  rows_.resize(static_cast<std::size_t>(count));
  dequantized_.assign(static_cast<std::size_t>(count), nullptr);
  for (int c = 0; c < count; ++c) {
    const jpeg_component_info& info = cinfo->comp_info[c];
    ComponentLayout& layout = layouts_[static_cast<std::size_t>(c)];
    layout.widthInBlocks = static_cast<int>(info.width_in_blocks);
    layout.heightInBlocks = static_cast<int>(info.height_in_blocks);
    layout.table = info.quant_tbl_no;
    if (header_.comp[c].width <= 0 || header_.comp[c].height <= 0) {
      header_.comp[c].width = static_cast<int>(info.downsampled_width);
      header_.comp[c].height = static_cast<int>(info.downsampled_height);
    }
    layout.width = header_.comp[c].width;
    layout.height = header_.comp[c].height;
    // This has to come before the resize below: a negative height cast to size_t would ask for an
    // enormous table.
    if (!source.coefArrays[c] || layout.widthInBlocks < 1 || layout.heightInBlocks < 1) refuse("empty component");
    std::vector<std::int16_t*>& rows = rows_[static_cast<std::size_t>(c)];
    // fetchBlockRows writes through a bare pointer, so the table needs its full length beforehand.
    rows.resize(static_cast<std::size_t>(layout.heightInBlocks));
    if (!fetchBlockRows(cinfo, source.coefArrays[c], layout.heightInBlocks, rows.data()))
      refuse("coefficient rows not accessible");
  }
}

void CoefficientStore::bindDctFile(const CoefficientSource& source) {
  // Here the header alone supplies the component count, since the records carry none; comps must
  // hold at least that many entries.
  const int count = header_.num_components;
  if (!source.comps) refuse("no component records");
  if (count < 1 || count > kMaxComponents) refuse("component count outside 1..4");
  layouts_.resize(static_cast<std::size_t>(count));
  rows_.resize(static_cast<std::size_t>(count));
  dequantized_.assign(static_cast<std::size_t>(count), nullptr);
  for (int c = 0; c < count; ++c) {
    const dctcomp& comp = source.comps[c];
    ComponentLayout& layout = layouts_[static_cast<std::size_t>(c)];
    layout.widthInBlocks = comp.width_in_blocks;
    layout.heightInBlocks = comp.height_in_blocks;
    layout.table = comp.quant_tbl_no;
    if (header_.comp[c].width <= 0 || header_.comp[c].height <= 0) {
      header_.comp[c].width = comp.width;
      header_.comp[c].height = comp.height;
    }
    layout.width = header_.comp[c].width;
    layout.height = header_.comp[c].height;
    if (!comp.coefs || layout.widthInBlocks < 1 || layout.heightInBlocks < 1) refuse("empty component");
    std::vector<std::int16_t*>& rows = rows_[static_cast<std::size_t>(c)];
    rows.resize(static_cast<std::size_t>(layout.heightInBlocks));
    // Rows lie back to back. With 10 blocks across, a row is 640 coefficients long and block row 2
    // starts at coefs + 1280.
    const std::ptrdiff_t rowLength = static_cast<std::ptrdiff_t>(layout.widthInBlocks) * kBlockSize;
    for (int by = 0; by < layout.heightInBlocks; ++by) rows[static_cast<std::size_t>(by)] = comp.coefs + by * rowLength;
    // May be null, in which case dequantizedBlock answers null for this component.
    dequantized_[static_cast<std::size_t>(c)] = comp.dequantized;
  }
}

// For example, a width of 17 needs three blocks (24 samples); with two blocks (16) it is refused.
// The table test matters because the controller indexes its tables with layout.table without
// testing it again.
void CoefficientStore::check(const CoefficientSource& source) const {
  if (header_.image_width <= 0 || header_.image_height <= 0) refuse("empty image");
  for (const ComponentLayout& layout : layouts_) {
    // Every decoded sample must come from a block that exists.
    if (layout.width < 1 || layout.height < 1 || layout.width > layout.widthInBlocks * 8 ||
        layout.height > layout.heightInBlocks * 8)
      refuse("component size does not match its blocks");
    if (layout.table < 0 || layout.table >= source.numTables) refuse("table slot outside the source's tables");
  }
}

}  // namespace qz::search
