#!/usr/bin/env bash
# Draws the program's icon (a small traffic graph: violet shared band, blue
# sent and red received traces over a grey grid) into resources/icon.png and
# resources/icon32.png. Run it again after changing the picture.
set -euo pipefail
cd "$(dirname "$0")/../.."
draw=(
  -size 64x64 xc:none
  -fill white -stroke '#3a4660' -strokewidth 4 -draw 'roundrectangle 2,2 61,61 9,9'
  -stroke '#9f9f9f' -strokewidth 1.5 -draw 'line 10,20 54,20' -draw 'line 10,34 54,34'
  -stroke none -fill '#b4b4ff' -draw 'polygon 10,50 10,40 16,36 22,42 28,28 34,33 40,22 46,30 54,26 54,50'
  -fill '#be96f0' -draw 'polygon 10,50 10,44 16,41 22,46 28,36 34,40 40,32 46,38 54,35 54,50'
  -fill none -stroke '#5050c8' -strokewidth 2.5 -draw 'polyline 10,40 16,36 22,42 28,28 34,33 40,22 46,30 54,26'
  -stroke '#c85050' -strokewidth 2 -draw 'polyline 10,44 16,41 22,46 28,36 34,40 40,32 46,38 54,35'
  -stroke '#3a4660' -strokewidth 2 -draw 'line 10,51 54,51'
)
/usr/bin/convert "${draw[@]}" resources/icon.png
/usr/bin/convert resources/icon.png -resize 32x32 resources/icon32.png
