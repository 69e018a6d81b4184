/*
 * Detects, installs and removes one server table in a TOML config file by editing lines of text,
 * so that comments and layout elsewhere survive. The text is split into lines, those belonging to
 * the program's table are marked, and they are replaced or dropped; toml++ is used to validate the
 * text and compare the data, not to write the file. Forms the line scan cannot edit, such as an
 * inline servers table, are refused first. After an edit, old and new text are both parsed and
 * compared, and a mismatch throws before any new text is returned.
 */
#include "app/mcp/connectors/codex_connector.h"

#include <sstream>

#include <toml++/toml.h>

#include "app/core/ascii_scan.h"
#include "app/core/ascii_trim.h"
#include "app/core/unicode_text.h"

namespace kestrune::mcp {

namespace {

// The program's server name as a TOML key: bare, or in either kind of quotation marks.
AsciiScanner& serverName(AsciiScanner& scan) { return scan.anyOf({"vellicor", "\"vellicor\"", "'vellicor'"}); }

// An empty line and one holding only the carriage return of a CRLF ending both count as blank.
bool blank(const std::string& line) { return line.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }


// The inverse of splitTomlLines: a final line feed is carried by an empty last element, so {"a",
// ""} gives "a\n" again.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

// Turns a syntax error into an empty result, so callers can choose between a state and an
// exception.
std::optional<toml::table> parseToml(const std::string& text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// The document without the program's table (and without a servers table that held only it).
toml::table withoutProgramTable(toml::table t) {
  if (toml::table* servers = t["mcp_servers"].as_table()) {
    servers->erase(kMcpServerKey);
    // An install into a file without servers creates the parent table implicitly. Dropping it when
    // empty lets the texts before and after compare equal.
    if (servers->empty()) t.erase("mcp_servers");
  }
  return t;
}

// With a launch, the table must hold "command" and a one-element "args" and nothing else. Without
// one, the entry must be absent.
bool holdsExactly(const toml::table& t, const std::optional<McpLaunch>& launch) {
  const toml::node_view<const toml::node> entry = t["mcp_servers"][kMcpServerKey];
  if (!launch) return !entry;
  const toml::table* table = entry.as_table();
  if (!table || table->size() != 2) return false;
  // value_exact gives nothing for a value of another type, so no conversion can make a wrong entry
  // match.
  const std::optional<std::string> command = (*table)["command"].value_exact<std::string>();
  const toml::array* args = (*table)["args"].as_array();
  if (!command || *command != launch->command || !args || args->size() != 1) return false;
  const std::optional<std::string> script = (*args)[0].value_exact<std::string>();
  return script && *script == launch->script;
}

// The edit must parse, keep everything outside the program's table and hold exactly the
// launch there (nothing for a removal).
bool editIsExact(const std::string& before, const std::string& after, const std::optional<McpLaunch>& launch) {
  std::optional<toml::table> old = parseToml(before);
  std::optional<toml::table> edited = parseToml(after);
  if (!old || !edited) return false;
  if (!holdsExactly(*edited, launch)) return false;
  // Compares parsed data, so changes in blank lines or comments do not count as a difference.
  return withoutProgramTable(std::move(*old)) == withoutProgramTable(std::move(*edited));
}

// For text that is valid TOML but states the entry in a form the line edit cannot handle.
std::string definedUneditablySentence(const std::string& path) {
  return path + " defines " + kMcpServerKey +
         " in a form Kestrune cannot edit safely, so it was left untouched. Set it up manually instead.";
}

}  // namespace

std::string tomlBasicString(const std::string& s) {
  std::ostringstream out;
  // Only the Unicode flag is given, so non-ASCII characters stay as they are and the formatter
  // does not pick single-quoted or multi-line strings.
  out << toml::toml_formatter{toml::value<std::string>(s), toml::format_flags::allow_unicode_strings};
  return out.str();
}

// Three lines without a final line feed; upsertKestruneToml adds one when it appends the block.
std::string tomlBlock(const McpLaunch& launch) {
  return std::string("[mcp_servers.") + kMcpServerKey + "]\ncommand = " + tomlBasicString(launch.command) + "\nargs = [" +
         tomlBasicString(launch.script) + "]";
}

// Returns at least one element: "" gives {""} and "a\n" gives {"a", ""}. A carriage return stays
// on its line, so CRLF endings survive being joined again.
std::vector<std::string> splitTomlLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Marks the lines of the program's table and its subtables. Ownership is switched at each header
// and holds until the next, then a backward pass gives up trailing blanks and comments. For
// header, command, blank, "# x", "[other]", only the first two stay owned.
std::vector<bool> ownedKestruneLines(const std::vector<std::string>& lines) {
  std::vector<bool> owned(lines.size(), false);
  std::vector<bool> header(lines.size(), false);
  bool current = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (isTableHeader(lines[i])) {
      header[i] = true;
      // Lines above the first header are not owned, since the flag starts false.
      current = isOwnedTableHeader(lines[i]);
    }
    owned[i] = current;
  }
  // Blank and comment lines at the end of a run belong to what follows.
  for (size_t k = lines.size(); k-- > 0;) {
    // Going backwards, each line given up makes the one before it the new end of the run. A blank
    // line between the table and its own subtable stays owned, because an owned line follows it.
    const bool endsRun = k + 1 == lines.size() || !owned[k + 1];
    if (!owned[k] || !endsRun || header[k]) continue;
    const std::string t = trimmedAscii(lines[k]);
    if (t.empty() || t[0] == '#') owned[k] = false;
  }
  return owned;
}

std::vector<std::string> ownedKestruneLineTexts(const std::string& text) {
  const std::vector<std::string> lines = splitTomlLines(text);
  const std::vector<bool> owned = ownedKestruneLines(lines);
  std::vector<std::string> ownedLines;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (owned[i]) ownedLines.push_back(lines[i]);
  }
  return ownedLines;
}

