#!/usr/bin/env python3
"""Prints what a Windows shortcut (.lnk) starts: its target, working folder and
arguments, one "name=value" line each (empty when the shortcut has none).

    read-shortcut.py FILE.lnk

The layout is the Shell Link binary format: a 76-byte header, an optional item
ID list, an optional LinkInfo block holding the target's path, then counted
strings (name, relative path, working folder, arguments, icon location), each
present when its flag is set.
"""
import struct
import sys

HAS_ID_LIST = 0x01
HAS_LINK_INFO = 0x02
IS_UNICODE = 0x80
# The counted strings in their order, with the flag that says each is there.
STRINGS = [("name", 0x04), ("relative_path", 0x08), ("working_dir", 0x10),
           ("arguments", 0x20), ("icon_location", 0x40)]
SHELL_LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")


def c_string(data, at, wide):
    if wide:
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le")
    end = data.index(b"\0", at)
    return data[at:end].decode("mbcs" if sys.platform == "win32" else "latin-1")


def read(data):
    size, clsid, flags = struct.unpack_from("<I16sI", data, 0)
    if size != 0x4C or clsid != SHELL_LINK_CLSID:
        raise ValueError("not a shell link")
    at = size
    if flags & HAS_ID_LIST:
        (id_list_size,) = struct.unpack_from("<H", data, at)
        at += 2 + id_list_size
    target = ""
    if flags & HAS_LINK_INFO:
        info = data[at:]
        (info_size, header_size, info_flags, _volume, base, _network, suffix) = \
            struct.unpack_from("<7I", info, 0)
        if info_flags & 0x01:  # the target is on a local volume
            if header_size >= 0x24:
                base_w, suffix_w = struct.unpack_from("<2I", info, 28)
                target = c_string(info, base_w, True) + c_string(info, suffix_w, True)
            else:
                target = c_string(info, base, False) + c_string(info, suffix, False)
        at += info_size
    wide = bool(flags & IS_UNICODE)
    found = {"target": target}
    for name, flag in STRINGS:
        if flags & flag:
            (count,) = struct.unpack_from("<H", data, at)
            at += 2
            length = count * 2 if wide else count
            raw = data[at:at + length]
            text = raw.decode("utf-16-le") if wide else raw.decode("latin-1")
            # Wine counts the terminating NUL in; Windows does not.
            found[name] = text.rstrip("\0")
            at += length
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: read-shortcut.py FILE.lnk")
    with open(sys.argv[1], "rb") as f:
        found = read(f.read())
    for name in ("target", "working_dir", "arguments"):
        print(f"{name}={found.get(name, '')}")


if __name__ == "__main__":
    main()
