#!/usr/bin/env python3
"""Draws the kv-9 editor artwork and rasterizes its two glyph fonts.

Run on purpose (`make artwork`); the results are kept in git, so the build never needs cairo:

  art/bitmap-<id>.png, art/bitmap-<id>@2x.png   every bitmap 128 to 145 at 100 % and 200 %
  art/font-<name>.png, art/font-<name>@2x.png   glyph atlases (coverage, one row of glyphs)
  art/fonts.json                                the fonts' metrics and every glyph's place
  art/panel-preview.png, @2x                    the panel with its controls, for the README

Every picture is drawn from the same vector description at both scales, in panel units
(1 unit = 1 pixel at 100 %). One-pixel lines sit on half units so they stay crisp at 100 %;
at 200 % they become two pixels wide. Light comes from the top left everywhere.

The PNG files are RGBA with straight alpha and use only filter type 0 (none), so the build's
stdlib-only embedding script reads them with nothing but zlib.
"""

import json
import math
import os
import struct
import subprocess
import sys
import zlib

import cairo

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "art")

PANEL_W, PANEL_H = 380, 212

# Fonts: the toolkit's two text sizes come from these faces and pixel sizes (at 100 %).
LABEL_FACE = "DejaVu Sans Condensed"
LABEL_SIZE = 8.5
# The printed labels: bold with a little less room between letters, so their stems reach the
# full label colour at 100 % (contrast above 4.5:1 on the panel) in the width of the regular face.
LABEL_STYLE = {"bold": True, "spacing": -0.35}
TITLE_FACE = "DejaVu Sans"
GLYPH_FONTS = [
    # name, face, pixel size at 100 %
    ("verysmall", "DejaVu Sans Condensed", 9.5),
    ("small", "DejaVu Sans", 11.0),
]
# Latin-1's printable characters; the slot of DEL (127) holds the ellipsis "…" that ends a cut
# text, and the C1 controls (128 to 159) stay empty: the toolkit draws neither as such.
FIRST_CHAR, LAST_CHAR = 32, 255
ELLIPSIS_SLOT = 127


def glyph_text(code):
    if code == ELLIPSIS_SLOT:
        return "\u2026"
    if 128 <= code < 160:
        return ""
    return chr(code)
# Full hinting puts the glyph fonts' stems on whole pixels: crisp white text on the dark fields.
GLYPH_HINTING = cairo.HINT_STYLE_FULL

# Colours (r, g, b) in 0..1.
def rgb(hexcode):
    return tuple(int(hexcode[i:i + 2], 16) / 255.0 for i in (1, 3, 5))

PANEL_TOP = rgb("#3a3d43")
PANEL_BOTTOM = rgb("#2a2c31")
BAR = rgb("#18191c")
ENGRAVE_DARK = rgb("#1b1c1f")
ENGRAVE_LIGHT = rgb("#4a4e55")
LABEL = rgb("#f4f5f7")
ACCENT = rgb("#f2a33a")
FIELD_TOP = rgb("#060707")
FIELD_BOTTOM = rgb("#111215")

# Control rectangles (left, top, right, bottom) in panel units.
KNOBS = [  # rectangle, printed label
    ((10, 24, 40, 54), "volume"),
    ((55, 24, 85, 54), "pan"),
    ((100, 24, 130, 54), "tune"),
    ((195, 24, 225, 54), "cutoff"),
    ((240, 24, 270, 54), "attack"),
    ((285, 24, 315, 54), "decay"),
    ((330, 24, 360, 54), "release"),
    ((195, 72, 225, 102), "resonance"),
    ((240, 72, 270, 102), "vib rate"),
    ((285, 72, 315, 102), "vib depth"),
    ((330, 72, 360, 102), "vib delay"),
]
FIELDS = [  # rectangle, bitmap id, printed label (None: the knob above carries it)
    ((10, 57, 40, 71), 143, None),
    ((55, 57, 85, 71), 143, None),
    ((100, 57, 130, 71), 143, None),
    ((10, 153, 145, 167), 141, "soundfont file"),
    ((183, 153, 373, 167), 140, "program"),
    ((149, 153, 179, 167), 143, "bank"),
    ((10, 121, 145, 135), 141, "instrument type"),
    ((10, 89, 40, 103), 143, "poly"),
    ((55, 89, 85, 103), 143, "key"),
    ((100, 89, 130, 103), 143, "bend"),
    ((183, 121, 243, 135), 142, "oscillator"),
    ((247, 121, 307, 135), 142, "amplifier"),
    ((312, 121, 372, 135), 142, "filter"),
]
# The menu bar: File, Edit, Setup, Help print their own titles here (preview only).
MENU_BAR = [((20, 3, 55, 17), "File"), ((55, 3, 90, 17), "Edit"), ((90, 3, 125, 17), "Setup"),
            ((125, 3, 160, 17), "Help")]
