#!/usr/bin/env python3
"""The program installed as a desktop application, checked from outside.

  desktop_install_test.py BUILD_DIR

Installs the build into a temporary prefix P with `cmake --install`, then checks that
  - P/bin/vellicor and the libraries it loads sit in P, as files (no link back into the build
    folder), their run paths relative to themselves;
  - the desktop entry passes desktop-file-validate;
  - with the desktop's data folders pointed at P alone, xdg-mime types a ".vellicor" and a
    ".kestrune" file by the installed file types and names the entry as the program for both
    and for "kestrune://" links;
  - P/bin/vellicor starts from there under the suite's X server (DISPLAY) and shows its first
    live frame with the libraries of P mapped and nothing of the build folder, and xdg-open of a
    project's "file:" URI hands the project to it, whose window then carries the project's name;
    SIGTERM ends it with status 0.
A start is judged by the processor time the program spends, not by the clock: on a loaded
machine it may wait long for a core.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zipfile

FIRST_FRAME = "the first live frame is on the screen"
# Processor seconds a start may spend before it counts as hung (a start takes a few).
START_CPU_LIMIT = 240.0
# A ceiling of the clock as well, for a program that waits without spending anything.
WALL_LIMIT = 900.0

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL: " + message, flush=True)
    return condition


def run(command, env=None, cwd=None):
    return subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=300)


def run_paths(path):
    """The DT_RUNPATH and DT_RPATH entries of an ELF file."""
    out = run(["readelf", "-d", path]).stdout
    found = []
    for line in out.splitlines():
        if "(RUNPATH)" in line or "(RPATH)" in line:
            found += line.split("[", 1)[1].rstrip("]").split(":")
    return found


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    # utime, stime and the children's, fields 14 to 17 of the line (11 to 14 after the name).
    return sum(int(v) for v in fields[11:15]) / ticks


def wait_for(predicate, pid, what):
    """Polls until predicate() holds, the program exits, or it spends the limit."""
    start = time.monotonic()
    while True:
        if predicate():
            return True
        try:
            spent = cpu_seconds(pid)
        except OSError:
            return check(False, f"the program ended while waiting for {what}")
        if spent > START_CPU_LIMIT or time.monotonic() - start > WALL_LIMIT:
            return check(False, f"no {what} after {spent:.0f} s of processor time")
        time.sleep(0.2)


def window_titles(env):
    out = run(["xwininfo", "-root", "-tree"], env=env).stdout
    titles = []
    for line in out.splitlines():
        if '"' in line:
            titles.append(line.split('"')[1])
    return titles


def write_zip(path, name, data):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as z:
        z.writestr(name, data)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.realpath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="vellicor-install-")
    try:
        return check_install(build, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def check_install(build, work):
    prefix = os.path.join(work, "prefix")
    installed = run(["cmake", "--install", build, "--prefix", prefix])
    if not check(installed.returncode == 0, "cmake --install failed:\n" + installed.stdout):
        return 1

    program = os.path.join(prefix, "bin", "vellicor")
    libdir = os.path.join(prefix, "lib", "vellicor")
    check(os.access(program, os.X_OK), "no executable P/bin/vellicor")
    check(sorted(os.listdir(os.path.join(prefix, "bin"))) == ["vellicor"],
          "P/bin holds more than the program: " + str(os.listdir(os.path.join(prefix, "bin"))))
    libraries = ["libapp.so", "libtoolkit.so", "libcorvane_view_plugin.so", "libcorvane_engine.so"]
    for lib in libraries:
        check(os.path.isfile(os.path.join(libdir, lib)), f"no {lib} in P/lib/vellicor")
    for root, dirs, files in os.walk(prefix):
        for name in dirs + files:
            path = os.path.join(root, name)
            check(not os.path.islink(path), f"{os.path.relpath(path, prefix)} is a link to {os.path.realpath(path)}")
    for elf in [program] + [os.path.join(libdir, lib) for lib in libraries]:
        for entry in run_paths(elf):
            check(entry.startswith("$ORIGIN"), f"{os.path.relpath(elf, prefix)} searches {entry}")
    linked = run(["ldd", program], env={k: v for k, v in os.environ.items() if k != "LD_LIBRARY_PATH"}).stdout
    resolved = {}
    for line in linked.splitlines():
        if " => " in line:
            name, rest = line.strip().split(" => ", 1)
            resolved[name] = os.path.realpath(rest.rsplit(" (", 1)[0])
    for lib in ["libapp.so", "libtoolkit.so", "libcorvane_view_plugin.so"]:
        check(resolved.get(lib) == os.path.realpath(os.path.join(libdir, lib)),
              f"the program does not load {lib} from P:\n{linked}")
    check(os.path.isfile(os.path.join(prefix, "share", "vellicor", "assets", "appicon_showcase", "catalog.json")),
          "no asset bundle in P/share/vellicor/assets")
    for size in (16, 32, 48, 128, 256):
        check(os.path.isfile(os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps", "vellicor.png")),
              f"no {size}x{size} icon in the hicolor theme")

    entry = os.path.join(prefix, "share", "applications", "vellicor.desktop")
    validated = run(["desktop-file-validate", entry])
    check(validated.returncode == 0 and not validated.stdout.strip(),
          "desktop-file-validate: " + validated.stdout)

    # The desktop as a person's session sees it, with P as its only data folder.
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "runtime")
    os.makedirs(home)
    os.makedirs(runtime, mode=0o700)
    env = {k: v for k, v in os.environ.items()
           if k not in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                        "QT_QPA_PLATFORM", "VELLICOR_ASSET_ROOT", "LD_LIBRARY_PATH")}
    env.update({
        "HOME": home,
        "XDG_DATA_DIRS": os.path.join(prefix, "share"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_CONFIG_DIRS": os.path.join(work, "no-config"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_RUNTIME_DIR": runtime,
        "VELLICOR_FOLDERS_ROOT": home,
        "LOCALAPPDATA": home,
        "PATH": os.path.join(prefix, "bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
    })
    project = os.path.join(home, "My Show.vellicor")
    document = os.path.join(home, "Icon.kestrune")
    write_zip(project, "vellicor.json", "{}")
    write_zip(document, "manifest.json", "{}")
    for path, kind in ((project, "application/x-vellicor-project"), (document, "application/x-kestrune")):
        typed = run(["xdg-mime", "query", "filetype", path], env=env).stdout.strip()
        check(typed == kind, f"xdg-mime types {os.path.basename(path)} as '{typed}', not {kind}")
    for kind in ("application/x-vellicor-project", "application/x-kestrune", "x-scheme-handler/kestrune"):
        handler = run(["xdg-mime", "query", "default", kind], env=env).stdout.strip()
        check(handler == "vellicor.desktop", f"xdg-mime names '{handler}' for {kind}, not vellicor.desktop")

    if not check(bool(os.environ.get("DISPLAY")), "needs the suite's X server (DISPLAY) to start the program"):
        return 1
    # A project the program can open: one of the project tests' own files.
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "services", "vellicor",
                          "testdata", "base_min.vellicor")
    shutil.copyfile(source, project)
    log_path = os.path.join(work, "vellicor.log")
    with open(log_path, "w") as log:
        started = subprocess.Popen(["vellicor"], env=env, cwd="/", stdout=log, stderr=subprocess.STDOUT)
    try:
        def log_text():
            with open(log_path, errors="replace") as f:
                return f.read()

        if not wait_for(lambda: FIRST_FRAME in log_text(), started.pid, "first live frame"):
            print(log_text())
            return 1
        with open(f"/proc/{started.pid}/maps") as f:
            mapped = {line.split(None, 5)[5].strip() for line in f if len(line.split(None, 5)) == 6}
        for lib in libraries:
            check(os.path.join(libdir, lib) in mapped, f"{lib} is not mapped from P")
        from_build = sorted(path for path in mapped if path.startswith(build + os.sep))
        check(not from_build, "the installed program maps files of the build folder: " + ", ".join(from_build))

        # What a file manager does with a double click: the project reaches the running program.
        opened = run(["xdg-open", "file://" + project.replace(" ", "%20")], env=env, cwd="/")
        check(opened.returncode == 0, "xdg-open of the project failed: " + opened.stdout)
        wait_for(lambda: "My Show.vellicor - Vellicor" in window_titles(env), started.pid,
                 "window titled after the project opened from the file manager")
        # A link of the program's scheme goes to the running program too; a later start that hands
        # it over ends with 0 and opens no window of its own.
        linked = run(["xdg-open", "kestrune://open"], env=env, cwd="/")
        check(linked.returncode == 0, "xdg-open of a kestrune link failed: " + linked.stdout)
        check(started.poll() is None, "the program ended after the hand-offs")
    finally:
        if started.poll() is None:
            started.send_signal(signal.SIGTERM)
        try:
            status = started.wait(timeout=120)
        except subprocess.TimeoutExpired:
            started.kill()
            status = started.wait()
    check(status == 0, f"SIGTERM ended the program with status {status}")
    if failures:
        print(f"{len(failures)} checks failed")
        return 1
    print("the installed program runs from its prefix")
    return 0


if __name__ == "__main__":
    sys.exit(main())
