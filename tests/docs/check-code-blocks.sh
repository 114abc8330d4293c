#!/usr/bin/env bash
# check-code-blocks.sh SOURCE_DIR BUILD_DIR: installs the build into a
# temporary prefix (what a reader of the docs builds against) and checks every
# code block of the docs against it (check-code-blocks.py says how).
set -uo pipefail
source=$1 build=$2
prefix=$(mktemp -d /tmp/qorclient-docs-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" --component lib >/dev/null &&
  cmake --install "$build" --prefix "$prefix" --component dev >/dev/null || exit 1
python3 "$source/tests/docs/check-code-blocks.py" "$source" "$prefix"