BUTTONS = [  # rectangle, bitmap id
    ((273, 172, 287, 186), 138),
    ((289, 172, 303, 186), 139),
    ((312, 172, 326, 186), 136),
    ((328, 172, 342, 186), 134),
    ((344, 172, 358, 186), 135),
    ((360, 172, 374, 186), 137),
]
BUTTON_SIGNS = {134: "minus", 135: "plus", 136: "left", 137: "right", 138: "down", 139: "up"}
LED = (160, 124, 168, 132)
ABOUT_VERSION = (13, 36, 233, 51)
ABOUT_OK = (297, 188, 357, 202)

KNOB_FRAMES = 29
KNOB_SWEEP = 270.0


def font_options(hint=cairo.HINT_STYLE_FULL):
    fo = cairo.FontOptions()
    fo.set_antialias(cairo.ANTIALIAS_GRAY)
    fo.set_hint_style(hint)
    fo.set_hint_metrics(cairo.HINT_METRICS_ON)
    return fo


def check_fonts():
    """Fails unless fontconfig resolves our faces to the DejaVu files (fonts-dejavu-core)."""
    for face in {LABEL_FACE, TITLE_FACE, "DejaVu Sans:bold"} | {f[1] for f in GLYPH_FONTS}:
        found = subprocess.run(["fc-match", face], capture_output=True, text=True).stdout
        if "DejaVu" not in found:
            sys.exit(f"generate.py: '{face}' resolves to '{found.strip()}'; "
                     "install fonts-dejavu-core")


# ----------------------------------------------------------------------------------------------
# PNG output: straight alpha, filter type 0 on every row.

