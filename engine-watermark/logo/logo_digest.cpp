/*
 * Computes SHA-256 digests through OpenSSL and spells bytes as hexadecimal text.
 */
#include "engine-watermark/logo/logo_digest.h"

#include <openssl/evp.h>

namespace kestrova {

std::array<std::uint8_t, 32> sha256_digest(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::string hex_digest(std::span<const std::uint8_t> digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (std::uint8_t byte : digest) {
    // The high half goes first and each half gives one digit, so 0x0A becomes "0a" with its
    // leading zero kept.
    text += kHex[byte >> 4];
    text += kHex[byte & 0x0F];
  }
  return text;
}

}  // namespace kestrova
