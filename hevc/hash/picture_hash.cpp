#include "hevc/hash/picture_hash.h"

#include <openssl/evp.h>

#include <array>
#include <bit>
#include <cstring>
#include <memory>

#include "hevc/base/exceptions.h"

namespace wqkhevc {
namespace {

// One colour component of a picture: its samples and their bit depth.
struct Component {
  const uint8_t* plane;
  int32_t stride;  // in samples
  int32_t width;
  int32_t height;
  int32_t bytesPerSample;
  int32_t bitDepth;

  const uint8_t* row(int32_t y) const { return plane + static_cast<size_t>(y) * stride * bytesPerSample; }
};

// Sample x of a row of samples of `Bytes` bytes each.
template <int Bytes>
uint32_t sampleAt(const uint8_t* row, int32_t x) {
  if constexpr (Bytes == 1) {
    return row[x];
  } else {
    uint16_t value;
    std::memcpy(&value, row + static_cast<size_t>(x) * 2, 2);
    return value;
  }
}

// Runs the hash kernel made for the component's sample size.
template <template <int> class Kernel, class... Args>
auto bySampleSize(const Component& c, Args&... args) {
  return c.bytesPerSample == 1 ? Kernel<1>::run(c, args...) : Kernel<2>::run(c, args...);
}

// The components a hash covers: luma, and both chroma components unless the
// picture is 4:0:0.
int componentsOf(const tz7_Picture& p, Component (&out)[3]) {
  out[0] = {p.plane[0], p.stride[0], p.width, p.height, p.luma_bytes, p.luma_bit_depth};
  if (p.chroma_format != 1 && p.chroma_format != 2) return 1;
  const int32_t width = p.width / 2;
  const int32_t height = p.chroma_format == 1 ? p.height / 2 : p.height;
  for (int c = 1; c < 3; ++c) out[c] = {p.plane[c], p.stride[c], width, height, p.chroma_bytes, p.chroma_bit_depth};
  return 3;
}

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// MD5 of the component's samples, one byte each up to 8 bits, else two, the
// low byte first: in memory order already where a row holds exactly that.
template <int Bytes>
struct Md5Kernel {
  static void run(const Component& c, EVP_MD_CTX* context) {
    const bool wide = c.bitDepth > 8;
    const bool rowAsIs = (Bytes == 1 && !wide) || (Bytes == 2 && wide && std::endian::native == std::endian::little);
    std::array<uint8_t, 64> chunk;
    for (int32_t y = 0; y < c.height; ++y) {
      const uint8_t* row = c.row(y);
      if (rowAsIs) {
        EVP_DigestUpdate(context, row, static_cast<size_t>(c.width) * Bytes);
        continue;
      }
      size_t used = 0;
      for (int32_t x = 0; x < c.width; ++x) {
        const uint32_t value = sampleAt<Bytes>(row, x);
        chunk[used++] = static_cast<uint8_t>(value);
        if (wide) chunk[used++] = static_cast<uint8_t>(value >> 8);
        if (used + 2 > chunk.size()) {
          EVP_DigestUpdate(context, chunk.data(), used);
          used = 0;
        }
      }
      if (used > 0) EVP_DigestUpdate(context, chunk.data(), used);
    }
  }
};

void md5Of(const Component& c, uint8_t (&out)[16]) {
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) throw MemoryException();
  EVP_MD_CTX* raw = context.get();
  bySampleSize<Md5Kernel>(c, raw);
  unsigned int length = 0;
  EVP_DigestFinal_ex(raw, out, &length);
}

// The register after eight more bits of the standard's bitwise CRC, for a
// register whose low byte is zero and no bits shifted in: the bits shifted in
// and the low byte never reach the top within eight steps, so they only move
// up by one byte.
constexpr std::array<uint16_t, 256> crcTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t top = 0; top < 256; ++top) {
    uint32_t crc = top << 8;
    for (int bit = 0; bit < 8; ++bit) crc = ((crc << 1) & 0xFFFF) ^ ((crc & 0x8000) ? 0x1021 : 0);
    table[top] = static_cast<uint16_t>(crc);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrcTable = crcTable();

uint32_t crcByte(uint32_t crc, uint32_t byte) { return (((crc << 8) | byte) & 0xFFFF) ^ kCrcTable[crc >> 8]; }

// The standard's picture_crc: CRC-16 with polynomial 0x1021 from 0xFFFF over
// each sample's low byte, then its high byte when deeper than 8 bits, most
// significant bit first, then 16 zero bits.
template <int Bytes>
struct CrcKernel {
  static uint16_t run(const Component& c) {
    uint32_t crc = 0xFFFF;
    const bool wide = c.bitDepth > 8;
    for (int32_t y = 0; y < c.height; ++y) {
      const uint8_t* row = c.row(y);
      for (int32_t x = 0; x < c.width; ++x) {
        const uint32_t value = sampleAt<Bytes>(row, x);
        crc = crcByte(crc, value & 0xFF);
        if (wide) crc = crcByte(crc, value >> 8);
      }
    }
    crc = crcByte(crcByte(crc, 0), 0);
    return static_cast<uint16_t>(crc);
  }
};

// The standard's picture_checksum: each byte of each sample, XORed with a mask
// made from its position, summed modulo 2^32.
template <int Bytes>
struct ChecksumKernel {
  static uint32_t run(const Component& c) {
    uint32_t sum = 0;
    const bool wide = c.bitDepth > 8;
    for (int32_t y = 0; y < c.height; ++y) {
      const uint8_t* row = c.row(y);
      for (int32_t x = 0; x < c.width; ++x) {
        const uint32_t mask = (x & 0xFF) ^ (y & 0xFF) ^ (x >> 8) ^ (y >> 8);
        const uint32_t value = sampleAt<Bytes>(row, x);
        sum += (value & 0xFF) ^ mask;
        if (wide) sum += (value >> 8) ^ mask;
      }
    }
    return sum;
  }
};

// Each component present hashed into its 16 bytes, the others left zero.
template <class HashComponent>
void hashComponents(const tz7_Picture& picture, ComponentHashes& out, HashComponent hash) {
  std::memset(out, 0, sizeof out);
  Component components[3];
  const int count = componentsOf(picture, components);
  for (int c = 0; c < count; ++c) hash(components[c], out[c]);
}

}  // namespace

