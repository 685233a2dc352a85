#!/usr/bin/env bash
# labels: sound
# vtq on VOC, AU, IFF 8SVX and AIFF/AIFC files of scripts/make-sound-fixtures: info reports each
# file's format, channels and rate (and an AIFF's frame count) as the reference tool does, decode
# writes exactly the reference PCM, and play of one file per format through an ALSA file sink
# hands the device exactly the decoded samples, once and with --loop 2.
set -u
VTQ="${VTQ_BINARY_DIR:?}/vtq"
SRC="${VTQ_SOURCE_DIR:-$(dirname "$0")/..}"
[ -x "$VTQ" ] || { echo "vtq is not built"; exit 77; }
command -v sox >/dev/null || { echo "sox is not installed"; exit 77; }

work=$(mktemp -d /tmp/vtq-e2e-codecs-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$SRC/scripts/make-sound-fixtures" "$work/fx" 2>/dev/null || { echo "fixture script failed"; exit 1; }
while read -r format file channels rate bits _; do
    info=$("$VTQ" info "$work/fx/$file") || { fail "info $file exits non-zero"; continue; }
    for line in "format: $format" "channels: $channels" "rate: $rate" "bits: $bits"; do
        grep -qx "$line" <<<"$info" || fail "info $file lacks '$line'"
    done
    # The frame count of an AIFF as sox reads it from the common chunk.
    if [ "$format" = AIFF ] && frames=$(sox --i -s "$work/fx/$file" 2>/dev/null); then
        grep -qx "sample frames: $frames" <<<"$info" || fail "info $file lacks 'sample frames: $frames'"
    fi
    "$VTQ" decode "$work/fx/$file" "$work/out.wav" || { fail "decode $file exits non-zero"; continue; }
    tail -c +45 "$work/out.wav" | cmp -s - "$work/fx/$file.ref" || fail "decode $file differs from its reference"
done <"$work/fx/manifest"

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
for file in voc-blocks.voc au-s16.au svx-stereo.8svx aiff-trailing.aiff aifc-alaw.aifc; do
    [ -f "$work/fx/$file" ] || continue
    for loops in 1 2; do
        rm -f "$work/played.raw"
        HOME="$work/home" timeout 120 "$VTQ" play "$work/fx/$file" --loop "$loops" ||
            { fail "play $file --loop $loops exits non-zero"; continue; }
        for _ in $(seq "$loops"); do cat "$work/fx/$file.ref"; done >"$work/expected.raw"
        cmp -s "$work/expected.raw" "$work/played.raw" || fail "play $file --loop $loops: the device got other bytes"
    done
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all sound codec checks passed"
