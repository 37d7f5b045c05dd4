#!/usr/bin/env python3
"""Writes the marker-lamp module's two sounds as wave files.

    make_sounds.py OUT_DIR          writes OUT_DIR/zel_omi_click.wav and
                                    OUT_DIR/zel_omi_test.wav
    make_sounds.py --check DIR      exits 1 unless DIR holds exactly those bytes

The committed files in Sound/ are this script's output: the same bytes on
every run (no randomness but a fixed pseudo-random sequence).

zel_omi_click.wav: a spring-loaded toggle switch snapping over, 60 ms: a
sharp metallic tick, a short rattle of the spring and a dull thump.
zel_omi_test.wav: the three marker tones in turn, one second each, as the
lamp test lights the lamps for 54 counts (3 s at 18 a second): the outer
marker's 400 Hz dashes, the middle marker's 1300 Hz dots and dashes, the
inner marker's 3000 Hz dots.
"""

import io
import math
import struct
import sys
import wave
from pathlib import Path

RATE = 11025  # samples a second, 16-bit mono


class Noise:
    """A fixed pseudo-random sequence in [-1, 1) (32-bit LCG)."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 2147483648.0 - 1.0


def click():
    noise = Noise(12345)
    samples = []
    for i in range(int(0.06 * RATE)):
        t = i / RATE
        tick = noise.next() * math.exp(-t / 0.002)
        ring = 0.5 * math.sin(2 * math.pi * 2900 * t) * math.exp(-t / 0.006)
        rattle = 0.25 * noise.next() * math.exp(-((t - 0.012) / 0.004) ** 2)
        thump = 0.6 * math.sin(2 * math.pi * 180 * t) * math.exp(-t / 0.015)
        samples.append(0.8 * (tick + ring + rattle + thump) / 2.35)
    return samples


# Each marker: tone (Hz), keying pattern (dash 3 units, dot 1, gap 1 unit).
MARKERS = [
    (400, [3, 3, 3]),
    (1300, [1, 3, 1, 3]),
    (3000, [1, 1, 1, 1, 1, 1]),
]
UNIT = 1.0 / 12  # seconds; each marker's keying fits in its second


def test_tone():
    samples = []
    for frequency, pattern in MARKERS:
        keyed = []
        for length in pattern:
            keyed += [1] * int(length * UNIT * RATE) + [0] * int(UNIT * RATE)
        keyed += [0] * (RATE - len(keyed))
        level = 0.0
        for i, on in enumerate(keyed[:RATE]):
            # A few milliseconds of attack and release, so the keying doesn't pop.
            level += (on - level) * 0.02
            samples.append(0.6 * level * math.sin(2 * math.pi * frequency * i / RATE))
    return samples


def wave_bytes(samples):
    frames = b"".join(
        struct.pack("<h", max(-32767, min(32767, round(s * 32767)))) for s in samples
    )
    buffer = io.BytesIO()
    with wave.open(buffer, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames)
    return buffer.getvalue()


def sounds():
    return {"zel_omi_click.wav": wave_bytes(click()), "zel_omi_test.wav": wave_bytes(test_tone())}


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "--check":
        folder = Path(args[1])
        stale = [name for name, data in sounds().items()
                 if not (folder / name).is_file() or (folder / name).read_bytes() != data]
        if stale:
            sys.exit(f"{', '.join(stale)} in {folder} differ from what make_sounds.py makes: "
                     f"run tools/sounds/make_sounds.py {folder}")
        return
    if len(args) != 1 or args[0].startswith("-"):
        sys.exit("usage: make_sounds.py OUT_DIR, or make_sounds.py --check DIR")
    out = Path(args[0])
    out.mkdir(parents=True, exist_ok=True)
    for name, data in sounds().items():
        (out / name).write_bytes(data)


if __name__ == "__main__":
    main()