void pictureMd5(const tz7_Picture& picture, ComponentHashes& out) { hashComponents(picture, out, md5Of); }

void pictureCrc(const tz7_Picture& picture, ComponentHashes& out) {
  hashComponents(picture, out, [](const Component& component, uint8_t(&bytes)[16]) {
    const uint16_t crc = bySampleSize<CrcKernel>(component);
    bytes[0] = static_cast<uint8_t>(crc >> 8);
    bytes[1] = static_cast<uint8_t>(crc);
  });
}

void pictureChecksum(const tz7_Picture& picture, ComponentHashes& out) {
  hashComponents(picture, out, [](const Component& component, uint8_t(&bytes)[16]) {
    const uint32_t sum = bySampleSize<ChecksumKernel>(component);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(sum >> (24 - 8 * i));
  });
}

hevc_error_t comparePictureHash(const tz7_Picture& picture, const tz7_SeiDecodedPictureHash* received) {
  if (received == nullptr) return HEVC_PICTURE_NO_HASH;
  ComponentHashes computed;
  size_t length;
  switch (received->hash_type) {
    case TZ7_HASH_MD5: pictureMd5(picture, computed); length = 16; break;
    case TZ7_HASH_CRC: pictureCrc(picture, computed); length = 4; break;
    case TZ7_HASH_CHECKSUM: pictureChecksum(picture, computed); length = 4; break;
    default: return HEVC_PICTURE_NO_HASH;
  }
  for (int c = 0; c < 3; ++c) {
    if (std::memcmp(computed[c], received->hash[c], length) != 0) return HEVC_PICTURE_HASH_MISMATCH;
  }
  return HEVC_OK;
}

}  // namespace wqkhevc
