// Whether the items a HEIC file's primary image is made of agree with one
// another: a coded image's size with its ispe property, and a grid's tiles
// with its descriptor. Writers always make them agree, so a file whose items
// disagree has been damaged, and a decoder that believes the wrong item
// draws the picture with bands, gaps or cut tiles and says nothing. Where
// the coded tiles and the grid still fix the picture, the engine's own
// decoder lays the tiles out by their coded size; no other decoder is
// trusted to do that.
#pragma once

#include <cstdint>

#include "engine-libqz/heif_box/box_reader.h"

namespace kestrova {

enum class PrimaryItems : std::uint8_t {
  // They agree, or cannot be judged here (boxes that do not read, a tile of
  // another codec, a parameter set cut short): the plan and the decoder
  // decide as for any file.
  agree,
  // The grid's tiles share an ispe that is not their coded size, while the
  // tiles share one coded size by which the grid lays out its output size
  // exactly: the picture is the one the tiles and the grid make.
  tile_ispe,
  // A single coded image's ispe is not its coded size.
  image_ispe,
  // The grid's tiles differ among themselves in coded size or in ispe.
  tile_sizes,
  // The grid names another number of tiles than its rows times its columns.
  tile_count,
  // The grid's tiles leave part of its output size uncovered, or a whole
  // row or column of them lies outside it.
  layout,
};

// A size counts as the coded size when it lies between the coded pictures'
// size within their conformance window and their whole coded size. The file
// is read strictly.
PrimaryItems check_primary_items(ByteView file);

// Whether the picture can no longer be known from the file: every
// disagreement but a tile_ispe.
inline bool primary_picture_lost(PrimaryItems items) {
  return items != PrimaryItems::agree && items != PrimaryItems::tile_ispe;
}

}  // namespace kestrova
