// The coding units of the walk against x265's own log of what it coded
// (streams/make-cu-stats): per picture and CU size, the share of intra CUs
// by luma mode, of NxN intra CUs and of the others.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hevc/tests/bit_writer.h"
#include "hevc/tests/entropy_walk.h"

namespace hevc_test {
namespace {

using namespace wqkhevc;

const std::string kStreams = HEVC_STREAMS_DIR;

// Per CU size (64, 32, 16, 8), in percent of the picture's CUs.
struct CuShares {
  double intraMode[4][3] = {};  // luma mode 0, mode 1, angular
  double nxn = 0;
  double other[4] = {};  // not intra: inter, merged or skipped
};

std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> cells;
  std::istringstream s(line);
  for (std::string cell; std::getline(s, cell, ',');) {
    const size_t begin = cell.find_first_not_of(' ');
    const size_t end = cell.find_last_not_of(" %");
    cells.push_back(begin == std::string::npos ? "" : cell.substr(begin, end - begin + 1));
  }
  return cells;
}

// x265's frame lines in encoding order, which is decoding order. Its
// header names the first two intra columns DC and Planar; they hold the
// CUs of luma mode 0 and 1 in that order, which is planar first. Its "4x4"
// counts NxN CUs of the smallest size.
std::vector<CuShares> x265Shares(const std::string& name) {
  std::ifstream f(kStreams + "/" + name + ".csv");
  std::string line;
  std::getline(f, line);
  const std::vector<std::string> header = splitCsv(line);
  std::map<std::string, size_t> column;
  for (size_t i = 0; i < header.size(); ++i) column.emplace(header[i], i);
  std::vector<CuShares> frames;
  while (std::getline(f, line) && !line.empty()) {
    const std::vector<std::string> cells = splitCsv(line);
    // A size below the stream's smallest CU has no columns.
    const auto at = [&](const std::string& key) {
      const auto it = column.find(key);
      return it == column.end() ? 0.0 : std::stod(cells.at(it->second));
    };
    CuShares s;
    for (int d = 0; d < 4; ++d) {
      const std::string size = std::to_string(64 >> d) + "x" + std::to_string(64 >> d);
      s.intraMode[d][0] = at("Intra " + size + " DC");
      s.intraMode[d][1] = at("Intra " + size + " Planar");
      s.intraMode[d][2] = at("Intra " + size + " Ang");
      s.other[d] = at("Inter " + size) + at("Skip " + size) + at("Merge " + size);
    }
    s.nxn = at("4x4");
    frames.push_back(s);
  }
  return frames;
}

CuShares walkShares(const std::vector<CtuSyntax>& records) {
  CuShares s;
  double total = 0;
  for (const CtuSyntax& r : records) {
    int pu = 0;
    for (int i = 0; i < r.cuCount; ++i) {
      const CuRecord& cu = r.cu[i];
      const int depth = 6 - cu.log2Size;
      const bool intra = cu.predMode == kPredIntra;
      int units = 1;
      if (intra && cu.partMode == kPartNxN) {
        units = 4;
        s.nxn += 1;
      } else if (intra) {
        const int mode = r.pu[pu].intraModeY;
        s.intraMode[depth][mode < 2 ? mode : 2] += 1;
      } else {
        units = cu.partMode == kPart2Nx2N ? 1 : cu.partMode == kPartNxN ? 4 : 2;
        s.other[depth] += 1;
      }
      pu += units;
      total += 1;
    }
  }
  const auto percent = [total](double& share) { share = 100 * share / total; };
  for (int d = 0; d < 4; ++d) {
    for (double& share : s.intraMode[d]) percent(share);
    percent(s.other[d]);
  }
  percent(s.nxn);
  return s;
}

TEST(CuStatistics, TheWalkFindsTheCodingUnitsX265Chose) {
  for (const std::string name : {"main-420-8", "main-420-8-intra"}) {
    SCOPED_TRACE(name);
    const std::vector<CuShares> expected = x265Shares(name);
    std::ifstream f(kStreams + "/" + name + ".hevc", std::ios::binary);
    const std::vector<uint8_t> stream{std::istreambuf_iterator<char>(f), {}};
    EntropyWalker walker(true);
    std::vector<CuShares> found;
    for (const auto& nal : splitAnnexB(stream)) {
      const bool firstSlice = ((nal[0] >> 1) & 63) <= 21 && (nal[2] & 0x80) != 0;
      if (firstSlice && !walker.records.empty()) found.push_back(walkShares(walker.records));
      walker.put(nal);
    }
    found.push_back(walkShares(walker.records));
    for (const auto& failure : walker.failures) ADD_FAILURE() << failure;
    ASSERT_EQ(found.size(), expected.size());
    for (size_t p = 0; p < found.size(); ++p) {
      for (int d = 0; d < 4; ++d) {
        for (int m = 0; m < 3; ++m) {
          EXPECT_NEAR(found[p].intraMode[d][m], expected[p].intraMode[d][m], 0.006) << p << " " << d << " " << m;
        }
        EXPECT_NEAR(found[p].other[d], expected[p].other[d], 0.015) << "picture " << p << " depth " << d;
      }
      EXPECT_NEAR(found[p].nxn, expected[p].nxn, 0.006) << "picture " << p;
    }
  }
}

}  // namespace
}  // namespace hevc_test
