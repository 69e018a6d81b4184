/*
 * Chooses the id that stands for a person in analytics, preferring the user id and hashing the
 * e-mail otherwise, so letter case makes no difference to the reference.
 */
#include "app/online/analytics/analytics_identity.h"

#include <QString>

#include "app/core/sha256.h"

namespace kestrune {

std::optional<std::string> analyticsUserRef(const std::optional<std::string>& email) {
  if (!email || email->empty()) return std::nullopt;
  const QString lower = QString::fromStdString(*email).toLower();
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(lower.size()));
  // U+0142 adds the byte 0x42, not its UTF-8 form; another encoding would change existing
  // references.
  for (const QChar c : lower) bytes.push_back(static_cast<char>(c.unicode() & 0xff));
  return Sha256::hexOf(bytes);
}

std::optional<std::string> analyticsPersonId(const std::optional<std::string>& email,
                                             const std::optional<std::string>& userId) {
  if (userId && !userId->empty()) return userId;
  return analyticsUserRef(email);
}

}  // namespace kestrune
