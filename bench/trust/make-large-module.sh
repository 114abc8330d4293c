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
python3 - "$OUT/large-unsigned.dll" "$SIZE" <<'PY'
import struct, sys
path, size = sys.argv[1], int(sys.argv[2])
raw = size - 0x200
image = 0x1000 + ((raw + 0xFFF) // 0x1000) * 0x1000
dos = bytearray(0x40)
dos[0:2] = b"MZ"
struct.pack_into("<I", dos, 0x3C, 0x40)
coff = struct.pack("<HHIIIHH", 0x014C, 1, 0, 0, 0, 0xE0, 0x2102)
opt = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII",
                  0x10B, 14, 0, raw, 0, 0, 0x1000, 0x1000, 0x1000 + raw,
                  0x10000000, 0x1000, 0x200, 6, 0, 0, 0, 6, 0, 0,
                  image, 0x200, 0, 2, 0x0140, 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
opt += bytes(16 * 8)
section = struct.pack("<8sIIIIIIHHI", b".text", raw, 0x1000, raw, 0x200, 0, 0, 0, 0,
                      0x60000020)
headers = bytes(dos) + b"PE\0\0" + coff + opt + section
headers += bytes(0x200 - len(headers))
code = b"\xB8\x01\x00\x00\x00\xC2\x0C\x00" + bytes(range(256)) * ((raw - 8) // 256 + 1)
with open(path, "wb") as out:
    out.write(headers + code[:raw])
PY
rm -f "$OUT/large.tmp"
osslsigncode sign -certs "$PKI/publisher-chain.pem" -key "$PKI/publisher.key" -h sha256 \
    -time 1700000000 -TSA-certs "$PKI/tsa-chain.pem" -TSA-key "$PKI/tsa.key" \
    -TSA-time 1700000000 -in "$OUT/large-unsigned.dll" -out "$OUT/large.tmp" >/dev/null
rm -f "$OUT/large-unsigned.dll"
mv "$OUT/large.tmp" "$OUT/large.dll"
echo "$ROOT_DIGEST" >"$OUT/.large-root"
