#!/bin/sh
# Makes OUTDIR/large.dll: a PE32 DLL of SIZE bytes (64 MiB by default), signed
# and time-stamped like big.dll with the PKI that make-signed-fixtures.sh left
# in FIXTURES/pki. Skips the work when the file is there, signed under the
# same root (the fixture script makes a new PKI whenever it changes).
set -eu
if [ $# -lt 2 ]; then
    echo "usage: $0 OUTDIR FIXTURES [SIZE]" >&2
    exit 2
fi
OUT=$1 PKI=$2/pki SIZE=${3:-67108864}
mkdir -p "$OUT"
exec 9>"$OUT/.lock"
flock 9
ROOT_DIGEST=$(sha256sum "$PKI/root.pem" | cut -d' ' -f1)
if [ -f "$OUT/large.dll" ] && [ "$(cat "$OUT/.large-root" 2>/dev/null)" = "$ROOT_DIGEST" ]; then
    exit 0
fi
rm -f "$OUT/large.dll" "$OUT/.large-root"
python3 "$(dirname "$(readlink -f "$0")")/../../tests/fixtures/make-pe.py" \
    "$OUT/large-unsigned.dll" "$SIZE" pattern
rm -f "$OUT/large.tmp"
osslsigncode sign -certs "$PKI/publisher-chain.pem" -key "$PKI/publisher.key" -h sha256 \
    -time 1700000000 -TSA-certs "$PKI/tsa-chain.pem" -TSA-key "$PKI/tsa.key" \
    -TSA-time 1700000000 -in "$OUT/large-unsigned.dll" -out "$OUT/large.tmp" >/dev/null
rm -f "$OUT/large-unsigned.dll"
mv "$OUT/large.tmp" "$OUT/large.dll"
echo "$ROOT_DIGEST" >"$OUT/.large-root"
