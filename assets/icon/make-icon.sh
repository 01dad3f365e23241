#!/usr/bin/env bash
# Draws the notification-area icon: the header logo's badge ("ra", navy on
# lime) as a 64x64 rounded square with alpha. Run by hand when the artwork
# changes; the build embeds the committed tray.png and never runs this.
#   assets/icon/make-icon.sh   (needs ImageMagick and the DejaVu fonts)
set -euo pipefail
cd "$(dirname "$0")"

lime='#bbff29'
navy='#263b6e'

# -define png:exclude-chunks keeps the file byte-stable between runs.
convert -size 64x64 xc:none \
  -fill "$lime" -draw 'roundrectangle 0,0 63,63 14,14' \
  -font DejaVu-Sans-Bold -pointsize 38 -kerning -1 -fill "$navy" \
  -gravity center -annotate +0-2 'ra' \
  -strip -define png:exclude-chunks=date,time PNG32:tray.png
