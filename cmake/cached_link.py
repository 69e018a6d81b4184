#!/usr/bin/env python3
"""Runs a link, or takes its output from the step cache when every file it reads is the same.

    cached_link.py --root BUILD_DIR [--] COMPILER ARG...

The build's linker launcher (cmake/BuildSpeed.cmake). The first time a command line links, the
link runs with the linker's --trace, which names every file it reads (objects, the archive
members it takes, shared libraries, the start files); that list is kept beside the command
line's key. Later, when the same command line links again (a fresh clone whose objects the
compiler cache gave back unchanged), the files of the list are hashed and, when the cache holds
an output for their content, it is put in place without linking. A file that the command line
names itself (a version script, a response file) is part of the key too, and so are the
compiler and linker programs (path, size and time, as the compiler cache checks its compiler).
A link reads the same files to the same bytes (lld is deterministic), so a hit is what the link
would have written.

Each file is hashed once per build folder: the hashes are kept under BUILD_DIR/CMakeFiles/
vellicor_link_hashes, each with the file's inode, size and times. Outputs are stored in the step
cache (cmake/cached_step.py: $VELLICOR_STEP_CACHE, VELLICOR_STEP_CACHE=off links every time),
the newest few of each output, all of them within a bound on their total size.
"""

import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cached_step  # noqa: E402

# Part of every key: a change to how links are keyed or stored starts a new cache.
LAYOUT = b"vellicor-link-cache 2\n"
# Outputs kept per program: a test program is some ten to thirty megabytes, so the newest
# three of each are a few gigabytes. They are kept as they are: copying one back costs a
# hundredth of a second, decompressing it ten times as much.
KEEP_PER_OUTPUT = 3
# All programs' outputs together are kept under this many megabytes (the least recently used go
# first), as the compiler cache bounds itself: a machine that builds many folders or commits
# would otherwise fill its disk three programs' worth at a time. One whole build's links are
# about 1.7 GB. VELLICOR_LINK_CACHE_MAX_MB sets another bound.
DEFAULT_MAX_MB = 4096
# Lists of read files kept per command line: the members a link takes depend on its objects'
# content, so builds of different sources with one command line may read different lists.
KEEP_LISTS = 4
# What else decides what the compiler driver and the linker read or write.
ENVIRONMENT = ("LIBRARY_PATH", "COMPILER_PATH", "GCC_EXEC_PREFIX", "LD_RUN_PATH", "SOURCE_DATE_EPOCH")
TRACE_MEMBER = re.compile(r"^(.*)\(([^()]*)\)$")


def file_hash(path, memo_dir):
    """The content hash of a file, taken from the build folder's memo while the file is unchanged."""
    info = os.stat(path)
    identity = f"{info.st_ino} {info.st_size} {info.st_mtime_ns} {info.st_ctime_ns}"
    memo = os.path.join(memo_dir, hashlib.blake2b(os.path.abspath(path).encode(), digest_size=16).hexdigest())
    try:
        with open(memo) as f:
            known, digest = f.read().rsplit(" ", 1)
        if known == identity:
            return digest
    except (OSError, ValueError):
        pass
    content = hashlib.blake2b(digest_size=20)
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            content.update(block)
    digest = content.hexdigest()
    os.makedirs(memo_dir, exist_ok=True)
    partial = f"{memo}.{os.getpid()}"
    with open(partial, "w") as f:
        f.write(f"{identity} {digest}")
    os.replace(partial, memo)
    return digest


def program_identity(name):
    found = shutil.which(name)
    if not found:
        return f"{name}: none"
    real = os.path.realpath(found)
    info = os.stat(real)
    return f"{name}: {real} {info.st_size} {info.st_mtime_ns}"


def named_files(command):
    """Files the command line names itself, besides through the trace (scripts, response files);
    not the output, which an earlier link may have left."""
    names = []
    for i, arg in enumerate(command[1:], 1):
        if command[i - 1] == "-o":
            continue
        pieces = [arg[1:]] if arg.startswith("@") else []
        for piece in (arg[4:].split(",") if arg.startswith("-Wl,") else [arg]):
            pieces.append(piece)
            if "=" in piece:
                pieces.append(piece.split("=", 1)[1])
        names.extend(p for p in pieces if p and os.path.isfile(p))
    return sorted(set(names))


def in_folder(path, root):
    """A path under the build folder relative to it, so that the keys of clones in different
    folders meet (a command line may name an archive by its full path); others as they are."""
    full = os.path.abspath(path)
    relative = os.path.relpath(full, root)
    return full if relative == ".." or relative.startswith("../") else relative


def command_key(command, root, memo_dir):
    digest = hashlib.blake2b(LAYOUT, digest_size=20)
    for arg in command:
        # An input named by its full path; paths inside options (-rpath) stay as they are.
        if os.path.isabs(arg) and os.path.isfile(arg):
            arg = in_folder(arg, root)
        digest.update(b"arg\0" + arg.encode() + b"\0")
    for name in ENVIRONMENT:
        digest.update(f"env\0{name}={os.environ.get(name, '')}\0".encode())
    for program in (command[0], "ld.lld", "ld"):
        digest.update(b"program\0" + program_identity(program).encode() + b"\0")
    for path in named_files(command):
        digest.update(f"named\0{in_folder(path, root)}\0{file_hash(path, memo_dir)}\0".encode())
    return digest.hexdigest()


