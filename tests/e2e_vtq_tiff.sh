#!/usr/bin/env bash
# vtq on TIFF end to end: info names the first page's layout and lists the other pages, decode
# writes the first page as ImageMagick reads it, convert makes a HAM8 file of it, a JPEG-compressed
# TIFF is reported as not decodable, and `vtq show` under Xvfb shows the first page exactly.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/vtq_e2e.sh" convert compare identify tiffcp
differing() { compare -metric AE "$1" "$2" null: 2>&1 | sed 's/ .*//'; }

# Three pages: a partly transparent, asymmetric 300 x 200 picture (LZW), a grey 17 x 9 page and a
# reduced-resolution copy of the first; then the same as big-endian planes with the predictor.
convert -size 300x200 gradient:red-blue \( -size 90x40 xc:'rgba(0,255,0,0)' \) -geometry +12+30 \
  -compose copy -composite -type TrueColorAlpha -depth 8 -compress LZW first.tif
convert -size 17x9 gradient:white-black -colorspace gray -depth 8 -compress Zip grey.tif
convert first.tif -resize 30x20 -compress None -define tiff:subfiletype=REDUCEDIMAGE small.tif
tiffcp first.tif grey.tif small.tif pages.tif
tiffcp -B -p separate -c lzw:2 pages.tif pages_be.tif

for f in pages.tif pages_be.tif; do
  "$vtq" info "$f" >info.txt 2>info.err
  check '[ $? -eq 0 ]' "info $f exits 0"
  for line in "format: TIFF" "width: 300" "height: 200" "bits: 8" "samples: 4" "pages: 3" \
    "extra_samples: 1 (alpha unassociated)"; do
    check 'grep -qx "$line" info.txt' "info $f has '$line': $(tr '\n' '|' <info.txt)"
  done
  check 'grep -q "^page: 1 size 17x9 bits 8 samples 1 black-is-zero [a-z]*$" info.txt' "info $f lists the grey page"
  check 'grep -q "^page: 2 size 30x20 bits 8 samples 4 rgb [a-z]* reduced$" info.txt' "info $f lists the reduced page"
  check '! grep -qv "^[a-z_]*: " info.txt' "every info line of $f is key: value"
  check '[ ! -s info.err ]' "info $f writes nothing on stderr"

  "$vtq" decode "$f" out.pam
  check '[ $? -eq 0 ]' "decode $f"
  check '[ "$(differing out.pam "$f[0]")" = "0" ]' "decoded $f is ImageMagick's first page"
done
grep -qx "byte_order: big-endian (MM)" <("$vtq" info pages_be.tif)
check '[ $? -eq 0 ]' "info names the big-endian byte order"
grep -qx "planar: separate planes" <("$vtq" info pages_be.tif)
check '[ $? -eq 0 ]' "info names the planes"

# convert: the first page written as HAM8 (whole bytes of width).
"$vtq" convert pages.tif out.ham8
check '[ $? -eq 0 ]' "convert a TIFF to HAM8"
"$vtq" info out.ham8 >ham.txt
check 'grep -qx "format: HAM8" ham.txt && grep -qx "width: 296" ham.txt && grep -qx "height: 200" ham.txt' \
  "the HAM8 file holds the first page: $(tr '\n' '|' <ham.txt)"

# A compression this decoder refuses is reported, not shown as garbage.
convert -size 16x16 xc:orange -compress JPEG jpeg.tif
"$vtq" decode jpeg.tif jpeg.pam >jpeg.out 2>jpeg.err
check '[ $? -ne 0 ]' "decode of a JPEG-compressed TIFF fails"
check 'grep -q "TIFF picture could not be decoded" jpeg.err' "the failure names TIFF: $(cat jpeg.err)"

# show: the first page 1:1, upright, the window's black where alpha is 0.
if can_show; then
  convert first.tif -background black -alpha remove -depth 8 expected.ppm
  show_screenshot "$work/pages_be.tif"
  check '[ $? -eq 0 ]' "show exits 0 after Escape ($(cat show.err 2>/dev/null))"
  if [ -f shown.png ]; then
    check '[ "$(identify -format "%w %h" shown.png)" = "300 200" ]' "show window is the first page's size"
    off=$(differing shown.png expected.ppm)
    check '[ "$off" = "0" ]' "shown TIFF is exact, upright, black where clear ($off pixels differ)"
  else
    check 'false' "show produced a screenshot"
  fi
else
  echo "note: Xvfb/xdotool/import missing, show not checked"
fi

exit $fail
