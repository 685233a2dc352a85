#!/usr/bin/env bash
# labels: audio mod
# Our own modules (tests/mods, one per group of effects) rendered by vtq against libopenmpt: the
# duration of one pass within 0.5 %, the loudness envelopes of each side correlated at >= 0.95.
set -u
VTQ="${VTQ_BINARY_DIR:?}/vtq"
[ -x "$VTQ" ] || { echo "vtq is not built"; exit 77; }
command -v openmpt123 >/dev/null || { echo "openmpt123 is not installed"; exit 77; }
work=$(mktemp -d /tmp/vtq-e2e-mod-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$VTQ_SOURCE_DIR/scripts/make-mods" "$work" || exit 1
python3 "$VTQ_SOURCE_DIR/scripts/mod-fidelity" "$VTQ" "$work"/*.mod
