#!/usr/bin/env python3
"""Signal helpers for the end-to-end sound test, standard library only.

gen:     writes a raw 16-bit little-endian stereo I/Q stream (left = I,
         right = Q) holding complex tones e^(j*2*pi*f*t); a negative f lies
         on the other side of the centre.
analyse: reads a raw 16-bit stereo recording, finds the span where the
         receiver played audio, and prints the level of the asked tones.
"""
import array
import math
import sys


def gen(path, rate, seconds, tones):
    n = int(rate * seconds)
    out = array.array("h", bytes(4 * n))
    fade = int(rate * 0.02)
    for f, amp in tones:
        w = 2.0 * math.pi * f / rate
        for k in range(n):
            g = amp
            if k < fade:
                g = amp * k / fade
            elif k >= n - fade:
                g = amp * (n - 1 - k) / fade
            out[2 * k] += int(round(g * math.cos(w * k)))
            out[2 * k + 1] += int(round(g * math.sin(w * k)))
    if sys.byteorder != "little":
        out.byteswap()
    with open(path, "wb") as fh:
        fh.write(out.tobytes())


def goertzel_amp(x, rate, f):
    """Amplitude of the sine at f in x (Hann-windowed single-bin DFT)."""
    n = len(x)
    w = 2.0 * math.pi * f / rate
    re = im = 0.0
    wsum = 0.0
    c, s = math.cos(w), math.sin(w)
    cr, ci = 1.0, 0.0
    for k in range(n):
        h = 0.5 - 0.5 * math.cos(2.0 * math.pi * k / n)
        v = x[k] * h
        re += v * cr
        im -= v * ci
        wsum += h
        cr, ci = cr * c - ci * s, cr * s + ci * c
    return 2.0 * math.hypot(re, im) / wsum


def analyse(path, rate, freqs):
    data = array.array("h")
    with open(path, "rb") as fh:
        data.frombytes(fh.read())
    if sys.byteorder != "little":
        data.byteswap()
    left = data[0::2]
    right = data[1::2]
    chunk = rate // 10
    rms = []
    for i in range(0, len(left) - chunk + 1, chunk):
        seg = left[i:i + chunk]
        rms.append(math.sqrt(sum(v * v for v in seg) / chunk))
    peak = max(rms) if rms else 0.0
    print("recorded %.2f s, peak chunk rms %.1f" % (len(left) / rate, peak))
    if peak < 20.0:
        print("RESULT silent")
        return 1
    active = [i for i, r in enumerate(rms) if r > 0.3 * peak]
    first, last = active[0] + 5, active[-1] - 5  # leave out the edges
    if last - first < 10:
        first, last = active[0], active[-1]
    a, b = first * chunk, (last + 1) * chunk
    x = left[a:b]
    xr = right[a:b]
    total = math.sqrt(sum(v * v for v in x) / len(x))
    diff = max(abs(p - q) for p, q in zip(x, xr))
    print("analysed %.2f s from %.2f s: rms %.1f, max |left-right| %d"
          % (len(x) / rate, a / rate, total, diff))
    # Levels averaged in power over short segments, so that a phase jump of
    # the audio stream (a dropout, a play position moved) does not cancel
    # the coherent sum.
    seg = 8192
    starts = list(range(0, len(x) - seg + 1, seg)) or [0]
    for f in freqs:
        p = [goertzel_amp(x[s:s + seg], rate, f) ** 2 for s in starts]
        amp = math.sqrt(sum(p) / len(p))
        db = 20.0 * math.log10(max(amp, 1e-3) / 32768.0)
        print("TONE %g %.3f %.2f" % (f, amp, db))
    print("RMS %.3f" % total)
    print("LRDIFF %d" % diff)
    return 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "gen":
        path, rate, seconds = argv[2], int(argv[3]), float(argv[4])
        tones = []
        for tone in argv[5:]:
            f, amp = tone.split(":")
            tones.append((float(f), float(amp)))
        gen(path, rate, seconds, tones)
        return 0
    if len(argv) >= 2 and argv[1] == "analyse":
        return analyse(argv[2], int(argv[3]), [float(f) for f in argv[4:]])
    sys.stderr.write("usage: iq_tools.py gen FILE RATE SECONDS F:AMP...\n"
                     "       iq_tools.py analyse FILE RATE F...\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
