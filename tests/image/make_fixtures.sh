#!/bin/sh
# Makes the picture files that the interoperability tests decode, with ImageMagick 6 (a reader and writer nobody
# on this project wrote), and next to each one NAME.rgba: the pixels ImageMagick itself decodes from it (for two
# 16-bit bitmaps widened to the full range, see below), as 8-bit R, G, B, A bytes, rows top first. The tests
# compare the project's decoders against those bytes, so they run without ImageMagick (and under Wine). Run from
# anywhere; writes into tests/image/fixtures. Deterministic: the source pictures are built from gradients and plasma
# with a fixed seed.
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

# The other layouts other programs write: ImageMagick's default information header is V5 (124 bytes), or V4 (108)
# when the picture has no rendering intent; 16 and 32 bits go through colour masks, with alpha where a mask has it;
# fewer colours give 1- and 4-bit palettes; BMP2 writes the OS/2 core header.
make bmp_v4_24.bmp "$tmp/rgb.png" -type TrueColor -intent Undefined "BMP:$out/bmp_v4_24.bmp"
make bmp_v5_24.bmp "$tmp/rgb.png" -type TrueColor "BMP:$out/bmp_v5_24.bmp"
make bmp_v5_32_alpha.bmp "$tmp/rgba.png" "BMP:$out/bmp_v5_32_alpha.bmp"
make bmp_rgb565.bmp "$tmp/rgb.png" -type TrueColor -define bmp:subtype=RGB565 "BMP:$out/bmp_rgb565.bmp"
make bmp_rgb555.bmp "$tmp/rgb.png" -type TrueColor -intent Undefined -define bmp:subtype=RGB555 \
  "BMP:$out/bmp_rgb555.bmp"