def read_files(trace, root):
    """The files a link read, from the linker's --trace: an archive and, for a thin one, the
    members it took (the members of a full archive are inside it); those of the build folder
    relative to it."""
    files = []
    for line in trace.splitlines():
        line = line.strip()
        if not line:
            continue
        match = TRACE_MEMBER.match(line)
        if match and os.path.isfile(match.group(1)):
            archive = match.group(1)
            files.append(archive)
            with open(archive, "rb") as f:
                thin = f.read(8) == b"!<thin>\n"
            if thin:
                files.append(os.path.normpath(os.path.join(os.path.dirname(archive), match.group(2))))
        elif os.path.isfile(line):
            files.append(line)
        else:
            return None  # a line that names no file: not a trace this script understands
    return sorted(set(in_folder(f, root) for f in files))


def content_key(key, files, root, memo_dir):
    digest = hashlib.blake2b(key.encode(), digest_size=20)
    for path in files:
        digest.update(f"{path}\0{file_hash(os.path.join(root, path), memo_dir)}\0".encode())
    return digest.hexdigest()


def load_lists(path):
    try:
        with open(path) as f:
            lists = json.load(f)
        return [l for l in lists if isinstance(l, list)]
    except (OSError, ValueError):
        return []


def save_lists(path, lists):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fd, partial = tempfile.mkstemp(prefix=".lists-", dir=os.path.dirname(path))
    with os.fdopen(fd, "w") as f:
        json.dump(lists[:KEEP_LISTS], f)
    os.replace(partial, path)


def entry_size(entry):
    size = 0
    for folder, _, names in os.walk(entry):
        for name in names:
            try:
                size += os.lstat(os.path.join(folder, name)).st_size
            except OSError:
                pass  # removed meanwhile by another build's bound
    return size


def bound_total(link_dir, max_bytes, keep):
    """Removes the least recently used outputs of every program until the rest fit in max_bytes;
    never `keep`, the output just stored."""
    entries = []
    for program in os.listdir(link_dir):
        step_dir = os.path.join(link_dir, program)
        if program.startswith(".") or not os.path.isdir(step_dir):
            continue
        for name in os.listdir(step_dir):
            entry = os.path.join(step_dir, name)
            if name.startswith(".") or entry == keep:
                continue
            try:
                entries.append((os.stat(entry).st_mtime, entry))
            except OSError:
                continue
    sizes = {entry: entry_size(entry) for _, entry in entries}
    total = sum(sizes.values()) + entry_size(keep)
    for _, entry in sorted(entries):
        if total <= max_bytes:
            break
        shutil.rmtree(entry, ignore_errors=True)
        total -= sizes[entry]


def max_total_bytes():
    try:
        return max(0, int(float(os.environ.get("VELLICOR_LINK_CACHE_MAX_MB", DEFAULT_MAX_MB)) * (1 << 20)))
    except (ValueError, OverflowError):
        return DEFAULT_MAX_MB << 20


def output_of(command):
    outputs = [command[i + 1] for i, arg in enumerate(command[:-1]) if arg == "-o"]
    return outputs[0] if len(outputs) == 1 else None


def main():
    args = sys.argv[1:]
    if len(args) < 2 or args[0] != "--root":
        print("usage: cached_link.py --root BUILD_DIR [--] COMMAND...", file=sys.stderr)
        return 2
    root_dir, command = args[1], args[2:]
    if command[:1] == ["--"]:
        command = command[1:]
    output = output_of(command)
    cache = cached_step.cache_root()
    if cache is None or output is None:
        return subprocess.call(command)

    memo_dir = os.path.join(root_dir, "CMakeFiles", "vellicor_link_hashes")
    name = os.path.relpath(os.path.abspath(output), os.path.abspath(root_dir)).replace(os.sep, "_")
    step_dir = os.path.join(cache, "link", name)
    root = os.path.abspath(root_dir)
    lists_path = os.path.join(step_dir, ".lists", command_key(command, root, memo_dir)[:32])
    key = os.path.basename(lists_path)
    lists = load_lists(lists_path)
    for files in lists:
        try:
            entry = os.path.join(step_dir, content_key(key, files, root, memo_dir)[:32])
            if os.path.isdir(entry) and cached_step.restore(entry, [output]):
                if files is not lists[0]:
                    save_lists(lists_path, [files] + [l for l in lists if l != files])
                return 0
        except OSError:
            continue  # a file of an old list is gone, or an entry was pruned meanwhile

    linked = subprocess.run(command + ["-Wl,--trace"], stdout=subprocess.PIPE, text=True)
    if linked.returncode != 0:
        sys.stdout.write(linked.stdout)
        return linked.returncode
    files = read_files(linked.stdout, root)
    if files is None or not os.path.isfile(output):
        sys.stdout.write(linked.stdout)
        return 0
    try:
        entry = os.path.join(step_dir, content_key(key, files, root, memo_dir)[:32])
        cached_step.store(step_dir, entry, [output], keep=KEEP_PER_OUTPUT)
        save_lists(lists_path, [files] + [l for l in lists if l != files])
        bound_total(os.path.join(cache, "link"), max_total_bytes(), entry)
    except OSError as error:
        # A full or read-only cache costs the next build time, not this one.
        print(f"cached_link: {name} not stored: {error}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
