#!/usr/bin/env python3
"""Turns the kept artwork (art/*.png, art/fonts.json) into data the plug-in links.

Runs at build time with nothing but the Python standard library:

  embed.py --art DIR --out DIR          writes <out>/artwork.bin (every picture's pixels as
                                        little-endian 0xAARRGGBB words, then the glyph coverage)
                                        and <out>/ArtworkData.cpp, which pulls artwork.bin into
                                        the library with .incbin and holds the tables around it
  embed.py --art DIR --bmp DIR          writes bitmap-<id>.bmp and bitmap-<id>@2x.bmp (32 bits,
                                        BITMAPV5 header with alpha) for the Windows resources

The PNG masters are written by generate.py with filter type 0 on every row; any other PNG is
refused with a hint to run `make artwork`, which keeps this decoder a few lines long.
"""

import argparse
import json
import os
import struct
import sys
import zlib

BITMAP_IDS = [128, 129, 130, 131, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144,
              145]
SCALES = (1, 2)
FONT_NAMES = ["verysmall", "small"]  # in the order of FontId


def fail(message):
    sys.exit(f"embed.py: {message}")


def read_png(path):
    """(width, height, channels, rows) of an 8-bit gray or RGBA PNG without row filters."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path} is not a PNG file")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        pos += 12 + length
    if header is None:
        fail(f"{path} has no header")
    width, height, depth, color_type, _, _, interlace = header
    channels = {0: 1, 6: 4}.get(color_type)
    if depth != 8 or channels is None or interlace != 0:
        fail(f"{path}: only 8-bit gray or RGBA without interlace; run `make artwork`")
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels + 1
    if len(raw) != stride * height:
        fail(f"{path}: pixel data has the wrong size")
    rows = []
    for y in range(height):
        if raw[y * stride] != 0:
            fail(f"{path}: row filters are not supported; run `make artwork`")
        rows.append(raw[y * stride + 1:(y + 1) * stride])
    return width, height, channels, rows


def bgra(rows):
    """RGBA rows as one block of little-endian 0xAARRGGBB words."""
    rgba = b"".join(rows)
    out = bytearray(len(rgba))
    out[0::4] = rgba[2::4]
    out[1::4] = rgba[1::4]
    out[2::4] = rgba[0::4]
    out[3::4] = rgba[3::4]
    return bytes(out)


def suffix(scale):
    return "" if scale == 1 else "@2x"


def pad16(blob):
    blob.extend(b"\x00" * (-len(blob) % 16))


def write_if_changed(path, content):
    """Leaves an unchanged file alone, so the build recompiles only what really changed."""
    mode = "wb" if isinstance(content, bytes) else "w"
    try:
        with open(path, "rb") as f:
            old = f.read()
        if old == (content if isinstance(content, bytes) else content.encode()):
            return
    except OSError:
        pass
    with open(path, mode) as f:
        f.write(content)


def embed(art, out):
    blob = bytearray()
    pictures = []  # (id, scale, width, height, offset)
    for bitmap_id in BITMAP_IDS:
        for scale in SCALES:
            w, h, channels, rows = read_png(os.path.join(art, f"bitmap-{bitmap_id}{suffix(scale)}.png"))
            if channels != 4:
                fail(f"bitmap {bitmap_id} must be RGBA")
            pad16(blob)
            pictures.append((bitmap_id, scale, w, h, len(blob)))
            blob.extend(bgra(rows))
    with open(os.path.join(art, "fonts.json")) as f:
        meta = json.load(f)["fonts"]
    fonts = []  # (name, scale, metrics, glyph rows, offset)
    for name in FONT_NAMES:
        for scale in SCALES:
            info = meta[name][str(scale)]
            w, h, channels, rows = read_png(os.path.join(art, info["atlas"]))
            if channels != 1:
                fail(f"{info['atlas']} must be gray")
            pad16(blob)
            start = len(blob)
            glyphs = []
            for advance, left, top, gw, gh, x in info["glyphs"]:
                if x + gw > w or gh > h:
                    fail(f"{info['atlas']}: a glyph lies outside the atlas")
                glyphs.append((advance, left, top, gw, gh, len(blob) - start))
                for y in range(gh):
                    blob.extend(rows[y][x:x + gw])
            fonts.append((name, scale, info, glyphs, start))
    pad16(blob)
    bin_path = os.path.join(out, "artwork.bin")
    write_if_changed(bin_path, bytes(blob))

    lines = [
        "// Generated by resources/embed.py from the kept artwork; do not edit.",
        "#include \"gui/ArtworkData.h\"",
        "",
        "// artwork.bin, pulled in whole; each picture and each font's coverage has a label.",
        "#if defined(_WIN32)",
        "#define KV9_ART_BEGIN \".section .rdata,\\\"dr\\\"\\n\"",
        "#define KV9_ART_END \".text\\n\"",
        "#define KV9_ART_LABEL(name) \".globl \" name \"\\n\" name \":\\n\"",
        "#else",
        "#define KV9_ART_BEGIN \".pushsection .rodata.kv9artwork,\\\"a\\\",@progbits\\n\"",
        "#define KV9_ART_END \".popsection\\n\"",
        "#define KV9_ART_LABEL(name) \".globl \" name \"\\n.hidden \" name \"\\n\" name \":\\n\"",
        "#endif",
        "#if defined(_WIN32) && defined(__i386__)",
        "#define KV9_ART_SYMBOL(name) \"_\" name",
        "#else",
        "#define KV9_ART_SYMBOL(name) name",
        "#endif",
        "",
        "__asm__(KV9_ART_BEGIN",
        "        \".balign 16\\n\"",
        "        KV9_ART_LABEL(KV9_ART_SYMBOL(\"kv9_artwork_data\"))",
    ]
    bin_literal = bin_path.replace("\\", "/").replace("\"", "\\\"")
    lines.append(f"        \".incbin \\\"{bin_literal}\\\"\\n\"")
    lines.append("        KV9_ART_END);")
    lines += [
        "",
        "extern \"C\" const unsigned char kv9_artwork_data[];",
        "",
        "namespace kv9::gui::detail {",
        "",
        "namespace {",
        "const std::uint32_t* pixels(std::size_t offset)",
        "{",
        "    return reinterpret_cast<const std::uint32_t*>(kv9_artwork_data + offset);",
        "}",
        "} // namespace",
        "",
    ]
    # The picture table needs the label's address plus an offset, which is a load-time value:
    # the table is built on first use (thread-safe static) rather than by a static initializer.
    lines.append(f"const int kArtworkImageCount = {len(pictures)};")
    lines.append("")
    lines.append("const ArtworkImage* artworkImages()")
    lines.append("{")
    lines.append(f"    static const ArtworkImage images[{len(pictures)}] = {{")
    for bitmap_id, scale, w, h, offset in pictures:
        lines.append(f"        {{{bitmap_id}, {scale}, {w}, {h}, pixels({offset})}},")
    lines.append("    };")
    lines.append("    return images;")
    lines.append("}")
    lines.append("")
    for name, scale, info, glyphs, start in fonts:
        lines.append(f"static const GlyphImage kGlyphs_{name}_{scale}[{len(glyphs)}] = {{")
        for advance, left, top, gw, gh, offset in glyphs:
            lines.append(f"    {{{advance}, {left}, {top}, {gw}, {gh}, {offset}}},")
        lines.append("};")
        lines.append("")
    lines.append("const ArtworkFont* artworkFonts()")
    lines.append("{")
    lines.append(f"    static const ArtworkFont fonts[{len(fonts)}] = {{")
    for name, scale, info, glyphs, start in fonts:
        lines.append(f"        {{{info['ascent']}, {info['descent']}, {info['lineHeight']}, "
                     f"{info['firstChar']}, {len(glyphs)}, kGlyphs_{name}_{scale}, "
                     f"kv9_artwork_data + {start}}},")
    lines.append("    };")
    lines.append("    return fonts;")
    lines.append("}")
    lines.append("")
    lines.append("} // namespace kv9::gui::detail")
    write_if_changed(os.path.join(out, "ArtworkData.cpp"), "\n".join(lines) + "\n")


def write_bmp(path, w, h, rows):
    """32-bit BMP with a BITMAPV5 header: bottom-up rows, BI_BITFIELDS masks, straight alpha."""
    pixels = b"".join(bgra([rows[y]]) for y in range(h - 1, -1, -1))
    header_size = 124
    offset = 14 + header_size
    v5 = struct.pack("<IiiHHIIiiII", header_size, w, h, 1, 32, 3, len(pixels), 2835, 2835, 0, 0)
    v5 += struct.pack("<IIII", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    v5 += struct.pack("<I", 0x73524742)  # 'sRGB'
    v5 += b"\x00" * 36  # endpoints (unused with sRGB)
    v5 += struct.pack("<III", 0, 0, 0)  # gamma (unused with sRGB)
    v5 += struct.pack("<IIII", 4, 0, 0, 0)  # LCS_GM_IMAGES, no profile
    assert len(v5) == header_size
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    write_if_changed(path, file_header + v5 + pixels)


def bmps(art, out):
    for bitmap_id in BITMAP_IDS:
        for scale in SCALES:
            name = f"bitmap-{bitmap_id}{suffix(scale)}"
            w, h, _, rows = read_png(os.path.join(art, name + ".png"))
            write_bmp(os.path.join(out, name + ".bmp"), w, h, rows)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--art", required=True)
    parser.add_argument("--out")
    parser.add_argument("--bmp")
    args = parser.parse_args()
    if not args.out and not args.bmp:
        parser.error("give --out, --bmp or both")
    if args.out:
        os.makedirs(args.out, exist_ok=True)
        embed(args.art, args.out)
    if args.bmp:
        os.makedirs(args.bmp, exist_ok=True)
        bmps(args.art, args.bmp)


if __name__ == "__main__":
    main()
