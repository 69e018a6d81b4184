"""Writes and checks ZIP archives with Python's zipfile for the project-file tests.

  vellicor_zip_tool.py check ARCHIVE
      prints JSON: {"testzip": first bad name or null,
                    "entries": [{"name", "method", "size", "system", "mode", "isDir"}]}
  vellicor_zip_tool.py make ARCHIVE SPEC
      writes ARCHIVE from the JSON file SPEC: {"entries": [...], "truncate": bytes to cut off}
      where an entry is {"name", "text" or "data" (base64) or "zeros" (a count), "method":
      0 or 8, "mode": Unix mode with its file type (optional), "encrypted": true to mark it
      encrypted in both its headers (its data stays plain)}. Names are written as given.
  vellicor_zip_tool.py make-many LIST
      the same for every {"archive", "spec"} of the JSON list in the file LIST.
"""
import base64
import json
import os
import struct
import sys
import zipfile


def check(path):
    with zipfile.ZipFile(path) as archive:
        bad = archive.testzip()
        entries = [{
            "name": info.filename,
            "method": info.compress_type,
            "size": info.file_size,
            "system": info.create_system,
            "mode": info.external_attr >> 16,
            "isDir": info.is_dir(),
        } for info in archive.infolist()]
    print(json.dumps({"testzip": bad, "entries": entries}))


def content(entry):
    if "text" in entry:
        return entry["text"].encode("utf-8")
    if "zeros" in entry:
        return bytes(entry["zeros"])
    return base64.b64decode(entry.get("data", ""))


def make(path, spec_path):
    with open(spec_path, encoding="utf-8") as f:
        write(path, json.load(f))


def make_many(list_path):
    with open(list_path, encoding="utf-8") as f:
        for item in json.load(f):
            write(item["archive"], item["spec"])


def mark_encrypted(path, names):
    """Sets the encryption bit of the general-purpose flags in the local and the central
    header of every entry named in `names` (zipfile writes no encrypted entries itself)."""
    with open(path, "r+b") as f:
        data = bytearray(f.read())
        for signature, flags_at, name_length_at, name_at in ((b"PK\x03\x04", 6, 26, 30),
                                                             (b"PK\x01\x02", 8, 28, 46)):
            at = data.find(signature)
            while at >= 0:
                (length,) = struct.unpack_from("<H", data, at + name_length_at)
                if bytes(data[at + name_at:at + name_at + length]) in names:
                    data[at + flags_at] |= 0x01
                at = data.find(signature, at + 4)
        f.seek(0)
        f.write(data)


def write(path, spec):
    with zipfile.ZipFile(path, "w") as archive:
        for entry in spec["entries"]:
            info = zipfile.ZipInfo(entry["name"], date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED if entry.get("method", 0) == 8 else zipfile.ZIP_STORED
            if "mode" in entry:
                info.create_system = 3
                info.external_attr = entry["mode"] << 16
            archive.writestr(info, content(entry))
    encrypted = [e["name"].encode("utf-8") for e in spec["entries"] if e.get("encrypted")]
    if encrypted:
        mark_encrypted(path, encrypted)
    cut = spec.get("truncate", 0)
    if cut:
        size = os.path.getsize(path)
        with open(path, "r+b") as f:
            f.truncate(size - cut)


if __name__ == "__main__":
    if sys.argv[1] == "check":
        check(sys.argv[2])
    elif sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "make-many":
        make_many(sys.argv[2])
    else:
        sys.exit("unknown command " + sys.argv[1])
