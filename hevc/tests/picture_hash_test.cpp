// Decoded picture hashes against x265's own hash SEI and against the
// standard's formulas written out here sample by sample, over frames
// decoded by a second decoder (streams/hash); and the check that the output
// stage makes with them.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "hevc/hash/hash_check.h"
#include "hevc/hash/picture_hash.h"
#include "hevc/memory/allocators.h"
#include "hevc/memory/default_callbacks.h"
#include "hevc/tests/hash_streams.h"

namespace hevc_test {
namespace {

using namespace wqkhevc;
using Hashes = std::vector<std::vector<uint8_t>>;  // per component

// One component as plain sample values in raster order, without the stride, so that the reference
// formulas need not know the storage layout.
struct Plane {
  std::vector<uint32_t> samples;
  int width;
  int height;
  int bitDepth;
};

std::vector<Plane> planesOf(const tz7_Picture& p) {
  const int count = p.chroma_format == 0 ? 1 : 3;
  std::vector<Plane> planes;
  for (int c = 0; c < count; ++c) {
    // Chroma is taken at half width, and at half height too except in 4:2:2, where it keeps the
    // picture's height.
    Plane plane{{}, c == 0 ? p.width : p.width / 2, c == 0 || p.chroma_format == 2 ? p.height : p.height / 2,
                c == 0 ? p.luma_bit_depth : p.chroma_bit_depth};
    const int bytes = c == 0 ? p.luma_bytes : p.chroma_bytes;
    for (int y = 0; y < plane.height; ++y) {
      for (int x = 0; x < plane.width; ++x) {
        // The stride counts samples, not bytes, so the scaling comes last: with stride 4 and
        // two-byte samples, x = 1, y = 2 is at byte 18.
        const uint8_t* at = p.plane[c] + (size_t(y) * p.stride[c] + x) * bytes;
        // Two-byte samples are stored low byte first: the bytes 0x34, 0x02 give 0x0234.
        plane.samples.push_back(bytes == 1 ? at[0] : at[0] | at[1] << 8);
      }
    }
    planes.push_back(plane);
  }
  return planes;
}

// picture_md5: the samples as bytes, two per sample above 8 bits, low first.
Hashes referenceMd5(const tz7_Picture& p) {
  Hashes out;
  for (const Plane& plane : planesOf(p)) {
    std::vector<uint8_t> bytes;
    for (uint32_t s : plane.samples) {
      bytes.push_back(s & 0xFF);
      // The bit depth decides, not the storage size: an 8-bit plane held in two-byte samples still
      // feeds one byte per sample.
      if (plane.bitDepth > 8) bytes.push_back(s >> 8);
    }
    std::vector<uint8_t> digest(16);
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_md5(), nullptr);
    out.push_back(digest);
  }
  return out;
}

// picture_crc, bit by bit as the standard writes it.
Hashes referenceCrc(const tz7_Picture& p) {
  Hashes out;
  for (const Plane& plane : planesOf(p)) {
    uint32_t crc = 0xFFFF;
    // Shifts one message bit in at the bottom and applies the polynomial when a 1 falls out at the
    // top. From 0xFFFF, a 1 bit gives 0xFFFF after the shift and 0xEFDE after the XOR.
    auto feed = [&crc](uint32_t bit) {
      const uint32_t msb = (crc >> 15) & 1;
      crc = (((crc << 1) + bit) & 0xFFFF) ^ (msb * 0x1021);
    };
    for (uint32_t s : plane.samples) {
      // The low byte goes first, but within each byte the highest bit leads, so bit 7 of the
      // sample is fed before bit 0 and bit 15 comes ninth.
      for (int bit = 0; bit < 8; ++bit) feed((s >> (7 - bit)) & 1);
      if (plane.bitDepth > 8) {
        for (int bit = 0; bit < 8; ++bit) feed((s >> (15 - bit)) & 1);
      }
    }
    // Message bits enter at the low end of the register, so sixteen zeros are needed to push the
    // last sample's bits all the way through.
    for (int bit = 0; bit < 16; ++bit) feed(0);
    out.push_back({uint8_t(crc >> 8), uint8_t(crc)});
  }
  return out;
}

// Adds up the sample bytes, each XORed with a mask made from its position, so that samples trading
// places can change the sum. The sum wraps at 32 bits and is stored with its highest byte first.
Hashes referenceChecksum(const tz7_Picture& p) {
  Hashes out;
  for (const Plane& plane : planesOf(p)) {
    uint32_t sum = 0;
    for (int y = 0; y < plane.height; ++y) {
      for (int x = 0; x < plane.width; ++x) {
        // Folds both coordinates into one byte: x = 300, y = 5 gives 0x2C ^ 0x05 ^ 1 ^ 0 = 0x28.
        // Both bytes of a deep sample use the same mask.
        const uint32_t mask = (x & 0xFF) ^ (y & 0xFF) ^ (x >> 8) ^ (y >> 8);
        const uint32_t s = plane.samples[size_t(y) * plane.width + x];
        sum += (s & 0xFF) ^ mask;
        if (plane.bitDepth > 8) sum += (s >> 8) ^ mask;
      }
    }
    out.push_back({uint8_t(sum >> 24), uint8_t(sum >> 16), uint8_t(sum >> 8), uint8_t(sum)});
  }
  return out;
}

// The computed hashes in the same form: the leading bytes of each
// component that is present, and the rest of the 48 bytes zero.
Hashes computed(void (*hash)(const tz7_Picture&, ComponentHashes&), const tz7_Picture& p, size_t length) {
  ComponentHashes bytes;
  hash(p, bytes);
  const size_t components = p.chroma_format == 0 ? 1 : 3;
  Hashes out;
  for (size_t c = 0; c < 3; ++c) {
    const std::vector<uint8_t> all(bytes[c], bytes[c] + 16);
    if (c < components) {
      EXPECT_TRUE(std::all_of(all.begin() + length, all.end(), [](uint8_t b) { return b == 0; }));
      out.emplace_back(all.begin(), all.begin() + length);
    } else {
      EXPECT_EQ(all, std::vector<uint8_t>(16, 0));
    }
  }
  return out;
}

// The parsed hash SEI of every picture, in decode order.
std::vector<tz7_SeiDecodedPictureHash> streamHashes(const std::string& path) {
  CallbackLog log;
  decodeStream(path, DEC_FLAG_PARSE_ALL_SEI, log);
  std::vector<tz7_SeiDecodedPictureHash> hashes;
  for (const SentSei& sei : log.sentSei()) {
    if (sei.type != TZ7_SEI_DECODED_PICTURE_HASH) continue;
    EXPECT_EQ(sei.flags, TZ7_SEI_SUFFIX | TZ7_SEI_PARSED);
    EXPECT_EQ(sei.payload.size(), sizeof(tz7_SeiDecodedPictureHash));
    tz7_SeiDecodedPictureHash hash;
    // The payload is a run of bytes with no promise of the struct's alignment, so it is copied out
    // rather than cast.
    std::memcpy(&hash, sei.payload.data(), sizeof hash);
    hashes.push_back(hash);
  }
  return hashes;
}

// Cuts each component's hash to the length its type uses. Every type other than MD5 and CRC is
// given 4 bytes, so the caller has to rule out unknown types.
Hashes received(const tz7_SeiDecodedPictureHash& sei, int components) {
  const size_t length = sei.hash_type == TZ7_HASH_MD5 ? 16 : sei.hash_type == TZ7_HASH_CRC ? 2 : 4;
  Hashes out;
  for (int c = 0; c < components; ++c) out.emplace_back(sei.hash[c], sei.hash[c] + length);
  return out;
}

TEST(PictureHash, EveryFrameMatchesTheStreamAndTheStandardsFormulas) {
  for (const HashStream& stream : hashStreams()) {
    SCOPED_TRACE(stream.name);
    ReconFrames frames(stream);
    const auto hashes = streamHashes(stream.name);
    // Frames and hashes are paired by index below, so a differing count has to end the test before
    // either is read out of range.
    ASSERT_EQ(hashes.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      const tz7_Picture& picture = frames[i];
      const Hashes md5 = referenceMd5(picture);
      const Hashes crc = referenceCrc(picture);
      const Hashes checksum = referenceChecksum(picture);
      EXPECT_EQ(computed(pictureMd5, picture, 16), md5);
      EXPECT_EQ(computed(pictureCrc, picture, 2), crc);
      EXPECT_EQ(computed(pictureChecksum, picture, 4), checksum);
      // The order follows the hash_type values: 0 is MD5, 1 is CRC and 2 is the checksum. The
      // assertion on hash_type keeps the lookup inside these three.
      const Hashes* reference[] = {&md5, &crc, &checksum};
      ASSERT_LE(hashes[i].hash_type, 2);
      EXPECT_EQ(received(hashes[i], stream.chromaFormat == 0 ? 1 : 3), *reference[hashes[i].hash_type]);
      EXPECT_EQ(comparePictureHash(picture, &hashes[i]), HEVC_OK);
    }
  }
}

TEST(PictureHash, OneChangedSampleInAnyComponentIsAMismatch) {
  for (const HashStream& stream : hashStreams()) {
    SCOPED_TRACE(stream.name);
    ReconFrames frames(stream);
    const auto hashes = streamHashes(stream.name);
    ASSERT_FALSE(hashes.empty());
    tz7_Picture& picture = frames[0];
    const int components = stream.chromaFormat == 0 ? 1 : 3;
    for (int c = 0; c < components; ++c) {
      // The last sample of the component: the high byte above 8 bits.
      const int bytes = c == 0 ? picture.luma_bytes : picture.chroma_bytes;
      const int rows = c == 0 || stream.chromaFormat == 2 ? picture.height : picture.height / 2;
      // Counts whole strides, so it hits the last visible sample when the stride equals the
      // component's width. With 32 rows, stride 32 and two-byte samples, the index is 1023 * 2 + 1
      // = 2047.
      uint8_t& byte = picture.plane[c][(size_t(rows) * picture.stride[c] - 1) * bytes + bytes - 1];
      byte ^= 1;
      EXPECT_EQ(comparePictureHash(picture, &hashes[0]), HEVC_PICTURE_HASH_MISMATCH) << "component " << c;
      // Flipping the same bit again restores the sample, so each component is tested alone and the
      // final comparison sees the original picture.
      byte ^= 1;
    }
    EXPECT_EQ(comparePictureHash(picture, &hashes[0]), HEVC_OK);
  }
}

// Notices the check sends.
class NoticeLog final : public tz7::BaseCommunicator {
 public:
  void tasksQueued(int32_t, int32_t) override {}
  // Code and text are joined into one string, so a single comparison covers both along with the
  // number of notices.
  void notify(hevc_error_t code, const char* text) override { notices.push_back(std::to_string(code) + " " + text); }
  std::vector<std::string> notices;
};

TEST(PictureHashCheck, StatusFromTheSuffixHashOfThePicture) {
  const HashStream stream = hashStreams()[0];
  ReconFrames frames(stream);
  const tz7_SeiDecodedPictureHash hash = streamHashes(stream.name)[0];
  tz7_SeiDecodedPictureHash wrong = hash;
  // Byte 15 is part of the hash only for MD5, and component 2 exists only with chroma, so the
  // mismatch cases need a first stream that has both.
  wrong.hash[2][15] ^= 0x80;
  tz7_SeiDecodedPictureHash unknownType = hash;
  unknownType.hash_type = 3;

  DecoderMemoryAllocator memory(nullptr, MemAllocatorCBs{defaultMemAlloc, defaultMemFree});
  std::vector<tz7_MediaSample> samples(1);
  // Wraps a record as a parsed SEI message, or returns an empty container for null. The sample
  // points at the caller's record without copying it, so the record has to outlive the container;
  // the cast is there only because the data pointer is not const.
  auto containerWith = [&](const tz7_SeiDecodedPictureHash* record, uint8_t flags) {
    SeiContainer messages(memory);
    if (record == nullptr) return messages;
    auto sample = std::make_shared<tz7_MediaSample>();
    sample->data = reinterpret_cast<uint8_t*>(const_cast<tz7_SeiDecodedPictureHash*>(record));
    sample->size = sizeof *record;
    messages.push(sample, std::make_shared<tz7_SeiMessageInfo>(tz7_SeiMessageInfo{TZ7_SEI_DECODED_PICTURE_HASH, flags}));
    return messages;
  };
  const uint8_t suffixParsed = TZ7_SEI_SUFFIX | TZ7_SEI_PARSED;
  // The last case pairs the wrong hash with an error status that is already set: that status has
  // to survive, and no mismatch may be reported over it.
  const struct {
    const char* what;
    const tz7_SeiDecodedPictureHash* record;
    uint8_t flags;
    hevc_error_t statusBefore;
    hevc_error_t status;
  } cases[] = {
      {"matching hash", &hash, suffixParsed, HEVC_OK, HEVC_OK},
      {"wrong hash", &wrong, suffixParsed, HEVC_OK, HEVC_PICTURE_HASH_MISMATCH},
      {"no hash SEI", nullptr, 0, HEVC_OK, HEVC_PICTURE_NO_HASH},
      {"hash in a prefix SEI", &hash, TZ7_SEI_PARSED, HEVC_OK, HEVC_PICTURE_NO_HASH},
      {"hash type 3", &unknownType, suffixParsed, HEVC_OK, HEVC_PICTURE_NO_HASH},
      {"picture with missing CTUs", &wrong, suffixParsed, -897, -897},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SeiContainer messages = containerWith(c.record, c.flags);
    tz7_RecPictureInfo info{};
    info.poc = 7;
    info.status = c.statusBefore;
    NoticeLog notices;
    checkPictureHash(messages, frames[0], info, notices);
    EXPECT_EQ(info.status, c.status);
    // Only a mismatch is announced. A missing or unusable hash shows in the status alone, and the
    // POC in the text is the 7 set above.
    const std::vector<std::string> expected =
        c.status == HEVC_PICTURE_HASH_MISMATCH
            ? std::vector<std::string>{"-879 ***WARNING***: Frame with POC 7 HASH does not match\n"}
            : std::vector<std::string>{};
    EXPECT_EQ(notices.notices, expected);
  }
}

// The texts are compared in full, so rewording either message means changing it here too.
TEST(PictureHashCheck, NoHashHasItsOwnText) {
  EXPECT_STREQ(hevc_error_text(HEVC_PICTURE_NO_HASH), "No decoded picture hash for this picture: nothing compared.");
  EXPECT_STREQ(hevc_error_text(HEVC_PICTURE_HASH_MISMATCH), "Picture HASH check failed.");
}

}  // namespace
}  // namespace hevc_test
