#!/usr/bin/env bash
# labels: sound
# vtq on VOC, AU, IFF 8SVX and AIFF/AIFC files of scripts/make-sound-fixtures: info reports each
# file's format, channels and rate (and an AIFF's frame count) as the reference tool does, decode
# writes exactly the reference PCM, and play of one file per format through an ALSA file sink
# hands the device exactly the decoded samples, once and with --loop 2.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/vtq_e2e.sh" sox

"$src/scripts/make-sound-fixtures" "$work/fx" 2>/dev/null || { echo "fixture script failed"; exit 1; }
while read -r format file channels rate bits _; do
    info=$("$vtq" info "$work/fx/$file") || { failed "info $file exits non-zero"; continue; }
    for line in "format: $format" "channels: $channels" "rate: $rate" "bits: $bits"; do
        grep -qx "$line" <<<"$info" || failed "info $file lacks '$line'"
    done
    # The frame count of an AIFF as sox reads it from the common chunk.
    if [ "$format" = AIFF ] && frames=$(sox --i -s "$work/fx/$file" 2>/dev/null); then
        grep -qx "sample frames: $frames" <<<"$info" || failed "info $file lacks 'sample frames: $frames'"
    fi
    "$vtq" decode "$work/fx/$file" "$work/out.wav" || { failed "decode $file exits non-zero"; continue; }
    tail -c +45 "$work/out.wav" | cmp -s - "$work/fx/$file.ref" || failed "decode $file differs from its reference"
done <"$work/fx/manifest"

alsa_file_sink "$work/home" "$work/played.raw"
for file in voc-blocks.voc au-s16.au svx-stereo.8svx aiff-trailing.aiff aifc-alaw.aifc; do
    [ -f "$work/fx/$file" ] || continue
    for loops in 1 2; do
        rm -f "$work/played.raw"
        HOME="$work/home" timeout 120 "$vtq" play "$work/fx/$file" --loop "$loops" ||
            { failed "play $file --loop $loops exits non-zero"; continue; }
        for _ in $(seq "$loops"); do cat "$work/fx/$file.ref"; done >"$work/expected.raw"
        cmp -s "$work/expected.raw" "$work/played.raw" || failed "play $file --loop $loops: the device got other bytes"
    done
done

[ "$fail" -eq 0 ] && echo "all sound codec checks passed"
exit $fail
