#!/usr/bin/env python3
"""Renders the site's pictures from the SVG drawings in art/ into site/images/.

Tools (Debian packages): rsvg-convert from librsvg2-bin draws each SVG to PNG,
pngquant from pngquant shrinks the PNGs to a palette; python3's standard
library writes favicon.ico. Install them with
    apt-get install -y librsvg2-bin pngquant
and run by hand after editing a drawing:
    python3 site/tools/render_images.py

The drawings are the light pictures. The dark pictures are the same drawings
with the colours of DARK swapped, so outlines turn pale and fills deepen for a
dark page; a colour left out of DARK is the same in both: the white stars of
the banner, the two halves of the theme picture, black shadows, and #1d3b38,
the dark ink of glyphs drawn on amber.
"""
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

TOOLS = pathlib.Path(__file__).resolve().parent
ART = TOOLS / "art"
IMAGES = TOOLS.parent / "images"
LIMIT = 40 * 1024

DARK = {
    "#1d3b37": "#e4f2ee",  # outlines
    "#2a8c7c": "#4fc3ad",  # teal
    "#a8dccf": "#2b6a60",  # pale teal
    "#f0a830": "#f2b84b",  # amber
    "#fde2a6": "#5c4a22",  # pale amber
    "#ffffff": "#22312e",  # paper
    "#cfe7ef": "#1f3e47",  # sky
    "#f6eedd": "#23403b",  # cream
    "#2e9a5a": "#5fd08e",  # green
    "#d8483b": "#ff7a6b",  # red
    "#fbe1dc": "#4a2420",  # pale red
    "#4aa3c0": "#3b8fab",  # water
    "#7a4e2a": "#b07a4a",  # bark
    "#f3efe6": "#0f1716",  # page background
    "#ebe5d8": "#162220",  # background marks
    "#135a50": "#081a18",  # banner sky, top
    "#1f7a6b": "#0e2d29",  # banner sky, bottom
    "#17675b": "#123a35",  # far hills
    "#10544a": "#0c2b27",  # near hills
    "#0c4a41": "#08201d",  # trees
}


def dark(svg):
    for light, deep in DARK.items():
        svg = svg.replace(light, deep)
    return svg


def render(svg_text, out, size=None):
    with tempfile.NamedTemporaryFile("w", suffix=".svg", delete=False) as tmp:
        tmp.write(svg_text)
    args = ["rsvg-convert", "-f", "png", "-o", str(out)]
    if size:
        args += ["-w", str(size), "-h", str(size)]
    subprocess.run(args + [tmp.name], check=True)
    pathlib.Path(tmp.name).unlink()


def shrink(png):
    # pngquant exits 99 when the palette would look worse than asked; the full
    # colour file then stays as it is.
    result = subprocess.run(["pngquant", "--force", "--strip", "--quality", "65-95",
                             "--speed", "1", "--output", str(png), str(png)])
    if result.returncode not in (0, 99):
        sys.exit(f"pngquant failed on {png}")


def write_icon(svg_text, out):
    # An icon file whose images are PNGs: every browser in use reads it.
    entries, blobs = [], []
    with tempfile.TemporaryDirectory() as tmp:
        for size in (16, 32, 48):
            png = pathlib.Path(tmp) / f"{size}.png"
            render(svg_text, png, size)
            blobs.append(png.read_bytes())
            entries.append(size)
    offset = 6 + 16 * len(blobs)
    head = struct.pack("<HHH", 0, 1, len(blobs))
    table = b""
    for size, blob in zip(entries, blobs):
        table += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    out.write_bytes(head + table + b"".join(blobs))


def main():
    for tool in ("rsvg-convert", "pngquant"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: apt-get install -y librsvg2-bin pngquant")
    too_big = []
    for svg in sorted(ART.glob("*.svg")):
        text = svg.read_text()
        for folder, variant in (("bw_images_light_theme", text), ("bw_images_dark_theme", dark(text))):
            out = IMAGES / folder / (svg.stem + ".png")
            out.parent.mkdir(parents=True, exist_ok=True)
            render(variant, out)
            shrink(out)
            size = out.stat().st_size
            print(f"{out.relative_to(TOOLS.parent.parent)}: {size} bytes")
            if size >= LIMIT:
                too_big.append(out.name)
    write_icon((ART / "logo6_tollerbankwood.svg").read_text(), IMAGES / "favicon.ico")
    print(f"site/images/favicon.ico: {(IMAGES / 'favicon.ico').stat().st_size} bytes")
    if too_big:
        sys.exit("over 40 KB: " + ", ".join(too_big))


if __name__ == "__main__":
    main()
