#pragma once
// The message of a caught failure, for log lines and wrapped errors.
#include <exception>
#include <string>

namespace kestrune {

// what() of a std::exception, "unknown error" for anything else.
std::string exceptionText(const std::exception_ptr& error);

}  // namespace kestrune
