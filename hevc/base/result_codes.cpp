/*
 * Turns the exception being handled into a result code by rethrowing it and letting the catch
 * clauses sort it by type.
 */
#include "hevc/base/result_codes.h"

#include <new>

#include "hevc/base/exceptions.h"

namespace wqkhevc {

hevc_error_t currentExceptionCode(hevc_error_t otherwise) noexcept {
  try {
    // A bare throw with no exception being handled calls std::terminate, hence the rule to call
    // this only inside a catch block.
    throw;
  } catch (const WqkHevcException& e) {
    return e.code();
  } catch (hevc_error_t code) {
    return code;
  } catch (const std::bad_alloc&) {
    return HEVC_ERR_MEMORY;
  } catch (...) {
    return otherwise;
  }
}

}  // namespace wqkhevc
