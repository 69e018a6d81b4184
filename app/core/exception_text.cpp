/*
 * Recovers the message by rethrowing the stored exception and catching it by type; the pointer
 * must not be null.
 */
#include "app/core/exception_text.h"

namespace kestrune {

std::string exceptionText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace kestrune
