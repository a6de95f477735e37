#!/bin/sh
# Makes the picture files that the interoperability tests decode, with ImageMagick 6 (a reader and writer nobody
# on this project wrote), and next to each one NAME.rgba: the pixels ImageMagick itself decodes from it, as 8-bit
# R, G, B, A bytes, rows top first. The tests compare the project's decoders against those bytes, so they run
# without ImageMagick (and under Wine). Run from anywhere; writes into tests/image/fixtures. Deterministic: the
# source pictures are built from gradients and plasma with a fixed seed.
set -eu
IM=${IM:-/usr/bin/convert}
here=$(cd "$(dirname "$0")" && pwd)
out="$here/fixtures"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Sources, 8 bits per channel, 13 x 7 (odd width: row padding and PCX line padding are exercised).
"$IM" -size 13x7 gradient:'#ff0000'-'#0020ff' \
  \( -size 7x13 gradient:'#00ff00'-'#ffff00' -rotate 90 \) -compose blend -define compose:args=50 -composite \
  -depth 8 "$tmp/rgb.png"
"$IM" "$tmp/rgb.png" \( -size 13x7 gradient:white-'#303030' \) -alpha off -compose CopyOpacity -composite \
  -depth 8 "$tmp/rgba.png"
"$IM" "$tmp/rgb.png" -colorspace Gray -depth 8 "$tmp/gray.png"
# At most 16 colours, with one fully transparent colour, for palettes and GIF transparency.
"$IM" "$tmp/rgb.png" -colors 15 -depth 8 \( -size 13x7 xc:white -fill black -draw 'rectangle 2,2 5,4' \) \
  -alpha off -compose CopyOpacity -composite -depth 8 "$tmp/pal.png"
"$IM" "$tmp/rgb.png" -colors 16 -depth 8 "$tmp/pal_opaque.png"
# A larger, busier picture for the compressed formats (JPEG scans, GIF codes past the first table sizes).
"$IM" -seed 7 -size 61x37 plasma:red-blue -depth 8 "$tmp/plasma.png"

make() {  # make NAME SOURCE [options and output prefix...]: the last argument names the output
  name=$1
  shift
  # No time stamps in the files, so that running the script again gives the same bytes.
  "$IM" -define png:exclude-chunk=date,time "$@"
  reference "$name"
}

# ImageMagick keeps a Targa file's rows in stored order and records the orientation; -auto-orient applies it, so
# the reference is the picture as displayed (and as the Targa standard reads it).
reference() {
  "$IM" "$out/$1" -auto-orient -depth 8 "rgba:$out/$1.rgba"
}

make bmp8.bmp "$tmp/plasma.png" -colors 200 -type Palette -compress None "BMP3:$out/bmp8.bmp"
make bmp24.bmp "$tmp/rgb.png" -type TrueColor "BMP3:$out/bmp24.bmp"
make bmp32.bmp "$tmp/rgba.png" -type TrueColorAlpha -define bmp3:alpha=true "BMP3:$out/bmp32.bmp"
# ImageMagick writes bottom-up rows only; the top-down file is its 24-bit file with the rows reversed and the
# height negated, which ImageMagick then reads back for the reference.
python3 - "$out/bmp24.bmp" "$out/bmp24_topdown.bmp" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
offset = struct.unpack_from('<I', data, 10)[0]
width, height = struct.unpack_from('<ii', data, 18)
row = (width * 3 + 3) & ~3
rows = [data[offset + i * row: offset + (i + 1) * row] for i in range(height)]
struct.pack_into('<i', data, 22, -height)
data[offset:offset + row * height] = b''.join(reversed(rows))
open(sys.argv[2], 'wb').write(data)
PY
reference bmp24_topdown.bmp

make gif_interlaced.gif "$tmp/plasma.png" -interlace GIF "$out/gif_interlaced.gif"
make gif_transparent.gif "$tmp/pal.png" "$out/gif_transparent.gif"
make pcx8.pcx "$tmp/pal_opaque.png" -type Palette "$out/pcx8.pcx"
make pcx24.pcx "$tmp/rgb.png" -type TrueColor "$out/pcx24.pcx"
make tga_raw.tga "$tmp/rgba.png" -compress None "$out/tga_raw.tga"
make tga_rle.tga "$tmp/plasma.png" -compress RLE "$out/tga_rle.tga"
make tga16.tga "$tmp/rgb.png" -type TrueColor -depth 5 "$out/tga16.tga"
make tga_topleft.tga "$tmp/rgb.png" -orient TopLeft "$out/tga_topleft.tga"
make tga_gray.tga "$tmp/gray.png" -type Grayscale "$out/tga_gray.tga"

# PNG: every colour type and bit depth (16-bit files hold 8-bit values scaled by 257, which both readers take
# back to the same 8 bits), and an interlaced file.
for depth in 1 2 4 8 16; do
  levels=$((1 << depth))
  [ $levels -gt 256 ] && levels=256
  make "png_gray$depth.png" "$tmp/gray.png" -posterize $levels -depth 8 -define png:color-type=0 -define png:bit-depth=$depth \
    "$out/png_gray$depth.png"
done
make png_rgb8.png "$tmp/rgb.png" -define png:color-type=2 -define png:bit-depth=8 "$out/png_rgb8.png"
make png_rgb16.png "$tmp/rgb.png" -depth 16 -define png:color-type=2 -define png:bit-depth=16 "$out/png_rgb16.png"
for depth in 1 2 4 8; do
  colors=$((1 << depth))
  [ $colors -gt 16 ] && colors=16
  "$IM" "$tmp/rgb.png" -colors $colors -depth 8 "$tmp/pal$depth.png"
  make "png_palette$depth.png" "$tmp/pal$depth.png" -type Palette -define png:bit-depth=$depth \
    "PNG8:$out/png_palette$depth.png"
done
make png_palette_trns.png "$tmp/pal.png" "PNG8:$out/png_palette_trns.png"
make png_gray_alpha8.png "$tmp/rgba.png" -colorspace Gray -depth 8 -define png:color-type=4 -define png:bit-depth=8 \
  "$out/png_gray_alpha8.png"
"$IM" "$tmp/rgba.png" -colorspace Gray -depth 8 "$tmp/gray_alpha.png"
make png_gray_alpha16.png "$tmp/gray_alpha.png" -depth 16 -define png:color-type=4 \
  -define png:bit-depth=16 "$out/png_gray_alpha16.png"
make png_rgba8.png "$tmp/rgba.png" -define png:color-type=6 -define png:bit-depth=8 "$out/png_rgba8.png"
make png_rgba16.png "$tmp/rgba.png" -depth 16 -define png:color-type=6 -define png:bit-depth=16 "$out/png_rgba16.png"
make png_interlaced.png "$tmp/plasma.png" -interlace PNG "$out/png_interlaced.png"

make jpeg_baseline.jpg "$tmp/plasma.png" -quality 90 "$out/jpeg_baseline.jpg"
make jpeg_progressive.jpg "$tmp/plasma.png" -quality 90 -interlace JPEG "$out/jpeg_progressive.jpg"
make jpeg_gray.jpg "$tmp/plasma.png" -colorspace Gray -quality 90 "$out/jpeg_gray.jpg"
# A CMYK JPEG, which the project refuses (its reference is kept only for completeness).
make jpeg_cmyk.jpg "$tmp/plasma.png" -colorspace CMYK -quality 90 "$out/jpeg_cmyk.jpg"