# ImageMagick reads these files' stored values right (a 4-bit value v as v x 16, a 1-bit alpha as 128, a 5-bit one
# as v x 255 / 31: its top bits are v) but does not widen 4- and 1-bit values to the full range. Their references
# take ImageMagick's values back to the stored bits and widen them as v x 255 / (2^bits - 1) rounded to nearest;
# each stored value is checked to lie within one step of the source picture's.
widened_reference() {  # NAME SOURCE BITS_R BITS_G BITS_B BITS_A
  "$IM" "$2" -depth 8 "rgba:$tmp/source.rgba"
  "$IM" "$out/$1" -depth 8 "rgba:$tmp/read.rgba"
  python3 - "$tmp/source.rgba" "$tmp/read.rgba" "$out/$1.rgba" "$3" "$4" "$5" "$6" <<'PY'
import sys
source, read = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
bits = [int(b) for b in sys.argv[4:8]]
out = bytearray()
for i, (s, r) in enumerate(zip(source, read)):
    n = bits[i % 4]
    top = (1 << n) - 1
    v = r >> (8 - n)
    assert abs(v * 255 / top - s) <= 255 / top, (i, s, r)
    out.append((v * 255 + top // 2) // top)
open(sys.argv[3], 'wb').write(out)
PY
}
"$IM" "$tmp/rgba.png" -define bmp:subtype=ARGB4444 "BMP:$out/bmp_argb4444.bmp"
widened_reference bmp_argb4444.bmp "$tmp/rgba.png" 4 4 4 4
"$IM" "$tmp/rgba.png" -define bmp:subtype=ARGB1555 "BMP:$out/bmp_argb1555.bmp"
widened_reference bmp_argb1555.bmp "$tmp/rgba.png" 5 5 5 1
make bmp1.bmp "$tmp/rgb.png" -colors 2 -type Palette "BMP3:$out/bmp1.bmp"
make bmp1_os2.bmp "$tmp/rgb.png" -colors 2 -type Palette "BMP2:$out/bmp1_os2.bmp"
make bmp4.bmp "$tmp/pal_opaque.png" -type Palette "BMP3:$out/bmp4.bmp"
make bmp4_v5.bmp "$tmp/pal_opaque.png" -type Palette "BMP:$out/bmp4_v5.bmp"
make bmp_rle8.bmp "$tmp/rgb.png" -colors 64 -type Palette -compress RLE "BMP3:$out/bmp_rle8.bmp"
# ImageMagick reads RLE4 but does not write it: its 4-bit file, encoded here from the format's description
# (encoded runs of one or two alternating indices, literal runs padded to whole 16-bit words, end-of-line and
# end-of-picture escapes), is read back by ImageMagick for the reference.
python3 - "$out/bmp4.bmp" "$out/bmp_rle4.bmp" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
offset = struct.unpack_from('<I', data, 10)[0]
width, height = struct.unpack_from('<ii', data, 18)
assert struct.unpack_from('<HI', data, 28) == (4, 0)
stride = (width * 4 + 31) // 32 * 4
rows = []
for y in range(height):
    row = data[offset + y * stride: offset + (y + 1) * stride]
    rows.append([(row[x // 2] >> (4 if x % 2 == 0 else 0)) & 15 for x in range(width)])
out = bytearray()
def literal(pixels):
    padded = pixels + [0] * (len(pixels) % 2)
    packed = bytearray((padded[i] << 4) | padded[i + 1] for i in range(0, len(padded), 2))
    if len(packed) % 2:
        packed.append(0)
    out.extend([0, len(pixels)] + list(packed))
for row in rows:
    x = 0
    pending = []
    while x < width:
        n = 1
        while x + n < width and n < 255 and row[x + n] == row[x]:
            n += 1
        if n >= 3:
            while pending:
                chunk, pending = pending[:255], pending[255:]
                if len(chunk) >= 3:
                    literal(chunk)
                else:
                    out.extend([len(chunk), (chunk[0] << 4) | (chunk[-1])])
            out.extend([n, (row[x] << 4) | row[x]])
            x += n
        else:
            pending.append(row[x])
            x += 1
    while pending:
        chunk, pending = pending[:255], pending[255:]
        if len(chunk) >= 3:
            literal(chunk)
        else:
            out.extend([len(chunk), (chunk[0] << 4) | (chunk[-1])])
    out.extend([0, 0])
out[-2:] = [0, 1]
struct.pack_into('<II', data, 30, 2, len(out))
data[offset:] = out
struct.pack_into('<I', data, 2, len(data))
open(sys.argv[2], 'wb').write(data)
PY
reference bmp_rle4.bmp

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
# Four-component JPEGs: ImageMagick writes YCCK; a plain CMYK file (Adobe's inverted inks, as ImageMagick's own
# samples are) comes from libjpeg through a few lines of C. ImageMagick reads both back for the reference.
make jpeg_ycck.jpg "$tmp/plasma.png" -colorspace CMYK -quality 90 "$out/jpeg_ycck.jpg"
cat > "$tmp/cmyk.c" <<'C'
#include <stdio.h>
#include <stdlib.h>
#include <jpeglib.h>
/* cmyk WIDTH HEIGHT < C, M, Y, K bytes > JPEG */
int main(int argc, char** argv) {
  struct jpeg_compress_struct c;
  struct jpeg_error_mgr e;
  int w = atoi(argv[1]), h = atoi(argv[2]);
  unsigned char* pixels = malloc((size_t)w * h * 4);
  if (fread(pixels, 4, (size_t)w * h, stdin) != (size_t)w * h) return 1;
  for (size_t i = 0; i < (size_t)w * h * 4; ++i) pixels[i] = 255 - pixels[i];
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, stdout);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 4;
  c.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_CMYK);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (int y = 0; y < h; ++y) {
    JSAMPROW row = pixels + (size_t)y * w * 4;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return 0;
}
C
${CC:-cc} -o "$tmp/cmyk" "$tmp/cmyk.c" -ljpeg
"$IM" "$tmp/plasma.png" -colorspace CMYK -depth 8 "cmyk:$tmp/plasma.cmyk"
"$tmp/cmyk" 61 37 < "$tmp/plasma.cmyk" > "$out/jpeg_cmyk.jpg"
reference jpeg_cmyk.jpg
