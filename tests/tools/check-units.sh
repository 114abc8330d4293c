#!/usr/bin/env bash
# check-units.sh BINDIR UNIT...: systemd-analyze verify on each unit, with
# ExecStart pointed at the program in BINDIR (the unit names /usr/bin) and
# the manual pages left out (they are checked on their own). Any word from
# the verifier is a failure: it reports bad values without failing.
set -uo pipefail
bindir=$1; shift
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed"; exit 1; }
work=$(mktemp -d /tmp/qorclient-units-XXXXXX)
trap 'rm -rf "$work"' EXIT
status=0
for unit in "$@"; do
  copy="$work/$(basename "$unit")"
  sed "s#^ExecStart=/usr/bin/#ExecStart=$bindir/#" "$unit" > "$copy"
  grep -q "^ExecStart=$bindir/" "$copy" || { echo "$unit: no ExecStart=/usr/bin/..."; status=1; }
  output=$(systemd-analyze verify --man=no "$copy" 2>&1); rc=$?
  if [ "$rc" -ne 0 ] || [ -n "$output" ]; then echo "$unit: (status $rc) $output"; status=1; fi
done
exit $status
