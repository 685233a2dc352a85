#!/usr/bin/env bash
# `vtq text` end to end: rendered strings compared, pixel block by pixel block, with the glyph
# bits of the font tables as the source file holds them.
set -u
here=$(dirname "$0")
[ -x "$VTQ_BINARY_DIR/vtq" ] || { echo "skip: vtq is not built"; exit 77; }
exec /usr/bin/python3 "$here/e2e/vtq_text_tests.py"
