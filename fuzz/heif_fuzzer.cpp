// Files of any bytes through the HEIF structure reader, the HEIC plan and
// the decodability, damage and item agreement checks, strict and lenient,
// and every per-item reader.
#include <cstddef>
#include <cstdint>
#include "engine-libqz/heif_box/heic_decodable.h"
#include "engine-libqz/heif_box/heic_plan.h"
#include "engine-libqz/heif_box/heif_meta.h"
#include "engine-libqz/heif_box/hevc_config.h"
#include "engine-libqz/heif_box/primary_items.h"
using namespace kestrova;
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView file(data, size);
  for (const bool lenient : {false, true}) {
    (void)plan_heic(file, lenient);
    HeifResult<HeifMeta> meta = parse_heif_meta(file, lenient);
    if (!meta) continue;
    (void)read_crop(*meta);
    (void)has_mirror(*meta);
    for (const auto& [item, type] : meta->items) {
      (void)read_item_size(*meta, item);
      (void)read_grid_descriptor(*meta, item);
      for (const ByteView hvcc : item_properties(*meta, item, fourcc("hvcC"))) {
        (void)hvcc_units(hvcc);
        (void)scan_item_sps(*meta, item, hvcc);
      }
    }
  }
  (void)heic_decodable(file);
  (void)primary_coded_data_damaged(file);
  (void)check_primary_items(file);
  return 0;
}
