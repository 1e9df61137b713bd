// The tile canvas: one zero-filled block holding the Y, Cb and Cr planes of
// the whole image, into which the decoded tiles' rows are laid side by side
// and cut at the image's right and bottom edges. A single image is a grid of
// one cell. Sizes are 64-bit throughout, and no row ever lands outside the
// block, whatever the tiles deliver.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace xh {

class CLogBase;

// Where the cells of a grid go on the canvas.
struct CanvasLayout {
  std::int64_t columns = 0, rows = 0;
  std::int64_t tile_width = 0, tile_height = 0;
  std::int64_t edge_width = 0, edge_height = 0;  // the last column's width, the last row's height
  std::int64_t width = 0, height = 0;            // the canvas: the image size rounded up to even
  int luma_bytes = 1, chroma_bytes = 1;
  int format = 1;  // 1 for 4:2:0, 2 for 4:2:2
  std::uint64_t luma_plane = 0, chroma_plane = 0;  // bytes
  std::uint64_t size() const { return luma_plane + 2 * chroma_plane; }
  std::int64_t chroma_rows() const { return format == 1 ? height / 2 : height; }
};

// The layout for an image of image_width x image_height in cells of
// tile_width x tile_height (each above 0), on a canvas of canvas_width x
// canvas_height.
CanvasLayout canvas_layout(std::int64_t image_width, std::int64_t image_height, std::int64_t canvas_width,
                           std::int64_t canvas_height, std::int64_t tile_width, std::int64_t tile_height,
                           int luma_bytes, int chroma_bytes, int format);

// What the tile decoder writes to: one component of one picture at a time,
// row by row.
class CWriterBase {
 public:
  virtual ~CWriterBase() = default;
  virtual void init_comp(int component, int row_bytes) = 0;
  virtual void write(const std::uint8_t* row) = 0;
  virtual std::uint8_t* get_yuv(int& format, std::int32_t& width, std::int32_t& height, std::uint64_t& size) = 0;
};

struct CellExtent {
  std::int64_t width = 0, height = 0;
};

class CWriterMem : public CWriterBase {
 public:
  // Allocates the canvas; a canvas of more than max_pixels pixels is refused
  // (zr_error) before anything is allocated.
  CWriterMem(std::int32_t image_width, std::int32_t image_height, std::int32_t canvas_width,
             std::int32_t canvas_height, std::int32_t tile_width, std::int32_t tile_height, int luma_bytes,
             int chroma_bytes, int format, std::uint64_t max_pixels, CLogBase* log);

  // Starts a component (0 Y, 1 Cb, 2 Cr) of the current cell whose rows
  // are row_bytes long.
  void init_comp(int component, int row_bytes) override;
  // Lays one row of the current component into the current cell, cut to
  // the cell's width and the canvas; rows past the cell's height, and rows
  // of a cell past the grid, are dropped.
  void write(const std::uint8_t* row) override;
  std::uint8_t* get_yuv(int& format, std::int32_t& width, std::int32_t& height, std::uint64_t& size) override;
  // Moves to the next cell, row by row.
  void next_tile();
  // The part of the current cell that lies inside the image, which its
  // picture has to cover.
  CellExtent cell_in_image() const;
  const CanvasLayout& layout() const { return layout_; }

 private:
  void set_offsets_to_tile(std::int64_t column);

  CLogBase* log_;
  std::int64_t image_width_, image_height_;
  CanvasLayout layout_;
  int component_ = 0;
  int row_bytes_ = 0;
  std::int64_t tile_row_ = 0, tile_column_ = 0;
  std::unique_ptr<std::uint8_t, decltype(&std::free)> canvas_{nullptr, &std::free};
  std::uint8_t* plane_[3] = {};
  std::int64_t plane_rows_[3] = {};
  std::int64_t stride_[3] = {};
  std::int64_t copy_length_[3] = {};
  std::int64_t first_row_[3] = {};  // the current cell's first row in each plane
  std::int64_t first_byte_[3] = {};  // and its first byte in each row
  std::int64_t cell_rows_[3] = {};
  std::int64_t last_row_rows_[3] = {};
  std::int64_t row_counter_ = 0;
};

}  // namespace xh
