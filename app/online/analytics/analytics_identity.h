#pragma once
// How analytics names a person: by the backend's user id, or by a one-way reference made
// from the e-mail address, never by the address itself.
#include <optional>
#include <string>

namespace kestrune {

// Null for a null or empty e-mail; else the SHA-256 (64 lower-case hexadecimal digits) of
// the lower-cased address, taken over the low byte of each UTF-16 code unit (the ASCII
// bytes for ASCII addresses).
std::optional<std::string> analyticsUserRef(const std::optional<std::string>& email);

// The user id when it is not empty, else analyticsUserRef(email).
std::optional<std::string> analyticsPersonId(const std::optional<std::string>& email,
                                             const std::optional<std::string>& userId);

}  // namespace kestrune
