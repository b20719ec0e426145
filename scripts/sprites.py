#!/usr/bin/env python3
"""Draws the agent figure's pixel sprites and writes them, in the sprite text
format (palette, base grid, per-frame changes), as the C++ source of the
records that src/agents/ClawdSpriteData.h declares.

The figure is a small blocky creature: a 24 x 16 body box (head, eyes, arms,
four short legs) with props drawn around it. Every sprite keeps the size,
body box, palette size and frame count the figure animation expects.

The build runs it (the agents library compiles what it writes); by hand:
scripts/sprites.py OUT.cpp
"""
import math
import os
import sys

DIGITS = "0123456789abcdefghijklmnopqrstuvwxyz"

BODY = "#d97857"
DARK = "#1d1410"
LIGHT = "#f2b49a"

# name: (holder, width, height, palette size, box, frames)
SPRITES = [
    ("laptop", "ClawdSpriteData", 34, 23, 4, (0, 7, 24, 16), 43),
    ("desktop", "ClawdSpriteData", 36, 16, 7, (0, 0, 24, 16), 88),
    ("lookingAround", "ClawdSpriteData", 24, 16, 3, (0, 0, 24, 16), 31),
    ("pointing", "ClawdSpriteData", 28, 21, 3, (0, 5, 24, 16), 43),
    ("jumpingHappy", "ClawdSpriteData", 24, 30, 3, (0, 14, 24, 16), 21),
    ("confetti", "ClawdSpriteData", 41, 37, 5, (9, 21, 24, 16), 34),
    ("excited", "ClawdSpriteData", 24, 17, 3, (0, 1, 24, 16), 23),
    ("lightbulb", "ClawdSpriteData", 24, 32, 9, (0, 16, 24, 16), 50),
    ("disappointed", "ClawdSpriteData", 24, 18, 3, (0, 2, 24, 16), 44),
    ("dancingHappy", "ClawdSpriteData", 24, 17, 3, (0, 1, 24, 16), 40),
    ("hula", "ClawdSpriteData", 30, 16, 6, (3, 0, 24, 16), 54),
    ("breakDancing", "ClawdSpriteData", 34, 32, 3, (7, 16, 18, 16), 149),
    ("swaying", "ClawdSpriteData", 28, 17, 2, (2, 1, 24, 16), 49),
    ("meditating", "ClawdSpriteData", 24, 16, 3, (0, 0, 24, 16), 60),
    ("dizzy", "ClawdSpriteData", 28, 17, 3, (2, 1, 24, 16), 41),
    ("thinking", "ClawdSpriteData", 24, 29, 4, (0, 13, 24, 16), 38),
    ("waving", "ClawdSpriteData", 24, 21, 3, (0, 5, 24, 16), 17),
    ("facepalm", "ClawdSpriteData", 24, 16, 3, (0, 0, 24, 16), 35),
    ("dertli", "ClawdDanceData", 28, 22, 27, (2, 6, 24, 16), 32),
    ("guitar", "ClawdDanceData", 28, 22, 27, (2, 6, 24, 16), 12),
    ("acoustic", "ClawdDanceData", 28, 22, 27, (2, 6, 24, 16), 16),
    ("conductor", "ClawdDanceData", 28, 22, 27, (2, 6, 24, 16), 24),
    ("belly", "ClawdDanceData", 28, 22, 27, (2, 6, 24, 16), 12),
    ("sleeping", "ClawdDanceData", 28, 22, 27, (2, 6, 24, 16), 4),
    ("headbang", "ClawdGrooveData", 28, 22, 27, (2, 6, 24, 16), 12),
    ("pump", "ClawdGrooveData", 28, 22, 27, (2, 6, 24, 16), 12),
    ("drums", "ClawdGrooveData", 28, 22, 27, (2, 6, 24, 16), 12),
    ("halay", "ClawdGrooveData", 28, 22, 27, (2, 6, 24, 16), 12),
]

