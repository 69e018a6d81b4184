#!/usr/bin/env python3
"""Checks that no folder of app/ includes a file of a folder above it.

The folders of app/ are layers, from the top:
  ui/  ->  vellicor_app/, state/, editor/  ->  services/ (viewer_client/ beside it)
       ->  core/constants/  ->  layers/, generators/, commands/  ->  the rest of core/
A file may include files of its own layer and of the layers below. viewer_client/
sits beside services/ but uses only the rest of core/ (and the toolkit).

  check_layering.py APP_DIR     prints each offending file and include; exit 1 if any
  check_layering.py --self-test checks the checker on a planted tree
"""
import os
import re
import sys
import tempfile

# Longest prefix first; the rank grows upwards.
LAYERS = [
    ("core/constants/", 3),
    ("vellicor_app/", 5),
    ("viewer_client/", 4),
    ("services/", 4),
    ("commands/", 2),
    ("layers/", 2),
    ("generators/", 2),
    ("state/", 5),
    ("editor/", 5),
    ("core/", 1),
    ("ui/", 6),
]
# Folders that may include only a narrower set than their rank allows ("core/" here means
# the rest of core/, not its constants).
ONLY = {"viewer_client/": ("viewer_client/", "core/")}
INCLUDE = re.compile(r'^\s*#\s*include\s*"app/([^"]+)"')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".inl")


def layer_of(rel):
    for prefix, rank in LAYERS:
        if rel.startswith(prefix):
            return prefix, rank
    return None, None


def violations(app_dir):
    found = []
    for root, dirs, files in os.walk(app_dir):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, app_dir).replace(os.sep, "/")
            if "/" not in rel:
                continue  # the module's own body at the top of app/
            own, own_rank = layer_of(rel)
            if own is None:
                found.append((rel, None, "its folder has no place in the layering of app/"))
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    other, other_rank = layer_of(target)
                    where = f"{rel}:{number}"
                    if other is None:
                        found.append((where, target, "the included folder has no place in the layering"))
                    elif own in ONLY and (other == "core/constants/" or not target.startswith(ONLY[own])):
                        found.append((where, target, f"{own} may include only {', '.join(ONLY[own])}"))
                    elif other_rank > own_rank:
                        found.append((where, target, f"{own} sits below {other}"))
    return found


def report(found):
    for where, target, why in found:
        if target is None:
            print(f"{where}: {why}")
        else:
            print(f'{where}: includes "app/{target}": {why}')


def self_test():
    def plant(files):
        d = tempfile.mkdtemp(prefix="layering_")
        for rel, text in files.items():
            p = os.path.join(d, rel)
            os.makedirs(os.path.dirname(p), exist_ok=True)
            with open(p, "w") as f:
                f.write(text)
        return d

    clean = plant({
        "ui/a/x.cpp": '#include "app/state/y.h"\n#include "app/core/z.h"\n',
        "state/y.h": '#include "app/vellicor_app/w.h"\n#include "app/services/s.h"\n#include "app/editor/e.h"\n',
        "editor/e.h": '#include "app/state/y.h"\n#include "app/services/s.h"\n',
        "services/s.h": '#include "app/viewer_client/v.h"\n#include "app/core/constants/c.h"\n',
        "viewer_client/v.h": '#include "app/core/z.h"\n',
        "core/constants/c.h": '#include "app/layers/l.h"\n',
        "layers/l.h": '#include "app/commands/k.h"\n#include "app/core/color/c.h"\n',
    })
    cases = [
        ({"core/x.cpp": '#include "app/ui/y.h"\n'}, "core/ sits below ui/"),
        ({"core/x.h": '  #  include "app/core/constants/y.h"\n'}, "core/ sits below core/constants/"),
        ({"layers/x.h": '#include "app/services/color/c.h"\n'}, "layers/ sits below services/"),
        ({"services/x.h": '#include "app/state/s.h"\n'}, "services/ sits below state/"),
        ({"editor/x.h": '#include "app/ui/u.h"\n'}, "editor/ sits below ui/"),
        ({"viewer_client/x.h": '#include "app/services/s.h"\n'}, "viewer_client/ may include only"),
        ({"viewer_client/x.h": '#include "app/core/constants/c.h"\n'}, "viewer_client/ may include only"),
        ({"nowhere/x.h": "\n"}, "its folder has no place"),
        ({"ui/x.h": '#include "app/nowhere/y.h"\n'}, "the included folder has no place"),
    ]
    ok = True
    if violations(clean):
        print("self-test: a clean tree was refused:")
        report(violations(clean))
        ok = False
    for files, expected in cases:
        found = violations(plant(files))
        if len(found) != 1 or expected not in found[0][2]:
            print(f"self-test: {files} gave {found}, expected one finding with '{expected}'")
            ok = False
    print("self-test passed" if ok else "self-test failed")
    return 0 if ok else 1


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = violations(argv[1])
    report(found)
    if found:
        print(f"{len(found)} include(s) break the layering of app/")
        return 1
    print("app/ layering holds")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
