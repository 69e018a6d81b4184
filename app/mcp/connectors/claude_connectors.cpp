/*
 * Detects, installs and removes one server entry under "mcpServers" in a client's JSON config
 * file; the two concrete connectors differ only in the path they give. All three operations share
 * one strict parse, which yields nothing for text that could not be written back without loss.
 * Detection reports such text as unreadable, while install and remove throw from inside the
 * callback they hand to editHostConfig. That callback returns the whole new file text, or none
 * when there is nothing to change.
 */
#include "app/mcp/connectors/claude_connectors.h"

#include <set>
#include <vector>

#include "app/core/json_bounded.h"
#include "app/mcp/connectors/connector_config_io.h"

namespace kestrune::mcp {

namespace {

using Json = JsonMcpServersConnector::Json;

// Finds what decoding would silently change: a repeated member name (one value would be
// lost) or an integer too large for 64 bits (it would come back as a rounded float).
class LosslessCheck : public nlohmann::json_sax<Json> {
 public:
  // Once cleared it stays false. The handler that clears it also returns false, which stops the
  // parse at that point.
  bool lossless = true;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  // nlohmann passes an integer literal that fits neither 64-bit type here as a float, along with
  // its source text. "1.5" and "1e3" carry a mark of a real float;
  // "123456789012345678901234567890" has none, so it is refused.
  bool number_float(number_float_t, const string_t& text) override {
    if (text.find_first_of(".eE") == string_t::npos) lossless = false;
    return lossless;
  }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    // Each open object has its own set of names, so {"a":{"a":1}} passes while {"a":1,"a":2} does
    // not.
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& name) override {
    if (!keys_.back().insert(name).second) lossless = false;
    return lossless;
  }
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  std::vector<std::set<string_t>> keys_;
};

}  // namespace

std::optional<Json> JsonMcpServersConnector::_parse(const std::string& text) {
  // Blank text is not valid JSON, but it counts as an empty object so that install can fill an
  // empty file.
  if (text.find_first_not_of(" \t\r\n\f\v") == std::string::npos) return Json::object();
  LosslessCheck check;
  // This pass has to look at the text itself: once the Json value is built, a repeated name or a
  // rounded integer can no longer be seen.
  if (!Json::sax_parse(text, &check) || !check.lossless) return std::nullopt;
  Json root = tryParseBoundedJson<Json>(text);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  auto servers = root.find("mcpServers");
  // A null "mcpServers" is let through: detect reads it as not installed and install replaces it.
  if (servers != root.end() && !servers->is_null() && !servers->is_object()) return std::nullopt;
  return root;
}

std::string JsonMcpServersConnector::_encode(const Json& root) {
  // The strict handler makes dump throw on invalid UTF-8 instead of replacing or dropping bytes.
  return root.dump(2, ' ', false, nlohmann::detail::error_handler_t::strict) + "\n";
}

McpConnectorStatus JsonMcpServersConnector::detect(const std::string& bridgePath, const std::string& home) const {
  McpConnectorStatus status;
  status.configFile = configPath(home);
  const HostConfigRead read = readHostConfig(status.configFile);
  if (read.kind == HostConfigReadKind::missing) {
    status.state = McpInstallState::notInstalled;
    return status;
  }
  std::optional<Json> root = read.kind == HostConfigReadKind::ok ? _parse(read.text) : std::nullopt;
  if (!root) {
    status.state = McpInstallState::unreadable;
    return status;
  }
  auto servers = root->find("mcpServers");
  if (servers == root->end() || servers->is_null()) {
    status.state = McpInstallState::notInstalled;
    return status;
  }
  auto entry = servers->find(kMcpServerKey);
  // A null entry counts as absent, and remove treats it the same way.
  if (entry == servers->end() || entry->is_null()) {
    status.state = McpInstallState::notInstalled;
    return status;
  }
  if (entry->is_object()) {
    std::optional<std::string> command;
    // A command that is not a string is left unset rather than making the file unreadable.
    if (auto c = entry->find("command"); c != entry->end() && c->is_string()) command = c->get<std::string>();
    std::vector<std::string> args;
    if (auto a = entry->find("args"); a != entry->end() && a->is_array()) {
      for (const Json& element : *a) {
        // Elements that are not strings are skipped, so ["a",7,"b"] is judged as a, b.
        if (element.is_string()) args.push_back(element.get<std::string>());
      }
    }
    status.state = judgeLaunch(args, bridgePath, command);
    if (status.state == McpInstallState::stale) status.currentLaunch = describeLaunch(command, args);
    return status;
  }
  status.state = McpInstallState::stale;
  // A string entry is shown without its quotation marks; other values are shown as JSON, so 42
  // becomes "42".
  status.currentLaunch = entry->is_string() ? entry->get<std::string>() : entry->dump();
  return status;
}

// Only a failed read is refused up front. A missing file goes on to _parse, and install relies on
// its text being blank to get an empty object.
Json JsonMcpServersConnector::_parseForWrite(const std::string& file, const HostConfigRead& read) const {
  if (read.kind == HostConfigReadKind::unreadable) throw McpConnectorException("Could not read " + file + ".");
  std::optional<Json> root = _parse(read.text);
  if (!root) throw McpConnectorException(mcpUneditableSentence(file));
  return std::move(*root);
}

std::optional<std::string> JsonMcpServersConnector::install(const std::string& home, const McpLaunch& launch) const {
  const std::string file = configPath(home);
  return editHostConfig(file, [&](const HostConfigRead& read) -> std::optional<std::string> {
    Json root = _parseForWrite(file, read);
    // Anything but an object (absent or null, after _parse) is replaced by a fresh object. The
    // ordered type keeps an existing member's position on assignment and puts a new one last.
    Json servers = root.contains("mcpServers") && root["mcpServers"].is_object() ? root["mcpServers"] : Json::object();
    // The entry is built from nothing, so members of an old one, such as "env", do not survive.
    Json entry = Json::object();
    entry["command"] = launch.command;
    entry["args"] = Json::array({launch.script});
    servers[kMcpServerKey] = std::move(entry);
    root["mcpServers"] = std::move(servers);
    return _encode(root);
  });
}

void JsonMcpServersConnector::remove(const std::string& home) const {
  const std::string file = configPath(home);
  editHostConfig(file, [&](const HostConfigRead& read) -> std::optional<std::string> {
    // Checked before parsing, since a missing file would parse as an empty object.
    if (read.kind == HostConfigReadKind::missing) return std::nullopt;
    Json root = _parseForWrite(file, read);
    auto servers = root.find("mcpServers");
    if (servers == root.end() || !servers->is_object()) return std::nullopt;
    auto entry = servers->find(kMcpServerKey);
    if (entry == servers->end() || entry->is_null()) return std::nullopt;
    // Only the entry goes; a servers object left empty stays in the file.
    servers->erase(entry);
    return _encode(root);
  });
}

std::string ClaudeDesktopConnector::configPath(const std::string& home) const {
  return joinPath({home, ".config", "Claude", "claude_desktop_config.json"});
}

std::string ClaudeCodeConnector::configPath(const std::string& home) const {
  return joinPath({home, ".claude.json"});
}

}  // namespace kestrune::mcp
