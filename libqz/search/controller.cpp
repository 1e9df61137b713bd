/*
 * Finds an MQF for each luma tile by trial requantisation and scoring, then turns the results into
 * new tables and rewrites the coefficients with them. set must run before transcode, which builds
 * the score from the options set fills in, decodes the planes, turns down highly compressed
 * sources, searches the tiles, smooths the map and requantises. The stored coefficients and the
 * requantised_ flag belong together: multipliers reads the flag to decide which steps the
 * coefficients are currently in. Planes are decoded on demand and released as soon as their last
 * reader is done, and a later idctPlanes decodes them afresh from whatever the store then holds.
 */
#include "libqz/search/controller.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "libqz/algo/synthetic_classifier.h"
#include "libqz/algo/tile_calculator.h"
#include "libqz/core_log.h"
#include "libqz/search/final_tables.h"
#include "libqz/search/highly_compressed.h"
#include "libqz/search/laq_requantiser.h"
#include "libqz/search/plane_decoder.h"
#include "libqz/search/tile_requantiser.h"

namespace qz::search {
namespace {

// A tile measured over this many pixels or fewer is too small to judge; its
// map entry is filled from a neighbour afterwards.
constexpr int kSmallestSearchedTile = 64;
// The planes carry spare bytes past their last row, as the measures expect.
constexpr std::size_t kPlaneSpare = 512;
// Upper limit for the maxIterations setting: 0 becomes 1 and 40 becomes 15. The tile loop and the
// MqfLogic constructor both get the value clamped this way, and the two have to stay in step.
constexpr int kMaxEvaluations = 15;
// The MQF whose table is the source's own.
constexpr double kSourceMqf = 100;

}  // namespace

Controller::Controller(const CoefficientSource& source, const int tables[4][kTableSize],
                       unsigned char* const* keptPlanes, int gfDCTSourceIsIQ)
    : store_(source), isUseFIODCT_(source.isUseFIODCT ? 1 : 0), gfDCTSourceIsIQ_(gfDCTSourceIsIQ ? 1 : 0) {
  if (!tables) throw std::invalid_argument("no source tables");
  // store_ is built first and has already refused counts outside 1..4, so the loops below stay
  // inside the arrays.
  numTables_ = source.numTables;
  for (int t = 0; t < numTables_; ++t)
    for (int k = 0; k < kTableSize; ++k)
      if (tables[t][k] < 0 || tables[t][k] > kMaxExtendedStep) throw std::invalid_argument("table step out of range");
  // All four tables are copied whatever numTables_ says, so the caller must supply the full 4 x 64
  // array.
  std::memcpy(sourceTables_, tables, sizeof sourceTables_);
  // Must be set before the loop below, because the member calcQuantMat passes maxStep_ on.
  maxStep_ = hasExtendedSteps(sourceTables_, numTables_) ? kMaxExtendedStep : kMaxBaselineStep;
  // Until a search replaces them, the new tables are the source's, made safe
  // to write.
  for (int t = 0; t < 4; ++t) calcQuantMat(newTables_[t], sourceTables_[t], -1, t == 0, 0.5, 0);
  // Steps of 1 leave a coefficient as it is, which is what multipliers needs for coefficients that
  // are already dequantised.
  std::fill(std::begin(unitSteps_), std::end(unitSteps_), 1);
  // Only the pointers are kept. The planes stay the caller's and must remain readable for as long
  // as idctPlanes may run.
  if (keptPlanes)
    for (int c = 0; c < store_.components(); ++c) keptPlanes_[c] = keptPlanes[c];
}

void Controller::set(const SearchSettings& settings) {
  settings_ = settings;
  errorSlot_ = settings.error;
  const ComponentLayout& luma = store_.layout(0);
  // A mismatch is only logged. The options below take the block counts from the coefficients, not
  // from the settings.
  if (settings.widthInBlocks != luma.widthInBlocks || settings.heightInBlocks != luma.heightInBlocks)
    qzlib_log_msg(kLogWarning, "ctrl: luma blocks %dx%d given, %dx%d in the coefficients\n", settings.widthInBlocks,
                  settings.heightInBlocks, luma.widthInBlocks, luma.heightInBlocks);
  qzlib_log_msg(kLogDebug, "ctrl: ignoredsq=%d alpha=%.3f\n", settings.ignoredsq, settings.alpha);

  Algo::Options& o = options_;
  // Starting from a fresh object drops everything from an earlier set, including the two flag
  // pointers, which transcode fills in again.
  o = Algo::Options{};
  o.op_quality = settings.op_quality;
  o.toleranceOverride = settings.toleranceOverride;
  o.targetOverride = settings.targetOverride;
  o.laq = settings.laq;
  o.ats = settings.ats;
  o.width = settings.width > 0 ? settings.width : store_.header().image_width;
  o.height = settings.height > 0 ? settings.height : store_.header().image_height;
  // The block maps must cover the blocks that are requantised.
  o.widthInBlocks = luma.widthInBlocks;
  o.heightInBlocks = luma.heightInBlocks;
  o.dsq = settings.dsq;
  o.stc = settings.stc;
  o.stp = settings.stp;
  o.nqm = settings.nqm;
  o.laqspl = settings.laqspl;
  o.lmc = settings.lmc;
  o.resizeAsked = settings.resizeAsked;
  o.gfDCTSourceIsIQ = gfDCTSourceIsIQ_;
  o.isUseFIODCT = isUseFIODCT_;
  o.error = settings.error;
  o.smoothnessPass = settings.smoothnessPass;
  o.gradientPass = settings.gradientPass;
}

void Controller::report(int error) {
  // The slot is optional; without one the failure shows only in the return value.
  if (errorSlot_) *errorSlot_ = error;
}

// The order of the tests matters. Once requantised, the coefficients are in units of the new
// tables, whatever the source was. Before that, a DCT-file source that is already dequantised
// needs no scaling, and anything else uses its source table.
const int* Controller::multipliers(int c) const {
  const int table = store_.layout(c).table;
  if (requantised_) return newTables_[table];
  if (isUseFIODCT_ && gfDCTSourceIsIQ_) return unitSteps_;
  return sourceTables_[table];
}

double Controller::setCalcQmatWeight(double mqf) const {
  // Before transcode has made the search object there is no static MQF range, so both bounds are
  // passed as 0.
  if (!search_) return calcQmatWeight(mqf, 0, 0, settings_.nqm);
  return calcQmatWeight(mqf, search_->minMQFstatic(), search_->maxMQFstatic(), settings_.nqm);
}

void Controller::calcQuantMat(int out[kTableSize], const int src[kTableSize], double mqf, bool isLuma, double weight,
                              int nqm) const {
  // The qualified name reaches the free function; an unqualified call would find this member
  // instead. The only thing added is maxStep_, so every table made here shares one upper limit.
  search::calcQuantMat(out, src, mqf, isLuma, weight, nqm, maxStep_);
}

void Controller::idctPlanes(bool allPlanes) {
  if (!symbolsKnown_) minIQSymbol_ = {0, 0, 0};
  for (int c = 0; c < store_.components(); ++c) {
    // planes_ has three entries, so a fourth component never gets a plane; it is tested first to
    // keep the index in range.
    const bool wanted = c < 3 && (c == 0 || allPlanes || settings_.lmc != 1);
    std::uint8_t* plane = nullptr;
    if (wanted && planes_[c].empty()) {
      const ComponentLayout& layout = store_.layout(c);
      const std::size_t samples = static_cast<std::size_t>(layout.width) * static_cast<std::size_t>(layout.height);
      planes_[c].resize(samples + kPlaneSpare);
      // resize leaves the samples unset for the decoder to write, so the spare tail has to be
      // cleared by hand.
      std::fill(planes_[c].begin() + static_cast<std::ptrdiff_t>(samples), planes_[c].end(), std::uint8_t{0});
      plane = planes_[c].data();
    }
    // The first call visits every component, even without a plane to fill, because the symbols are
    // still needed. With three components, lmc 1 and allPlanes false, it decodes plane 0 and
    // passes null for 1 and 2. A later call with allPlanes true skips plane 0 here and decodes
    // only the other two.
    if (!plane && symbolsKnown_) continue;
    const std::int16_t symbol = decodeComponent(store_, c, multipliers(c), plane, keptPlanes_[c]);
    if (!symbolsKnown_ && c < 3) minIQSymbol_[static_cast<std::size_t>(c)] = symbol;
  }
  symbolsKnown_ = true;
}

void Controller::quantizeDequantizedIdctBlocks(const int table[kTableSize], const Algo::Tile& tile,
                                               std::uint8_t* buffer) const {
  // Both ends of the range are inclusive. A tile at y 16 with height 20 covers rows 16 to 35, so
  // block rows 2 to 4.
  const BlockRange range{tile.y() / 8, (tile.y() + tile.height() - 1) / 8, tile.x() / 8,
                         (tile.x() + tile.width() - 1) / 8};
  requantiseTile(store_, multipliers(0), table, range, tile.width(), tile.height(), buffer);
}

// Needs score_ and both flag pointers in place, so it can only run from transcode. It comes before
// any coefficient is changed, which leaves the source intact when it answers -1.
int Controller::init() {
  tolerance_ = score_->tolerance();
  *gfSkipTranscoding_ = 0;
  // The classifier judges the source by minIQSymbol_, which this call finds; the luma plane it
  // decodes is the one the measures read later.
  idctPlanes(false);
  if (!settings_.noHcCheck && settings_.checkHc &&
      Algo::HighlyCompressedClassifier::classify(minIQSymbol_, settings_.resizeAsked, gfDCTSourceIsIQ_,
                                                 *gfCopySrcToDst_, *gfSkipTranscoding_)) {
    ownError_ = kErrorHighlyCompressed;
    return -1;
  }
  return 0;
}

double Controller::searchTiles(bool& anySearched) {
  Algo::Picture& picture = score_->picture();
  const int tileSize = static_cast<int>(picture.tiles().tileSize());
  Algo::TileCalculator calculator(tileSize, tileSize);
  const int maxIterations = std::clamp(settings_.maxIterations, 1, kMaxEvaluations);
  const int* lumaSource = sourceTables_[lumaTable()];
  Algo::MqfLogic& search = *search_;
  double largest = 0;
  anySearched = false;

  for (const std::shared_ptr<Algo::Tile>& tilePointer : picture.tiles().list()) {
    Algo::Tile& tile = *tilePointer;
    // An 8 x 8 tile has exactly 64 pixels and is skipped; 16 x 8 is searched.
    if (tile.width() * tile.height() <= kSmallestSearchedTile) continue;
    // n is the tile's row and m its column: with a tile size of 64, a tile at y 128 has n = 2.
    const int n = tile.y() / tileSize;
    const int m = tile.x() / tileSize;
    // The tile at the origin comes without neighbours to start from.
    if (n != 0 || m != 0) search.initByNeighbours(m, n);
    search.setMinMax();
    const double target = tile.context<Algo::SyntheticClassifier::Context>().target;

    int finished = 0;
    int evaluations = 0;
    double score = 0;
    double mqf = search.newMQF();
    for (int i = 0; !finished && i < maxIterations; ++i) {
      // A non-zero sweepMqf replaces the search's own proposal, and the break at the end of the
      // loop then stops after this one trial.
      mqf = settings_.sweepMqf ? settings_.sweepMqf : search.newMQF();
      // An MQF already visited skips the costly requantising and measuring; update then receives
      // the score left from the previous pass. evaluations therefore counts real measurements and
      // can be lower than the number of passes.
      if (!search.visited(mqf, i)) {
        calcQuantMat(candidate_, lumaSource, mqf, true, setCalcQmatWeight(mqf), settings_.nqm);
        ++evaluations;
        quantizeDequantizedIdctBlocks(candidate_, tile, tileBuffer_.data());
        score = calculator.calc(tile, tileBuffer_.data());
      }
      search.update(score, target, tolerance_, i, mqf, finished);
      if (settings_.sweepMqf) break;
    }
    if (settings_.laqspl) search.calcStepSize(m, n, evaluations, mqf);
    search.setNewMQF(mqf);
    // Row first here, while initByNeighbours and calcStepSize take the column first. Both are
    // plain ints, so a swap would compile unnoticed.
    search.setTileMqf(n, m, mqf);
    largest = std::max(largest, mqf);
    anySearched = true;
  }
  return largest;
}

void Controller::recalcFinalMQFAndQuantizatonMatrix(double satM, double M, double mqf[4]) {
  if (numTables_ < 1) return;
  int componentTables[kMaxComponents] = {};
  for (int c = 0; c < store_.components(); ++c) componentTables[c] = store_.layout(c).table;
  FinalTable plan[4];
  const double maxStatic = search_ ? search_->maxMQFstatic() : 0;
  // The plan is made per table slot, not per component. plan[i].source may name another slot, so
  // new table i need not derive from source table i.
  planFinalTables(numTables_, componentTables, store_.components(), satM, M, settings_.lmc, maxStatic, plan, mqf);
  for (int i = 0; i < numTables_; ++i)
    calcQuantMat(newTables_[i], sourceTables_[plan[i].source], plan[i].mqf, plan[i].luma,
                 setCalcQmatWeight(plan[i].mqf), settings_.nqm);
}

int Controller::quantizeDCTsLaq(const double mqf[4]) {
  const bool local = settings_.laq && search_;
  if (local) {
    const int* lumaSource = sourceTables_[lumaTable()];
    // The cache is filled before any block is requantised, using the same formula and luma source
    // as the trial tables in searchTiles, so a block gets the kind of table its tile was scored
    // with.
    search_->fillMatrixCache([this, lumaSource](double blockMqf, Algo::MqfLogic::QuantTable& table) {
      calcQuantMat(table.data(), lumaSource, blockMqf, true, setCalcQmatWeight(blockMqf), settings_.nqm);
    });
  }
  const LocalTables lumaTables{search_.get(), mqf[0]};
  for (int c = 0; c < store_.components(); ++c) {
    const int* newTable = newTables_[store_.layout(c).table];
    // Only component 0 gets tables that vary by block; the rest use their one new table.
    requantiseComponent(store_, c, multipliers(c), newTable, c == 0 && local ? &lumaTables : nullptr);
  }
  // Set only after the whole loop. Set earlier, multipliers would return the new tables for
  // components still in their old steps, and these would be dequantised wrongly.
  requantised_ = true;
  return 0;
}

int Controller::transcode(double& maxMqf, int newTables[4][kTableSize], int& gfCopySrcToDst,
                          int& gfSkipTranscoding) {
  // These members point at the caller's variables, so they are renewed on every call and must not
  // be used once those variables are gone.
  gfCopySrcToDst_ = &gfCopySrcToDst;
  gfSkipTranscoding_ = &gfSkipTranscoding;
  options_.gfCopySrcToDst = &gfCopySrcToDst;
  options_.gfSkipTranscoding = &gfSkipTranscoding;
  ownError_ = 0;
  // The flag is set only by quantizeDCTsLaq, so an attempt that failed earlier, for instance in
  // init, can be repeated.
  if (requantised_) {
    // The coefficients no longer hold the source: a second search would
    // requantise them twice.
    qzlib_log_msg(kLogError, "ctrl: the coefficients were already requantised\n");
    report(kErrorOther);
    return -1;
  }

  search_.reset();
  score_.reset();
  score_ = std::make_shared<Algo::Score>(options_, store_.header(), settings_.YII, settings_.alpha);
  Algo::Picture& picture = score_->picture();
  const Algo::Tiles& tiles = picture.tiles();
  const long tileSize = tiles.tileSize();
  // Large enough for a full square tile; smaller edge tiles use only the front, since their rows
  // are packed at the tile's own width.
  tileBuffer_.assign(static_cast<std::size_t>(tileSize * tileSize), 0);

  if (init() != 0) {
    report(ownError_);
    return -1;
  }

  // Has to follow init, whose decode finds the luma symbol passed in here.
  search_ = std::make_shared<Algo::MqfLogic>(settings_.op_quality, settings_.laqspl != 0, settings_.op_abs_min_mqf,
                                             settings_.secant, settings_.neighbourStep, settings_.smqf,
                                             minIQSymbol_[0], std::clamp(settings_.maxIterations, 1, kMaxEvaluations));
  if (!search_->init(picture.paddedWidth(), picture.paddedHeight(), tiles.widthInTiles(), tiles.heightInTiles())) {
    ownError_ = kErrorNoMemory;
    report(ownError_);
    return -1;
  }

  // Chroma may have no plane, as in a one-component picture or when lmc is 1; the measure then
  // gets null.
  const std::uint8_t* cb = planes_[1].empty() ? nullptr : planes_[1].data();
  const std::uint8_t* cr = planes_[2].empty() ? nullptr : planes_[2].data();
  // The chroma planes serve the saturation measure only.
  const int measured = score_->processPicture(planes_[0].data(), cb, cr, [this] {
    // From here on cb and cr point at freed memory, so processPicture must call back only after
    // its last use of them.
    releasePlane(1);
    releasePlane(2);
  });
  if (measured != 0) {
    ownError_ = kErrorNoMemory;
    report(ownError_);
    return -1;
  }

  bool anySearched = false;
  const double largest = searchTiles(anySearched);
  // The measures and the luma plane have had their last reader: free them
  // before the final requantisation and the encoder need their memory.
  const double satM = score_->satM();
  // satM is read first because this releases the score. The picture and tiles references lead into
  // it and must not be used below; tileSize is a copy and stays usable.
  score_.reset();
  releasePlane(0);
  // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
  std::vector<std::uint8_t>().swap(tileBuffer_);
  search_->setLastTileRowCol();
  // Either branch has to run before smoothedToBlocks, which spreads the resulting tile map over
  // the luma blocks.
  if (settings_.op_smooth_mqf)
    search_->smoothTiles(largest);
  else
    search_->copySmoothedTiles();
  if (settings_.laq) search_->smoothedToBlocks(store_.layout(0).widthInBlocks, store_.layout(0).heightInBlocks,
                                               static_cast<int>(tileSize));

  // With no tile searched there is nothing to justify a coarser table: the
  // source's own tables stay.
  double mqf[4] = {};
  recalcFinalMQFAndQuantizatonMatrix(satM, anySearched ? largest : kSourceMqf, mqf);
  const int result = quantizeDCTsLaq(mqf);
  if (result != 0) {
    report(ownError_ ? ownError_ : kErrorNoMemory);
    return -1;
  }
  // This is 0 when no tile was searched, even though the tables were then planned with kSourceMqf.
  maxMqf = largest;
  std::memcpy(newTables, newTables_, sizeof newTables_);
  return 0;
}

// The swap frees the storage and leaves the vector empty, and emptiness is what idctPlanes tests
// to decide whether to decode again.
void Controller::releasePlane(int c) { PlaneBuffer().swap(planes_[static_cast<std::size_t>(c)]); }

int Controller::getOriginalYuv(unsigned char* planes[3], int sizes[3]) {
  idctPlanes(true);
  for (int c = 0; c < 3; ++c) {
    const bool present = c < store_.components() && !planes_[c].empty();
    planes[c] = present ? planes_[c].data() : nullptr;
    // The spare bytes are not counted: a 100 x 50 plane reports 5000 although its buffer holds
    // 5512.
    sizes[c] = present ? store_.layout(c).width * store_.layout(c).height : 0;
  }
  return 0;
}

}  // namespace qz::search
