#!/usr/bin/env bash
# vtq sound commands end to end: decode against sox/ffmpeg, info fields, play through an ALSA
# file sink (exact samples, loop counts), refusals with one line on stderr and exit 1.
set -u
VTQ="${VTQ_BINARY_DIR:?}/vtq"
[ -x "$VTQ" ] || { echo "vtq is not built"; exit 77; }
command -v sox >/dev/null || { echo "sox is not installed"; exit 77; }

work=$(mktemp -d /tmp/vtq-e2e-audio-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Raw PCM after the 44-byte header that vtq decode writes.
pcm_of() { tail -c +45 "$1"; }

# --- decode: bit-exact against the reference tools ---
sox -r 22050 -c 2 -n -b 16 "$work/src.wav" synth 1.3 sine 200-2000 sine 660 vol 0.7 2>/dev/null
while IFS='|' read -r name encode refopts; do
    sox "$work/src.wav" $encode "$work/$name.wav" 2>/dev/null
    sox "$work/$name.wav" -t raw $refopts -L "$work/$name.ref" 2>/dev/null
    if ! "$VTQ" decode "$work/$name.wav" "$work/$name.out.wav"; then
        fail "decode $name exits non-zero"
        continue
    fi
    pcm_of "$work/$name.out.wav" > "$work/$name.got"
    [ -s "$work/$name.ref" ] || fail "sox produced no reference for $name"
    cmp -s "$work/$name.ref" "$work/$name.got" || fail "decode $name differs from sox"
done <<'EOF'
u8|-b 8 -e unsigned|-b 8 -e unsigned
s16|-b 16|-b 16 -e signed
s24|-b 24|-b 24 -e signed
s32|-b 32|-b 32 -e signed
alaw|-e a-law|-b 16 -e signed
ulaw|-e u-law|-b 16 -e signed
ima|-e ima-adpcm|-b 16 -e signed
EOF

if command -v ffmpeg >/dev/null; then
    # Microsoft ADPCM: ffmpeg's decoder truncates the prediction like ours; bit-exact.
    sox "$work/src.wav" -e ms-adpcm "$work/ms.wav" 2>/dev/null
    ffmpeg -loglevel error -y -i "$work/ms.wav" -f s16le "$work/ms.ref"
    "$VTQ" decode "$work/ms.wav" "$work/ms.out.wav" || fail "decode ms exits non-zero"
    pcm_of "$work/ms.out.wav" | cmp -s "$work/ms.ref" - || fail "decode ms adpcm differs from ffmpeg"
    # A LIST chunk between "fmt " and "data".
    ffmpeg -loglevel error -y -i "$work/src.wav" -metadata title=Quorvex -c:a pcm_s16le "$work/list.wav"
    grep -q LIST "$work/list.wav" || fail "fixture without a LIST chunk"
    sox "$work/list.wav" -t raw -b 16 -e signed -L "$work/list.ref"
    "$VTQ" decode "$work/list.wav" "$work/list.out.wav" || fail "decode list exits non-zero"
    pcm_of "$work/list.out.wav" | cmp -s "$work/list.ref" - || fail "decode of a file with a LIST chunk differs"
fi

# The decoded file is a PCM WAV that sox reads back with the same samples.
sox "$work/ima.out.wav" -t raw -b 16 -e signed -L "$work/ima.back" 2>/dev/null
cmp -s "$work/ima.back" "$work/ima.got" || fail "decoded WAV does not read back in sox"

# --- info ---
info=$("$VTQ" info "$work/ima.wav") || fail "info exits non-zero"
for line in "format: WAV" "channels: 2" "rate: 22050" "bits: 16" "encoding: IMA ADPCM"; do
    grep -qx "$line" <<<"$info" || fail "info lacks '$line'"
done
info=$("$VTQ" info "$work/u8.wav")
grep -qx "bits: 8" <<<"$info" || fail "info of 8-bit PCM lacks 'bits: 8'"

if command -v lame >/dev/null; then
    lame --quiet -b 96 "$work/src.wav" "$work/song.mp3"
    info=$("$VTQ" info "$work/song.mp3") || fail "info of an MP3 exits non-zero"
    grep -qx "format: MP3" <<<"$info" || fail "MP3 not reported as MP3"
    grep -qx "rate: 22050" <<<"$info" || fail "MP3 rate not reported"
    "$VTQ" decode "$work/song.mp3" "$work/song.out.wav" || fail "decode of an MP3 exits non-zero"
    if command -v convert >/dev/null; then
        # Cover art makes the ID3v2 tag longer than the block that detection reads.
        convert -size 100x100 xc: +noise Random "$work/art.png"
        lame --quiet -b 96 --ti "$work/art.png" "$work/src.wav" "$work/art.mp3"
        [ "$(stat -c %s "$work/art.png")" -gt 8192 ] || fail "cover art is too small to matter"
        "$VTQ" info "$work/art.mp3" | grep -qx "format: MP3" || fail "MP3 with cover art not recognised"
    fi
    [ "$(stat -c %s "$work/song.out.wav")" -gt 100000 ] || fail "MP3 decodes to almost nothing"
fi

# --- info: the bit rate of the first frame, read by the standard's tables (ISO/IEC 11172-3 for
# MPEG-1, ISO/IEC 13818-3 for MPEG-2 and 2.5: the same index means another rate) ---
rates_mpeg1=(free 32 40 48 56 64 80 96 112 128 160 192 224 256 320 bad)
rates_low=(free 8 16 24 32 40 48 56 64 80 96 112 128 144 160 bad)
# The first frame header's bit rate in kbit/s; the stream must begin with its first frame.
header_rate() {
    local b0 b1 b2
    read -r b0 b1 b2 < <(od -An -tu1 -N3 "$1")
    if [ "$b0" -ne 255 ] || [ $((b1 & 0xE0)) -ne $((0xE0)) ]; then
        echo "no frame header at the start"
        return
    fi
    if [ $(((b1 >> 3) & 3)) -eq 3 ]; then echo "${rates_mpeg1[$((b2 >> 4))]}"; else echo "${rates_low[$((b2 >> 4))]}"; fi
}
check_bit_rate() {
    local expected got
    expected=$(header_rate "$1")
    got=$("$VTQ" info "$1" | sed -n 's/^bit rate: //p')
    [ "$got" = "$expected" ] || fail "info of $(basename "$1"): bit rate '$got', its first header says '$expected'"
}
conformance="${VTQ_SOURCE_DIR:-$(dirname "$0")/..}/../shared/conformance/mp3"
if [ -d "$conformance" ]; then
    low_rate_streams=0
    for stream in "$conformance"/*.bit; do
        check_bit_rate "$stream"
        case "$(basename "$stream")" in M2L3_*) low_rate_streams=$((low_rate_streams + 1)) ;; esac
    done
    [ "$low_rate_streams" -gt 0 ] || fail "no MPEG-2 conformance stream was checked"
else
    echo "conformance streams not found at $conformance: their bit rates are not checked"
fi
if command -v lame >/dev/null; then
    # MPEG-2 at 22,050 Hz and 160 kbit/s: bit-rate index 14, which is 320 kbit/s for MPEG-1.
    lame --quiet -b 160 "$work/src.wav" "$work/lsf160.mp3"
    [ "$(header_rate "$work/lsf160.mp3")" = 160 ] || fail "lame made no 160 kbit/s MPEG-2 stream"
    check_bit_rate "$work/lsf160.mp3"
fi

# --- play through a private ALSA configuration ---
mkdir -p "$work/home"
cat > "$work/home/.asoundrc" <<EOF
pcm.!default {
  type file
  slave.pcm "null"
  file "$work/played.raw"
  format "raw"
}
EOF
unset XDG_CONFIG_HOME
for name in s16 u8 s24 ima; do
    for loops in 1 3; do
        rm -f "$work/played.raw"
        if ! HOME="$work/home" timeout 120 "$VTQ" play "$work/$name.wav" --loop "$loops"; then
            fail "play $name --loop $loops exits non-zero"
            continue
        fi
        for _ in $(seq "$loops"); do cat "$work/$name.got"; done > "$work/expected.raw"
        cmp -s "$work/expected.raw" "$work/played.raw" || fail "play $name --loop $loops: device got other bytes"
    done
done
if command -v lame >/dev/null; then
    # A compressed file under one buffer (about 20 KiB) that decodes to several buffers plays
    # whole, and twice with --loop 2.
    [ "$(stat -c %s "$work/song.mp3")" -lt 65536 ] || fail "MP3 fixture is not short"
    pcm_of "$work/song.out.wav" > "$work/song.got"
    rm -f "$work/played.raw"
    HOME="$work/home" timeout 120 "$VTQ" play "$work/song.mp3" --loop 2 || fail "play of an MP3 exits non-zero"
    cat "$work/song.got" "$work/song.got" | cmp -s - "$work/played.raw" || fail "MP3 --loop 2 is not its decoding twice"
fi
rm -f "$work/played.raw"
HOME="$work/home" timeout 120 "$VTQ" play "$work/s16.wav" || fail "play without --loop exits non-zero"
cmp -s "$work/s16.got" "$work/played.raw" || fail "play without --loop does not play once"

# --- a device that fails every write: the output gives the frames up, keeps its pace and ends ---
mkdir -p "$work/fullhome"
printf 'pcm.!default {\n  type file\n  slave.pcm "null"\n  file "/dev/full"\n  format "raw"\n}\n' > "$work/fullhome/.asoundrc"
HOME="$work/fullhome" timeout 60 "$VTQ" play "$work/u8.wav" --loop 2 2>/dev/null
rc=$?
[ "$rc" -eq 0 ] || fail "play into a failing device: exit $rc"

# --- refusals: one line on stderr, exit 1 ---
expect_refusal() {
    local what=$1
    shift
    "$@" >"$work/out.txt" 2>"$work/err.txt"
    local rc=$?
    [ "$rc" -eq 1 ] || fail "$what: exit $rc instead of 1"
    [ "$(wc -l <"$work/err.txt")" -eq 1 ] || fail "$what: stderr is not one line: $(cat "$work/err.txt")"
}
head -c 5000 /dev/urandom | tr '\0-\377' 'a-zA-Z0-9a-zA-Z0-9a-zA-Z0-9a-zA-Z0-9a-zA-Z0-9a-zA-Z0-9a-zA-Z0-9a-zA-Z0-9' > "$work/text.bin"
printf 'RIFF\x04\x00\x00\x00WAVE' > "$work/header-only.wav"
head -c 30 "$work/s16.wav" > "$work/cut.wav"
sox "$work/src.wav" -e floating-point -b 32 "$work/float.wav" 2>/dev/null
expect_refusal "missing file" "$VTQ" info "$work/absent.wav"
expect_refusal "unrecognised data" "$VTQ" info "$work/text.bin"
expect_refusal "header only" "$VTQ" decode "$work/header-only.wav" "$work/x.wav"
expect_refusal "cut header" "$VTQ" info "$work/cut.wav"
expect_refusal "float samples" "$VTQ" decode "$work/float.wav" "$work/x.wav"
expect_refusal "play float samples" env HOME="$work/home" "$VTQ" play "$work/float.wav"
sox -r 96000 -c 2 -n -b 16 "$work/fast.wav" synth 0.2 sine 440 2>/dev/null
expect_refusal "play above 65535 Hz" env HOME="$work/home" "$VTQ" play "$work/fast.wav"
grep -q "96000 Hz" "$work/err.txt" || fail "rate refusal does not name the rate"
"$VTQ" decode "$work/fast.wav" "$work/fast.out.wav" || fail "decode of a 96 kHz file exits non-zero"
expect_refusal "bad loop count" env HOME="$work/home" "$VTQ" play "$work/s16.wav" --loop many

# --- what is no sound says why: empty, unreadable or unrecognised, in one wording everywhere ---
expect_message() {
    local what=$1 line=$2
    shift 2
    expect_refusal "$what" "$@"
    [ "$(cat "$work/err.txt")" = "$line" ] || fail "$what: says '$(cat "$work/err.txt")', not '$line'"
}
: >"$work/empty.bin"
printf 'not a sound, just a line of text\n' >"$work/note.txt"
head -c 1083 /dev/zero >"$work/zeros1083.bin"
head -c 1083 "$work/text.bin" >"$work/text1083.bin"
mkdir -p "$work/folder"
for file in note.txt zeros1083.bin text1083.bin; do
    expect_message "$file" "vtq: $work/$file: not a recognised picture or sound file" "$VTQ" info "$work/$file"
done
expect_message "/dev/null" "vtq: /dev/null: empty file" "$VTQ" info /dev/null
unreadable=("$work/empty.bin|empty file" "$work/folder|cannot be read (Is a directory)"
    "$work/note.txt/inside|cannot be read (Not a directory)" "$work/absent.wav|cannot be read (No such file or directory)")
for entry in "${unreadable[@]}"; do
    file=${entry%%|*}
    for command in info decode convert show play; do
        output=()
        case $command in decode) output=("$work/x.wav") ;; convert) output=("$work/x.ham8") ;; esac
        expect_message "$command $file" "vtq: $file: ${entry#*|}" \
            env HOME="$work/home" "$VTQ" "$command" "$file" "${output[@]}"
    done
done
[ ! -e "$work/x.wav" ] && [ ! -e "$work/x.ham8" ] || fail "a refused command wrote a file"
# A module signature at 1080 in a file that holds it is still a module.
{ head -c 1080 /dev/zero; printf 'M.K.'; } >"$work/mk1084.mod"
"$VTQ" info "$work/mk1084.mod" >"$work/out.txt" 2>"$work/err.txt"
grep -q MOD "$work/out.txt" "$work/err.txt" || fail "a 1084-byte module is not taken as MOD: $(cat "$work/err.txt")"
expect_message "play --loop without a count" "vtq: --loop: the loop count is missing (0 to 255)" \
    env HOME="$work/home" "$VTQ" play "$work/s16.wav" --loop

# --- a sound that decodes to nothing makes an empty WAV ---
printf 'RIFF\044\0\0\0WAVEfmt \020\0\0\0\001\0\001\0\100\037\0\0\200\076\0\0\002\0\020\0data\0\0\0\0' \
    >"$work/nodata.wav"
[ "$(soxi -s "$work/nodata.wav" 2>/dev/null)" = 0 ] || fail "fixture: sox does not read nodata.wav as empty"
if "$VTQ" decode "$work/nodata.wav" "$work/nodata.out.wav"; then
    [ "$(soxi -s "$work/nodata.out.wav" 2>/dev/null)" = 0 ] || fail "empty decoding: sox does not read 0 samples"
    [ "$(soxi -r "$work/nodata.out.wav" 2>/dev/null)" = 8000 ] || fail "empty decoding: the rate is lost"
    [ "$(stat -c %s "$work/nodata.out.wav")" -eq 44 ] || fail "empty decoding is not a bare 44-byte header"
else
    fail "decode of a WAV without samples exits non-zero"
fi

# --- MP3 streams of a few frames: sound effects, and the first frames of a stream cut off ---
reference_wav() {
    if command -v mpg123 >/dev/null; then
        mpg123 -q -w "$2" "$1"
    else
        ffmpeg -loglevel error -y -i "$1" "$2"
    fi
}
if command -v lame >/dev/null && { command -v mpg123 >/dev/null || command -v ffmpeg >/dev/null; }; then
    short_mp3s=()
    while read -r rate kbps; do
        sox -n -r "$rate" -c 1 "$work/fx.wav" synth 0.05 sine 880 2>/dev/null
        lame --quiet -b "$kbps" "$work/fx.wav" "$work/fx-$rate-$kbps.mp3"
        short_mp3s+=("$work/fx-$rate-$kbps.mp3")
    done <<'EOF'
44100 32
32000 64
8000 8
11025 64
EOF
    # Rates without padding, so every frame has one length: 288 bytes (MPEG-1, 64 kbit/s, 32 kHz)
    # and 72 bytes (MPEG-2.5, 8 kbit/s, 8 kHz).
    while read -r rate kbps frame; do
        sox -n -r "$rate" -c 1 "$work/long.wav" synth 1 sine 440 2>/dev/null
        lame --quiet -b "$kbps" "$work/long.wav" "$work/long.mp3"
        for k in 0 1 2 3 4 5 6 7 8; do
            [ "$(od -An -tu1 -j $((k * frame)) -N1 "$work/long.mp3" | tr -d ' ')" = 255 ] ||
                fail "fixture: no frame header at $((k * frame)) in the $rate Hz stream"
        done
        dd if="$work/long.mp3" of="$work/cut-$rate.mp3" bs="$frame" count=8 2>/dev/null
        short_mp3s+=("$work/cut-$rate.mp3")
    done <<'EOF'
32000 64 288
8000 8 72
EOF
    for mp3 in "${short_mp3s[@]}"; do
        name=$(basename "$mp3")
        size=$(stat -c %s "$mp3")
        [ "$size" -lt 2500 ] || fail "fixture $name is not short ($size bytes)"
        "$VTQ" info "$mp3" >"$work/out.txt" 2>"$work/err.txt"
        grep -qx "format: MP3" "$work/out.txt" || fail "$name ($size bytes) is not taken as MP3: $(cat "$work/err.txt")"
        if ! "$VTQ" decode "$mp3" "$work/short.out.wav" 2>"$work/err.txt"; then
            fail "decode of $name exits non-zero: $(cat "$work/err.txt")"
            continue
        fi
        reference_wav "$mp3" "$work/short.ref.wav"
        for field in -s -r -c; do
            got=$(soxi "$field" "$work/short.out.wav")
            want=$(soxi "$field" "$work/short.ref.wav")
            [ "$got" = "$want" ] || fail "decode of $name: soxi $field gives $got, the reference decoder $want"
        done
    done
fi

# --- no sound device: a clear refusal, not a hang ---
mkdir -p "$work/nodevice"
printf 'pcm.!default {\n  type hw\n  card 97\n}\n' > "$work/nodevice/.asoundrc"
expect_refusal "no sound device" env HOME="$work/nodevice" timeout 60 "$VTQ" play "$work/s16.wav"
grep -q "no sound device" "$work/err.txt" || fail "no-device message missing: $(cat "$work/err.txt")"

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all vtq sound checks passed"
