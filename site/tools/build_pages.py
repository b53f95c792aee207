#!/usr/bin/env python3
"""Writes the twenty page templates of site/html/en/{light,dark}/ from the sources in pages/.

Run by hand after editing anything in pages/ (python3 only, standard library):
    python3 site/tools/build_pages.py            # rewrite the templates
    python3 site/tools/build_pages.py --check    # exit 1 when a template differs from its sources

The program fills each template like printf with text arguments only, so every
literal percent sign is written "%%" and the texts of the moment go where the
sources say {{user}}, {{time}}, {{version}}, {{name}}, {{size}}, {{duration}}, {{speed}}
or {{list}}.
Light and dark differ in the palette, the colour-scheme hint and the settings
page's preselected theme, nothing else.
"""
import pathlib
import re
import sys

TOOLS = pathlib.Path(__file__).resolve().parent
SOURCES = TOOLS / "pages"
OUT = TOOLS.parent / "html" / "en"

# The texts each page receives, in the order the program hands them over.
PAGES = {
    "index": ("Send files", ["user", "time"], True),
    "success": ("File received", ["name", "size", "duration", "speed", "time"], False),
    "settings": ("Light or dark", ["time"], False),
    "credits": ("Credits", ["time", "version"], False),
    "erreur_404": ("Nothing here", ["time"], False),
    "erreur_fichier_nul": ("No file chosen", ["user", "time"], False),
    # The access code's page, as asked first, after a wrong code and while
    # the device has to wait; one source, code.html.
    "code": ("Access code", ["time"], False),
    "code_wrong": ("Access code", ["time"], False),
    "code_wait": ("Access code", ["time"], False),
    # The files the PC offers, for a browser without script.
    "files": ("From the PC", ["list", "time"], False),
}

SOURCE_OF = {"code_wrong": "code", "code_wait": "code"}
# Lines under the time in the footer: the credits page hands over the version
# after the time, so it is shown below it.
FOOTERS = {"credits": "<p>Version {{version}}</p>"}
NOTICES = {
    "code": "",
    "code_wrong": '<p class="notice" role="alert">That is not the code on the PC\'s screen. Try again.</p>',
    "code_wait": '<p class="notice" role="alert">Too many wrong codes from this device: wait a minute, then try again.</p>',
}

PALETTES = {
    "light": {
        "bg": "#f3efe6", "card": "#ffffff", "field": "#fbf9f4", "ink": "#1d2a29",
        "mute": "#4a5856", "line": "#d3cab8", "soft": "#e3efe9", "brand": "#17675b",
        "brand-ink": "#ffffff", "link": "#135a50", "focus": "#b86a00", "ok": "#1c6b3d",
        "bad": "#a4261d", "head": "#17675b", "shadow": "rgba(40,30,10,.08)",
    },
    "dark": {
        "bg": "#0f1716", "card": "#182422", "field": "#111c1a", "ink": "#e8efec",
        "mute": "#a9b9b5", "line": "#344744", "soft": "#21332f", "brand": "#5cc8b2",
        "brand-ink": "#06201b", "link": "#7fd9c6", "focus": "#f2b84b", "ok": "#74d99d",
        "bad": "#ff8f80", "head": "#0e2d29", "shadow": "rgba(0,0,0,.35)",
    },
}

MARKER = re.compile(r"\{\{([a-z:_-]+)\}\}")


def css_for(page, text):
    # Sections start with a comment "/* for: all */" or "/* for: index success */".
    kept = []
    for head, rules in re.findall(r"/\* for: ([^*]+?) \*/(.*?)(?=/\* for: |\Z)", text, flags=re.S):
        names = head.split()
        if "all" in names or page in names:
            kept.append(rules)
    return minify_css("".join(kept))


def minify_css(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    text = re.sub(r"\s*\n\s*", "", text)
    return re.sub(r"\s*([{};,])\s*", r"\1", text).replace(";}", "}")


def minify_js(text):
    # Indentation, whole-line comments and blanks beside punctuation go; line
    # breaks stay, so no statement boundary moves. The script has no regular
    # expression literals, and strings are copied untouched.
    lines = [line.strip() for line in text.splitlines()]
    lines = [l for l in lines if l and not l.startswith("//")]
    return "\n".join(squeeze_js_line(l) for l in lines)


def squeeze_js_line(line):
    out = []
    for piece in re.split(r"""('(?:[^'\\]|\\.)*'|"(?:[^"\\]|\\.)*")""", line):
        if piece[:1] in ("'", '"'):
            out.append(piece)
        else:
            out.append(re.sub(r"\s*([-+*/%=<>!&|?:;,(){}\[\]])\s*", r"\1", piece))
    return "".join(out)


def strip_html(text):
    return "\n".join(l.strip() for l in text.splitlines() if l.strip())


def palette_block(theme):
    body = ";".join(f"--{k}:{v}" for k, v in PALETTES[theme].items())
    return f":root{{{body};color-scheme:{theme}}}"


def build(page, theme):
    title, texts, scripted = PAGES[page]
    shell = strip_html((SOURCES / "shell.html").read_text())
    body = strip_html((SOURCES / f"{SOURCE_OF.get(page, page)}.html").read_text())
    css = css_for(page, (SOURCES / "site.css").read_text())
    script = ""
    if scripted:
        script = "<script>\n" + minify_js((SOURCES / "upload.js").read_text()) + "\n</script>"
    fixed = {
        "title": title, "scheme": theme, "header": PALETTES[theme]["head"],
        "css": css.replace("{{palette}}", palette_block(theme)), "body": body, "script": script,
        "notice": NOTICES.get(page, ""), "footer": FOOTERS.get(page, ""),
    }
    # Fill the frame first; the texts of the moment stay as markers until the
    # percent signs have been doubled.
    page_text = MARKER.sub(lambda m: fixed.get(m.group(1), m.group(0)), shell)
    page_text = MARKER.sub(lambda m: fixed.get(m.group(1), m.group(0)), page_text)
    page_text = page_text.replace("%", "%%")
    found = []

    def place(m):
        key = m.group(1)
        if key.startswith("checked:"):
            return " checked" if key[len("checked:"):] == theme else ""
        found.append(key)
        return "%s"

    page_text = MARKER.sub(place, page_text)
    if found != texts:
        sys.exit(f"{page}: texts {found} where the program hands over {texts}")
    return page_text + "\n"


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for theme in PALETTES:
        for page in PAGES:
            text = build(page, theme)
            target = OUT / theme / page
            if check:
                if not target.exists() or target.read_text() != text:
                    stale.append(str(target))
                continue
            target.parent.mkdir(parents=True, exist_ok=True)
            target.write_text(text)
            print(f"{target.relative_to(TOOLS.parent.parent)}: {len(text)} bytes")
    if stale:
        print("out of date with site/tools/pages:\n  " + "\n  ".join(stale))
        sys.exit(1)


if __name__ == "__main__":
    main()
