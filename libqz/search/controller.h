// The quality search over one source image: decodes its planes, refuses
// sources that are already highly compressed, finds for every tile the
// lowest MQF whose requantised tile still scores at the tile's target,
// smooths that map, derives one new table per source table, and requantises
// every coefficient in place (luma block by block against its own MQF).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "libqz/algo/mqf_logic.h"
#include "libqz/algo/options.h"
#include "libqz/algo/score.h"
#include "libqz/context/fresh_pages.h"
#include "libqz/search/coefficient_store.h"
#include "libqz/search/quant_matrix.h"
#include "libqz/search/search_settings.h"

namespace qz::search {

inline constexpr int kErrorNoMemory = 2;

// An allocator whose value-less construction leaves the value unset: the
// decode writes every sample of a plane, so zeroing it first would only
// touch the memory twice. Planes of megabytes come from fresh pages.
template <typename T>
struct UnsetOnResize : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetOnResize<U>;
  };
  UnsetOnResize() = default;
  template <typename U>
  UnsetOnResize(const UnsetOnResize<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n < kFreshPagesFrom / sizeof(T)) return std::allocator<T>::allocate(n);
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* p = qz_map_fresh(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n < kFreshPagesFrom / sizeof(T))
      std::allocator<T>::deallocate(p, n);
    else
      qz_unmap_fresh(p, n * sizeof(T));
  }
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using PlaneBuffer = std::vector<std::uint8_t, UnsetOnResize<std::uint8_t>>;
inline constexpr int kErrorOther = 7;
inline constexpr int kErrorHighlyCompressed = 32807;

class Controller {
 public:
  // tables: the source's tables (natural order), copied. keptPlanes: the
  // decoder stage's pixel planes per component, or null. Throws
  // std::invalid_argument for records that do not describe a usable image,
  // std::bad_alloc when memory runs out.
  Controller(const CoefficientSource& source, const int tables[4][kTableSize], unsigned char* const* keptPlanes,
             int gfDCTSourceIsIQ);
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  void set(const SearchSettings& settings);

  // The whole search. 0 on success: the coefficients are requantised,
  // newTables holds one table per source table and maxMqf the largest tile
  // MQF. -1 on failure with the error slot set; newTables is then left
  // alone. Throws what the measures throw (std::bad_alloc, int).
  int transcode(double& maxMqf, int newTables[4][kTableSize], int& gfCopySrcToDst, int& gfSkipTranscoding);

  // Decodes every plane; the buffers stay owned by the controller. sizes
  // are width x height per component, 0 (and a null plane) for an absent one.
  int getOriginalYuv(unsigned char* planes[3], int sizes[3]);

  // The steps of the search, each usable on its own.
  double setCalcQmatWeight(double mqf) const;
  void calcQuantMat(int out[kTableSize], const int src[kTableSize], double mqf, bool isLuma, double weight,
                    int nqm) const;
  // Decodes the luma plane and, when allPlanes is set or lmc is not 1, the
  // chroma planes (each only once), and finds minIQSymbol of every plane.
  void idctPlanes(bool allPlanes);
  // The tile as `table` would leave it, rows tile.width() bytes apart.
  void quantizeDequantizedIdctBlocks(const int table[kTableSize], const Algo::Tile& tile, std::uint8_t* buffer) const;
  void recalcFinalMQFAndQuantizatonMatrix(double satM, double M, double mqf[4]);
  int quantizeDCTsLaq(const double mqf[4]);

  const std::array<std::int16_t, 3>& minIQSymbol() const { return minIQSymbol_; }
  const PlaneBuffer& plane(int c) const { return planes_[static_cast<std::size_t>(c)]; }
  const int (*tables() const)[kTableSize] { return newTables_; }
  const CoefficientStore& store() const { return store_; }
  const SearchSettings& settings() const { return settings_; }
  // The score lives from the start of transcode to the end of its tile
  // search; the search object from then on.
  Algo::Score* score() const { return score_.get(); }
  Algo::MqfLogic* search() const { return search_.get(); }

 private:
  int init();
  // Searches every tile; returns the largest chosen MQF (0 when none was
  // searched) and whether any tile was searched.
  double searchTiles(bool& anySearched);
  // The steps the stored coefficients of component c are multiplied by to
  // dequantise them.
  const int* multipliers(int c) const;
  // Frees a decoded plane; idctPlanes would decode it again.
  void releasePlane(int c);
  int lumaTable() const { return store_.layout(0).table; }
  void report(int error);

  int ownError_ = 0;
  int* errorSlot_ = nullptr;
  Algo::Options options_;
  std::shared_ptr<Algo::Score> score_;
  std::shared_ptr<Algo::MqfLogic> search_;
  PlaneBuffer planes_[3];
  std::vector<std::uint8_t> tileBuffer_;
  SearchSettings settings_;
  std::array<std::int16_t, 3> minIQSymbol_{};
  bool symbolsKnown_ = false;
  bool requantised_ = false;
  double tolerance_ = 0;
  CoefficientStore store_;
  const unsigned char* keptPlanes_[kMaxComponents] = {};
  int isUseFIODCT_ = 0;
  int gfDCTSourceIsIQ_ = 0;
  int sourceTables_[4][kTableSize] = {};
  int newTables_[4][kTableSize] = {};
  int candidate_[kTableSize] = {};
  int unitSteps_[kTableSize] = {};
  int numTables_ = 0;
  int maxStep_ = kMaxBaselineStep;
  int* gfCopySrcToDst_ = nullptr;
  int* gfSkipTranscoding_ = nullptr;
};

}  // namespace qz::search