def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def write_png(path, width, height, rows, color_type):
    raw = b"".join(b"\x00" + row for row in rows)
    data = (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(raw, 9))
            + png_chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def straight_rgba(surface):
    """Cairo's premultiplied native-endian ARGB32 as straight-alpha RGBA bytes, row by row."""
    surface.flush()
    w, h, stride = surface.get_width(), surface.get_height(), surface.get_stride()
    src = bytes(surface.get_data())
    rows = []
    for y in range(h):
        line = src[y * stride:y * stride + 4 * w]
        out = bytearray(4 * w)
        out[0::4] = line[2::4]
        out[1::4] = line[1::4]
        out[2::4] = line[0::4]
        out[3::4] = line[3::4]
        alphas = line[3::4]
        if alphas.count(255) != w:
            for x, a in enumerate(alphas):
                if a == 255:
                    continue
                i = 4 * x
                if a == 0:
                    out[i:i + 3] = b"\x00\x00\x00"
                else:
                    for c in range(3):
                        out[i + c] = min(255, (out[i + c] * 255 + a // 2) // a)
        rows.append(bytes(out))
    return rows


def save_rgba(surface, path):
    write_png(path, surface.get_width(), surface.get_height(), straight_rgba(surface), 6)


# ----------------------------------------------------------------------------------------------
# Drawing helpers (panel units).

def new_canvas(width, height, scale):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width * scale, height * scale)
    ctx = cairo.Context(surface)
    ctx.scale(scale, scale)
    ctx.set_font_options(font_options())
    return surface, ctx


def rounded_rect(ctx, x0, y0, x1, y1, r):
    ctx.new_sub_path()
    ctx.arc(x1 - r, y0 + r, r, -math.pi / 2, 0)
    ctx.arc(x1 - r, y1 - r, r, 0, math.pi / 2)
    ctx.arc(x0 + r, y1 - r, r, math.pi / 2, math.pi)
    ctx.arc(x0 + r, y0 + r, r, math.pi, 1.5 * math.pi)
    ctx.close_path()


def vgradient(y0, y1, top, bottom, alpha=1.0):
    g = cairo.LinearGradient(0, y0, 0, y1)
    g.add_color_stop_rgba(0, *top, alpha)
    g.add_color_stop_rgba(1, *bottom, alpha)
    return g


def text(ctx, s, x, baseline, size, color, face=LABEL_FACE, bold=False, align="center",
         spacing=0.0, alpha=1.0):
    """Prints `s`; x is the centre, the left or the right edge according to `align`."""
    ctx.select_font_face(face, cairo.FONT_SLANT_NORMAL,
                         cairo.FONT_WEIGHT_BOLD if bold else cairo.FONT_WEIGHT_NORMAL)
    ctx.set_font_size(size)
    widths = [ctx.text_extents(ch).x_advance for ch in s]
    total = sum(widths) + spacing * (len(s) - 1)
    if align == "center":
        x -= total / 2
    elif align == "right":
        x -= total
    # Whole-unit pen positions: with hinted advances every glyph then lands on the same phase
    # of the pixel grid, and letter-spaced words keep even gaps.
    x = round(x)
    spacing = round(spacing)
    ctx.set_source_rgba(*color, alpha)
    for ch, w in zip(s, widths):
        ctx.move_to(x, baseline)
        ctx.show_text(ch)
        x += w + spacing


def engraved_hline(ctx, x0, x1, y):
    ctx.set_line_width(1)
    ctx.set_source_rgb(*ENGRAVE_DARK)
    ctx.move_to(x0, y + 0.5)
    ctx.line_to(x1, y + 0.5)
    ctx.stroke()
    ctx.set_source_rgb(*ENGRAVE_LIGHT)
    ctx.move_to(x0, y + 1.5)
    ctx.line_to(x1, y + 1.5)
    ctx.stroke()


def engraved_vline(ctx, x, y0, y1):
    ctx.set_line_width(1)
    ctx.set_source_rgb(*ENGRAVE_DARK)
    ctx.move_to(x + 0.5, y0)
    ctx.line_to(x + 0.5, y1)
    ctx.stroke()
    ctx.set_source_rgb(*ENGRAVE_LIGHT)
    ctx.move_to(x + 1.5, y0)
    ctx.line_to(x + 1.5, y1)
    ctx.stroke()


def field_frame(ctx, rect):
    """The panel's recess around a field: shadow above and left, a highlight below and right."""
    x0, y0, x1, y1 = rect
    rounded_rect(ctx, x0 - 1, y0 - 1, x1 + 1, y1 + 1, 3)
    g = cairo.LinearGradient(0, y0 - 1, 0, y1 + 1)
    g.add_color_stop_rgba(0, 0, 0, 0, 0.55)
    g.add_color_stop_rgba(0.5, 0, 0, 0, 0.25)
    g.add_color_stop_rgba(1, 1, 1, 1, 0.16)
    ctx.set_source(g)
    ctx.fill()
    rounded_rect(ctx, x0, y0, x1, y1, 2)
    ctx.set_source_rgb(*FIELD_TOP)
    ctx.fill()


def knob_well(ctx, rect):
    """Scale dots around a knob and the dark recess it sits in."""
    x0, y0, x1, y1 = rect
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    for i in range(11):
        a = math.radians(-KNOB_SWEEP / 2 + KNOB_SWEEP * i / 10)
        r = 17.2
        px, py = cx + r * math.sin(a), cy - r * math.cos(a)
        big = i in (0, 5, 10)
        ctx.arc(px, py, 1.0 if big else 0.7, 0, 2 * math.pi)
        ctx.set_source_rgba(*(ACCENT if i == 5 else LABEL), 0.95 if big else 0.6)
        ctx.fill()
    # Recess: a highlight on the lower right rim, shadow inside towards the top left.
    g = cairo.LinearGradient(cx - 15, cy - 15, cx + 15, cy + 15)
    g.add_color_stop_rgba(0, 0, 0, 0, 0.6)
    g.add_color_stop_rgba(1, 1, 1, 1, 0.2)
    ctx.arc(cx, cy, 15, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    g = cairo.RadialGradient(cx - 2, cy - 2, 4, cx, cy, 14.2)
    g.add_color_stop_rgb(0, 0.075, 0.078, 0.086)
    g.add_color_stop_rgb(1, 0.04, 0.042, 0.047)
    ctx.arc(cx, cy, 14.2, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()


def button_well(ctx, rect, radius):
    x0, y0, x1, y1 = rect
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    g = cairo.LinearGradient(cx - radius, cy - radius, cx + radius, cy + radius)
    g.add_color_stop_rgba(0, 0, 0, 0, 0.6)
    g.add_color_stop_rgba(1, 1, 1, 1, 0.18)
    ctx.arc(cx, cy, radius, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()


# ----------------------------------------------------------------------------------------------
# The pictures. Each draw_* function paints one bitmap at the given scale and returns its surface.

def draw_panel(scale):
    surface, ctx = new_canvas(PANEL_W, PANEL_H, scale)
    ctx.rectangle(0, 0, PANEL_W, PANEL_H)
    ctx.set_source(vgradient(0, PANEL_H, PANEL_TOP, PANEL_BOTTOM))
    ctx.fill()
    # Fine horizontal brushing, faint enough to stay calm.
    for y in range(20, PANEL_H, 2):
        ctx.rectangle(0, y, PANEL_W, 1)
        ctx.set_source_rgba(1, 1, 1, 0.012 if (y // 2) % 3 else 0.022)
        ctx.fill()

    # Menu bar with the maker's name at its right end; the menus print their own titles.
    ctx.rectangle(0, 0, PANEL_W, 18)
    ctx.set_source(vgradient(0, 18, rgb("#202125"), BAR))
    ctx.fill()
    engraved_hline(ctx, 0, PANEL_W, 18)
    text(ctx, "velumra", 372, 13, 9, LABEL, face=TITLE_FACE, align="right", spacing=1.2,
         alpha=0.9)

    # Group separators.
    engraved_vline(ctx, 176, 24, 146)
    engraved_hline(ctx, 183, 373, 116)
    engraved_vline(ctx, 232, 24, 112)
    engraved_hline(ctx, 6, 172, 147)

    for rect, label in KNOBS:
        knob_well(ctx, rect)
        x0, y0, x1, y1 = rect
        if rect in [k[0] for k in KNOBS[:3]]:
            baseline = 81.5  # below the value display
        else:
            baseline = y1 + 11
        text(ctx, label, (x0 + x1) / 2, baseline, LABEL_SIZE, LABEL, **LABEL_STYLE)

    for rect, bitmap_id, label in FIELDS:
        field_frame(ctx, rect)
        if label:
            x0, y0, x1, y1 = rect
            if bitmap_id == 140:
                x1 = BUTTONS[0][0][0] - 4  # the step buttons sit under the field's right part
            text(ctx, label, (x0 + x1) / 2, y1 + 9.5, LABEL_SIZE, LABEL, **LABEL_STYLE)

    for rect, _ in BUTTONS:
        button_well(ctx, rect, 7)
    text(ctx, "bank", 288, 195.5, LABEL_SIZE, LABEL, **LABEL_STYLE)
    text(ctx, "program", 343, 195.5, LABEL_SIZE, LABEL, **LABEL_STYLE)

    # LED bezel and its label.
    cx = (LED[0] + LED[2]) / 2
    button_well(ctx, LED, 5.2)
    text(ctx, "midi", cx, LED[3] + 10.5, LABEL_SIZE, LABEL, **LABEL_STYLE)

    # Product title, bottom left.
    text(ctx, "kv-9", 12, 205, 19, ACCENT, face=TITLE_FACE, bold=True, align="left")
    text(ctx, "SOUNDFONT INSTRUMENT", 62, 204, 7.5, LABEL, face=LABEL_FACE, align="left",
         spacing=1.0, alpha=0.85)
    return surface


def knob_frame(ctx, cx, cy, value, radius=11.5):
    """One knob cap at `value` 0..1: skirt, face and pointer, shadow falling to the lower right."""
    for i in range(5):  # soft shadow
        ctx.arc(cx + 1.0, cy + 1.6, radius + 1.4 - i * 0.35, 0, 2 * math.pi)
        ctx.set_source_rgba(0, 0, 0, 0.12)
        ctx.fill()
    g = cairo.LinearGradient(cx - radius, cy - radius, cx + radius, cy + radius)
    g.add_color_stop_rgb(0, 0.47, 0.49, 0.53)
    g.add_color_stop_rgb(1, 0.13, 0.135, 0.15)
    ctx.arc(cx, cy, radius, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    # Knurled skirt: fine ridges around the rim.
    ctx.set_line_width(0.5 * radius / 11.5)
    for i in range(36):
        a = 2 * math.pi * i / 36
        ctx.move_to(cx + (radius - 1.6) * math.cos(a), cy + (radius - 1.6) * math.sin(a))
        ctx.line_to(cx + (radius - 0.3) * math.cos(a), cy + (radius - 0.3) * math.sin(a))
    ctx.set_source_rgba(0, 0, 0, 0.28)
    ctx.stroke()
    face = radius * 0.76
    g = cairo.LinearGradient(cx - face, cy - face, cx + face, cy + face)
    g.add_color_stop_rgb(0, 0.34, 0.355, 0.385)
    g.add_color_stop_rgb(1, 0.2, 0.21, 0.23)
    ctx.arc(cx, cy, face, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    g = cairo.RadialGradient(cx - face * 0.45, cy - face * 0.55, 0, cx - face * 0.45,
                             cy - face * 0.55, face * 1.1)
    g.add_color_stop_rgba(0, 1, 1, 1, 0.16)
    g.add_color_stop_rgba(1, 1, 1, 1, 0)
    ctx.arc(cx, cy, face, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    ctx.set_line_width(0.6 * radius / 11.5)
    ctx.arc(cx, cy, face, math.radians(200), math.radians(290))
    ctx.set_source_rgba(1, 1, 1, 0.18)
    ctx.stroke()
    a = math.radians(-KNOB_SWEEP / 2 + KNOB_SWEEP * value)
    dx, dy = math.sin(a), -math.cos(a)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_width(2.0 * radius / 11.5)
    ctx.move_to(cx + dx * radius * 0.3, cy + dy * radius * 0.3)
    ctx.line_to(cx + dx * (radius - 1.4), cy + dy * (radius - 1.4))
    ctx.set_source_rgb(0.97, 0.97, 0.97)
    ctx.stroke()
    ctx.set_line_cap(cairo.LINE_CAP_BUTT)


def draw_knob_strip(scale):
    surface, ctx = new_canvas(30, 30 * KNOB_FRAMES, scale)
    for i in range(KNOB_FRAMES):
        knob_frame(ctx, 15, 15 + 30 * i, i / (KNOB_FRAMES - 1))
    return surface


def sign_path(ctx, sign, cx, cy):
    """The sign of a small button as a filled path, about 5 units across."""
    # Bars two units thick on whole units, so they stay sharp at 100 %.
    if sign == "minus":
        ctx.rectangle(cx - 3, cy - 1, 6, 2)
    elif sign == "plus":
        ctx.rectangle(cx - 3, cy - 1, 6, 2)
        ctx.rectangle(cx - 1, cy - 3, 2, 2)
        ctx.rectangle(cx - 1, cy + 1, 2, 2)
    else:
        tips = {"up": (0, -1), "down": (0, 1), "left": (-1, 0), "right": (1, 0)}[sign]
        tx, ty = tips
        px, py = -ty, tx
        ctx.move_to(cx + 3 * tx, cy + 3 * ty)
        ctx.line_to(cx - 2 * tx + 3.3 * px, cy - 2 * ty + 3.3 * py)
        ctx.line_to(cx - 2 * tx - 3.3 * px, cy - 2 * ty - 3.3 * py)
        ctx.close_path()


def small_button(ctx, top, sign, pressed):
    cx, cy = 7, top + 7
    if not pressed:
        ctx.arc(cx + 0.4, cy + 0.8, 6.6, 0, 2 * math.pi)
        ctx.set_source_rgba(0, 0, 0, 0.35)
        ctx.fill()
    g = cairo.LinearGradient(cx - 6, cy - 6, cx + 6, cy + 6)
    if pressed:
        g.add_color_stop_rgb(0, 0.14, 0.145, 0.16)
        g.add_color_stop_rgb(1, 0.3, 0.31, 0.34)
    else:
        g.add_color_stop_rgb(0, 0.5, 0.52, 0.56)
        g.add_color_stop_rgb(1, 0.2, 0.21, 0.23)
    ctx.arc(cx, cy, 6.2, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    ctx.arc(cx, cy, 4.9, 0, 2 * math.pi)
    ctx.set_source(vgradient(cy - 5, cy + 5, (0.36, 0.375, 0.4) if not pressed else
                             (0.17, 0.175, 0.19), (0.27, 0.28, 0.3) if not pressed else
                             (0.22, 0.23, 0.25)))
    ctx.fill()
    shift = 1 if pressed else 0  # the pressed sign moves down by a whole unit
    sign_path(ctx, sign, cx, cy + shift)
    ctx.set_source_rgb(*(ACCENT if pressed else (0.93, 0.94, 0.95)))
    ctx.fill()


def draw_small_button(bitmap_id, scale):
    surface, ctx = new_canvas(14, 28, scale)
    small_button(ctx, 0, BUTTON_SIGNS[bitmap_id], False)
    small_button(ctx, 14, BUTTON_SIGNS[bitmap_id], True)
    return surface


def ok_button(ctx, top, pressed):
    if not pressed:
        rounded_rect(ctx, 0.5, top + 1, 60, top + 14, 3)
        ctx.set_source_rgba(0, 0, 0, 0.4)
        ctx.fill()
    rounded_rect(ctx, 0, top, 59.5 if not pressed else 60, top + 13.3 if not pressed else top + 14,
                 3)
    if pressed:
        ctx.set_source(vgradient(top, top + 14, (0.12, 0.125, 0.14), (0.26, 0.27, 0.3)))
    else:
        ctx.set_source(vgradient(top, top + 14, (0.5, 0.52, 0.56), (0.22, 0.23, 0.25)))
    ctx.fill()
    rounded_rect(ctx, 1, top + 1, 58.5 if not pressed else 59, top + 12.3 if not pressed else
                 top + 13, 2.2)
    ctx.set_source(vgradient(top, top + 14, (0.38, 0.395, 0.42) if not pressed else
                             (0.17, 0.175, 0.19), (0.27, 0.28, 0.3) if not pressed else
                             (0.21, 0.22, 0.24)))
    ctx.fill()
    shift = 0.5 if pressed else 0
    text(ctx, "OK", 30 + shift, top + 10.2 + shift, 9, ACCENT if pressed else (0.95, 0.95, 0.96),
         face=TITLE_FACE, bold=True)


def draw_ok_button(scale):
    surface, ctx = new_canvas(60, 28, scale)
    ok_button(ctx, 0, False)
    ok_button(ctx, 14, True)
    return surface


def draw_field(width, scale):
    surface, ctx = new_canvas(width, 14, scale)
    rounded_rect(ctx, 0, 0, width, 14, 2)
    ctx.set_source(vgradient(0, 14, FIELD_TOP, FIELD_BOTTOM))
    ctx.fill()
    # Inner shadow under the top edge and a faint lit lower edge: the field lies below the panel.
    ctx.rectangle(2, 0, width - 4, 1)
    ctx.set_source_rgba(0, 0, 0, 0.8)
    ctx.fill()
    ctx.rectangle(1, 1, width - 2, 1)
    ctx.set_source_rgba(0, 0, 0, 0.35)
    ctx.fill()
    ctx.rectangle(2, 13, width - 4, 1)
    ctx.set_source_rgba(1, 1, 1, 0.07)
    ctx.fill()
    return surface


def draw_led(lit, scale):
    surface, ctx = new_canvas(8, 8, scale)
    ctx.arc(4, 4, 4, 0, 2 * math.pi)
    ctx.set_source_rgb(0.05, 0.05, 0.055)
    ctx.fill()
    g = cairo.RadialGradient(3.3, 3.1, 0.2, 4, 4, 3.4)
    if lit:
        g.add_color_stop_rgb(0, 1.0, 0.96, 0.82)
        g.add_color_stop_rgb(0.35, 1.0, 0.72, 0.28)
        g.add_color_stop_rgb(1, 0.85, 0.36, 0.05)
    else:
        g.add_color_stop_rgb(0, 0.42, 0.3, 0.2)
        g.add_color_stop_rgb(0.4, 0.25, 0.15, 0.08)
        g.add_color_stop_rgb(1, 0.12, 0.07, 0.04)
    ctx.arc(4, 4, 3.3, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    return surface


def draw_about(scale):
    surface, ctx = new_canvas(PANEL_W, PANEL_H, scale)
    ctx.rectangle(0, 0, PANEL_W, PANEL_H)
    ctx.set_source(vgradient(0, PANEL_H, rgb("#2c2e33"), rgb("#16171a")))
    ctx.fill()
    for y in range(0, PANEL_H, 2):
        ctx.rectangle(0, y, PANEL_W, 1)
        ctx.set_source_rgba(1, 1, 1, 0.012 if (y // 2) % 3 else 0.02)
        ctx.fill()
    # Title line and the recess the version text is printed into.
    text(ctx, "kv-9", 12, 28, 22, ACCENT, face=TITLE_FACE, bold=True, align="left")
    text(ctx, "SOUNDFONT INSTRUMENT", 72, 27, 8, LABEL, align="left", spacing=1.2, alpha=0.9)
    x0, y0, x1, y1 = ABOUT_VERSION
    rounded_rect(ctx, x0 - 2, y0 - 1, x1 + 1, y1 + 1, 2)
    ctx.set_source(vgradient(y0 - 1, y1 + 1, (0, 0, 0), (0.25, 0.26, 0.28)))
    ctx.fill()
    ctx.rectangle(x0 - 1, y0, x1 - x0 + 1, y1 - y0)
    ctx.set_source_rgb(0, 0, 0)
    ctx.fill()
    engraved_hline(ctx, 12, 250, 60)
    lines = [
        ("Plays one SoundFont 2 bank on one part,", LABEL),
        ("with up to 64 voices.", LABEL),
        ("", LABEL),
        ("112 automatable parameters; the whole state", LABEL),
        ("is saved and restored with the host's project.", LABEL),
        ("", LABEL),
        ("Banks (.sf2 files) open from the File menu.", LABEL),
    ]
    y = 78
    for line, colour in lines:
        if line:
            text(ctx, line, 14, y, 9, colour, face=TITLE_FACE, align="left", alpha=0.88)
        y += 13
    text(ctx, "velumra", 14, 200, 11, LABEL, face=TITLE_FACE, bold=True, align="left",
         spacing=2)
    # A large knob as the page's emblem, on a well with its scale.
    cx, cy, r = 318, 88, 38
    for i in range(29):
        a = math.radians(-KNOB_SWEEP / 2 + KNOB_SWEEP * i / 28)
        big = i % 7 == 0
        r0, r1 = r + 7, r + (12 if big else 10)
        ctx.move_to(cx + r0 * math.sin(a), cy - r0 * math.cos(a))
        ctx.line_to(cx + r1 * math.sin(a), cy - r1 * math.cos(a))
        ctx.set_line_width(1.2 if big else 0.8)
        ctx.set_source_rgba(*(ACCENT if i == 21 else LABEL), 0.9 if big else 0.5)
        ctx.stroke()
    g = cairo.LinearGradient(cx - r - 5, cy - r - 5, cx + r + 5, cy + r + 5)
    g.add_color_stop_rgba(0, 0, 0, 0, 0.6)
    g.add_color_stop_rgba(1, 1, 1, 1, 0.16)
    ctx.arc(cx, cy, r + 5, 0, 2 * math.pi)
    ctx.set_source(g)
    ctx.fill()
    ctx.arc(cx, cy, r + 4, 0, 2 * math.pi)
    ctx.set_source_rgb(0.05, 0.052, 0.058)
    ctx.fill()
    knob_frame(ctx, cx, cy, 0.75, radius=r)
    # The OK button's recess.
    x0, y0, x1, y1 = ABOUT_OK
    rounded_rect(ctx, x0 - 1, y0 - 1, x1 + 1, y1 + 1, 3.5)
    ctx.set_source(vgradient(y0 - 1, y1 + 1, (0, 0, 0), (0.3, 0.31, 0.33), 0.8))
    ctx.fill()
    return surface


def composite(ctx, surface, x, y, scale, src_y=0, height=None):
    """Paints (part of) a drawn surface at panel position x, y."""
    ctx.save()
    ctx.identity_matrix()
    h = surface.get_height() if height is None else height * scale
    ctx.rectangle(x * scale, y * scale, surface.get_width(), h)
    ctx.clip()
    ctx.set_source_surface(surface, x * scale, y * scale - src_y * scale)
    ctx.paint()
    ctx.restore()


def draw_controls(ctx, scale, knob_values, led_lit):
    """The panel's controls at their rectangles, as the editor shows them."""
    strip = draw_knob_strip(scale)
    for (rect, _), v in zip(KNOBS, knob_values):
        frame = round(v * (KNOB_FRAMES - 1))
        composite(ctx, strip, rect[0], rect[1], scale, src_y=30 * frame, height=30)
    fields = {}
    for rect, bitmap_id, _ in FIELDS:
        if bitmap_id not in fields:
            fields[bitmap_id] = draw_field(rect[2] - rect[0], scale)
        composite(ctx, fields[bitmap_id], rect[0], rect[1], scale)
    for rect, bitmap_id in BUTTONS:
        composite(ctx, draw_small_button(bitmap_id, scale), rect[0], rect[1], scale, height=14)
    composite(ctx, draw_led(led_lit, scale), LED[0], LED[1], scale)


def draw_standby(scale):
    surface, ctx = new_canvas(PANEL_W, PANEL_H, scale)
    ctx.save()
    ctx.identity_matrix()
    ctx.set_source_surface(draw_panel(scale), 0, 0)
    ctx.paint()
    ctx.restore()
    draw_controls(ctx, scale, [0.5] * len(KNOBS), False)
    ctx.rectangle(0, 0, PANEL_W, PANEL_H)
    ctx.set_source_rgba(0.01, 0.012, 0.02, 0.68)
    ctx.fill()
    rounded_rect(ctx, 125, 86, 255, 124, 5)
    ctx.set_source_rgba(0.05, 0.052, 0.06, 0.92)
    ctx.fill_preserve()
    ctx.set_line_width(1)
    ctx.set_source_rgba(*ACCENT, 0.5)
    ctx.stroke()
    text(ctx, "STANDBY", 190, 104, 11, ACCENT, face=TITLE_FACE, bold=True, spacing=2.5)
    text(ctx, "suspended by the host", 190, 116.5, LABEL_SIZE, LABEL, alpha=0.85)
    return surface


def draw_bitmap(bitmap_id, scale):
    if bitmap_id == 128:
        return draw_panel(scale)
    if bitmap_id == 129:
        return draw_about(scale)
    if bitmap_id == 130:
        return draw_standby(scale)
    if bitmap_id == 131:
        return draw_ok_button(scale)
    if bitmap_id == 133:
        return draw_knob_strip(scale)
    if bitmap_id in BUTTON_SIGNS:
        return draw_small_button(bitmap_id, scale)
    if bitmap_id in (140, 141, 142, 143):
        return draw_field({140: 190, 141: 135, 142: 60, 143: 30}[bitmap_id], scale)
    if bitmap_id in (144, 145):
        return draw_led(bitmap_id == 144, scale)
    raise ValueError(bitmap_id)


BITMAP_IDS = [128, 129, 130, 131, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144,
              145]


# ----------------------------------------------------------------------------------------------
# Glyph fonts.

def rasterize_font(face, pixel_size):
    """Every printable Latin-1 glyph: metrics and coverage rows (anti-aliased, hinted)."""
    pad = int(pixel_size * 2)
    size = pad * 3
    probe = cairo.ImageSurface(cairo.FORMAT_A8, 4, 4)
    pctx = cairo.Context(probe)
    pctx.set_font_options(font_options(GLYPH_HINTING))
    pctx.select_font_face(face)
    pctx.set_font_size(pixel_size)
    ascent, descent, height = pctx.font_extents()[:3]
    glyphs = []
    for code in range(FIRST_CHAR, LAST_CHAR + 1):
        ch = glyph_text(code)
        if not ch:
            glyphs.append({"char": code, "advance": 0, "left": 0, "top": 0, "width": 0,
                           "height": 0, "cover": []})
            continue
        surface = cairo.ImageSurface(cairo.FORMAT_A8, size, size)
        ctx = cairo.Context(surface)
        ctx.set_font_options(font_options(GLYPH_HINTING))
        ctx.select_font_face(face)
        ctx.set_font_size(pixel_size)
        ctx.move_to(pad, 2 * pad)
        ctx.show_text(ch)
        surface.flush()
        advance = round(ctx.text_extents(ch).x_advance)
        data, stride = bytes(surface.get_data()), surface.get_stride()
        rows = [data[y * stride:y * stride + size] for y in range(size)]
        used_rows = [y for y in range(size) if any(rows[y])]
        if used_rows:
            cols = [x for x in range(size) if any(rows[y][x] for y in used_rows)]
            x0, x1, y0, y1 = cols[0], cols[-1] + 1, used_rows[0], used_rows[-1] + 1
            cover = [rows[y][x0:x1] for y in range(y0, y1)]
            glyphs.append({"char": code, "advance": advance, "left": x0 - pad,
                           "top": 2 * pad - y0, "width": x1 - x0, "height": y1 - y0,
                           "cover": cover})
        else:
            glyphs.append({"char": code, "advance": advance, "left": 0, "top": 0, "width": 0,
                           "height": 0, "cover": []})
    return {"ascent": math.ceil(ascent - 0.01), "descent": math.ceil(descent - 0.01),
            "lineHeight": round(height), "glyphs": glyphs}


def write_font(name, scale, font):
    """The atlas: glyphs side by side on one row, top aligned, one empty column between."""
    height = max(g["height"] for g in font["glyphs"])
    x = 0
    for g in font["glyphs"]:
        g["x"] = x
        x += g["width"] + 1
    width = x
    rows = [bytearray(width) for _ in range(height)]
    for g in font["glyphs"]:
        for y, line in enumerate(g.pop("cover")):
            rows[y][g["x"]:g["x"] + g["width"]] = line
    suffix = "" if scale == 1 else "@2x"
    write_png(os.path.join(OUT, f"font-{name}{suffix}.png"), width, height,
              [bytes(r) for r in rows], 0)
    return rows, {"atlas": f"font-{name}{suffix}.png", "ascent": font["ascent"],
            "descent": font["descent"], "lineHeight": font["lineHeight"],
            "firstChar": FIRST_CHAR,
            "glyphs": [[g["advance"], g["left"], g["top"], g["width"], g["height"], g["x"]]
                       for g in font["glyphs"]]}


def draw_text_with_font(ctx, scale, font, atlas_rows, s, rect, colour=(1, 1, 1), align="center"):
    """Prints `s` into a field with the generated glyphs, as the toolkit will (preview only)."""
    x0, y0, x1, y1 = [v * scale for v in rect]
    glyphs = font["glyphs"]
    width = sum(glyphs[ord(c) - FIRST_CHAR][0] for c in s)
    pen = x0 + (x1 - x0 - width) // 2 if align == "center" else x0 + 2 * scale
    baseline = y0 + (y1 - y0 + font["ascent"] - font["descent"]) // 2
    surface = ctx.get_target()
    stride = surface.get_stride()
    data = surface.get_data()
    for c in s:
        adv, left, top, w, h, ax = glyphs[ord(c) - FIRST_CHAR]
        for gy in range(h):
            for gx in range(w):
                a = atlas_rows[gy][ax + gx]
                px, py = pen + left + gx, baseline - top + gy
                if a == 0 or not (x0 <= px < x1 and y0 <= py < y1):
                    continue
                i = py * stride + 4 * px
                for k, cv in enumerate((colour[2], colour[1], colour[0])):
                    data[i + k] = (int(cv * 255) * a + data[i + k] * (255 - a)) // 255
        pen += adv
    surface.mark_dirty()


def draw_preview(scale, fonts, atlases):
    surface, ctx = new_canvas(PANEL_W, PANEL_H, scale)
    ctx.save()
    ctx.identity_matrix()
    ctx.set_source_surface(draw_panel(scale), 0, 0)
    ctx.paint()
    ctx.restore()
    values = [100 / 127, 0.5, 0.5, 0.72, 0.1, 0.45, 0.35, 0.3, 0.55, 0.2, 0.5]
    draw_controls(ctx, scale, values, True)
    surface.flush()
    font, rows = fonts["verysmall"][scale], atlases["verysmall"][scale]
    texts = [((10, 57, 40, 71), "100"), ((55, 57, 85, 71), "0"), ((100, 57, 130, 71), "0.0"),
             ((10, 153, 145, 167), "TimGM6mb.sf2"), ((183, 153, 373, 167),
                                                     "000  Acoustic Grand Piano"),
             ((149, 153, 179, 167), "0"), ((10, 121, 145, 135), "melodic instrument"),
             ((10, 89, 40, 103), "16"), ((55, 89, 85, 103), " +0"), ((100, 89, 130, 103), "2"),
             ((183, 121, 243, 135), "EG"), ((247, 121, 307, 135), "EG + LFO"),
             ((312, 121, 372, 135), "fixed")] + MENU_BAR
    for rect, s in texts:
        draw_text_with_font(ctx, scale, font, rows, s, rect)
    return surface


def main():
    global OUT
    if len(sys.argv) == 3 and sys.argv[1] == "--out":
        OUT = sys.argv[2]  # a trial run that leaves the kept artwork alone
    elif len(sys.argv) != 1:
        sys.exit("usage: generate.py [--out FOLDER]")
    check_fonts()
    os.makedirs(OUT, exist_ok=True)
    for bitmap_id in BITMAP_IDS:
        for scale in (1, 2):
            suffix = "" if scale == 1 else "@2x"
            save_rgba(draw_bitmap(bitmap_id, scale),
                      os.path.join(OUT, f"bitmap-{bitmap_id}{suffix}.png"))
    fonts, atlases, meta = {}, {}, {}
    for name, face, size in GLYPH_FONTS:
        fonts[name], atlases[name], meta[name] = {}, {}, {}
        for scale in (1, 2):
            rows, info = write_font(name, scale, rasterize_font(face, size * scale))
            fonts[name][scale], atlases[name][scale] = info, rows
            meta[name][str(scale)] = info
    with open(os.path.join(OUT, "fonts.json"), "w") as f:
        json.dump({"fonts": meta}, f, separators=(",", ":"))
        f.write("\n")
    for scale in (1, 2):
        suffix = "" if scale == 1 else "@2x"
        save_rgba(draw_preview(scale, fonts, atlases),
                  os.path.join(OUT, f"panel-preview{suffix}.png"))


if __name__ == "__main__":
    main()
