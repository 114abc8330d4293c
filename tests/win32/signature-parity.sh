#!/usr/bin/env bash
# Runs both verifier backends over every signed fixture and compares their
# records field by field: the OpenSSL one (NATIVE, a Linux program) and the
# CryptoAPI/WinVerifyTrust one (WINDOWS, run with wine in the current
# WINEPREFIX). Both trust the fixtures' root (ROOT) and intermediate (CA).
# Usage: signature-parity.sh NATIVE WINDOWS FIXTURE_DIR
set -euo pipefail
native=$1 windows=$2 fixtures=$3
here=$(cd "$(dirname "$0")" && pwd)
sh "$here/../fixtures/make-signed-fixtures.sh" "$fixtures"
fixtures=$(readlink -f "$fixtures")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

stores=$work/root/etc/qorclient/certstores
mkdir -p "$stores"/{CA,ROOT,SPC,MY,Disallowed}
cp "$fixtures/pki/root.pem" "$stores/ROOT/"
cp "$fixtures/pki/intermediate.pem" "$stores/CA/"

mapfile -t files < <(ls "$fixtures/files/"*)
# Wine's drive Z: is the root folder.
dos() { local path=${1//\//\\}; echo "Z:$path"; }
dos_files=()
for file in "${files[@]}"; do dos_files+=("$(dos "$file")"); done

QORCLIENT_SYSTEM_ROOT=$work/root "$native" "${files[@]}" >"$work/openssl.txt"
wine "$windows" --add ROOT "$(dos "$fixtures/pki/root.der")" \
    --add CA "$(dos "$fixtures/pki/intermediate.der")" "${dos_files[@]}" >"$work/windows.txt"
python3 "$here/compare_signature_records.py" "$work/openssl.txt" "$work/windows.txt" \
    "$here/wine-differences.tsv"
