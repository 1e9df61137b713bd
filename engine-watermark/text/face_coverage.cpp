/*
 * Finds one face in a font file and copies out what is needed to tell which characters it has. The
 * face is found by PostScript name first; its directory is then parsed again at that index, and
 * its `cmap` is checked and copied. The file's bytes may be freed once the coverage is returned.
 */
#include "engine-watermark/text/face_coverage.h"

#include "engine-watermark/text/cmap.h"
#include "engine-watermark/text/font_tables.h"
#include "engine-watermark/text/name_table.h"

namespace kestrova {

std::optional<std::uint32_t> find_face_by_name(std::span<const std::uint8_t> file,
                                               const std::optional<std::string>& postscript_name) {
  // The file is not looked at in this case, so a caller learns of a bad file only when it parses
  // the face.
  if (!postscript_name) return 0;
  const std::uint32_t faces = font_face_count(file);
  for (std::uint32_t i = 0; i < faces; ++i) {
    const std::optional<TableDirectory> directory = TableDirectory::parse(file, i);
    // A damaged face is passed over, so it does not hide later ones.
    if (!directory) continue;
    const auto name_table = directory->table("name");
    if (!name_table) continue;
    if (read_postscript_name(*name_table) == postscript_name) return i;
  }
  return std::nullopt;
}

std::optional<FaceCoverage> read_face_coverage(std::span<const std::uint8_t> file,
                                               const std::optional<std::string>& postscript_name) {
  const std::optional<std::uint32_t> index = find_face_by_name(file, postscript_name);
  if (!index) return std::nullopt;
  const std::optional<TableDirectory> directory = TableDirectory::parse(file, *index);
  if (!directory) return std::nullopt;
  const auto cmap = directory->table("cmap");
  if (!cmap || !cmap_within_limits(*cmap)) return std::nullopt;

  FaceCoverage coverage;
  if (const auto name_table = directory->table("name")) coverage.family_name = read_family_name(*name_table);
  coverage.cmap.assign(cmap->begin(), cmap->end());
  coverage.face_index = *index;
  return coverage;
}

}  // namespace kestrova
