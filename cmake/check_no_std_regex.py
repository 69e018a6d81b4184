#!/usr/bin/env python3
"""Finds std::regex in the program's own sources.

libstdc++'s regex executor recurses once for each character a repeat matches, so a match over
some 50,000 characters of outside text overflows the stack and ends the process. The program
reads its outside text with plain scanners instead; tests may still use std::regex (as the
oracle of a scanner, on short inputs), and so may benchmarks.

  check_no_std_regex.py ROOT [ROOT ...]   report each use, exit 1 if there is one
  check_no_std_regex.py --self-test
"""
import os
import re
import sys
import tempfile

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".inl")
SKIPPED_DIRS = {"bench", "testing", "testdata", "tests", "build", "third_party", ".git"}
TEST_SUFFIXES = ("_test.cpp", "_test.h")

# Comments and string literals are blanked first, so that a comment that names the engine
# (like this script's) is no use of it.
_LITERALS = re.compile(r'//[^\n]*|/\*.*?\*/|R"(?P<d>[^(\s]*)\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|'
                       r"'(?:\\.|[^'\\\n])*'", re.S)
_INCLUDE = re.compile(r"^[ \t]*#[ \t]*include[ \t]*<regex>", re.M)
_NAME = re.compile(r"\bstd[ \t]*::[ \t]*(?:basic_regex|w?regex(?:_traits|_error|_constants)?|regex_(?:match|search|replace)|"
                   r"[cw]?s?regex_(?:token_)?iterator|[cw]?s?match|[cw]?s?sub_match|match_results)\b")


def _blank(match):
    return "".join(c if c == "\n" else " " for c in match.group(0))


def uses(text):
    """(line number, what) for each use of the regex library in a source text."""
    found = []
    for m in _INCLUDE.finditer(text):
        found.append((text.count("\n", 0, m.start()) + 1, "#include <regex>"))
    stripped = _LITERALS.sub(_blank, text)
    for m in _NAME.finditer(stripped):
        found.append((stripped.count("\n", 0, m.start()) + 1, re.sub(r"\s", "", m.group(0))))
    return sorted(found)


def is_production(name):
    return name.endswith(SOURCE_SUFFIXES) and not name.endswith(TEST_SUFFIXES)


def violations(roots):
    found = []
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS)
            for name in sorted(files):
                if not is_production(name):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for line, what in uses(f.read()):
                        found.append((path, line, what))
    return found


def self_test():
    def plant(files):
        d = tempfile.mkdtemp(prefix="no_std_regex_")
        for rel, text in files.items():
            p = os.path.join(d, rel)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "w") as f:
                f.write(text)
        return d

    clean = plant({
        "a/scanner.cpp": '// no std::regex here: it recurses per character\n'
                         'const char* k = "std::regex_match";\n'
                         'auto r = R"(std::regex)";\n#include <regular>\n',
        "a/scanner_test.cpp": '#include <regex>\nstd::regex oracle("^[0-9]+$");\n',
        "a/bench/speed.cpp": '#include <regex>\n',
        "a/testing/helper.cpp": 'std::smatch m;\n',
        "a/QRegularExpression.cpp": 'QRegularExpression e("x");\n',
    })
    cases = [
        ({"a/x.cpp": "#include <regex>\n"}, "#include <regex>"),
        ({"a/x.h": "  #  include <regex>\n"}, "#include <regex>"),
        ({"a/x.cpp": 'static const std::regex r("^a+$");\n'}, "std::regex"),
        ({"a/x.cpp": "bool f(const std::string& s) { return std::regex_search(s, r()); }\n"}, "std::regex_search"),
        ({"a/x.cpp": "std :: wregex w;\n"}, "std::wregex"),
        ({"a/x.cpp": "std::sregex_iterator it;\n"}, "std::sregex_iterator"),
        ({"a/x.cpp": "std::smatch m;\n"}, "std::smatch"),
        ({"a/x.hpp": "std::regex_constants::format_first_only;\n"}, "std::regex_constants"),
    ]
    ok = True
    if violations([clean]):
        print("self-test: a clean tree was refused:", violations([clean]))
        ok = False
    for files, expected in cases:
        found = violations([plant(files)])
        if len(found) != 1 or found[0][2] != expected:
            print(f"self-test: {files} gave {found}, expected one finding of '{expected}'")
            ok = False
    print("self-test passed" if ok else "self-test failed")
    return 0 if ok else 1


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) < 2:
        print(__doc__)
        return 2
    found = violations(argv[1:])
    for path, line, what in found:
        print(f"{path}:{line}: {what} - read outside text with a plain scanner instead")
    if found:
        print(f"{len(found)} use(s) of std::regex in production code")
        return 1
    print("no std::regex in production code")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
