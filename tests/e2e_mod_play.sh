#!/usr/bin/env bash
# labels: sound
# vtq play on our own modules through an ALSA file sink: the device gets exactly the samples of
# the one pass that vtq decode renders (at its own tempo, nothing after the song's end), and with
# --loop 2 that pass and a second one. The second pass starts with the speed and tempo the first
# ended with, as trackers play a song round, so it is the same length only for a module that
# keeps one speed (volume.mod).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/vtq_e2e.sh" python3

python3 "$src/scripts/make-mods" "$work" "$src/tests/mods/volume.txt" "$src/tests/mods/speed_tempo.txt" ||
    { echo "module script failed"; exit 1; }
alsa_file_sink "$work/home" "$work/played.raw"
for mod in "$work"/*.mod; do
    name=$(basename "$mod")
    "$vtq" decode "$mod" "$work/pass.wav" || { failed "decode $name exits non-zero"; continue; }
    tail -c +45 "$work/pass.wav" >"$work/pass.raw"
    bytes=$(stat -c %s "$work/pass.raw")
    [ "$bytes" -gt 0 ] || { failed "decode $name wrote no samples"; continue; }
    rm -f "$work/played.raw"
    HOME="$work/home" timeout 120 "$vtq" play "$mod" || { failed "play $name exits non-zero"; continue; }
    cmp -s "$work/pass.raw" "$work/played.raw" || failed "play $name: the device got other bytes than one pass"
    rm -f "$work/played.raw"
    HOME="$work/home" timeout 120 "$vtq" play "$mod" --loop 2 || { failed "play $name --loop 2 exits non-zero"; continue; }
    played=$(stat -c %s "$work/played.raw" 2>/dev/null || echo 0)
    if [ "$name" = volume.mod ]; then
        [ "$played" -eq $((2 * bytes)) ] || failed "play $name --loop 2: $played bytes, not two passes of $bytes"
    else
        [ "$played" -gt "$bytes" ] || failed "play $name --loop 2: $played bytes, no second pass after $bytes"
    fi
    head -c "$bytes" "$work/played.raw" | cmp -s - "$work/pass.raw" || failed "play $name --loop 2: the first pass differs"
done

[ "$fail" -eq 0 ] && echo "module play checks passed"
exit $fail