// Finds definitions that have no header line for ownedKestruneLines to mark:
// "mcp_servers.vellicor.command =" at the root, or "vellicor =" under [mcp_servers]. An inline
// "mcp_servers = {...}" is refused whatever it holds, because TOML does not let a later table
// header extend it.
bool definesKestruneUneditably(const std::string& text) {
  enum class Section { root, mcpServers, other };
  Section section = Section::root;
  for (const std::string& line : splitTomlLines(text)) {
    if (isTableHeader(line)) {
      // Each header ends the root section for good, since TOML has no way back to it.
      section = isServersTableHeader(line) ? Section::mcpServers : Section::other;
      continue;
    }
    if (section == Section::root && (isRootDottedServerKey(line) || isInlineServersAtRoot(line))) return true;
    if (section == Section::mcpServers && isServerKey(line)) return true;
  }
  return false;
}

std::string tomlUnescape(const std::string& inner) {
  std::string out;
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    // A backslash with nothing after it is kept as it is.
    if (c != '\\' || i + 1 >= inner.size()) {
      out += c;
      continue;
    }
    const char e = inner[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'e': out += '\x1b'; break;
      case 'u':
      case 'U': {
        const size_t digits = e == 'u' ? 4 : 8;
        // At the end of the text substr returns fewer characters, which the size check then turns
        // down.
        const std::string hex = inner.substr(i + 1, digits);
        if (hex.size() == digits && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
          appendUtf8(out, static_cast<char32_t>(std::stoul(hex, nullptr, 16)));
          i += digits;
        } else {
          out += e;
        }
        break;
      }
      default: out += e; break;  // a doubled backslash or an escaped quotation mark
    }
  }
  return out;
}

