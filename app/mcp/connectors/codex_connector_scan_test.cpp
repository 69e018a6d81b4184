// The line shapes the client's TOML file is read by: each scanner answers as the regular
// expression it replaced (kept here as the oracle, on short texts), and the launch read from a
// whole file is the one the expressions found. Long lines are the regression cases of the
// crafted files (codex_connector_long_lines_test.cpp).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/mcp/connectors/codex_connector.h"
#include "toolkit/testing/child_campaign.h"

namespace kestrune::mcp {
namespace {

using toolkit::testing::joinedPieceTexts;

// The group keeps the alternation to itself inside the larger patterns. Each quoted form is a
// whole alternative, so a name with only its opening quote matches none of them.
const std::string kName = "(?:vellicor|\"vellicor\"|'vellicor')";

// Pieces of the lines the shapes look for, with near misses and every blank.
const std::vector<std::string> kLinePieces{" ",        "\t",         "\r",      "\n",         "\v",       "\f",
                                           "[",        "]",          ".",       "=",          "mcp_servers", "mcp_server",
                                           "vellicor", "\"vellicor\"", "'vellicor'", "vellico", "\"",        "'",
                                           "x",        "#",          "command", "args",       "\\"};

// Line breaks count as blanks here because the patterns' \s accepts them, and the scanners have to
// agree. Two of the eight entries are empty, so shapes without blanks between their parts are
// covered too.
const std::vector<std::string> kBlanks{"", "", " ", "\t", "  \t", "\r", "\n", "\v\f"};

// Joins two sources: pieces in arbitrary order, which are mostly near misses, and the parts of a
// shape in their proper order, which give the matches. Each test passes its own seed, and the
// second source uses the seed after it.
std::vector<std::string> lineTexts(std::uint64_t seed) {
  std::vector<std::string> texts = joinedPieceTexts(seed, kLinePieces, 3000, 9);
  // Every shape in order, with a near miss or nothing in each place.
  const std::vector<std::string> shaped = toolkit::testing::slottedTexts(
      seed + 1,
      {kBlanks, {"[", "[", "", "x"}, kBlanks, {"mcp_servers", "mcp_servers", "", "mcp_server"}, kBlanks,
       {".", "=", "", "]"}, kBlanks, {"vellicor", "\"vellicor\"", "'vellicor'", "vellico", "\"vellicor", ""}, kBlanks,
       {"]", ".", "=", "", "x"}, {"", "x", "\n", " \"a\""}},
      6000);
  texts.insert(texts.end(), shaped.begin(), shaped.end());
  texts.insert(texts.end(), kLinePieces.begin(), kLinePieces.end());
  // A scanner must answer for an empty view too, without reading a first character.
  texts.push_back("");
  return texts;
}

TEST(CodexLineShapes, AnswerAsTheirPatterns) {
  // Pairs each scanner with its pattern. A scanner whose rule changes needs the same change in the
  // pattern here, or the comparison fails.
  const struct {
    const char* name;
    std::regex pattern;
    std::function<bool(std::string_view)> scanner;
  } shapes[] = {
      {"table header", std::regex("^\\s*\\["), isTableHeader},
      {"own table header", std::regex("^\\s*\\[\\s*mcp_servers\\s*\\.\\s*" + kName + "\\s*[\\].]"), isOwnedTableHeader},
      {"servers table header", std::regex("^\\s*\\[\\s*mcp_servers\\s*\\]"), isServersTableHeader},
      {"dotted key at the root", std::regex("^\\s*mcp_servers\\s*\\.\\s*" + kName + "\\s*[=.]"), isRootDottedServerKey},
      {"inline servers at the root", std::regex("^\\s*mcp_servers\\s*="), isInlineServersAtRoot},
      {"server key", std::regex("^\\s*" + kName + "\\s*[=.]"), isServerKey},
  };
  const std::vector<std::string> texts = lineTexts(21);
  for (const auto& shape : shapes) {
    int matched = 0;
    for (const std::string& text : texts) {
      const bool expected = std::regex_search(text, shape.pattern);
      // The bool adds 0 or 1, so this counts the texts that the pattern accepts.
      matched += expected;
      EXPECT_EQ(shape.scanner(text), expected) << shape.name << ": " << ::testing::PrintToString(text);
    }
    // The table reaches both answers of every shape.
    EXPECT_GT(matched, 10) << shape.name;
    EXPECT_LT(matched, int(texts.size()) - 10) << shape.name;
  }
}

// The pattern's blanks are greedy, but the group needs at least one character, so it takes back
// the last blank if nothing else follows. "command = " therefore gives " ", while "command ="
// gives none. The dot stops at a line break and the pattern must reach the end, so "a\rb" gives
// none as well.
TEST(CodexLineShapes, TheCommandValueIsThePatternsGroup) {
  const std::regex command("^\\s*command\\s*=\\s*(.+)$");
  std::vector<std::string> texts = lineTexts(22);
  for (const std::string prefix : {"command =", " command\t= ", "command=", "command = "}) {
    // These endings cover the limits of the group: nothing, blanks alone, a carriage return before
    // or after the value, and a line break in the middle.
    for (const std::string rest : {"", " ", "\t", "\r", " \r", "\"a\"", "\"a\"\r", "\"a\" \t", " \n", "\n", "a\rb"}) {
      texts.push_back(prefix + rest);
    }
  }
  for (const std::string& text : texts) {
    std::smatch m;
    const std::optional<std::string> expected =
        std::regex_search(text, m, command) ? std::optional<std::string>(m[1].str()) : std::nullopt;
    EXPECT_EQ(commandValue(text), expected) << ::testing::PrintToString(text);
  }
}

// The length counts everything from the start of the text through the bracket, leading blanks
// included: "args=[" gives 6. A caller can add it to its own position to reach the first character
// of the array.
TEST(CodexLineShapes, TheArgsOpeningIsThePatternsLength) {
  const std::regex args("^\\s*args\\s*=\\s*\\[");
  std::vector<std::string> texts = lineTexts(23);
  texts.insert(texts.end(), {"args=[", "\n\n  args \n = \n [\"a\"]", "args = ", "args = ]", "arg = ["});
  for (const std::string& text : texts) {
    std::smatch m;
    // match_continuous ties the match to the first character, so an opening further on in the text
    // gives none.
    const std::optional<std::size_t> expected =
        std::regex_search(text, m, args, std::regex_constants::match_continuous)
            ? std::optional<std::size_t>(std::size_t(m.length(0)))
            : std::nullopt;
    EXPECT_EQ(argsArrayOpening(text), expected) << ::testing::PrintToString(text);
  }
}

// The string literals as the pattern found them, one match after another.
std::vector<std::string> stringsByPattern(const std::string& text) {
  // A backslash and the character after it are consumed as a pair, so an escaped quote does not
  // end a basic string. The single-quoted alternative has no escapes and ends at the next single
  // quote.
  static const std::regex literal("\"((?:[^\"\\\\]|\\\\[\\s\\S])*)\"|'([^']*)'");
  std::vector<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
    const std::smatch& m = *it;
    // An empty basic string still matches group 1, so the test is on matched and not on the text
    // being empty. Only basic strings are unescaped.
    out.push_back(m[1].matched ? tomlUnescape(m[1].str()) : m[2].str());
  }
  return out;
}

TEST(CodexLineShapes, StringLiteralsAreThePatternsMatches) {
  std::vector<std::string> texts =
      joinedPieceTexts(24, {"\"", "'", "\\", "\\\"", "\\\\", "a", " ", "\n", "\\n", "\\u00e9", ",", "]"}, 8000, 10);
  // Covers strings left open, a lone final backslash and empty strings. After an opening quote
  // without an end, the search goes on at the next character: "a 'b' with no closing double quote
  // still yields b.
  texts.insert(texts.end(), {"\"a\\\" b", "\"abc\\\"def", "\"x\\", "'a", "\"a\" 'b' \"c", "\"\\\"\\\"\\\"", "''\"\""});
  for (const std::string& text : texts) {
    EXPECT_EQ(tomlStrings(text), stringsByPattern(text)) << ::testing::PrintToString(text);
  }
}

// The launch as it was read with the patterns: the command line's first string, and the
// strings of the first "args = [" (from the start of a line of the block) up to the next "]".
std::optional<std::pair<std::vector<std::string>, std::optional<std::string>>> launchByPatterns(
    const std::string& text) {
  // Ownership comes from the connector's own function, so this oracle checks only how the launch
  // is read from the lines, not which lines are owned.
  const std::vector<std::string> ownedLines = ownedKestruneLineTexts(text);
  if (ownedLines.empty()) return std::nullopt;
  std::optional<std::string> command;
  static const std::regex commandPattern("^\\s*command\\s*=\\s*(.+)$");
  for (const std::string& line : ownedLines) {
    std::string l = line;
    // The dot does not match a carriage return, so without this a command on a line ending in \r\n
    // would not be found.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    std::smatch m;
    if (std::regex_search(l, m, commandPattern)) {
      const std::vector<std::string> strings = stringsByPattern(m[1].str());
      if (!strings.empty()) command = strings.front();
      // The first command line ends the search even if it holds no string: "command = 1" leaves
      // the command empty, whatever a later line says.
      break;
    }
  }
  std::vector<std::string> args;
  std::string block;
  // The lines are joined again because the array may run over several of them, as in args=[
  // followed by 'x' on the next line.
  for (size_t i = 0; i < ownedLines.size(); ++i) block += (i ? "\n" : "") + ownedLines[i];
  static const std::regex argsPattern("^\\s*args\\s*=\\s*\\[");
  for (size_t start = 0; start <= block.size();) {
    std::smatch m;
    const std::string rest = block.substr(start);
    if (std::regex_search(rest, m, argsPattern, std::regex_constants::match_continuous)) {
      const size_t open = start + static_cast<size_t>(m.length(0));
      const size_t close = block.find(']', open);
      // An opening with no closing bracket after it leaves the arguments empty.
      if (close != std::string::npos) {
        args = stringsByPattern(block.substr(open, close - open));
        break;
      }
    }
    const size_t next = block.find('\n', start);
    if (next == std::string::npos) break;
    start = next + 1;
  }
  // A table without a command or arguments still gives a pair with empty parts. None is kept for a
  // file without owned lines.
  return std::make_pair(std::move(args), std::move(command));
}

TEST(CodexLineShapes, TheLaunchOfAWholeFileIsTheOneThePatternsRead) {
  std::vector<std::string> texts = joinedPieceTexts(
      25,
      {"[mcp_servers.vellicor]\n", "[mcp_servers . 'vellicor' . env]\n", "[other]\n", "command = \"node\"\n",
       "command = 'n'\r\n", "command =\n", "args = [", "args=\n", "\n[", "\"/b.mjs\"", "'x'", ", ", "]", "\n", "  ",
       "\r\n", "# note\n", "k = 1\n"},
      3000, 12);
  // A table of the program's, its lines in either order, each written in one of several ways.
  const std::vector<std::string> lines{"", "", "\n", "# note\n", "command = \"n\"\n", "command =\t'n' \r\n",
                                       "command = 1\n", "args = [\"/b.mjs\"]\n", "args=[\n'x',\n \"y\"\n]\n",
                                       "args = [\n", "  args = ['a' ]\r\n", "[other]\n"};
  const std::vector<std::string> tables = toolkit::testing::slottedTexts(
      26, {lines, {"[mcp_servers.vellicor]\n", "[ mcp_servers . \"vellicor\" ]\r\n", "[mcp_servers.other]\n"}, lines,
           lines, lines, {"", "[next]\n", "[mcp_servers.vellicor.env]\n"}, lines},
      6000);
  texts.insert(texts.end(), tables.begin(), tables.end());
  int launches = 0;
  for (const std::string& text : texts) {
    const auto expected = launchByPatterns(text);
    // Counts only files where both an argument and a command were found, so that the check below
    // cannot be met by empty launches.
    launches += expected && !expected->first.empty() && expected->second;
    EXPECT_EQ(parseCodexLaunch(text), expected) << ::testing::PrintToString(text);
  }
  EXPECT_GT(launches, 100) << "the table reaches files with a whole launch";
}

}  // namespace
}  // namespace kestrune::mcp
