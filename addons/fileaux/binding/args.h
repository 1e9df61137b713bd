// The arguments of one call from JavaScript, taken by position and converted
// on the calling thread. Missing arguments are `undefined`, extra ones are
// ignored, and the first that fails throws a StatusError naming the type it
// expected and the type it found.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::fileaux {

// A BigInt argument, converted before its range is tested, so that a wrong
// type further right is reported first.
struct BigIntArg {
  std::uint64_t value = 0;
  bool fits = false;  // within 0 to 2^64 - 1
};

class Args {
 public:
  static constexpr std::size_t kMaxArgs = 5;

  // Reads up to count arguments and `this`.
  Args(napi_env env, napi_callback_info info, std::size_t count);

  napi_env env() const { return env_; }
  napi_value self() const { return this_; }
  napi_value at(std::size_t i) const { return values_[i]; }
  bool is_nullish(std::size_t i) const;

  std::string string(std::size_t i) const;
  double number(std::size_t i) const;
  // As ToUint32 would: the low 32 bits of the integer part.
  std::uint32_t uint32(std::size_t i) const;
  BigIntArg bigint(std::size_t i) const;
  // `undefined` and `null` mean absent.
  std::optional<double> optional_number(std::size_t i) const;
  // `undefined` and `null` mean an empty list.
  std::vector<std::string> optional_strings(std::size_t i) const;

 private:
  napi_env env_;
  napi_value this_ = nullptr;
  napi_value values_[kMaxArgs] = {};
};

// Throws InvalidArg "not a file id" when the BigInt was out of range.
std::uint64_t file_id(const BigIntArg& arg);

}  // namespace kestrova::fileaux
