#!/usr/bin/env bash
# check-hardening.sh COMPILE_COMMANDS FILE...: the project is built as
# Debian's hardening flags build it (dpkg-buildflags, hardening=+all):
#   flags    every compile command of the project's own sources (the build's
#            compile_commands.json; tests, benchmarks and fuzzers aside) has
#            -fstack-protector-strong and -D_FORTIFY_SOURCE=2
# and each ELF object FILE shows it, with readelf and nm:
#   relro    a GNU_RELRO segment            (-z relro)
#   bindnow  BIND_NOW / FLAGS NOW            (-z now)
#   pie      a program is ET_DYN with PIE    (-pie; shared objects are PIC anyway)
#   stack    __stack_chk_fail is imported   (-fstack-protector-strong)
#   fortify  a __*_chk libc call is imported (_FORTIFY_SOURCE=2), unless the
#            object calls no fortifiable function of a size the compiler
#            knows: then only lintian's test applies (no plain strcpy,
#            sprintf, ... of those that have a checked variant besides
#            memcpy, memmove and memset, which libstdc++ calls with run-time
#            sizes)
# One line per file; the status is 1 when anything is missing.
set -uo pipefail
status=0
commands=$1; shift
python3 - "$commands" <<'PY' || status=1
import json, os, sys
root = os.getcwd()
entries = [e for e in json.load(open(sys.argv[1]))
           if os.path.abspath(e["file"]).startswith(root + os.sep)
           and os.path.relpath(os.path.abspath(e["file"]), root).split(os.sep)[0]
               not in ("build", "tests", "bench", "fuzz")]
lacking = [e["file"] for e in entries
           if "-fstack-protector-strong" not in e["command"] or "-D_FORTIFY_SOURCE=2" not in e["command"]]
for name in lacking:
    print("NOT hardened: compiled without -fstack-protector-strong -D_FORTIFY_SOURCE=2:", name)
print(f"flags: {len(entries) - len(lacking)} of {len(entries)} compile commands hardened")
sys.exit(1 if lacking or not entries else 0)
PY
for file in "$@"; do
  missing=()
  headers=$(readelf -lW "$file" 2>/dev/null) || { echo "$file: not an ELF object"; status=1; continue; }
  dynamic=$(readelf -dW "$file")
  imports=$(nm -D --undefined-only "$file" | awk '{print $NF}' | sed 's/@.*//')
  grep -q 'GNU_RELRO' <<<"$headers" || missing+=(relro)
  grep -qE '\(BIND_NOW\)|\(FLAGS\).*\bNOW\b|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic" || missing+=(bindnow)
  type=$(readelf -hW "$file" | awk -F: '/^ *Type:/ {print $2}')
  if grep -q 'INTERP' <<<"$headers"; then   # a program, not a library
    { grep -q 'DYN' <<<"$type" && grep -qE '\(FLAGS_1\).*\bPIE\b' <<<"$dynamic"; } || missing+=(pie)
  fi
  grep -qx '__stack_chk_fail' <<<"$imports" || missing+=(stack)
  if ! grep -qE '^__[a-z0-9_]+_chk$' <<<"$imports" &&
     grep -qxE '(str|stp)n?(cpy|cat)|v?s?n?printf|v?fprintf|read|pread(64)?|recv(from)?|getcwd|realpath|gets|fgets|wc[a-z]+|mbs[a-z]+' <<<"$imports"; then
    missing+=(fortify)
  fi
  if [ ${#missing[@]} -eq 0 ]; then
    chk=$(grep -cE '^__[a-z0-9_]+_chk$' <<<"$imports")
    fortify="fortify: $chk checked calls"
    [ "$chk" -gt 0 ] || fortify="fortify: compiled with it, no call of a size known when compiled"
    echo "hardened: $file (relro bindnow$(grep -q INTERP <<<"$headers" && echo ' pie') stack $fortify)"
  else
    echo "NOT hardened: $file lacks ${missing[*]}"; status=1
  fi
done
exit $status
