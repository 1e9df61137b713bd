#include "addons/fileaux/block_device_uuid.h"

#include <blkid/blkid.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "addons/fileaux/unique_fd.h"

namespace kestrova::fileaux {
namespace {

struct FreeWithFree {
  void operator()(char* text) const { std::free(text); }
};
using MallocText = std::unique_ptr<char, FreeWithFree>;

// What reading the device itself gave: the device could not be read, or it
// was read and the file system has this UUID or none.
struct ProbeAnswer {
  bool read = false;
  std::optional<std::string> uuid;
};

// The node is opened without side effects and must still be the block
// device asked about once open: a name can be reused by another device.
ProbeAnswer probe_device(dev_t device, const char* node) {
  const UniqueFd fd(::open(node, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return {};
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0 || !S_ISBLK(status.st_mode) || status.st_rdev != device) return {};

  const std::unique_ptr<blkid_struct_probe, void (*)(blkid_probe)> probe(blkid_new_probe(), blkid_free_probe);
  if (!probe || blkid_probe_set_device(probe.get(), fd.get(), 0, 0) != 0) return {};
  blkid_probe_enable_superblocks(probe.get(), 1);
  blkid_probe_set_superblocks_flags(probe.get(), BLKID_SUBLKS_UUID | BLKID_SUBLKS_TYPE);
  ProbeAnswer answer;
  const int found = blkid_do_safeprobe(probe.get());
  // -1 is a failed read; -2 is two file systems claiming the device, which
  // blkid itself reports as having no UUID.
  if (found == -1) return {};
  answer.read = true;
  const char* value = nullptr;
  if (found == 0 && blkid_probe_lookup_value(probe.get(), "UUID", &value, nullptr) == 0 && value != nullptr)
    answer.uuid = value;
  return answer;
}

std::optional<std::string> udev_record_uuid(dev_t device) {
  std::ifstream file("/run/udev/data/b" + std::to_string(major(device)) + ":" + std::to_string(minor(device)));
  if (!file) return std::nullopt;
  std::ostringstream record;
  record << file.rdbuf();
  return udev_fs_uuid(record.str());
}

// blkid's cache answers for a device this process cannot read from what an
// earlier, privileged probe found (libblkid keeps the entry when the device
// refuses it).
std::optional<std::string> blkid_cache_uuid(const char* node) {
  blkid_cache cache = nullptr;
  if (blkid_get_cache(&cache, nullptr) != 0) return std::nullopt;
  const MallocText value(blkid_get_tag_value(cache, "UUID", node));
  blkid_put_cache(cache);
  if (!value) return std::nullopt;
  return std::string(value.get());
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> udev_fs_uuid(std::string_view record) {
  constexpr std::string_view kKey = "E:ID_FS_UUID=";
  std::size_t start = 0;
  while (start < record.size()) {
    std::size_t end = record.find('\n', start);
    if (end == std::string_view::npos) end = record.size();
    const std::string_view line = record.substr(start, end - start);
    if (line.starts_with(kKey) && line.size() > kKey.size()) return std::string(line.substr(kKey.size()));
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::array<unsigned char, 16>> parse_uuid_text(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::array<unsigned char, 16> bytes{};
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    const int high = hex_digit(text[i]);
    const int low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[byte++] = static_cast<unsigned char>(high * 16 + low);
    i += 2;
  }
  return bytes;
}

std::optional<std::string> block_device_uuid(dev_t device) {
  const MallocText node(blkid_devno_to_devname(device));
  if (node) {
    ProbeAnswer probed = probe_device(device, node.get());
    if (probed.read) return probed.uuid;
  }
  if (std::optional<std::string> uuid = udev_record_uuid(device)) return uuid;
  if (node) return blkid_cache_uuid(node.get());
  return std::nullopt;
}

}  // namespace kestrova::fileaux
