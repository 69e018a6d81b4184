#!/usr/bin/env python3
"""Runs a build step that makes files from known inputs, or takes its outputs from the step cache.

    cached_step.py --name NAME --root BUILD_DIR [--key-file F]... [--key-text T]... \
                   --output PATH [--output PATH]... -- COMMAND [ARG]...

The key is the content of every key file (the step's script, its data, the program that runs it),
every key text and the outputs' paths relative to BUILD_DIR. When the cache holds an entry for
the key, its files are copied into place and COMMAND does not run; otherwise COMMAND runs and,
when it succeeds and every output exists, the outputs are stored under the key. An output may be
a folder. A fresh build folder (a new clone, CI) then makes in a moment what an earlier build
with the same inputs made, as the compiler cache does for objects.

The cache lives in $VELLICOR_STEP_CACHE, or else $XDG_CACHE_HOME/vellicor/steps (~/.cache/...),
and keeps the newest few entries of each step. VELLICOR_STEP_CACHE=off runs every step.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

# Entries of one step kept beside the newest; older ones are removed when a new one is stored.
KEEP_PER_STEP = 6
# Part of the key: a change to how entries are laid out or keyed starts a new cache.
LAYOUT = b"vellicor-step-cache 1\n"


def cache_root():
    configured = os.environ.get("VELLICOR_STEP_CACHE", "")
    if configured:
        return None if configured == "off" else configured
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "vellicor", "steps")


def step_key(args):
    digest = hashlib.sha256(LAYOUT)
    for text in args.key_text:
        digest.update(b"text\0" + text.encode() + b"\0")
    for path in args.key_file:
        digest.update(b"file\0" + os.path.basename(path).encode() + b"\0")
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        digest.update(b"\0")
    for path in args.output:
        digest.update(b"output\0" + os.path.relpath(path, args.root).encode() + b"\0")
    return digest.hexdigest()[:32]


def remove(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


def copy(source, target):
    os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
    partial = target + ".partial"
    remove(partial)
    # Copied without their times: the build tool must see the outputs as newer than the inputs.
    if os.path.isdir(source):
        shutil.copytree(source, partial, copy_function=shutil.copyfile)
    else:
        shutil.copyfile(source, partial)
        shutil.copymode(source, partial)
    remove(target)
    os.rename(partial, target)


def restore(entry, outputs):
    """Copies an entry's files into place; False when the entry is incomplete."""
    stored = [os.path.join(entry, str(i)) for i in range(len(outputs))]
    if not all(os.path.lexists(s) for s in stored):
        return False
    for source, target in zip(stored, outputs):
        copy(source, target)
    os.utime(entry)  # the newest entries are the ones kept
    return True


def store(step_dir, entry, outputs, keep=KEEP_PER_STEP):
    """Stores the outputs as the entry and keeps the newest `keep` entries."""
    os.makedirs(step_dir, exist_ok=True)
    staging = tempfile.mkdtemp(prefix=".new-", dir=step_dir)
    try:
        for i, path in enumerate(outputs):
            copy(path, os.path.join(staging, str(i)))
        try:
            os.rename(staging, entry)
        except OSError:
            pass  # another build stored the same entry first
    finally:
        if os.path.isdir(staging):
            shutil.rmtree(staging)
    entries = [os.path.join(step_dir, e) for e in os.listdir(step_dir) if not e.startswith(".")]
    entries.sort(key=lambda e: os.stat(e).st_mtime, reverse=True)
    for old in entries[keep:]:
        shutil.rmtree(old, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--key-file", action="append", default=[])
    parser.add_argument("--key-text", action="append", default=[])
    parser.add_argument("--output", action="append", required=True)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    outputs = [os.path.abspath(o) for o in args.output]

    root = cache_root()
    if root is None:
        return subprocess.call(command)
    step_dir = os.path.join(root, args.name)
    entry = os.path.join(step_dir, step_key(args))
    try:
        if os.path.isdir(entry) and restore(entry, outputs):
            print(f"cached_step: {args.name} taken from the step cache")
            return 0
    except OSError as error:  # an entry pruned meanwhile: the step runs
        print(f"cached_step: {args.name} not restored: {error}", file=sys.stderr)
    status = subprocess.call(command)
    if status != 0:
        return status
    missing = [o for o in outputs if not os.path.lexists(o)]
    if missing:
        print(f"cached_step: {args.name} did not make {', '.join(missing)}", file=sys.stderr)
        return 1
    try:
        store(step_dir, entry, outputs)
    except OSError as error:  # a full or read-only cache costs the next build time, not this one
        print(f"cached_step: {args.name} not stored: {error}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
