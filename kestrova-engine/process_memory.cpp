/*
 * Reads the process's own memory use from the kernel and can stamp the current figure onto a
 * finished reply line. Each reader returns nothing on failure, so a caller can tell an unknown
 * size from zero.
 */
#include "kestrova-engine/process_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "engine-protocol/json.h"

namespace kestrova {

// The second statm field counts resident pages, so 2,560 pages of 4,096 bytes give 10,485,760.
std::optional<std::uint64_t> resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "re");
  if (!f) return std::nullopt;
  unsigned long long size_pages = 0;
  unsigned long long resident_pages = 0;
  const int fields = std::fscanf(f, "%llu %llu", &size_pages, &resident_pages);
  std::fclose(f);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (fields != 2 || page <= 0) return std::nullopt;
  return resident_pages * static_cast<std::uint64_t>(page);
}

std::optional<std::uint64_t> peak_resident_bytes() {
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // reported in KiB here
}

// Reads the footprint first, so the reply is not parsed when there is nothing to add.
std::string add_footprint(std::string_view reply) {
  const std::optional<std::uint64_t> footprint = resident_bytes();
  if (!footprint) return std::string(reply);
  std::optional<Json> value = parse_json_strict(reply);
  if (!value || !value->is_object()) return std::string(reply);
  (*value)["footprintBytes"] = *footprint;
  return to_json_text(*value);
}

}  // namespace kestrova
