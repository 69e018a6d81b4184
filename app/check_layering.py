#!/usr/bin/env python3
"""Checks that no folder of app/ includes a file of a folder above it.

The folders of app/ are floors, from the bottom:
  core/
  layers/, generators/, commands/       the document model
  imaging/, online/                     the pixel library, the network clients
  services/, viewer_client/             the product's behaviour, the 3D viewer's client
  editor/, mcp/                         the page painters, the MCP server
  state/                                the providers
  vellicor_app/                         the shell
  ui/
A file may include files of its own floor and of the floors below, with no exception.
viewer_client/ sits beside services/ but uses only core/ (and the toolkit).

  check_layering.py APP_DIR     prints each offending file and include; exit 1 if any
  check_layering.py --self-test checks the checker on a planted tree
"""
import os
import re
import sys
import tempfile

# The rank grows upwards.
LAYERS = [
    ("core/", 1),
    ("layers/", 2),
    ("generators/", 2),
    ("commands/", 2),
    ("imaging/", 3),
    ("online/", 3),
    ("services/", 4),
    ("viewer_client/", 4),
    ("editor/", 5),
    ("mcp/", 5),
    ("state/", 6),
    ("vellicor_app/", 7),
    ("ui/", 8),
]
# Folders that may include only a narrower set than their rank allows.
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
                    elif own in ONLY and not target.startswith(ONLY[own]):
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
        "ui/a/x.cpp": '#include "app/vellicor_app/v.h"\n#include "app/core/z.h"\n',
        "vellicor_app/v.h": '#include "app/state/y.h"\n#include "app/mcp/m.h"\n',
        "state/y.h": '#include "app/editor/e.h"\n#include "app/mcp/m.h"\n#include "app/services/s.h"\n',
        "state/editor/r.h": '#include "app/state/y.h"\n#include "app/editor/e.h"\n',
        "editor/e.h": '#include "app/services/s.h"\n#include "app/mcp/m.h"\n',
        "mcp/m.h": '#include "app/services/s.h"\n#include "app/editor/e.h"\n',
        "services/s.h": '#include "app/viewer_client/v.h"\n#include "app/imaging/i.h"\n#include "app/online/o.h"\n',
        "viewer_client/v.h": '#include "app/core/z.h"\n',
        "imaging/i.h": '#include "app/online/o.h"\n#include "app/layers/l.h"\n#include "app/generators/g.h"\n',
        "online/o.h": '#include "app/imaging/i.h"\n#include "app/layers/l.h"\n',
        "layers/l.h": '#include "app/commands/k.h"\n#include "app/core/color/c.h"\n',
        "core/constants/c.h": '#include "app/core/z.h"\n',
    })
    cases = [
        ({"core/x.cpp": '#include "app/ui/y.h"\n'}, "core/ sits below ui/"),
        ({"core/constants/x.h": '#include "app/layers/l.h"\n'}, "core/ sits below layers/"),
        ({"layers/x.h": '#include "app/services/color/c.h"\n'}, "layers/ sits below services/"),
        ({"layers/x.h": '#include "app/imaging/i.h"\n'}, "layers/ sits below imaging/"),
        ({"imaging/x.h": '#include "app/services/image/c.h"\n'}, "imaging/ sits below services/"),
        ({"online/x.h": '#include "app/services/s.h"\n'}, "online/ sits below services/"),
        ({"services/x.h": '#include "app/editor/e.h"\n'}, "services/ sits below editor/"),
        ({"services/x.h": '#include "app/mcp/m.h"\n'}, "services/ sits below mcp/"),
        ({"services/x.h": '#include "app/state/s.h"\n'}, "services/ sits below state/"),
        ({"editor/x.h": '#include "app/state/s.h"\n'}, "editor/ sits below state/"),
        ({"mcp/x.h": '#include "app/state/s.h"\n'}, "mcp/ sits below state/"),
        ({"state/x.h": '#include "app/vellicor_app/v.h"\n'}, "state/ sits below vellicor_app/"),
        ({"vellicor_app/x.h": '#include "app/ui/u.h"\n'}, "vellicor_app/ sits below ui/"),
        ({"viewer_client/x.h": '#include "app/services/s.h"\n'}, "viewer_client/ may include only"),
        ({"viewer_client/x.h": '#include "app/layers/l.h"\n'}, "viewer_client/ may include only"),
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