// Collects the contents of quoted strings in order and ignores whatever stands between them, so
// "a", 'b' gives a and b. It does not check commas or other syntax.
std::vector<std::string> tomlStrings(const std::string& text) {
  std::vector<std::string> out;
  // Once a quotation mark finds no closing one, no later mark of its kind does either: what
  // follows it reads the same from there on.
  bool basicCanClose = true;
  bool literalCanClose = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' && basicCanClose) {
      // Characters other than a quotation mark or a backslash, or a backslash and the one after it.
      std::size_t j = i + 1;
      while (j < text.size() && text[j] != '"') {
        if (text[j] != '\\') {
          ++j;
        } else if (j + 1 < text.size()) {
          // Taking the backslash and its neighbour together keeps an escaped quotation mark from
          // closing the string.
          j += 2;
        } else {
          // A lone backslash at the very end leaves j on it, so the check below finds no closing
          // mark.
          break;
        }
      }
      if (j < text.size() && text[j] == '"') {
        out.push_back(tomlUnescape(text.substr(i + 1, j - i - 1)));
        i = j + 1;
        continue;
      }
      // Later marks of this kind are stepped over like other characters, which avoids searching to
      // the end of the text again for each one.
      basicCanClose = false;
    } else if (c == '\'' && literalCanClose) {
      // Literal strings have no escapes in TOML, so the contents are taken without tomlUnescape.
      const std::size_t j = text.find('\'', i + 1);
      if (j != std::string::npos) {
        out.push_back(text.substr(i + 1, j - i - 1));
        i = j + 1;
        continue;
      }
      literalCanClose = false;
    }
    ++i;
  }
  return out;
}

// Looks only at the first character after blanks, so a "[[name]]" line also counts as a header and
// ends the table before it.
bool isTableHeader(std::string_view line) { return AsciiScanner(line).blanks().literal("[").ok(); }

bool isOwnedTableHeader(std::string_view line) {
  AsciiScanner scan(line);
  scan.blanks().literal("[").blanks().literal("mcp_servers").blanks().literal(".").blanks();
  // The name must be followed by "]" or ".": this accepts [mcp_servers.vellicor.env] as part of
  // the table but not [mcp_servers.vellicor2].
  return serverName(scan).blanks().oneOf("].").ok();
}

// Needs the "]" right after the name, so [mcp_servers.other] is not taken for the parent table.
bool isServersTableHeader(std::string_view line) {
  return AsciiScanner(line).blanks().literal("[").blanks().literal("mcp_servers").blanks().literal("]").ok();
}

// Matches both a whole value, "mcp_servers.vellicor = ...", and a member below it,
// "mcp_servers.vellicor.command = ...".
bool isRootDottedServerKey(std::string_view line) {
  AsciiScanner scan(line);
  scan.blanks().literal("mcp_servers").blanks().literal(".").blanks();
  return serverName(scan).blanks().oneOf("=.").ok();
}

bool isInlineServersAtRoot(std::string_view line) {
  return AsciiScanner(line).blanks().literal("mcp_servers").blanks().literal("=").ok();
}

// Only meaningful inside [mcp_servers]; the caller tracks the section, because the same key
// elsewhere is unrelated.
bool isServerKey(std::string_view line) {
  AsciiScanner scan(line);
  return serverName(scan.blanks()).blanks().oneOf("=.").ok();
}