# The dance sprites share one palette of 27 colours: the figure's three,
# then instrument, prop and light colours.
DANCE_PALETTE = [BODY, DARK, LIGHT, "#8a5a3c", "#c48a4a", "#f4d06f", "#3b3b46", "#9aa0ad",
                 "#e9ecf2", "#5a8dee", "#2e5fb8", "#e65b5b", "#a83232", "#6cc070", "#2f7d3a",
                 "#b070d8", "#6b3f8f", "#ff9f43", "#ffd9a0", "#4fd1c5", "#1f6f69", "#ffffff",
                 "#c0c0c0", "#7f4a2a", "#f7a1c4", "#d94f8c", "#333333"]

EXTRA = {
    "laptop": ["#9aa0ad"],
    "desktop": ["#9aa0ad", "#3b3b46", "#5a8dee", "#e9ecf2"],
    "confetti": ["#f4d06f", "#5a8dee"],
    "lightbulb": ["#f4d06f", "#fff3b0", "#9aa0ad", "#c0c0c0", "#ffd166", "#e9ecf2"],
    "hula": ["#6cc070", "#2f7d3a", "#f7a1c4"],
    "thinking": ["#e9ecf2"],
}


def palette_for(name, size):
    if size == 27:
        return DANCE_PALETTE
    colours = [BODY, DARK, LIGHT][: min(size, 3)] + EXTRA.get(name, [])
    while len(colours) < size:
        colours.append("#808080")
    return colours[:size]


class Grid:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [255] * (w * h)

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = c

    def rect(self, x, y, w, h, c):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.set(xx, yy, c)


def creature(g, bx, by, t, *, dx=0, dy=0, arm_left=0, arm_right=0, eyes=0, squint=False,
             dark=1, crossed=False, legs=True):
    """The figure in its 24 x 16 box at (bx, by), moved by (dx, dy).
    Arms: 0 level, 1 up, -1 down. Eyes: horizontal look offset."""
    x0, y0 = bx + dx, by + dy
    g.rect(x0 + 4, y0 + 3, 16, 9, 0)            # body
    g.rect(x0 + 5, y0 + 2, 14, 1, 0)            # rounded top
    for side, arm in ((0, arm_left), (1, arm_right)):
        ax = x0 + 1 if side == 0 else x0 + 20
        ay = y0 + 6 - 2 * arm
        g.rect(ax, ay, 3, 2, 0)
    ex = eyes
    if crossed:
        for (cx, cy) in ((x0 + 8 + ex, y0 + 5), (x0 + 15 + ex, y0 + 5)):
            g.set(cx - 1, cy - 1, dark); g.set(cx + 1, cy - 1, dark); g.set(cx, cy, dark)
            g.set(cx - 1, cy + 1, dark); g.set(cx + 1, cy + 1, dark)
    elif squint:
        g.rect(x0 + 7 + ex, y0 + 6, 3, 1, dark)
        g.rect(x0 + 14 + ex, y0 + 6, 3, 1, dark)
    else:
        g.rect(x0 + 8 + ex, y0 + 5, 2, 2, dark)
        g.rect(x0 + 14 + ex, y0 + 5, 2, 2, dark)
    if legs:
        step = t % 2
        for i, lx in enumerate((5, 9, 14, 18)):
            lift = 1 if (i + step) % 2 == 0 and dy == 0 and t >= 0 else 0
            g.rect(x0 + lx, y0 + 12, 1, 4 - lift, 0)


