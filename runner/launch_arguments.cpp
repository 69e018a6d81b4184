/*
 * Turns the process arguments into two lists: all of them as UTF-8, and the files and links among
 * them. collectLaunchArguments decodes first, then filters, then rewrites local file URIs to
 * paths. Text that cannot be rewritten passes through unchanged.
 */
#include "runner/launch_arguments.h"

#include <QString>
#include <QUrl>

#include <string_view>

#include "runner/text_encoding.h"

namespace vellicor {

std::string localPathOfFileUri(const std::string& argument) {
  constexpr std::string_view scheme = "file:";
  if (argument.size() <= scheme.size()) return argument;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    const char c = argument[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i]) return argument;
  }
  // Strict parsing refuses a broken escape such as "%zz", so that argument stays as given.
  const QUrl url(QString::fromStdString(argument), QUrl::StrictMode);
  if (!url.isValid() || !url.isLocalFile()) return argument;
  const QString host = url.host();
  if (!host.isEmpty() && host.compare("localhost", Qt::CaseInsensitive) != 0) return argument;
  const QString path = url.path(QUrl::FullyDecoded);
  // "file:relative.vellicor" has no leading slash and is kept whole.
  if (!path.startsWith('/')) return argument;
  return path.toStdString();
}

std::vector<std::string> fileAndLinkArguments(const std::vector<std::string>& all) {
  std::vector<std::string> kept;
  for (const std::string& a : all) {
    if (!a.empty() && a.front() != '-') kept.push_back(a);
  }
  return kept;
}

LaunchArguments collectLaunchArguments(int argc, const char* const* argv) {
  LaunchArguments result;
  // A null entry becomes an empty string, which keeps the positions of the others.
  for (int i = 1; i < argc; ++i) result.entryArguments.push_back(lenientUtf8(argv[i] ? argv[i] : ""));
  for (const std::string& kept : fileAndLinkArguments(result.entryArguments)) {
    result.launchArguments.push_back(localPathOfFileUri(kept));
  }
  return result;
}

}  // namespace vellicor
