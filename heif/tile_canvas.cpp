/*
 * Computes where a grid's cells fall on an even-sized canvas and copies decoded rows into them.
 * The constructor fixes the layout and allocates the planes; after that a caller works cell by
 * cell, with init_comp before each component, write for each row and next_tile before the next
 * picture. The current cell, component and row counter are shared state, so calls out of that
 * order put rows in the wrong place. get_yuv lends out the finished block.
 */
#include "heif/tile_canvas.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "heif/errors.h"
#include "heif/heif_log.h"

namespace xh {

CanvasLayout canvas_layout(std::int64_t image_width, std::int64_t image_height, std::int64_t canvas_width,
                           std::int64_t canvas_height, std::int64_t tile_width, std::int64_t tile_height,
                           int luma_bytes, int chroma_bytes, int format) {
  CanvasLayout l;
  l.tile_width = tile_width;
  l.tile_height = tile_height;
  // The image size, not the even canvas, decides how many cells there are;
  // the last column and row keep what is left of the canvas.
  l.columns = (image_width + tile_width - 1) / tile_width;
  // Rounded up: an image 1000 high in 512-high tiles has (1000 + 511) / 512 = 2 rows, and the last
  // keeps 1000 - 512 = 488.
  l.rows = (image_height + tile_height - 1) / tile_height;
  l.edge_width = canvas_width - (l.columns - 1) * tile_width;
  l.edge_height = canvas_height - (l.rows - 1) * tile_height;
  l.width = canvas_width;
  l.height = canvas_height;
  l.luma_bytes = luma_bytes;
  l.chroma_bytes = chroma_bytes;
  l.format = format;
  const auto pixels = static_cast<std::uint64_t>(canvas_width) * static_cast<std::uint64_t>(canvas_height);
  l.luma_plane = pixels * static_cast<std::uint64_t>(luma_bytes);
  // The size of one chroma plane, which size() counts twice. 320x240 in 4:2:0 gives 76,800 / 4 =
  // 19,200 bytes at one byte per sample, in 4:2:2 38,400.
  l.chroma_plane = (format == 1 ? pixels / 4 : pixels / 2) * static_cast<std::uint64_t>(chroma_bytes);
  return l;
}

CWriterMem::CWriterMem(std::int32_t image_width, std::int32_t image_height, std::int32_t canvas_width,
                       std::int32_t canvas_height, std::int32_t tile_width, std::int32_t tile_height, int luma_bytes,
                       int chroma_bytes, int format, std::uint64_t max_pixels, CLogBase* log)
    : log_(log),
      image_width_(image_width),
      image_height_(image_height),
      layout_(canvas_layout(image_width, image_height, canvas_width, canvas_height, tile_width, tile_height,
                            luma_bytes, chroma_bytes, format)) {
  const auto pixels = static_cast<std::uint64_t>(canvas_width) * static_cast<std::uint64_t>(canvas_height);
  if (pixels > max_pixels)
    fail(log_, kTileCheck, "CWriterMem: a canvas of %llu pixels is over the cap of %llu",
         static_cast<unsigned long long>(pixels), static_cast<unsigned long long>(max_pixels));
  canvas_.reset(static_cast<std::uint8_t*>(std::calloc(layout_.size(), 1)));
  // calloc may return null for a size of zero, so null means out of memory only when bytes were
  // asked for.
  if (!canvas_ && layout_.size() > 0) throw std::bad_alloc();
  // The planes follow each other without gaps: for 320x240 in 4:2:0, Cb starts at byte 76,800 and
  // Cr at 96,000.
  plane_[0] = canvas_.get();
  plane_[1] = plane_[0] + layout_.luma_plane;
  plane_[2] = plane_[1] + layout_.chroma_plane;
  plane_rows_[0] = layout_.height;
  plane_rows_[1] = plane_rows_[2] = layout_.chroma_rows();
  stride_[0] = layout_.width * luma_bytes;
  stride_[1] = stride_[2] = layout_.width / 2 * chroma_bytes;
  set_offsets_to_tile(0);
  log_->log(kLogDetail, "canvas %lldx%lld, %lldx%lld cells of %dx%d, edges %lldx%lld, %llu bytes\n",
            static_cast<long long>(layout_.width), static_cast<long long>(layout_.height),
            static_cast<long long>(layout_.columns), static_cast<long long>(layout_.rows), tile_width, tile_height,
            static_cast<long long>(layout_.edge_width), static_cast<long long>(layout_.edge_height),
            static_cast<unsigned long long>(layout_.size()));
}

// Reads tile_row_, so the row has to be up to date before the call. Cell (1, 1) of 512x512 tiles
// in 4:2:0 starts at luma row 512, byte 512, and at chroma row 256, byte 256; in 4:2:2 the chroma
// row stays 512.
void CWriterMem::set_offsets_to_tile(std::int64_t column) {
  const CanvasLayout& l = layout_;
  const std::int64_t x = column * l.tile_width;
  const std::int64_t y = tile_row_ * l.tile_height;
  const bool last_column = column == l.columns - 1;
  const std::int64_t width = last_column ? l.edge_width : l.tile_width;
  first_row_[0] = y;
  first_row_[1] = first_row_[2] = l.format == 1 ? y / 2 : y;
  first_byte_[0] = x * l.luma_bytes;
  first_byte_[1] = first_byte_[2] = x / 2 * l.chroma_bytes;
  copy_length_[0] = width * l.luma_bytes;
  copy_length_[1] = copy_length_[2] = width / 2 * l.chroma_bytes;
  cell_rows_[0] = l.tile_height;
  cell_rows_[1] = cell_rows_[2] = l.format == 1 ? l.tile_height / 2 : l.tile_height;
  last_row_rows_[0] = l.edge_height;
  last_row_rows_[1] = last_row_rows_[2] = l.format == 1 ? l.edge_height / 2 : l.edge_height;
}

void CWriterMem::init_comp(int component, int row_bytes) {
  component_ = component;
  row_bytes_ = row_bytes;
  // Without this reset the next component's rows would continue below the previous one's and be
  // dropped.
  row_counter_ = 0;
}

void CWriterMem::write(const std::uint8_t* row) {
  const int c = component_;
  // Counted before any return, so a dropped row still takes its place in the cell.
  const std::int64_t counter = row_counter_++;
  if (c < 0 || c > 2 || tile_row_ >= layout_.rows || row_bytes_ <= 0) return;
  // Rows past the cell's height are dropped: they would otherwise show in
  // the cell below wherever its own picture does not overwrite them.
  if (counter >= (tile_row_ == layout_.rows - 1 ? last_row_rows_[c] : cell_rows_[c])) return;
  const std::int64_t plane_row = first_row_[c] + counter;
  if (plane_row >= plane_rows_[c]) return;
  const std::int64_t room = stride_[c] - first_byte_[c];
  // The shortest of cell, delivered row and room to the plane's right edge: a 1024-byte row for a
  // 512-byte cell is cut to 512, and a short row is never read past its end.
  const std::int64_t length = std::min({copy_length_[c], static_cast<std::int64_t>(row_bytes_), room});
  if (length <= 0) return;
  std::memcpy(plane_[c] + plane_row * stride_[c] + first_byte_[c], row, static_cast<std::size_t>(length));
}

void CWriterMem::next_tile() {
  if (tile_column_ == layout_.columns - 1) {
    // After the last cell this equals the number of rows, and write then drops everything.
    ++tile_row_;
    tile_column_ = 0;
  } else {
    ++tile_column_;
  }
  set_offsets_to_tile(tile_column_);
}

// Measured against the image, not the canvas: with an image 1023 wide and tiles of 512, the second
// column needs 1023 - 512 = 511 samples, so the padding column is not demanded. Past the grid the
// extent is 0.
CellExtent CWriterMem::cell_in_image() const {
  const CanvasLayout& l = layout_;
  const std::int64_t x = tile_column_ * l.tile_width, y = tile_row_ * l.tile_height;
  return {std::max<std::int64_t>(0, std::min(l.tile_width, image_width_ - x)),
          std::max<std::int64_t>(0, std::min(l.tile_height, image_height_ - y))};
}

std::uint8_t* CWriterMem::get_yuv(int& format, std::int32_t& width, std::int32_t& height, std::uint64_t& size) {
  format = layout_.format;
  // Adds up to the canvas width again, since edge_width was derived as the remainder.
  width = static_cast<std::int32_t>((layout_.columns - 1) * layout_.tile_width + layout_.edge_width);
  height = static_cast<std::int32_t>((layout_.rows - 1) * layout_.tile_height + layout_.edge_height);
  size = layout_.size();
  // The block stays owned by the writer and is freed with it.
  return canvas_.get();
}

}  // namespace xh