// Returns the raw text after the equals sign, with quotation marks and any comment still in it;
// parseCodexLaunch unquotes it through tomlStrings.
std::optional<std::string> commandValue(std::string_view line) {
  AsciiScanner scan(line);
  scan.blanks().literal("command").blanks().literal("=");
  if (!scan.ok()) return std::nullopt;
  const std::string_view rest = scan.rest();
  // What follows the blanks; when only blanks follow, the last of them.
  std::size_t first = 0;
  while (first < rest.size() && isAsciiSpace(rest[first])) ++first;
  // The inner test for an empty rest keeps size() - 1 from wrapping around.
  const std::string_view value = first < rest.size() ? rest.substr(first) : rest.substr(rest.empty() ? 0 : rest.size() - 1);
  if (value.empty() || value.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  return std::string(value);
}

// The offset is relative to the text passed in, and the caller reads the array's contents from
// there.
std::optional<std::size_t> argsArrayOpening(std::string_view text) {
  AsciiScanner scan(text);
  scan.blanks().literal("args").blanks().literal("=").blanks().literal("[");
  if (!scan.ok()) return std::nullopt;
  return scan.at();
}

// Returns the arguments first and the command second. The result is none only when no line is
// owned; a table without either member gives an empty list and no command, which detect then
// judges.
std::optional<std::pair<std::vector<std::string>, std::optional<std::string>>> parseCodexLaunch(
    const std::string& text) {
  const std::vector<std::string> ownedLines = ownedKestruneLineTexts(text);
  if (ownedLines.empty()) return std::nullopt;

  std::optional<std::string> command;
  for (const std::string& line : ownedLines) {
    std::string_view l = line;
    // splitTomlLines leaves the carriage return of a CRLF ending on the line, and commandValue
    // turns down a value that contains one.
    if (l.ends_with('\r')) l.remove_suffix(1);
    if (const std::optional<std::string> value = commandValue(l)) {
      const std::vector<std::string> strings = tomlStrings(*value);
      // Only the first string counts, so a quoted word in a comment after the value is ignored.
      // The first command line ends the search even if it holds no string.
      if (!strings.empty()) command = strings.front();
      break;
    }
  }

  // The array may span lines; it ends at the first "]".
  std::vector<std::string> args;
  const std::string block = joinLines(ownedLines);
  const std::string_view view = block;
  // Blanks run over line breaks: a line that starts inside the blanks skipped last goes on from
  // where they ended, which keeps this one pass over the block.
  std::size_t blanksEnd = 0;
  // start may equal the size, because the block can end in an empty line; substr accepts that
  // position.
  for (size_t start = 0; start <= block.size();) {
    if (start >= blanksEnd) {
      blanksEnd = start;
      while (blanksEnd < block.size() && isAsciiSpace(block[blanksEnd])) ++blanksEnd;
    }
    if (const std::optional<std::size_t> length = argsArrayOpening(view.substr(blanksEnd))) {
      // The returned offset counts from blanksEnd, so it is shifted back to a position in the
      // block.
      const size_t open = blanksEnd + *length;
      const size_t close = block.find(']', open);
      // Without a "]" after this opening there is none after a later one either.
      if (close == std::string::npos) break;
      args = tomlStrings(block.substr(open, close - open));
      break;
    }
    const size_t next = block.find('\n', start);
    if (next == std::string::npos) break;
    start = next + 1;
  }
  return std::make_pair(std::move(args), std::move(command));
}

// Joins the lines that are not owned, placing the new ones before index insertAt. The insertion
// comes before the ownership test, so a block can take the place of the first owned line even
// though that line is dropped.
std::string _dropOwned(const std::vector<std::string>& lines, const std::vector<bool>& owned,
                       const std::vector<std::string>& insert, int insertAt) {
  std::vector<std::string> out;
  bool justDropped = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (static_cast<int>(i) == insertAt) out.insert(out.end(), insert.begin(), insert.end());
    if (owned[i]) {
      justDropped = true;
      continue;
    }
    // Keeps a removal from leaving two blank lines where the table was: "a", "", table, "", "b"
    // becomes "a", "", "b". The flag stays set here, so further blank lines are skipped too. After
    // an insertion the last line is the new block's, so the blank line behind it is kept.
    if (justDropped && blank(lines[i]) && !out.empty() && blank(out.back())) continue;
    out.push_back(lines[i]);
    justDropped = false;
  }
  return joinLines(out);
}

// Replaces the table where it first appears, or appends it when there is none. If owned lines
// stand in several places, all are dropped and the new block goes in once.
std::string upsertKestruneToml(const std::string& text, const McpLaunch& launch) {
  const std::string block = tomlBlock(launch);
  const std::vector<std::string> lines = splitTomlLines(text);
  const std::vector<bool> owned = ownedKestruneLines(lines);
  for (size_t i = 0; i < owned.size(); ++i) {
    if (owned[i]) return _dropOwned(lines, owned, splitTomlLines(block), static_cast<int>(i));
  }
  // Whitespace alone is thrown away, so the file does not begin with blank lines.
  if (blank(text)) return block + "\n";
  std::string out = text;
  // The two steps leave a blank line before the block: "a" gains two line feeds, "a\n" gains one
  // and "a\n\n" gains none.
  if (!out.ends_with("\n")) out += "\n";
  if (!out.ends_with("\n\n")) out += "\n";
  return out + block + "\n";
}

