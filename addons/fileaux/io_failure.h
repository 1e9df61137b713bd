// What a file operation reports when it cannot do its work: an errno from a
// system call, or one of the module's own refusals. Its message names
// neither the path nor a system text, so nothing about the user's files
// leaks into the shell's error reports.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kestrova::fileaux {

class IoFailure {
 public:
  static IoFailure from_errno(int error) { return IoFailure(error, nullptr); }
  // A path with a zero byte, a path that is not a regular file, a destination
  // that is not the file the shell wrote.
  static IoFailure invalid_input() { return IoFailure(0, "InvalidInput"); }
  // A file time read back that no number can hold.
  static IoFailure invalid_data() { return IoFailure(0, "InvalidData"); }

  int error() const { return error_; }
  // "os <errno>" for an operating-system error, else the refusal's name.
  std::string message() const;

 private:
  IoFailure(int error, const char* refusal) : error_(error), refusal_(refusal) {}
  int error_;
  const char* refusal_;
};

// A value or the IoFailure that prevented it.
template <typename T>
class [[nodiscard]] IoResult {
 public:
  IoResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  IoResult(IoFailure failure) : state_(std::in_place_index<1>, failure) {}

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const IoFailure& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, IoFailure> state_;
};

// For operations whose success carries no value.
struct Done {};

}  // namespace kestrova::fileaux
