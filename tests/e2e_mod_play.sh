#!/usr/bin/env bash
# labels: sound
# vtq play on our own modules through an ALSA file sink: the device gets exactly the samples of
# the one pass that vtq decode renders (at its own tempo, nothing after the song's end), and with
# --loop 2 that pass and a second one. The second pass starts with the speed and tempo the first
# ended with, as trackers play a song round, so it is the same length only for a module that
# keeps one speed (volume.mod).
set -u
VTQ="${VTQ_BINARY_DIR:?}/vtq"
SRC="${VTQ_SOURCE_DIR:-$(dirname "$0")/..}"
[ -x "$VTQ" ] || { echo "vtq is not built"; exit 77; }
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }

work=$(mktemp -d /tmp/vtq-e2e-modplay-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

python3 "$SRC/scripts/make-mods" "$work" "$SRC/tests/mods/volume.txt" "$SRC/tests/mods/speed_tempo.txt" ||
    { echo "module script failed"; exit 1; }
mkdir -p "$work/home"
cat >"$work/home/.asoundrc" <<ASOUND
pcm.!default {
  type file
  slave.pcm "null"
  file "$work/played.raw"
  format "raw"
}
ASOUND
unset XDG_CONFIG_HOME
for mod in "$work"/*.mod; do
    name=$(basename "$mod")
    "$VTQ" decode "$mod" "$work/pass.wav" || { fail "decode $name exits non-zero"; continue; }
    tail -c +45 "$work/pass.wav" >"$work/pass.raw"
    bytes=$(stat -c %s "$work/pass.raw")
    [ "$bytes" -gt 0 ] || { fail "decode $name wrote no samples"; continue; }
    rm -f "$work/played.raw"
    HOME="$work/home" timeout 120 "$VTQ" play "$mod" || { fail "play $name exits non-zero"; continue; }
    cmp -s "$work/pass.raw" "$work/played.raw" || fail "play $name: the device got other bytes than one pass"
    rm -f "$work/played.raw"
    HOME="$work/home" timeout 120 "$VTQ" play "$mod" --loop 2 || { fail "play $name --loop 2 exits non-zero"; continue; }
    played=$(stat -c %s "$work/played.raw" 2>/dev/null || echo 0)
    if [ "$name" = volume.mod ]; then
        [ "$played" -eq $((2 * bytes)) ] || fail "play $name --loop 2: $played bytes, not two passes of $bytes"
    else
        [ "$played" -gt "$bytes" ] || fail "play $name --loop 2: $played bytes, no second pass after $bytes"
    fi
    head -c "$bytes" "$work/played.raw" | cmp -s - "$work/pass.raw" || fail "play $name --loop 2: the first pass differs"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "module play checks passed"
