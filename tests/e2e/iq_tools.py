#!/usr/bin/env python3
"""Signal helpers for the end-to-end sound test, standard library only.

gen:     writes a raw 16-bit little-endian stereo I/Q stream (left = I,
         right = Q) holding complex tones e^(j*2*pi*f*t); a negative f lies
         on the other side of the centre.
analyse: reads a raw 16-bit stereo recording, finds the span where the
         receiver played audio, and prints the level of the asked tones.
stream:  writes an endless, gap-free complex tone to standard output (for
         pacat), optionally keyed on and off in bursts; a stream that never
         ends shows what a finite file hides.
scan:    reads a recording of the receiver's audio for a steady tone and
         reports every run of near-silence and every jump of the waveform.
onsets:  the starts of the tone bursts in a recording (seconds), one a line.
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


def stream(rate, freq, amp, burst_on, burst_off):
    """Endless I = cos, Q = sin at freq Hz to standard output. With burst_on
    > 0 the tone is on for burst_on seconds and off for burst_off, each
    period starting at phase 0, so every onset is a sharp step."""
    out = sys.stdout.buffer
    if burst_on <= 0:
        # One second holds a whole number of cycles at an integer frequency,
        # so repeating it is seamless.
        seconds = 1 if float(freq).is_integer() else 10
        n = int(rate * seconds)
        blk = array.array("h", bytes(4 * n))
        w = 2.0 * math.pi * freq / rate
        for k in range(n):
            blk[2 * k] = int(round(amp * math.cos(w * k)))
            blk[2 * k + 1] = int(round(amp * math.sin(w * k)))
    else:
        on, off = int(rate * burst_on), int(rate * burst_off)
        blk = array.array("h", bytes(4 * (on + off)))
        w = 2.0 * math.pi * freq / rate
        for k in range(on):
            blk[2 * k] = int(round(amp * math.cos(w * k)))
            blk[2 * k + 1] = int(round(amp * math.sin(w * k)))
    if sys.byteorder != "little":
        blk.byteswap()
    data = blk.tobytes()
    try:
        while True:
            out.write(data)
            out.flush()
    except (BrokenPipeError, KeyboardInterrupt):
        return 0


def read_left(path):
    data = array.array("h")
    with open(path, "rb") as fh:
        data.frombytes(fh.read())
    if sys.byteorder != "little":
        data.byteswap()
    return data[0::2]


def scan(path, rate, freq, skip, max_silence_ms, report):
    """Scans a recording of a steady tone of freq Hz.

    Silence: a run where |x| stays below 5 % of the tone's level (a sine
    crosses that band in microseconds, so any run longer than a sample or two
    is a real drop). Jump: a sample that breaks the sine recurrence
    x[n+1] = 2cos(w) x[n] - x[n-1] by more than a fifth of the step the tone
    makes in one sample; a clean tone breaks it by a few LSB, a lost or
    repeated stretch, a moved position or a splice of unrelated audio by far
    more. Prints one line per event (up to `report`) and a summary line:
    SCAN seconds=.. level=.. silences=.. longest_ms=.. jumps=.. verdict=ok|bad
    """
    x = read_left(path)
    n = len(x)
    start = int(skip * rate)
    # The tone's level: median of the per-10-ms peak over the recording.
    win = max(1, rate // 100)
    peaks = sorted(max(abs(v) for v in x[i:i + win])
                   for i in range(start, n - win + 1, win))
    level = peaks[len(peaks) // 2] if peaks else 0
    print("recorded %.2f s, scanned from %.2f s, tone level %d"
          % (n / rate, skip, level))
    if level < 100:
        print("SCAN seconds=%.2f level=%d silences=0 longest_ms=0 jumps=0 "
              "verdict=bad (no tone)" % (max(0, n - start) / rate, level))
        return 1
    quiet = max(2, level // 20)
    w = 2.0 * math.pi * freq / rate
    c2 = 2.0 * math.cos(w)
    jump_limit = max(24.0, 0.2 * level * 2.0 * math.sin(w / 2.0))
    # Samples the sine spends inside the quiet band when it crosses zero.
    zero_pass = 2 + int(2.0 * math.asin(min(1.0, quiet / level)) / w)
    silences = []  # (start s, length ms)
    jumps = []     # (time s, residual)
    run = 0
    last_event = -rate
    a, b = x[start] if start < n else 0, x[start + 1] if start + 1 < n else 0
    for i in range(start + 2, n):
        v = x[i]
        if -quiet < b < quiet:
            run += 1
        else:
            if run:
                # Longer than the sine's passage through zero: a drop; a
                # silence when it lasts longer than the limit.
                ms = 1000.0 * run / rate
                if ms > max_silence_ms:
                    silences.append(((i - 1 - run) / rate, ms))
                if run > zero_pass:
                    # The drop's leading edge was already taken for a jump.
                    t0 = (i - 1 - run) / rate - 0.01
                    while jumps and jumps[-1][1] != 0.0 and jumps[-1][0] >= t0:
                        jumps.pop()
                    if ms <= max_silence_ms:
                        jumps.append(((i - 1 - run) / rate, 0.0))
                    last_event = i
                run = 0
            # Residual at sample i - 1; within 10 ms of the last event it is
            # the same event (the edges of a drop break the recurrence too).
            r = v - c2 * b + a
            if (r > jump_limit or r < -jump_limit) and i - 1 - last_event > rate // 100:
                jumps.append(((i - 1) / rate, r))
            if r > jump_limit or r < -jump_limit:
                last_event = i - 1
        a, b = b, v
    if run and 1000.0 * run / rate > max_silence_ms:
        silences.append(((n - run) / rate, 1000.0 * run / rate))
    for t, ms in silences[:report]:
        print("SILENCE at %.3f s for %.1f ms" % (t, ms))
    for t, r in jumps[:report]:
        if r == 0.0:
            print("DROP at %.4f s (a run of near-silence shorter than %.0f ms)"
                  % (t, max_silence_ms))
        else:
            print("JUMP at %.4f s (residual %.0f, limit %.0f)" % (t, r, jump_limit))
    longest = max([ms for _, ms in silences] or [0.0])
    ok = not silences and not jumps
    print("SCAN seconds=%.2f level=%d silences=%d longest_ms=%.1f jumps=%d verdict=%s"
          % ((n - start) / rate, level, len(silences), longest, len(jumps),
             "ok" if ok else "bad"))
    return 0 if ok else 1


def onsets(path, rate, gap_s):
    """Starts of tone bursts: the first sample above a tenth of the
    recording's peak after at least gap_s seconds below it."""
    x = read_left(path)
    peak = max((abs(v) for v in x), default=0)
    if peak < 100:
        return 1
    thr = peak // 10
    quiet_needed = int(gap_s * rate)
    quiet = quiet_needed
    for i, v in enumerate(x):
        if v > thr or v < -thr:
            if quiet >= quiet_needed:
                print("%.5f" % (i / rate))
            quiet = 0
        else:
            quiet += 1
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
    if len(argv) >= 5 and argv[1] == "stream":
        on = float(argv[5]) if len(argv) > 5 else 0.0
        off = float(argv[6]) if len(argv) > 6 else 0.0
        return stream(int(argv[2]), float(argv[3]), float(argv[4]), on, off)
    if len(argv) >= 5 and argv[1] == "scan":
        skip = float(argv[5]) if len(argv) > 5 else 0.0
        limit = float(argv[6]) if len(argv) > 6 else 5.0
        return scan(argv[2], int(argv[3]), float(argv[4]), skip, limit, 20)
    if len(argv) >= 4 and argv[1] == "onsets":
        return onsets(argv[2], int(argv[3]), 0.2)
    sys.stderr.write("usage: iq_tools.py gen FILE RATE SECONDS F:AMP...\n"
                     "       iq_tools.py analyse FILE RATE F...\n"
                     "       iq_tools.py stream RATE F AMP [ON_S OFF_S] > pipe\n"
                     "       iq_tools.py scan FILE RATE F [SKIP_S [MAX_SILENCE_MS]]\n"
                     "       iq_tools.py onsets FILE RATE\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
