/*
 * Builds the failure's message; a refusal, when set, hides the errno.
 */
#include "addons/fileaux/io_failure.h"

namespace kestrova::fileaux {

std::string IoFailure::message() const {
  if (refusal_ != nullptr) return refusal_;
  return "os " + std::to_string(error_);
}

}  // namespace kestrova::fileaux
