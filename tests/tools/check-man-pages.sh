#!/usr/bin/env bash
# check-man-pages.sh MANDIR: every page in MANDIR renders with man -l, without
# a warning from groff, and shows its own name in its NAME section.
set -uo pipefail
mandir=$1
command -v man >/dev/null || { echo "man is not installed (scripts/install-deps.sh installs man-db)"; exit 1; }
status=0
count=0
for page in "$mandir"/*.[1-8]; do
  [ -e "$page" ] || continue
  count=$((count + 1))
  name=$(basename "$page"); name=${name%.*}
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
  if [ -n "$warnings" ]; then echo "$page: $warnings"; status=1; fi
  if ! grep -A1 '^NAME' <<<"$text" | grep -qE "^ *$name +- "; then
    echo "$page: no 'NAME: $name - ...' in:"; head -5 <<<"$text"; status=1
  fi
  if grep -q '@[A-Z_]*@' "$page"; then echo "$page: unfilled @...@"; status=1; fi
done
[ "$count" -gt 0 ] || { echo "no pages in $mandir"; exit 1; }
echo "$count pages checked"
exit $status