def frames_for(name, w, h, box, count, palette_size):
    bx, by, bw, bh = box
    # Narrow boxes are widened to 24 by the decoder; draw in the widened box.
    if bw < 24:
        bx -= (24 - bw) // 2
    frames = []
    for f in range(count):
        g = Grid(w, h)
        t = f
        s = math.sin(f / count * 2 * math.pi)
        kw = {}
        if name == "laptop":
            open_ = min(f, 16) / 16 if f <= 33 else max(0, (42 - f) / 9)
            creature(g, bx, by, f // 3 if 17 <= f <= 33 else 0, arm_left=-1, arm_right=-1,
                     eyes=1 if f % 8 < 4 else 0)
            lid = int(round(6 * open_))
            g.rect(bx + 24, by + 14, 9, 2, 3)
            g.rect(bx + 24 + (8 - lid), by + 8 + (6 - lid), 1, lid + 1, 3)
            if lid > 2:
                g.rect(bx + 25, by + 14 - lid, 1, lid, 2)
            frames.append(g); continue
        if name == "desktop":
            on = 15 <= f <= 75
            creature(g, bx, by, f // 3 if on else 0, arm_right=0 if f % 6 < 3 else -1, eyes=1)
            g.rect(bx + 26, by + 2, 10, 8, 4)
            g.rect(bx + 27, by + 3, 8, 6, 5 if on or 2 <= f <= 14 else 4)
            if on:
                g.rect(bx + 28, by + 4 + (f % 4), 5, 1, 6)
            g.rect(bx + 30, by + 10, 2, 4, 3)
            g.rect(bx + 28, by + 14, 6, 2, 3)
            frames.append(g); continue
        if name in ("lookingAround",):
            look = 0 if f < 4 else (-1 if (f // 6) % 2 == 0 else 1)
            creature(g, bx, by, 0, eyes=look); frames.append(g); continue
        if name == "pointing":
            raise_ = 1 if f >= 3 else 0
            creature(g, bx, by, 0, arm_right=raise_, eyes=1)
            if raise_:
                g.rect(bx + 21, by - 3 - (f % 4 // 2), 2, 4, 0)
            frames.append(g); continue
        if name == "jumpingHappy":
            hop = int(round(abs(math.sin(f / 6 * math.pi)) * 12)) if f >= 3 else 0
            creature(g, bx, by, 0, dy=-hop, arm_left=1, arm_right=1, squint=hop > 0)
            frames.append(g); continue
        if name == "confetti":
            creature(g, bx, by, 0, arm_left=1, arm_right=1, squint=True)
            if f >= 2:
                for i in range(14):
                    cx = (i * 7 + f * (1 + i % 3)) % w
                    cy = (i * 5 + f * (1 + i % 2)) % (h - 14)
                    g.set(cx, cy, 3 + i % 2)
            frames.append(g); continue
        if name == "excited":
            creature(g, bx, by, f, dy=-(f % 2) if f >= 2 else 0, arm_left=1 if f % 4 < 2 else 0,
                     arm_right=1 if f % 4 >= 2 else 0, squint=True)
            frames.append(g); continue
        if name == "lightbulb":
            creature(g, bx, by, 0, arm_right=1 if f >= 2 else 0, eyes=0)
            if f >= 2:
                glow = 3 if f % 6 < 3 else 7
                g.rect(bx + 9, by - 12, 6, 6, glow)
                g.rect(bx + 10, by - 11, 4, 4, 4)
                g.rect(bx + 10, by - 6, 4, 2, 5)
                g.rect(bx + 11, by - 4, 2, 1, 6)
                if f % 6 < 3:
                    for (rx, ry) in ((bx + 6, by - 13), (bx + 17, by - 13), (bx + 5, by - 9), (bx + 18, by - 9)):
                        g.set(rx, ry, 8)
            frames.append(g); continue
        if name == "disappointed":
            sink = 2 if f >= 2 else 0
            creature(g, bx, by, 0, dy=sink if sink and by + sink + 16 <= h else 0, arm_left=-1,
                     arm_right=-1, eyes=0, squint=f % 10 > 6)
            frames.append(g); continue
        if name == "dancingHappy":
            sway = 0 if f < 4 else (1 if (f // 3) % 2 else -1)
            creature(g, bx, by, f, dx=0, dy=-(f % 2) if f >= 6 else 0,
                     arm_left=1 if sway > 0 else -1, arm_right=1 if sway < 0 else -1, eyes=sway)
            frames.append(g); continue
        if name == "hula":
            sway = int(round(2 * s)) if f >= 7 else 0
            creature(g, bx, by, 0, dx=0, arm_left=1 if sway > 0 else 0, arm_right=1 if sway < 0 else 0,
                     eyes=1 if sway > 0 else 0)
            for i in range(12):
                g.set(bx + 6 + i + sway, by + 12, 3 + i % 2)
                g.set(bx + 6 + i + sway, by + 13, 3 + (i + 1) % 2)
            g.set(bx + 6, by + 1, 5); g.set(bx + 7, by + 1, 5)
            frames.append(g); continue
        if name == "breakDancing":
            phase = (f // 6) % 4 if f >= 4 else 0
            spin = [0, 1, 0, -1][phase]
            creature(g, bx, by, f, dx=spin * 2, dy=-(phase % 2) * 6,
                     arm_left=1 if phase in (1, 2) else -1, arm_right=1 if phase in (2, 3) else -1,
                     eyes=spin, legs=phase != 1)
            frames.append(g); continue
        if name == "swaying":
            sway = int(round(2 * s)) if f >= 6 else 0
            creature(g, bx, by, 0, dx=sway, eyes=1 if sway > 0 else (-1 if sway < 0 else 0))
            frames.append(g); continue
        if name == "meditating":
            creature(g, bx, by, 0, arm_left=1 if f >= 2 else 0, arm_right=1 if f >= 2 else 0,
                     squint=True, dy=0, legs=f < 10 or (f // 10) % 2 == 0)
            frames.append(g); continue
        if name == "dizzy":
            wob = int(round(2 * s)) if f >= 6 else 0
            creature(g, bx, by, 0, dx=wob, crossed=True, arm_left=wob > 0 and 1 or 0)
            for i in range(3):
                ang = f / 4 + i * 2.1
                g.set(bx + 12 + int(round(7 * math.cos(ang))), by + int(round(1.5 * math.sin(ang))), 2)
            frames.append(g); continue
        if name == "thinking":
            creature(g, bx, by, 0, arm_right=1 if f >= 2 else 0, eyes=1)
            for i in range(min(3, max(0, (f - 2) // 4))):
                g.rect(bx + 15 + i * 2, by - 3 - i * 3, 1 + i, 1 + i, 3)
            frames.append(g); continue
        if name == "waving":
            creature(g, bx, by, 0, arm_right=1 if f >= 3 and f % 4 < 2 else 0, eyes=1)
            if f >= 3 and f % 4 < 2:
                g.rect(bx + 21, by - 2, 2, 3, 0)
            frames.append(g); continue
        if name == "facepalm":
            creature(g, bx, by, 0, arm_right=1 if f >= 2 else 0, squint=f >= 2)
            if f >= 2:
                g.rect(bx + 13, by + 4, 5, 3, 0)
                g.rect(bx + 13, by + 4, 5, 1, 2)
            frames.append(g); continue
        # The dance sprites: 28 x 22, box at (2, 6).
        dance(g, name, bx, by, f, count)
        frames.append(g)
    return frames


def dance(g, name, bx, by, f, count):
    beat = f % 2
    if name == "sleeping":
        creature(g, bx, by, 0, squint=True, legs=True)
        g.rect(bx + 3, by + 14, 18, 2, 9 if f % 2 == 0 else 10)
        return
    if name == "dertli":
        creature(g, bx, by, 0, dy=1 if (f // 4) % 2 else 0, squint=True, arm_left=-1, arm_right=-1)
        if (f // 2) % 4 == 0:
            g.set(bx + 9, by + 8 + (f % 3), 9)
        return
    if name in ("guitar", "acoustic"):
        creature(g, bx, by, f, dy=-beat, arm_left=-1, arm_right=0 if beat else -1, squint=beat == 1)
        body = 4 if name == "acoustic" else 11
        g.rect(bx + 6, by + 8 - beat, 6, 4, body)
        g.rect(bx + 12, by + 9 - beat, 10, 1, 3)
        g.rect(bx + 22, by + 8 - beat, 2, 2, 26)
        return
    if name == "conductor":
        up = (f // 3) % 2
        creature(g, bx, by, 0, arm_right=1 if up else 0, arm_left=0 if up else 1, eyes=up)
        g.rect(bx + 22, by + 1 - 3 * up, 1, 4, 21)
        return
    if name == "belly":
        creature(g, bx, by, 0, dx=1 if (f // 2) % 2 else -1, arm_left=1, arm_right=1, squint=True)
        for i in range(14):
            g.set(bx + 5 + i, by + 11, 5 if (i + f) % 2 else 17)
        return
    if name == "headbang":
        creature(g, bx, by, f, dy=2 * beat, arm_left=-1, arm_right=-1, squint=True)
        return
    if name == "pump":
        creature(g, bx, by, f, dy=-beat, arm_left=1 if beat else 0, arm_right=1 if beat else 0, eyes=0)
        if beat:
            g.rect(bx + 1, by + 1, 2, 2, 19); g.rect(bx + 21, by + 1, 2, 2, 15)
        return
    if name == "drums":
        creature(g, bx, by, 0, arm_left=1 if beat else -1, arm_right=-1 if beat else 1)
        g.rect(bx + 3, by + 12, 18, 3, 11)
        g.rect(bx + 3, by + 12, 18, 1, 21)
        g.rect(bx - 2, by + 9, 4, 1, 5)
        return
    if name == "halay":
        step = (f // 3) % 4
        creature(g, bx, by, f, dx=[0, 1, 0, -1][step], arm_left=1, arm_right=1, eyes=[0, 1, 0, -1][step])
        g.rect(bx + 22, by - 2, 1, 3, 11)
        g.rect(bx + 23, by - 3, 2, 2, 11 if beat else 12)
        return
    raise ValueError(name)


def pixel_char(v):
    return "." if v == 255 else DIGITS[v]


def base36(n):
    if n == 0:
        return "0"
    out = ""
    while n:
        out = DIGITS[n % 36] + out
        n //= 36
    return out


def encode(frames):
    base = "".join(pixel_char(v) for v in frames[0].px)
    deltas = []
    for prev, cur in zip(frames, frames[1:]):
        entries = [base36(i) + pixel_char(b) for i, (a, b) in enumerate(zip(prev.px, cur.px)) if a != b]
        deltas.append(",".join(entries))
    return base, deltas


def cpp_string(text, indent):
    chunks = [text[i:i + 90] for i in range(0, len(text), 90)] or [""]
    return ("\n" + indent).join('"' + c + '"' for c in chunks)


def main(path):
    out = ["// Written by scripts/sprites.py at build time; edit the drawing there.",
           '#include "agents/ClawdSpriteData.h"', "", "namespace agents {", ""]
    holder = None
    for name, ns, w, h, psize, box, count in SPRITES:
        frames = frames_for(name, w, h, box, count, psize)
        assert len(frames) == count
        used = max((v for fr in frames for v in fr.px if v != 255), default=0)
        assert used < psize, (name, used, psize)
        base, deltas = encode(frames)
        if ns != holder:
            if holder:
                out += ["}  // namespace " + holder, ""]
            out += ["namespace " + ns + " {", ""]
            holder = ns
        palette = ", ".join('"' + c + '"' for c in palette_for(name, psize))
        out.append("const ClawdSpriteData::Raw& " + name + "() {")
        out.append("    static const ClawdSpriteData::Raw raw{")
        out.append("        %d, %d, {%s}, {%d, %d, %d, %d}," % (w, h, palette, *box))
        out.append("        " + cpp_string(base, "        ") + ",")
        out.append("        {")
        for d in deltas:
            out.append("            " + cpp_string(d, "            ") + ",")
        out.append("        }};")
        out.append("    return raw;")
        out.append("}")
        out.append("")
    out += ["}  // namespace " + holder, "", "}  // namespace agents", ""]
    # Written whole beside the target and moved over it, so that a stopped
    # build never leaves half a table for the next one to compile.
    partial = path + ".partial"
    with open(partial, "w") as fh:
        fh.write("\n".join(out))
    os.replace(partial, path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: scripts/sprites.py OUT.cpp")
    main(sys.argv[1])
