#!/usr/bin/env python3
"""Compares the signature records of the two verifier backends field by field.

Usage: compare_signature_records.py OPENSSL.txt WINDOWS.txt DIFFERENCES.tsv

Both inputs are qor_signature_records output (FILE, RECORD, FIELD, VALUE per
line; "described" lines have no RECORD). Every field must agree, except the
ones DIFFERENCES lists with both values; a listed difference that no longer
occurs fails too, so the table never outlives what it explains. A file listed
as described by the OpenSSL backend alone ("described", "true", "false") has
its records on that side only: those are explained by the one line.
"""
import sys


def read_fields(path):
    fields = {}
    with open(path, encoding="latin-1", newline=None) as text:
        for line in text:
            parts = line.rstrip("\r\n").split("\t")
            if len(parts) == 3:
                parts = [parts[0], "-", parts[1], parts[2]]
            if len(parts) != 4:
                raise SystemExit(f"{path}: not a record line: {line!r}")
            fields[tuple(parts[:3])] = parts[3]
    return fields


def read_differences(path):
    known = {}
    with open(path, encoding="utf-8") as text:
        for line in text:
            if line.startswith("#") or not line.strip():
                continue
            file, record, field, openssl, windows = line.rstrip("\n").split("\t")
            known[(file, record, field)] = (openssl, windows)
    return known


def main():
    openssl = read_fields(sys.argv[1])
    windows = read_fields(sys.argv[2])
    known = read_differences(sys.argv[3])
    failures = []
    agreed = explained = 0
    undescribed = {key[0] for key, values in known.items()
                   if key[1:] == ("-", "described") and values == ("true", "false")}
    for key in sorted(set(openssl) | set(windows)):
        left, right = openssl.get(key), windows.get(key)
        name = "/".join(key)
        if right is None and key[0] in undescribed:
            explained += 1
        elif left is None or right is None:
            failures.append(f"{name}: only the {'Windows' if left is None else 'OpenSSL'} backend has it")
        elif left == right:
            if key in known:
                failures.append(f"{name}: listed as a Wine difference but both say {left!r}")
            else:
                agreed += 1
        elif known.get(key) == (left, right):
            explained += 1
        else:
            failures.append(f"{name}: OpenSSL {left!r}, Windows {right!r}")
    for key in sorted(set(known) - set(openssl) - set(windows)):
        failures.append(f"{'/'.join(key)}: listed as a Wine difference but neither backend has it")
    files = {key[0] for key in openssl}
    print(f"{len(files)} files: {agreed} fields agree, {explained} differ as listed, "
          f"{len(failures)} unexpected")
    for failure in failures:
        print("  " + failure)
    return 1 if failures or not agreed else 0


if __name__ == "__main__":
    sys.exit(main())
