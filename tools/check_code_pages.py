#!/usr/bin/env python3
"""Compares the platform's code-page conversions with Python's codecs.

Python's Windows codecs follow the desktop system's tables for the characters they
define, so they serve as an independent reference:
  - a byte sequence Python decodes must decode to the same character here;
  - a character must encode to bytes that Python reads back as that character, or,
    where Python cannot encode it, to "?" or to bytes that Python leaves undefined
    and that this platform reads back as the character (a round trip of the desktop
    table in a range Python leaves out, such as user-defined areas and C1 controls);
  - where Python encodes a character to bytes that it reads back as another one, it
    is applying a best fit, which the desktop conversion does not do here: "?" is right.
KNOWN lists the places where Python's tables are not the desktop system's.

usage: check_code_pages.py PATH/TO/codepage_dump [CODEPAGE ...]
"""
import subprocess
import sys

PAGES = [874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 932, 936, 949, 950]


KNOWN = {
    # Python reads the user-defined area C6A1-C8FE as the ETEN extension; the desktop
    # system reads it as private use, as ICU's Windows table does.
    950: lambda raw: len(raw) == 2 and 0xC6A1 <= int.from_bytes(raw, "big") <= 0xC8FE,
}
KNOWN_ENCODE = {
    950: lambda ch, expected, got: KNOWN[950](expected or b"") or KNOWN[950](got),
}


def decode(codec, raw):
    try:
        return raw.decode(codec)
    except UnicodeDecodeError:
        return None


def check(dump, page):
    codec = "cp%d" % page
    out = subprocess.run([dump, str(page)], check=True, capture_output=True, text=True).stdout
    ours = {}
    lines = [line.split() for line in out.splitlines()]
    for kind, left, right in lines:
        if kind == "D" and right != "-":
            ours[left] = bytes.fromhex(right).decode("utf-16-be", "replace")
    mismatches = []
    for kind, left, right in lines:
        if kind == "D":
            raw = bytes.fromhex(left)
            expected = decode(codec, raw)
            if expected is None or len(expected) != 1:
                continue  # undefined, or a lead byte with a trail Python reads as two
            if page in KNOWN and KNOWN[page](raw):
                continue
            got = "" if right == "-" else bytes.fromhex(right).decode("utf-16-be")
            if got != expected:
                mismatches.append("decode %s: got %s, desktop U+%04X" % (left, right, ord(expected)))
        else:
            ch = chr(int(left, 16))
            try:
                expected = ch.encode(codec)
            except UnicodeEncodeError:
                expected = None
            got = b"" if right == "-" else bytes.fromhex(right)
            if page in KNOWN_ENCODE and KNOWN_ENCODE[page](ch, expected, got):
                continue
            if expected is not None:
                good = got == expected or decode(codec, got) == ch or (
                    got == b"?" and decode(codec, expected) != ch)
            else:
                good = got == b"?" or (decode(codec, got) is None and ours.get(right) == ch)
            if not good:
                mismatches.append("encode U+%s: got %s, desktop %s" % (
                    left, right, "?" if expected is None else expected.hex().upper()))
    return mismatches


def main():
    dump = sys.argv[1]
    pages = [int(p) for p in sys.argv[2:]] or PAGES
    failed = False
    for page in pages:
        mismatches = check(dump, page)
        print("code page %d: %d differences" % (page, len(mismatches)))
        for m in mismatches[:20]:
            print("  " + m)
        failed = failed or bool(mismatches)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