std::optional<std::string> removeKestruneToml(const std::string& text) {
  const std::vector<std::string> lines = splitTomlLines(text);
  const std::vector<bool> owned = ownedKestruneLines(lines);
  bool any = false;
  for (bool o : owned) any = any || o;
  // None, rather than the same text, tells the caller that there is nothing to write.
  if (!any) return std::nullopt;
  return _dropOwned(lines, owned);
}

std::string CodexConnector::configPath(const std::string& home) { return joinPath({home, ".codex", "config.toml"}); }

McpConnectorStatus CodexConnector::detect(const std::string& bridgePath, const std::string& home) const {
  McpConnectorStatus status;
  status.configFile = configPath(home);
  const HostConfigRead read = readHostConfig(status.configFile);
  if (read.kind == HostConfigReadKind::missing) {
    status.state = McpInstallState::notInstalled;
    return status;
  }
  // A valid file that defines the entry in a form the line scan cannot edit is reported as
  // unreadable too. This comes before parseCodexLaunch, which would find no owned lines there and
  // lead to a state of not installed.
  if (read.kind == HostConfigReadKind::unreadable || !parseToml(read.text) || definesKestruneUneditably(read.text)) {
    status.state = McpInstallState::unreadable;
    return status;
  }
  if (auto launch = parseCodexLaunch(read.text)) {
    // The pair holds the arguments first, the same order judgeLaunch takes, while describeLaunch
    // takes the command first.
    status.state = judgeLaunch(launch->first, bridgePath, launch->second);
    if (status.state == McpInstallState::stale) status.currentLaunch = describeLaunch(launch->second, launch->first);
    return status;
  }
  status.state = McpInstallState::notInstalled;
  return status;
}

// Applies the same refusals as detect, but as exceptions with a sentence for each cause. A missing
// file is not refused here: install goes on with its text, and remove returns before calling this.
std::string CodexConnector::_readForWrite(const std::string& file, const HostConfigRead& read) {
  if (read.kind == HostConfigReadKind::unreadable) throw McpConnectorException("Could not read " + file + ".");
  if (!parseToml(read.text)) throw McpConnectorException(mcpUneditableSentence(file));
  if (definesKestruneUneditably(read.text)) throw McpConnectorException(definedUneditablySentence(file));
  return read.text;
}

std::optional<std::string> CodexConnector::install(const std::string& home, const McpLaunch& launch) const {
  const std::string file = configPath(home);
  return editHostConfig(file, [&](const HostConfigRead& read) -> std::optional<std::string> {
    const std::string text = _readForWrite(file, read);
    std::string edited = upsertKestruneToml(text, launch);
    // Catches what the line scan can misread, such as a line inside a multi-line string that looks
    // like the program's header. Throwing here means the edited text is never handed back.
    if (!editIsExact(text, edited, launch)) throw McpConnectorException(definedUneditablySentence(file));
    return edited;
  });
}

void CodexConnector::remove(const std::string& home) const {
  const std::string file = configPath(home);
  editHostConfig(file, [&](const HostConfigRead& read) -> std::optional<std::string> {
    // Returned before reading further, so removal does not create a file.
    if (read.kind == HostConfigReadKind::missing) return std::nullopt;
    const std::string text = _readForWrite(file, read);
    std::optional<std::string> edited = removeKestruneToml(text);
    if (!edited) return std::nullopt;
    // Passing no launch demands that the entry is gone and everything else is unchanged.
    if (!editIsExact(text, *edited, std::nullopt)) throw McpConnectorException(definedUneditablySentence(file));
    return edited;
  });
}

}  // namespace kestrune::mcp
