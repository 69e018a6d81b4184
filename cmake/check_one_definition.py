#!/usr/bin/env python3
"""Finds a class or struct defined in two source files under one qualified name.

Two different classes of one name in one program break the one-definition rule, and neither the
compiler nor the linker says so: the linker keeps one copy of each inline member, and the other
class's objects later run it (a destructor of one class called on an object of the other).
Classes in anonymous namespaces, inside functions or nested in classes are file-local and left
alone, as are test and benchmark sources: a helper class of one test folder never meets another
folder's in one executable.

  check_one_definition.py ROOT [ROOT ...]   report each clash, exit 1 if there is one
  check_one_definition.py --self-test
"""
import os
import re
import sys
from collections import defaultdict

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
SKIPPED_DIRS = {"bench", "testing", "testdata", "build", "third_party", ".git"}

_LITERALS = re.compile(r'//[^\n]*|/\*.*?\*/|R"(?P<d>[^(\s]*)\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|'
                       r"'(?:\\.|[^'\\\n])*'", re.S)
_TOKEN = re.compile(r"\bnamespace\b\s*(?P<ns>[\w:]*)\s*(?=\{)|"
                    r"\b(?P<kw>class|struct)\b(?:\s+\[\[[^\]]*\]\]|\s+alignas\([^)]*\))*\s+"
                    r"(?P<name>\w+)(?:\s+final)?\s*(?::(?!:)[^;{]*)?(?=\{)|"
                    r"(?P<open>\{)|(?P<close>\})")


def _blank(match):
    return "".join(c if c == "\n" else " " for c in match.group(0))


def definitions(text):
    """The qualified names of the namespace-scope classes a source text defines."""
    text = _LITERALS.sub(_blank, text)
    text = re.sub(r"^[ \t]*#.*?(?<!\\)$", "", text, flags=re.M | re.S)
    # Each open brace records what it opens: a namespace's name parts, None for anything else.
    stack = []
    found = []
    pending = None  # what the next "{" opens
    for m in _TOKEN.finditer(text):
        if m.group("ns") is not None:
            pending = ("ns", m.group("ns"))
        elif m.group("name"):
            pending = ("class", m.group("name"))
        elif m.group("open"):
            kind, name = pending if pending else ("other", None)
            pending = None
            at_namespace_scope = all(entry is not None for entry in stack)
            if kind == "class" and at_namespace_scope:
                scopes = [part for entry in stack for part in entry]
                if "" not in scopes:  # not inside an anonymous namespace
                    found.append("::".join(scopes + [name]))
            if kind == "ns" and at_namespace_scope:
                stack.append(name.split("::") if name else [""])
            else:
                stack.append(None)
        elif m.group("close"):
            pending = None
            if stack:
                stack.pop()
    return found


def is_test_source(path):
    base = os.path.basename(path)
    stem = base.rsplit(".", 1)[0]
    return stem.endswith(("_test", "_tests", "_bench")) or "_test_" in stem or stem.startswith("test_")


def sources(roots):
    for root in roots:
        for folder, dirs, files in os.walk(root):
            dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
            for name in sorted(files):
                path = os.path.join(folder, name)
                if name.endswith(SOURCE_SUFFIXES) and not is_test_source(path):
                    yield path


def clashes(files):
    """{qualified name: [file, ...]} for names defined in more than one file."""
    where = defaultdict(set)
    for path, text in files:
        for name in definitions(text):
            where[name].add(path)
    return {name: sorted(paths) for name, paths in where.items() if len(paths) > 1}


def check(roots):
    files = []
    for path in sources(roots):
        with open(path, encoding="utf-8", errors="replace") as f:
            files.append((path, f.read()))
    bad = clashes(files)
    for name, paths in sorted(bad.items()):
        print(f"{name} is defined in {len(paths)} files: " + ", ".join(paths))
    if bad:
        print(f"{len(bad)} name(s) defined more than once; give each class a name of its own "
              "or put a file-local one in an anonymous namespace")
        return 1
    print(f"{len(files)} files, no class defined twice")
    return 0


def self_test():
    a = ("namespace kestrune {\nclass MaskEditNotifier : public toolkit::ChangeNotifier {\n"
         " public:\n  void exit();\n};\n}  // namespace kestrune\n")
    b = ("#pragma once\nnamespace kestrune {\n// a class MaskEditNotifier { in a comment\n"
         "class MaskEditNotifier : public toolkit::StateNotifier<std::optional<std::string>> {\n"
         " public:\n  MaskEditNotifier() : toolkit::StateNotifier<std::optional<std::string>>("
         "std::nullopt) {}\n};\n}\n")
    local = ("namespace kestrune {\nnamespace {\nstruct Box { int x; };\n}\n"
             "void f() { struct Box { int y; }; }\nclass Outer { struct Box {}; };\n}\n")
    other = "namespace kestrune::detail {\nstruct Box { int z; };\n}\nnamespace kestrune { struct Outer; }\n"
    strings = 'namespace kestrune {\nconst char* s = "struct Outer {";\n}\n'
    cases = [
        ("same name in two files", [("a.h", a), ("b.h", b)], {"kestrune::MaskEditNotifier"}),
        ("file-local, nested and other namespaces", [("l.cpp", local), ("o.cpp", other)], set()),
        ("a name in a string", [("l.cpp", local), ("s.cpp", strings)], set()),
        ("one file defining it once", [("a.h", a)], set()),
    ]
    failed = 0
    for label, files, want in cases:
        got = set(clashes(files))
        if got != want:
            print(f"self-test '{label}': expected {sorted(want)}, got {sorted(got)}")
            failed += 1
    if definitions(other) != ["kestrune::detail::Box"]:
        print(f"self-test: nested namespace gave {definitions(other)}")
        failed += 1
    print("self-test passed" if not failed else f"{failed} self-test case(s) failed")
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(check(sys.argv[1:]))
