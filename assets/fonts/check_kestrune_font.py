#!/usr/bin/python3
"""Opens KestruneFont with fontTools and checks that its character map holds exactly the
code points the widget kit declares for it (the kKestruneFont* constants of a header).

Usage: check_kestrune_font.py FONT.ttf HEADER.h
"""
import re
import sys

from fontTools.ttLib import TTFont


def main(font_path, header_path):
    with open(header_path, encoding="utf-8") as f:
        declared = {int(v, 16) for v in re.findall(r"kKestruneFont\w*\s*=\s*0x([0-9A-Fa-f]+)", f.read())}
    font = TTFont(font_path)
    tables = [t for t in font["cmap"].tables if t.format == 12]
    if not tables:
        print("no format 12 character map in", font_path)
        return 1
    found = set(tables[0].cmap.keys())
    if found != declared:
        print("font has", sorted(hex(c) for c in found), "but the kit declares", sorted(hex(c) for c in declared))
        return 1
    print("KestruneFont maps exactly", ", ".join(sorted(hex(c) for c in found)))
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: check_kestrune_font.py FONT.ttf HEADER.h")
    sys.exit(main(sys.argv[1], sys.argv[2]))
