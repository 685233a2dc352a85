#!/usr/bin/env bash
# labels: picture jpeg
# vtq on JPEG end to end: info shows the frame, sampling, restart interval and the Exif fields
# exiftool wrote; decode writes the picture and --thumbnail the Exif thumbnail, both within the
# fidelity bound of djpeg -dct float -nosmooth (PSNR of at least 45 dB by ImageMagick's compare).
set -u
source "$(dirname "${BASH_SOURCE[0]}")/support/vtq_e2e.sh" convert compare cjpeg djpeg exiftool
psnr() { compare -metric PSNR "$1" "$2" null: 2>&1 | sed 's/ .*//'; }
good() { awk -v p="$1" 'BEGIN { exit !(p == "inf" || p >= 45) }'; }

convert -size 123x77 -seed 2 plasma: -depth 8 src.ppm
cjpeg -restart 5B -sample 2x1 src.ppm >pic.jpg
convert -size 64x48 -seed 3 plasma: -depth 8 ppm:- | cjpeg -quality 70 >thumb.jpg
exiftool -q -overwrite_original -Make=Maker -Model=M1 -ImageDescription=Desc -Orientation#=3 \
  -GPSLatitude=10.5 -GPSLatitudeRef=S -GPSLongitude=20.25 -GPSLongitudeRef=W "-ThumbnailImage<=thumb.jpg" pic.jpg
djpeg -dct float -nosmooth -pnm pic.jpg >ref.ppm
djpeg -dct float -nosmooth -pnm thumb.jpg >thumbref.ppm

"$vtq" info pic.jpg >info.txt 2>info.err
check '[ $? -eq 0 ]' "info exits 0"
for line in "format: JPEG" "width: 123" "height: 77" "mode: baseline" "sampling: 2x1 1x1 1x1" \
  "restart_interval: 5" "make: Maker" "model: M1" "description: Desc" "orientation: 3" \
  "gps: 10.500000 S 20.250000 W" "thumbnail: 64x48"; do
  check 'grep -qx "$line" info.txt' "info has '$line': $(cat info.txt)"
done

"$vtq" decode pic.jpg out.ppm
check '[ $? -eq 0 ]' "decode exits 0"
p=$(psnr out.ppm ref.ppm)
check 'good "$p"' "picture PSNR $p"
for order in "--thumbnail pic.jpg th.ppm" "pic.jpg th2.ppm --thumbnail"; do
  # shellcheck disable=SC2086
  "$vtq" decode $order
  check '[ $? -eq 0 ]' "decode $order exits 0"
done
p=$(psnr th.ppm thumbref.ppm)
check 'good "$p"' "thumbnail PSNR $p"
check 'cmp -s th.ppm th2.ppm' "the option before or after the files"
check '[ "$(head -c 2 th.ppm; sed -n 2p th.ppm)" = "P664 48" ]' "thumbnail PPM header"
"$vtq" decode --thumbnail ref.ppm x.ppm 2>err.txt
check '[ $? -ne 0 ]' "a picture without a thumbnail is an error"
exit $fail
