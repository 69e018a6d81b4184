"""Reads and writes ZIP archives with Python's zipfile for the archive tests.

  zipfile_tool.py check ARCHIVE
      prints JSON: {"testzip": first bad name or null,
                    "entries": [{"name", "method", "size", "flags", "isDir", "system",
                                "mode" (the high 16 bits of the external attributes), "data" (base64)}]}
  zipfile_tool.py make ARCHIVE SPEC
      writes ARCHIVE from the JSON file SPEC: {"zip64": bool, "level": int or null,
      "entries": [{"name", "data" (base64), "method": 0 or 8}]}; with "zip64" every size and
      offset above 16 bytes goes into ZIP64 fields and the archive gets ZIP64 end records.
"""
import base64
import json
import sys
import zipfile


def check(path):
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
        entries = []
        for info in archive.infolist():
            entries.append({
                "name": info.filename,
                "method": info.compress_type,
                "size": info.file_size,
                "flags": info.flag_bits,
                "isDir": info.is_dir(),
                "system": info.create_system,
                "mode": info.external_attr >> 16,
                "data": base64.b64encode(archive.read(info)).decode("ascii"),
            })
    print(json.dumps({"testzip": bad, "entries": entries}))


def make(path, spec_path):
    with open(spec_path, encoding="utf-8") as f:
        spec = json.load(f)
    if spec.get("zip64"):
        zipfile.ZIP64_LIMIT = 16
    level = spec.get("level")
    with zipfile.ZipFile(path, "w", compresslevel=level) as archive:
        for entry in spec["entries"]:
            method = zipfile.ZIP_DEFLATED if entry.get("method", 8) == 8 else zipfile.ZIP_STORED
            archive.writestr(entry["name"], base64.b64decode(entry["data"]), compress_type=method)


if __name__ == "__main__":
    if sys.argv[1] == "check":
        check(sys.argv[2])
    elif sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command " + sys.argv[1])
