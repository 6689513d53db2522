#!/usr/bin/env python3
"""Draws the extraction chart (docs/bench-extract.svg) from bench/speed_bench.py's JSON.

Two panels: the Linux programs (tvsfx beside 7zz) and the Windows programs
under wine (tvsfx.exe and the stub beside 7-Zip's 7z.exe and 7z.sfx). One
group of bars per bench archive; each bar is a median wall time divided by
that of the panel's reference peer (7zz x, 7z.exe x), so archives of very
different sizes share one scale; the seconds stand above each bar. Plain SVG,
no plotting library.

usage: python3 bench/chart.py [JSON] [-o SVG]
       (defaults: docs/bench-extract.json, the committed run, and docs/bench-extract.svg)
"""
import argparse
import json
import os
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ARCHIVE_NAMES = {
    "mixed-lzma": "mixed, LZMA",
    "mixed-aes": "mixed, AES-256 + LZMA",
    "mixed-store": "mixed, Store",
    "tiny-lzma": "5,000 tiny files, LZMA",
    "one-file": "one 3-byte file",
}
# Bar colours: ours in blues, the peers in warm colours and greys.
COLOURS = {
    "tvsfx": "#1f5fa8",
    "tvsfx -j 1": "#6f9fd8",
    "liblzma alone": "#b8cde6",
    "7zz x": "#e07b24",
    "tvsfx.exe -j 1": "#9fbfe6",
    "tvsfx.exe": "#6f9fd8",
    "torvanix-sfx /auto": "#1f5fa8",
    "torvanix-sfx /auto /j=1": "#4a7fc0",
    "7z.exe x": "#e07b24",
    "7z.sfx": "#8c8c8c",
}
ARCHIVES = ("mixed-lzma", "mixed-aes", "mixed-store", "tiny-lzma", "one-file")
# side, title, reference peer, the order of the bars (ours first), archives
# left out (a 5 ms native run says nothing about start-up).
PANELS = (
    ("native", "Linux, natively", "7zz x", ("tvsfx", "tvsfx -j 1", "liblzma alone", "7zz x"), ("one-file",)),
    ("wine", "Windows programs under wine (32-bit)", "7z.exe x",
     ("torvanix-sfx /auto", "torvanix-sfx /auto /j=1", "tvsfx.exe", "tvsfx.exe -j 1", "7z.exe x", "7z.sfx"), ()),
)
CAP = 3.0  # ratios beyond this are drawn cut off at the top

W = 1000
PANEL_H = 330
TOP = 70
LEFT = 60
RIGHT = 20


def fmt_seconds(s):
    return "%.2f" % s if s < 10 else "%.1f" % s


