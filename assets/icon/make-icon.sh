#!/usr/bin/env bash
# Draws the program's icon: the header logo's badge ("ra", navy on lime) as a
# rounded square with alpha, at the notification area's 64x64 (tray.png) and
# at the sizes of the desktop's icon theme (hicolor/). pelkora.svg is the same
# artwork drawn by hand for scalable use. Run by hand when the artwork
# changes; the build uses the committed files and never runs this.
#   assets/icon/make-icon.sh   (needs ImageMagick and the DejaVu fonts)
set -euo pipefail
cd "$(dirname "$0")"

lime='#bbff29'
navy='#263b6e'

# draw SIZE OUT: the 64-pixel drawing scaled to SIZE.
# -define png:exclude-chunks keeps the files byte-stable between runs.
draw() {
  local s=$1 out=$2
  local last=$((s - 1)) r pt dy
  r=$(awk "BEGIN { print 14 * $s / 64 }")
  pt=$(awk "BEGIN { print 38 * $s / 64 }")
  dy=$(awk "BEGIN { printf \"%+g\", -2 * $s / 64 }")
  convert -size "${s}x${s}" xc:none \
    -fill "$lime" -draw "roundrectangle 0,0 $last,$last $r,$r" \
    -font DejaVu-Sans-Bold -pointsize "$pt" -kerning "$(awk "BEGIN { print -$s / 64 }")" -fill "$navy" \
    -gravity center -annotate "+0$dy" 'ra' \
    -strip -define png:exclude-chunks=date,time "PNG32:$out"
}

draw 64 tray.png
for s in 16 24 32 48 64 128 256; do
  mkdir -p "hicolor/${s}x${s}/apps"
  draw "$s" "hicolor/${s}x${s}/apps/lt.pelkora.Pelkora.png"
done
