#!/usr/bin/env python3
"""Finds a program or library that carries its own copy of code that a module library holds.

The modules of app/ and toolkit/ are static archives gathered whole into the shared libraries
libapp.so and libtoolkit.so, and everything else links those libraries first, so the linker
takes the modules' code from them and nothing from the archives. Where that fails, a program
(or another library) holds a second copy of a module's functions and globals: a test program
grows by the size of what it tests, and a process that loads both copies has two of each
global, which the code of one copy and the code of the other see apart (a registrar, a cache,
a meta-object).

A copy shows as a C++ symbol that a module library exports and that the program or library
defines itself, strongly (weak symbols, the inline functions and template instances every user
may carry, are left alone; so are local ones, which a library that hides its own copy has).

  check_module_copies.py --libraries LIB... --users FILE   report each copy, exit 1 if there is one
  check_module_copies.py --self-test

FILE lists one program or library a line; a line naming a file that is not built is skipped,
but at least one must be.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

# nm's letters for strong definitions: text, data, read-only data, bss (upper case: global).
_STRONG = set("TDRB")


def strong_symbols(path, dynamic=False):
    """The global C++ symbols `path` defines strongly."""
    args = ["nm", "--defined-only", "--format=posix"]
    args += ["-D"] if dynamic else ["-g"]
    out = subprocess.run(args + [path], check=True, capture_output=True, text=True).stdout
    found = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[1] in _STRONG and parts[0].startswith("_Z"):
            found.add(parts[0])
    return found


def copies(libraries, users):
    """(user, library, [symbols]) for each user that defines what a library exports."""
    exported = {lib: strong_symbols(lib, dynamic=True) for lib in libraries}
    found = []
    for user in users:
        own = strong_symbols(user)
        for lib, symbols in exported.items():
            if os.path.realpath(lib) == os.path.realpath(user):
                continue
            both = sorted(own & symbols)
            if both:
                found.append((user, lib, both))
    return found


def main(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--libraries", nargs="+", required=True)
    parser.add_argument("--users", required=True)
    args = parser.parse_args(argv)
    with open(args.users) as f:
        listed = [line.strip() for line in f if line.strip()]
    users = [u for u in listed if os.path.exists(u)]
    if not users:
        print(f"none of the {len(listed)} files of {args.users} is built")
        return 1
    found = copies(args.libraries, users)
    for user, lib, symbols in found:
        print(f"{user}: carries its own copy of {len(symbols)} symbols of {lib}, e.g. {symbols[0]}")
    print(f"{len(users)} of {len(listed)} programs and libraries checked, {len(found)} with a copy")
    return 1 if found else 0


def self_test():
    compiler = shutil.which("c++")
    if not compiler:
        print("self-test: no C++ compiler")
        return 1
    with tempfile.TemporaryDirectory() as d:
        def run(*cmd):
            subprocess.run(list(cmd), check=True, cwd=d)
        with open(os.path.join(d, "module.cpp"), "w") as f:
            f.write("namespace m {\nint counter = 0;\nint next() { return ++counter; }\n"
                    "inline int shared_inline() { return 7; }\nint use_inline() { return shared_inline(); }\n}\n")
        with open(os.path.join(d, "main.cpp"), "w") as f:
            f.write("namespace m {\nint next();\ninline int shared_inline() { return 7; }\n}\n"
                    "int main() { return m::next() + m::shared_inline(); }\n")
        run(compiler, "-fPIC", "-c", "module.cpp")
        run(compiler, "-fPIC", "-c", "main.cpp")
        run("ar", "qcs", "libmodule.a", "module.o")
        run(compiler, "-shared", "-o", "libmodules.so", "-Wl,--whole-archive", "libmodule.a",
            "-Wl,--no-whole-archive")
        # The library first: the program takes next() from it.
        run(compiler, "-o", "good", "main.o", "libmodules.so", "libmodule.a", "-Wl,-rpath,$ORIGIN")
        # The archive alone: the program holds next() and counter itself.
        run(compiler, "-o", "bad", "main.o", "libmodule.a")
        lib = os.path.join(d, "libmodules.so")
        good = copies([lib], [os.path.join(d, "good")])
        bad = copies([lib], [os.path.join(d, "bad")])
        ok = True
        if good:
            print(f"self-test: a program that links the library was said to carry {good[0][2]}")
            ok = False
        # The object's functions and global are the copy; the inline function, weak in both, is not.
        if len(bad) != 1 or bad[0][2] != ["_ZN1m10use_inlineEv", "_ZN1m4nextEv", "_ZN1m7counterE"]:
            print(f"self-test: the program that holds its own copy gave {bad}")
            ok = False
        # The library itself is not its own copy.
        if copies([lib], [lib]):
            print("self-test: the library was said to copy itself")
            ok = False
    print("self-test:", "passed" if ok else "FAILED")
    return 0 if ok else 1


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1:]))