def panel(out, data, side, title, ref, order, skip, y0):
    results = data.get(side, {})
    names = [a for a in ARCHIVES if a in results] + [a for a in results if a not in ARCHIVES]
    groups = [(name, results[name]) for name in names if results[name] and name not in skip]
    if not groups:
        return 0
    labels = [lb for lb in order if any(lb in progs for _, progs in groups)]
    for _, progs in groups:
        for label in progs:
            # An earlier build timed beside the current one (speed_bench.py --stub-before) is the
            # measure of a change, not a program of its own.
            if label not in labels and not label.endswith(", before"):
                labels.append(label)
    plot_top, plot_h = y0 + 40, PANEL_H - 110
    plot_w = W - LEFT - RIGHT
    out.append('<text x="%d" y="%d" class="title">%s</text>' % (LEFT, y0 + 20, escape(title)))
    out.append('<text x="%d" y="%d" class="note">bar height: time relative to %s (lower is faster); '
               'seconds (median) above each bar</text>' % (LEFT, y0 + 36, escape(ref)))
    # The scale.
    top_ratio = 1.0
    for _, progs in groups:
        base = progs.get(ref, {}).get("median")
        for r in progs.values():
            if base:
                top_ratio = max(top_ratio, min(CAP, r["median"] / base))
    top_ratio = max(1.25, (int(top_ratio * 4) + 1) / 4.0)

    def y_of(ratio):
        return plot_top + plot_h - plot_h * min(ratio, top_ratio) / top_ratio

    tick = 0.0
    while tick <= top_ratio + 1e-9:
        y = y_of(tick)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" class="%s"/>' % (
            LEFT, y, W - RIGHT, y, "ref" if abs(tick - 1) < 1e-9 else "grid"))
        out.append('<text x="%d" y="%.1f" class="axis" text-anchor="end">%g&#215;</text>' % (LEFT - 6, y + 4,
                                                                                            tick))
        tick += 0.5 if top_ratio > 2 else 0.25
    group_w = plot_w / len(groups)
    bar_w = min(44.0, (group_w - 24) / max(1, max(len(p) for _, p in groups)))
    for gi, (name, progs) in enumerate(groups):
        base = progs.get(ref, {}).get("median")
        present = [lb for lb in labels if lb in progs]
        x = LEFT + gi * group_w + (group_w - bar_w * len(present)) / 2
        for label in present:
            r = progs[label]
            ratio = r["median"] / base if base else 0
            y = y_of(ratio)
            h = plot_top + plot_h - y
            out.append('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s"><title>%s: %.3f s</title>'
                       '</rect>' % (x + 2, y, bar_w - 4, h, COLOURS.get(label, "#444"), escape(label),
                                    r["median"]))
            txt = fmt_seconds(r["median"]) + (" (cut)" if ratio > top_ratio else "")
            out.append('<text x="%.1f" y="%.1f" class="value" text-anchor="middle">%s</text>' % (
                x + bar_w / 2, y - 4, txt))
            x += bar_w
        out.append('<text x="%.1f" y="%d" class="group" text-anchor="middle">%s</text>' % (
            LEFT + gi * group_w + group_w / 2, plot_top + plot_h + 18, escape(ARCHIVE_NAMES.get(name, name))))
    # The legend.
    lx, ly = LEFT, plot_top + plot_h + 44
    for label in labels:
        out.append('<rect x="%d" y="%d" width="12" height="12" fill="%s"/>' % (lx, ly - 10, COLOURS.get(label,
                                                                                                     "#444")))
        out.append('<text x="%d" y="%d" class="legend">%s</text>' % (lx + 16, ly, escape(label)))
        lx += 30 + 7 * len(label)
    return PANEL_H


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("json", nargs="?", default=os.path.join(ROOT, "docs", "bench-extract.json"))
    ap.add_argument("-o", "--output", default=os.path.join(ROOT, "docs", "bench-extract.svg"))
    args = ap.parse_args()
    with open(args.json) as f:
        data = json.load(f)
    body = []
    y = TOP
    for side, title, ref, order, skip in PANELS:
        y += panel(body, data, side, title, ref, order, skip, y)
    m = data.get("machine", {})
    load = m.get("load_before")
    head = "Extraction time, median of alternating runs"
    sub = "%s processors, load average %s at the start; %s; trees made from seed %s by bench/speed_bench.py" % (
        m.get("processors", "?"), "/".join("%.1f" % v for v in load) if load else "?", m.get("date", "?"),
        data.get("seed", "?"))
    svg = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
           'font-family="DejaVu Sans, Arial, sans-serif">' % (W, y + 10, W, y + 10),
           '<style>.title{font-size:15px;font-weight:bold}.note,.legend,.axis{font-size:11px;fill:#333}'
           '.value{font-size:10px;fill:#222}.group{font-size:12px}.grid{stroke:#ddd}'
           '.ref{stroke:#e07b24;stroke-dasharray:4 3}</style>',
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="28" style="font-size:18px;font-weight:bold">%s</text>' % (LEFT, escape(head)),
           '<text x="%d" y="48" class="note">%s</text>' % (LEFT, escape(sub))]
    svg += body
    svg.append("</svg>")
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    with open(args.output, "w") as f:
        f.write("\n".join(svg) + "\n")
    print("wrote %s" % args.output)


if __name__ == "__main__":
    main()
