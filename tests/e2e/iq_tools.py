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
tonefile: the same steady tone, a whole number of seconds of it, into a
         file (for a player that must never wait on its writer).
scan:    reads a recording of the receiver's audio for a steady tone and
         reports every run of near-silence and every jump of the waveform.
compare: the receiver's recording of a steady tone against a plain client's
         recorded beside it; counts the receiver's events that the plain
         client does not share.
levels:  the tone's amplitude in each 100 ms of a recording.
onsets:  the starts of the tone bursts in a recording (seconds), one a line.
tsrec:   runs a recorder (pacat -r ... writing to its standard output),
         keeps what it records in a file and, beside it (FILE.ts), when each
         piece of it arrived: "wall_time total_bytes" lines.
stepstream: an endless complex tone whose frequency a control file picks
         from a list, so that the audio tells when its input was made.
pause:   the receiver's audio through a pause (its input stalled, or the
         receiver or the sound server stopped): its input, its audio and a
         plain client's recorded with tsrec, laid on one clock and judged
         in 20 ms blocks by the tone that tells their time.
"""
import array
import bisect
import math
import operator
import os
import signal
import subprocess
import sys
import time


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


def whole_cycle_seconds(freq):
    """The shortest whole number of seconds (up to 60) that holds a whole
    number of cycles of freq: a block of that length repeats seamlessly."""
    for seconds in range(1, 61):
        cycles = seconds * freq
        if abs(cycles - round(cycles)) < 1e-6:
            return seconds
    return 60


def tone_block(rate, freq, amp, frames, total=None):
    """frames of I = cos, Q = sin at freq Hz from phase 0, then silence up
    to total frames: stereo 16-bit little-endian bytes."""
    total = frames if total is None else total
    blk = array.array("h", bytes(4 * total))
    w = 2.0 * math.pi * freq / rate
    for k in range(frames):
        blk[2 * k] = int(round(amp * math.cos(w * k)))
        blk[2 * k + 1] = int(round(amp * math.sin(w * k)))
    if sys.byteorder != "little":
        blk.byteswap()
    return blk.tobytes()


def stream(rate, freq, amp, burst_on, burst_off):
    """Endless I = cos, Q = sin at freq Hz to standard output. With burst_on
    > 0 the tone is on for burst_on seconds and off for burst_off, each
    period starting at phase 0, so every onset is a sharp step."""
    out = sys.stdout.buffer
    if burst_on <= 0:
        # A block of whole cycles, so that repeating it is seamless.
        data = tone_block(rate, freq, amp, int(rate * whole_cycle_seconds(freq)))
    else:
        on, off = int(rate * burst_on), int(rate * burst_off)
        data = tone_block(rate, freq, amp, on, on + off)
    try:
        while True:
            out.write(data)
            out.flush()
    except (BrokenPipeError, KeyboardInterrupt):
        return 0


def step_stream(rate, amp, control, freqs):
    """Endless I = cos, Q = sin to standard output, in 10 ms pieces, each at
    the frequency that the control file names (an index into freqs; the
    first until the file is read): a tone whose frequency
    tells when it was made. Each tone is a block of whole cycles, repeated,
    so it is steady while it lasts; a change of tone goes on from the phase
    the last one reached (within half a sample's step), as a click would
    make a receiver's AGC dip."""
    out = sys.stdout.buffer
    blocks = [tone_block(rate, f, amp, int(rate * whole_cycle_seconds(f))) for f in freqs]
    piece = 4 * (rate // 100)
    pos = 0
    which = 0
    phase = 0.0
    last = 0
    try:
        while True:
            try:
                with open(control) as fh:
                    which = min(len(freqs) - 1, max(0, int(fh.read().strip())))
            except (OSError, ValueError):
                pass  # missing, or caught while it is written: the tone goes on
            if which != last:
                # The frame of the new tone's block at the phase reached.
                w = 2.0 * math.pi * freqs[which] / rate
                pos = 4 * int(round(phase / w))
                last = which
            data = blocks[which]
            at = pos % len(data)
            chunk = data[at:at + piece]
            if len(chunk) < piece:
                chunk += data[:piece - len(chunk)]
            out.write(chunk)
            out.flush()
            pos += piece
            phase = (2.0 * math.pi * freqs[which] / rate * (pos // 4)) % (2.0 * math.pi)
    except (BrokenPipeError, KeyboardInterrupt):
        return 0


def tone_file(path, rate, freq, amp, seconds):
    """seconds of the steady complex tone of stream() into a file: a player
    reading a file never waits on a writer, as one reading a pipe does."""
    block = whole_cycle_seconds(freq)
    data = tone_block(rate, freq, amp, int(rate * block))
    with open(path, "wb") as fh:
        for _ in range(int(math.ceil(seconds / block))):
            fh.write(data)
    return 0


def read_left(path):
    data = array.array("h")
    with open(path, "rb") as fh:
        data.frombytes(fh.read())
    if sys.byteorder != "little":
        data.byteswap()
    return data[0::2]


def scan_events(x, rate, freq, start, max_silence_ms):
    """Events of a recording x of a steady tone of freq Hz, from sample start:
    returns (level, silences, jumps), silences as (start s, length ms) and
    jumps as (time s, residual), residual 0.0 for a drop (a run of
    near-silence no longer than max_silence_ms).

    Silence: a run where |x| stays below 5 % of the tone's level (a sine
    crosses that band in microseconds, so any run longer than a sample or two
    is a real drop). Jump: a sample that breaks the sine recurrence
    x[n+1] = 2cos(w) x[n] - x[n-1] by more than a fifth of the step the tone
    makes in one sample; a clean tone breaks it by a few LSB, a lost or
    repeated stretch, a moved position or a splice of unrelated audio by far
    more. Level 0 when the recording holds no tone."""
    n = len(x)
    # The tone's level: median of the per-10-ms peak over the recording.
    win = max(1, rate // 100)
    peaks = sorted(max(abs(v) for v in x[i:i + win])
                   for i in range(start, n - win + 1, win))
    level = peaks[len(peaks) // 2] if peaks else 0
    if level < 100:
        return level, [], []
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
    return level, silences, jumps


def print_events(silences, jumps, max_silence_ms, report, tag="", shift=0.0):
    for t, ms in silences[:report]:
        print("%sSILENCE at %.3f s for %.1f ms" % (tag, t + shift, ms))
    for t, r in jumps[:report]:
        if r == 0.0:
            print("%sDROP at %.4f s (a run of near-silence shorter than %.0f ms)"
                  % (tag, t + shift, max_silence_ms))
        else:
            print("%sJUMP at %.4f s (residual %.0f)" % (tag, t + shift, r))


def scan(path, rate, freq, skip, max_silence_ms, report):
    """Scans a recording of a steady tone of freq Hz (see scan_events);
    prints one line per event (up to `report`) and a summary line:
    SCAN seconds=.. level=.. silences=.. longest_ms=.. jumps=.. verdict=ok|bad
    """
    x = read_left(path)
    n = len(x)
    start = int(skip * rate)
    level, silences, jumps = scan_events(x, rate, freq, start, max_silence_ms)
    print("recorded %.2f s, scanned from %.2f s, tone level %d"
          % (n / rate, skip, level))
    if level < 100:
        print("SCAN seconds=%.2f level=%d silences=0 longest_ms=0 jumps=0 "
              "verdict=bad (no tone)" % (max(0, n - start) / rate, level))
        return 1
    print_events(silences, jumps, max_silence_ms, report)
    longest = max([ms for _, ms in silences] or [0.0])
    ok = not silences and not jumps
    print("SCAN seconds=%.2f level=%d silences=%d longest_ms=%.1f jumps=%d verdict=%s"
          % ((n - start) / rate, level, len(silences), longest, len(jumps),
             "ok" if ok else "bad"))
    return 0 if ok else 1


def compare(rx_path, ref_path, rate, freq, skip, until, max_silence_ms,
            near_s, report, in_path=None, latency_s=0.05):
    """The receiver's recording against a plain client's (the reference),
    both of a steady tone of freq Hz, recorded side by side from the same
    server and stopped together: laid end to end, the one that connected
    later is shorter by as much as it started late.

    A receiver event is the machine's, not the receiver's, when it starts
    within near_s of a reference event and, for a silence, ends no later
    than near_s after that event ends: a stall of the whole server breaks
    both streams at once, and the receiver may take no longer to recover
    than a plain client does. Given in_path, the receiver's input recorded
    with tsrec beside its own tsrec recording, an event that follows a
    stall of the receiver's capture or sink longer than its latency
    (server_stalls, after_held_back) is excused too. Every other event
    counts against it, but short ones (silences up to 150 ms, jumps) are allowed as often as the
    reference broke at all.
    Scans from skip seconds to until seconds (<= 0: the end) of the
    receiver's recording. Prints the events and one summary line:
    COMPARE rx_silences=.. rx_longest_ms=.. rx_jumps=.. ref_silences=..
    ref_longest_ms=.. ref_jumps=.. excused=.. counted=.. verdict=ok|bad"""
    x = read_left(rx_path)
    y = read_left(ref_path)
    shift = (len(x) - len(y)) / rate  # reference time + shift = receiver time
    end = len(x) if until <= 0 else min(len(x), int(until * rate))
    x = x[:end]
    start = int(skip * rate)
    ref_start = max(0, int((skip - shift) * rate))
    ref_end = max(ref_start, min(len(y), int((end / rate - shift) * rate)))
    y = y[:ref_end]
    level, sil, jmp = scan_events(x, rate, freq, start, max_silence_ms)
    ref_level, ref_sil, ref_jmp = scan_events(y, rate, freq, ref_start, max_silence_ms)
    ref_events = [(t + shift, t + shift + ms / 1000.0) for t, ms in ref_sil] + \
                 [(t + shift, t + shift) for t, _ in ref_jmp]

    stalls = server_stalls(latency_s, in_path, rx_path)
    wall = wall_clock(rx_path, rate) if stalls else None

    def excused(t, length_s):
        return any(abs(t - a) <= near_s and t + length_s <= b + near_s
                   for a, b in ref_events) or \
            bool(stalls) and after_held_back(wall(int(t * rate)), stalls, latency_s, near_s)

    counted = [e for e in sil if not excused(e[0], e[1] / 1000.0)] + \
              [e for e in jmp if not excused(e[0], 0.0)]
    n_excused = len(sil) + len(jmp) - len(counted)
    print("receiver: %.2f s scanned from %.2f s, tone level %d"
          % ((end - start) / rate, skip, level))
    print_events(sil, jmp, max_silence_ms, report, "receiver ")
    print("reference: tone level %d, laid %.3f s later (its times below on"
          " the receiver's recording)" % (ref_level, shift))
    print_events(ref_sil, ref_jmp, max_silence_ms, report, "reference ", shift)
    if stalls:
        print("server: held the receiver's capture or sink back %d times, for up to %.0f ms" % (
            len(stalls), 1000.0 * max(b - a for a, b in stalls)))
    # A loaded machine breaks any player now and then, at moments of its own:
    # short events of the receiver (silences up to 150 ms, jumps) are
    # allowed as often as the reference broke; a longer silence always
    # counts.
    ref_count = len(ref_sil) + len(ref_jmp)
    allowed = bool(counted) and len(counted) <= ref_count and all(
        e[1] <= 150.0 for e in counted if e in sil)
    ok = level >= 100 and ref_level >= 100 and (not counted or allowed)

    def figures(s, j):
        return "silences=%d longest_ms=%.1f jumps=%d" % (
            len(s), max([ms for _, ms in s] or [0.0]), len(j))
    print("COMPARE rx_%s ref_%s excused=%d counted=%d allowed=%d verdict=%s%s"
          % (figures(sil, jmp).replace(" ", " rx_"),
             figures(ref_sil, ref_jmp).replace(" ", " ref_"),
             n_excused, len(counted), len(counted) if allowed else 0, "ok" if ok else "bad",
             " (no tone)" if level < 100 else
             " (no reference tone)" if ref_level < 100 else ""))
    return 0 if ok else 1


def levels(path, rate, freq, step_s):
    """The tone's amplitude in each step_s of the recording, one a line:
    "seconds amplitude"."""
    x = read_left(path)
    m = max(1, int(step_s * rate))
    for i in range(0, len(x) - m + 1, m):
        print("%.2f %.0f" % (i / rate, goertzel_amp(x[i:i + m], rate, freq)))
    return 0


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


def tsrec(path, cmd):
    """Runs cmd, writing its standard output to path and "time bytes" lines
    (wall-clock seconds when a piece arrived, bytes so far) to path.ts.
    Ends, keeping everything, when cmd ends (its process id is in path.pid)
    or on SIGTERM."""
    class Stop(Exception):
        pass

    def stop(*_):
        raise Stop()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE)
    with open(path + ".pid", "w") as fh:
        fh.write("%d\n" % proc.pid)
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    marks = []
    total = 0
    fd = proc.stdout.fileno()
    with open(path, "wb") as out:
        try:
            while True:
                piece = os.read(fd, 1 << 16)
                if not piece:
                    break
                t = time.time()
                out.write(piece)
                total += len(piece)
                marks.append((t, total))
        except Stop:
            pass
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    proc.terminate()
    try:
        proc.wait(timeout=2)
    except subprocess.TimeoutExpired:
        proc.kill()
    with open(path + ".ts", "w") as fh:
        for t, b in marks:
            fh.write("%.6f %d\n" % (t, b))
    return 0


def clock_marks(path, rate):
    """From a tsrec recording's arrivals: the frame counts at which its
    pieces end and, for each, the wall time of frame 0 as seen from that
    piece on (see Timed)."""
    with open(path + ".ts") as fh:
        marks = [tuple(map(float, l.split())) for l in fh]
    ends = [int(b) // 4 for _, b in marks] or [0]
    offsets = [t - e / rate for (t, _), e in zip(marks, ends)] or [0.0]
    for i in range(len(offsets) - 2, -1, -1):
        offsets[i] = min(offsets[i], offsets[i + 1])
    return ends, offsets


def wall_clock(path, rate):
    """The wall time of a tsrec recording's frame k, as a function of k:
    the bound of the piece that holds it (see Timed)."""
    ends, offsets = clock_marks(path, rate)
    return lambda k: offsets[min(bisect.bisect_right(ends, k), len(ends) - 1)] + k / rate


def held_back(path, latency_s):
    """Where the server held a tsrec recording back: (the last arrival
    before, the first after) each gap between its pieces longer than the
    receiver's latency and a recorder's piece (20 ms). Whatever holds the
    server's record streams back holds the receiver's capture and this
    recorder's alike (their arrivals, traced side by side, stall within
    milliseconds of each other); and the recording of a sink's monitor
    stops when the sink's own thread stands still."""
    with open(path + ".ts") as fh:
        times = [float(l.split()[0]) for l in fh]
    return [(a, b) for a, b in zip(times, times[1:]) if b - a > latency_s + 0.02]


def server_stalls(latency_s, capture_path, sink_path):
    """The stalls of the server a plain client on a sink of its own, playing
    a file, cannot share, longer than the receiver's latency: of its
    capture (its input's tsrec recording), which leaves its writer nothing
    to write, and of its own sink (the tsrec recording of the sink's
    monitor), which then renders the time it stood all at once, more than
    the receiver's queue holds, and the sound library restarts the
    receiver's stream. The receiver's writer keeps at least its latency
    ahead of the device, so a shorter stall cannot break its audio."""
    return sorted(s for p in (capture_path, sink_path) if p and os.path.exists(p + ".ts")
                  for s in held_back(p, latency_s))


def after_held_back(t, stalls, latency_s, near_s):
    """A receiver event at wall time t follows a stall of the server: it
    starts within the stall or while what the receiver held when it began
    plays out after it (up to its window's top, three latencies, and one
    more of the device's queue or of its stream's restart)."""
    return any(a <= t <= b + 4.0 * latency_s + near_s for a, b in stalls)


class Timed:
    """A tsrec recording laid on the wall clock, measured in blocks.

    A piece of audio never arrives before it was made, so each arrival bounds
    from above when its frames were made; the lowest bound of this and all
    later arrivals is the best (frames run on one clock up to the next gap).
    Where the source was suspended no frames were made, and the bound steps
    up by the gap; where the server itself stood still it made up the frames
    afterwards, all at once, and they keep their place on the clock.

    Per block: its rms and the amplitude of each of freqs (as goertzel_amp
    measures it); its tone is the index of the strongest of them where that
    reaches half of level (set by the caller), else None."""

    def __init__(self, path, rate, freqs, block_s):
        self.rate = rate
        self.x = read_left(path)
        self.wall = wall_clock(path, rate)  # wall time of frame k
        m = max(1, int(round(block_s * rate)))
        self.block_s = m / rate
        hann = [0.5 - 0.5 * math.cos(2.0 * math.pi * k / m) for k in range(m)]
        scale = 2.0 / sum(hann)
        kernels = []
        for f in freqs:
            w = 2.0 * math.pi * f / rate
            kernels.append(([h * math.cos(w * k) for k, h in enumerate(hann)],
                            [h * math.sin(w * k) for k, h in enumerate(hann)]))
        self.starts, self.rms = [], []
        self.amps = [[] for _ in freqs]
        for k in range(0, len(self.x) - m + 1, m):
            blk = self.x[k:k + m]
            self.starts.append(self.wall(k))
            self.rms.append(math.sqrt(sum(map(operator.mul, blk, blk)) / m))
            for a, (hc, hs) in zip(self.amps, kernels):
                a.append(scale * math.hypot(sum(map(operator.mul, blk, hc)),
                                            sum(map(operator.mul, blk, hs))))
        self.level = 0.0

    def frame(self, t):
        """The first frame made at wall time t or later."""
        lo, hi = 0, len(self.x)
        while lo < hi:
            mid = (lo + hi) // 2
            if self.wall(mid) < t:
                lo = mid + 1
            else:
                hi = mid
        return lo

    def index(self, t):
        """The block holding wall time t; None where no audio was made then
        (a gap between blocks: half a block's room, that the clock's
        rounding makes none)."""
        lo = bisect.bisect_right(self.starts, t)
        if lo == 0 or t >= self.starts[lo - 1] + 1.5 * self.block_s:
            return None
        return lo - 1

    def tone(self, i):
        """The tone of block i (an index into freqs), or None."""
        best = max(range(len(self.amps)), key=lambda j: self.amps[j][i])
        return best if self.amps[best][i] >= 0.5 * self.level else None

    def tone_at(self, t):
        i = self.index(t)
        return None if i is None else self.tone(i)

    def onset(self, after, threshold):
        """Wall time of the first frame made from `after` on that lies
        above threshold; None if there is none."""
        for k in range(self.frame(after), len(self.x)):
            v = self.x[k]
            if v > threshold or v < -threshold:
                return self.wall(k)
        return None

    def median(self, t0, t1, values):
        v = sorted(r for s, r in zip(self.starts, values) if t0 <= s and s + self.block_s <= t1)
        return v[len(v) // 2] if v else 0.0


def frange(a, b, step):
    """a, a + step, ... up to b."""
    return [a + k * step for k in range(int((b - a) / step) + 1)]


def runs(times, step):
    """Runs of times step apart: "T s for N ms" each."""
    out = []
    for t in times:
        if out and t - out[-1][1] < 1.5 * step:
            out[-1][1] = t
        else:
            out.append([t, t])
    return ", ".join("%.2f s for %.0f ms" % (a, 1000.0 * (b - a + step)) for a, b in out[:8])


def timed_events(rec, freq, t0, t1, max_silence_ms):
    """The silences and jumps (scan_events) of a Timed recording of a
    steady tone of freq Hz between wall times t0 and t1, at their wall
    times: (level, [(start, end)]), a jump's end its start."""
    a, b = rec.frame(t0), rec.frame(t1)
    level, sil, jmp = scan_events(rec.x[:b], rec.rate, freq, a, max_silence_ms)
    events = [(rec.wall(int(t * rec.rate)), rec.wall(int(t * rec.rate)) + ms / 1000.0)
              for t, ms in sil] + [(rec.wall(int(t * rec.rate)),) * 2 for t, _ in jmp]
    return level, sorted(events)


PAUSE_TONES = "ABCD"


def pause_check(out_path, in_path, ref_path, rate, freqs, feed_t, pause_t, return_t,
                stopped="input", latency_s=0.05):
    """The receiver's audio (out) against its I/Q input (in) through a pause
    from pause_t to return_t (wall clock), beside a plain client (ref), all
    three recorded with tsrec. The input tells time by its tone (freqs, A B C
    D): A from feed_t, after silence, D for the last seconds before the pause
    (its onset shows the receiver's own delay), B from the pause on, C from
    shortly before the return, D again a few seconds after it (its onset
    shows the delay again). The plain client
    plays C throughout. Each 20 ms block of the audio is judged against the
    input that delay earlier; its tone is the strongest of the four where it
    reaches half the tone's level before the pause.
      - After the return nothing captured during the pause may play: a block
        of tone X is fresh where the input had X at its delay (within half
        a latency and 40 ms, and no earlier than 40 ms before the return:
        the capture's last fragment before it), queued where the input had
        X before the pause and the block ends within the delay, 3 latencies
        and 0.1 s after the return (what the receiver and the device held),
        or later but before any fresh block and with no more of it in all
        than that (a device that took long to start again after the return
        plays its queue late);
        any other block of a tone is old audio, a fault, unless the input
        had X after the return, earlier than the delay (the delay grew:
        reported, and judged at D's onset).
      - From the receiver's delay plus a grace (0.1 s after a stall; after
        a stop of the receiver 1 s and two latencies: the server hands over
        the stop's backlog, which takes most of a second on a loaded
        machine, and the capture holds until its input comes at its own
        pace again; after a stop of the server 0.5 s more, its make-up
        coming in bursts: a short silence while the backlog is dropped is
        honest) every block must carry a tone the
        input had at one of the delays it showed (across a change of the
        tone, the two together), where the input was whole;
        a block that lacks it is excused where the plain client had a
        silence or a jump within 0.1 s (the machine stalled both), or where
        it follows a stall of the receiver's capture or sink
        (server_stalls, after_held_back). Of the
        receiver's other dropouts (with the silences and jumps below), short
        ones are allowed as often as the plain client broke at other
        moments (a loaded machine breaks any player now and then); one over
        150 ms always counts.
      - The delay measured at D's onset must lie within a latency and 30 ms
        of the delay before the pause: the writer's lead may lie anywhere
        in its window (one to three latencies) before it, and is seated in
        the window's middle after it. Judged where the plain client held
        meanwhile.
      - During a stall or a stop of the receiver, from 0.5 s after the
        pause's start until 0.2 s before the return (on the shortest delay
        shown, before or after the pause), no block may play where the
        input had no tone then nor in the 0.25 s before, but what the
        receiver had queued before a stop, which plays on its return. A
        stopped server is not judged inside its pause: it plays nothing
        while it stands, and both recordings of the pause are its make-up
        afterwards, laid on the clock only roughly.
      - From the tone's return until D, C must be steady: no silence over
        5 ms nor jump (scan_events) that the plain client does not share
        nor a stall of the server explains (counted with the dropouts above).
    Prints the pause on a line of 100 ms cells per recording and one PAUSE
    line of figures. Returns 0 when it passed, 1 when it failed, 2 when the
    recordings hold no verdict against the receiver (no tone before the
    pause, an input that did not come back or came back broken)."""
    blk = 0.02
    grace = 0.1 if stopped == "input" else \
        1.0 + 2.0 * latency_s + (0.5 if stopped == "server" else 0.0)
    tol = 0.04 + latency_s / 2.0
    near = 0.1
    out = Timed(out_path, rate, freqs, blk)
    inp = Timed(in_path, rate, freqs, blk)
    ref = Timed(ref_path, rate, [freqs[2]], blk)
    A, B, C, D = range(4)
    # The feed starts when it can (a loaded machine delays it by seconds):
    # its first loud frame is the input's onset.
    in_on = inp.onset(feed_t - 1.0, 1000)
    if in_on is None:
        in_on = pause_t
    inp.level = inp.median(in_on + 0.5, pause_t - 0.1, list(map(max, *inp.amps)))
    # The audio's onset likewise (it is silent before); its level from 1 s
    # later, the AGC settled.
    out_on = out.onset(in_on, 1000)
    if out_on is not None:
        out.level = out.median(out_on + 1.0, pause_t - 0.1, list(map(max, *out.amps)))
        out_rms = out.median(out_on + 1.0, pause_t - 0.1, out.rms)
    if out_on is None or out_on - in_on > 2.5 or inp.level < 100 or out.level < 100:
        print("PAUSE verdict=none (no tone before the pause: input level %.0f,"
              " output level %.0f)" % (inp.level, out.level))
        return 2
    in_times = [[s for i, s in enumerate(inp.starts) if inp.tone(i) == x] for x in range(4)]

    def in_whole(t, x, span):
        """The input held tone x throughout t - span .. t + span."""
        k = int(round(span / blk))
        return all(inp.tone_at(t + d * blk) == x for d in range(-k, k + 1))

    def had(x, t0, t1):
        """The input had tone x somewhere in t0 .. t1."""
        ts = in_times[x]
        i = bisect.bisect_left(ts, t0)
        return i < len(ts) and ts[i] <= t1

    def onset(rec, x, after):
        return next((s for i, s in enumerate(rec.starts) if s >= after and rec.tone(i) == x and
                     all(rec.tone_at(s + d * blk) == x for d in (1, 2))), None)

    # The delay just before the pause, at D's first onset (the receiver's
    # window may still settle after the tone's start), else at A's.
    delay = out_on - in_on
    in_d0 = onset(inp, D, in_on)
    out_d0 = onset(out, D, in_d0) if in_d0 is not None and in_d0 < pause_t - 0.2 else None
    if out_d0 is not None and out_d0 - in_d0 <= 2.5:
        delay = out_d0 - in_d0
    # D after the return: what the feed had queued before the pause comes
    # within a second or two of it, the fresh D from 5 s after it.
    in_d = onset(inp, D, return_t + 3.0)
    out_d = onset(out, D, in_d) if in_d else None
    delay_after = out_d - in_d if out_d is not None else None
    ref_level, ref_events = timed_events(ref, freqs[C], return_t - 1.0, out.starts[-1], 5.0)

    # The receiver's capture or sink held back by the server after the return
    # and its grace (the pause and its make-up are judged above and below by
    # their own rules).
    stalls = [(a, b) for a, b in server_stalls(latency_s, in_path, out_path)
              if a >= return_t + grace]

    def shared(s):
        return any(a - near <= s <= b + near for a, b in ref_events) or \
            after_held_back(s, stalls, latency_s, near)

    # The delays a fresh block may show: before the pause and at D's onset.
    d_least = min(delay, delay_after or delay)
    d_min = d_least - tol
    d_max = max(delay, delay_after or delay) + tol
    in_end = inp.starts[-1]
    # What the receiver held ahead of its delay when the pause began (up to
    # its window's top, 3 latencies) may still play after the return.
    queue_s = delay + 3.0 * latency_s + 0.1 + tol
    old, late, lacking, excused, playing = [], [], [], [], []
    back = None
    queued_after = 0.0  # seconds of queued audio played after the return
    silent = toneless = in_silent = blocks = 0
    for i, (s, rms) in enumerate(zip(out.starts, out.rms)):
        t = s - delay  # on the input's clock
        x = out.tone(i)
        queued = x is not None and had(x, 0.0, pause_t) and (
            s + blk <= return_t + queue_s or
            (back is None and s >= return_t and queued_after + blk <= queue_s))
        if queued and s >= return_t:
            queued_after += blk
        if s >= return_t and x is not None and s - d_max <= in_end:
            fresh = had(x, max(s - d_max, return_t - 0.04), s - d_min)
            if fresh and back is None:
                back = t - return_t
            elif not fresh and not queued:
                # Old: the input had the tone after the return no later than
                # the shortest delay allows; late: it had it, but earlier
                # than the longest (the delay grew, after a dropout).
                (late if had(x, return_t - 0.04, s - d_min) else old).append((s - return_t, x))
        if t >= return_t + grace:
            # The tones the input had at any delay it showed; a block lacks
            # them where the input was whole there and it carries none. Their
            # levels add up: a block across a change of the tone holds some
            # of each, each under half.
            span = [inp.tone_at(u) for u in frange(s - d_max - blk, s - d_min + blk, blk)]
            if span and None not in span and \
                    sum(out.amps[x][i] for x in set(span)) < 0.5 * out.level:
                (excused if shared(s) else lacking).append(s)
        # Inside the pause until 0.2 s before the return at the shortest delay
        # shown: a lead seated afresh brings fresh audio that much sooner.
        if (stopped != "server" and pause_t + 0.5 <= s and s - d_least < return_t - 0.2 and
                not (queued and s >= return_t) and inp.tone_at(t) is None and rms >= 0.1 * out_rms and
                not any(inp.tone_at(t - k * blk) is not None
                        for k in range(1, int(round(0.25 / blk)) + 1))):
            playing.append(s - pause_t)
        if return_t + 0.1 <= t < return_t + 5.1:
            blocks += 1
            toneless += x is None
            silent += rms < 0.5 * out_rms
            in_silent += inp.tone_at(t) is None
    in_back = next((max(0.0, s - return_t) for i, s in enumerate(inp.starts)
                    if s + blk / 2 >= return_t and inp.tone(i) is not None), None)

    # C steady from its return to D (its last onset before D in the input,
    # its delay on), beside the plain client.
    in_c = max([s for i, s in enumerate(inp.starts) if s >= return_t - 3.0 and
                s < (in_d or inp.starts[-1]) and inp.tone(i) == C and
                (i == 0 or inp.tone(i - 1) != C)] or [return_t])
    steady_from = max(return_t + grace, in_c) + delay + 0.1
    steady_to = out_d - 0.1 if out_d is not None else out.starts[-1]
    rx_level, rx_events = timed_events(out, freqs[C], steady_from, steady_to, 5.0)
    unsteady = [(a, b) for a, b in rx_events if not any(
        abs(a - p) <= near and b <= q + near for p, q in ref_events) and
        not after_held_back(a, stalls, latency_s, near) and
        in_whole((a + b) / 2.0 - delay, C, (b - a) / 2.0 + near)]

    # 100 ms cells from 1 s before the pause to 7 s after the return; of a
    # pause over 6 s, its first 2 and last 3 s.
    cell_times = [pause_t - 1.0 + 0.1 * k for k in range(int((return_t - pause_t + 8.0) / 0.1))]
    if return_t - pause_t > 6.0:
        cell_times = [t for t in cell_times if t < pause_t + 2.0] + [None] + \
            [t for t in cell_times if t >= return_t - 3.0]

    def strip(rec, rms_level, shift):
        """The tone's letter where it held throughout a cell, in lower case
        where it held in some 20 ms, '+' playing but no tone, '.' silence,
        ' ' nothing made, '~' the middle of a long pause left out."""
        cells = []
        for t in cell_times:
            if t is None:
                cells.append("~")
                continue
            idx = [rec.index(t + shift + d * blk) for d in range(5)]
            idx = [i for i in idx if i is not None]
            tones = [rec.tone(i) for i in idx]
            held = [x for x in tones if x is not None]
            top = max(set(held), key=held.count) if held else None
            cells.append(" " if not idx else
                         PAUSE_TONES[top] if top is not None and len(held) == len(idx) else
                         PAUSE_TONES[top].lower() if top is not None else
                         "+" if max(rec.rms[i] for i in idx) >= 0.1 * rms_level else ".")
        return "".join(cells)
    marks = "".join("^" if t is not None and any(t <= at < t + 0.1 for at in (pause_t, return_t))
                    else " " for t in cell_times)
    print("100 ms cells from 1 s before the pause (A before it, B inside, C from"
          " shortly before the return, D later; lower case: partly, '+' no tone, '.' silence):")
    print("input  |%s|" % strip(inp, inp.median(feed_t + 0.5, pause_t - 0.1, inp.rms), 0.0))
    print("output |%s|  (%.0f ms later)" % (strip(out, out_rms, delay), 1000.0 * delay))
    print("        %s   (^ the pause and the return)" % marks)

    def ms_list(v):
        return ", ".join("%.2f" % t for t in v[:8])
    ok = True
    def pieces(blocks):
        p = []
        for t, x in blocks:
            if p and p[-1][2] == x and t - p[-1][1] < 1.5 * blk:
                p[-1][1] = t
            else:
                p.append([t, t, x])
        return "%d ms in %d pieces, %s" % (
            1000.0 * blk * len(blocks), len(p),
            "; ".join("%d ms of %s at %.2f s" % (1000.0 * (b - a + blk), PAUSE_TONES[x], a)
                      for a, b, x in p[:8]))
    if old:
        ok = False
        print("after the return the receiver played audio captured during the pause: %s"
              % pieces(old))
    if late:
        print("after the return the receiver played fresh audio later than its delay: %s"
              % pieces(late))
    # The receiver's own dropouts after the return: runs of blocks that
    # lack the tone and silences or jumps, those within 0.1 s one event. A
    # loaded machine breaks any player now and then, at moments of its own:
    # short ones (up to 150 ms) are allowed as often as the plain client
    # beside it broke; a longer one always counts.
    dropouts = []
    for a, b in sorted([(s, s + blk) for s in lacking] + unsteady):
        if dropouts and a <= dropouts[-1][1] + near:
            dropouts[-1][1] = max(dropouts[-1][1], b)
        else:
            dropouts.append([a, b])
    long_ones = [d for d in dropouts if d[1] - d[0] > 0.15]
    own_events = len([e for e in ref_events if e[0] >= return_t])
    allowed = not long_ones and len(dropouts) <= own_events
    if dropouts:
        ok = ok and allowed
        print("after the return the receiver broke %d times (the input whole, the plain client"
              " steady then), at %s after it: %s" % (
                  len(dropouts), ", ".join("%.2f s for %.0f ms" % (a - return_t, 1000.0 * (b - a))
                                           for a, b in dropouts[:8]),
                  "allowed, the plain client broke %d times at other moments" % own_events
                  if allowed else "%d over 150 ms, the plain client broke %d times" % (
                      len(long_ones), own_events)))
    if playing:
        ok = False
        print("during the pause the receiver played where the input had nothing, %d blocks,"
              " at %s s after its start" % (len(playing), ms_list(playing)))
    # A stalled machine moves any player's delay: judged where the plain
    # client held from D's onset before the pause to its onset after it.
    steady_ref = not any(in_d0 - near <= a and b <= (out_d or 0.0) + near for a, b in ref_events) \
        if in_d0 is not None else True
    if delay_after is not None and abs(delay_after - delay) > latency_s + 0.03:
        ok = ok and not steady_ref
        print("the delay after the return, %.0f ms, is not back to its %.0f ms before the pause%s"
              % (1000.0 * delay_after, 1000.0 * delay,
                 "" if steady_ref else " (not judged: the plain client broke meanwhile)"))
    if unsteady:
        print("silences or jumps of the steady tone after the return that the plain client does"
              " not share: %s s after the return" % ", ".join(
                  "%.2f" % (a - return_t) + (" (%.0f ms silent)" % (1000.0 * (b - a))
                                             if b > a else " (jump)")
                  for a, b in unsteady[:8]))
    if excused:
        print("excused: %d blocks without the tone where the plain client broke too or the"
              " server held the receiver's capture or sink back" % len(excused))
    if stalls:
        print("the server held the receiver's capture or sink back %d times after the return,"
              " for up to %.0f ms"
              % (len(stalls), 1000.0 * max(b - a for a, b in stalls)))
    print("PAUSE delay_ms=%.0f delay_after_ms=%s back_s=%s old_ms=%d late_ms=%d silent_5s=%d/%d"
          " toneless_5s=%d/%d input_silent_5s=%d/%d input_back_s=%s lacking=%d excused=%d"
          " playing=%d unsteady=%d dropouts=%d ref_events=%d verdict=%s"
          % (1000.0 * delay, "none" if delay_after is None else "%.0f" % (1000.0 * delay_after),
             "never" if back is None else "%.2f" % max(0.0, back), 1000.0 * blk * len(old),
             1000.0 * blk * len(late),
             silent, blocks, toneless, blocks, in_silent, blocks,
             "never" if in_back is None else "%.2f" % in_back,
             len(lacking), len(excused), len(playing), len(unsteady), len(dropouts),
             own_events,
             "ok" if ok else "bad"))
    if in_back is None or in_back > 1.0:
        print("the input itself did not come back within 1 s of the return: no verdict")
        return 2
    if blocks and in_silent > blocks // 2:
        print("the input itself was broken after the return: no verdict")
        return 2
    if ref_level < 100:
        print("the plain client played no tone: no verdict")
        return 2
    return 0 if ok else 1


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
    if len(argv) >= 7 and argv[1] == "tonefile":
        return tone_file(argv[2], int(argv[3]), float(argv[4]), float(argv[5]),
                         float(argv[6]))
    if len(argv) >= 6 and argv[1] == "compare":
        skip = float(argv[6]) if len(argv) > 6 else 0.0
        until = float(argv[7]) if len(argv) > 7 else 0.0
        in_path = argv[8] if len(argv) > 9 else None
        latency_s = float(argv[9]) / 1000.0 if len(argv) > 9 else 0.05
        return compare(argv[2], argv[3], int(argv[4]), float(argv[5]), skip,
                       until, 5.0, 0.1, 20, in_path, latency_s)
    if len(argv) >= 5 and argv[1] == "levels":
        return levels(argv[2], int(argv[3]), float(argv[4]), 0.1)
    if len(argv) >= 4 and argv[1] == "onsets":
        return onsets(argv[2], int(argv[3]), 0.2)
    if len(argv) >= 4 and argv[1] == "tsrec":
        return tsrec(argv[2], argv[3:])
    if len(argv) >= 12 and argv[1] == "pause":
        return pause_check(argv[2], argv[3], argv[4], int(argv[5]),
                           [float(f) for f in argv[6].split(",")], float(argv[7]),
                           float(argv[8]), float(argv[9]), argv[10], float(argv[11]) / 1000.0)
    if len(argv) >= 6 and argv[1] == "stepstream":
        return step_stream(int(argv[2]), float(argv[3]), argv[4],
                           [float(f) for f in argv[5].split(",")])
    if len(argv) >= 5 and argv[1] == "tsseconds":
        # Seconds into a tsrec recording without gaps at a wall time.
        _, offsets = clock_marks(argv[2], int(argv[3]))
        print("%.3f" % max(0.0, float(argv[4]) - offsets[0]))
        return 0
    sys.stderr.write("usage: iq_tools.py gen FILE RATE SECONDS F:AMP...\n"
                     "       iq_tools.py analyse FILE RATE F...\n"
                     "       iq_tools.py stream RATE F AMP [ON_S OFF_S] > pipe\n"
                     "       iq_tools.py scan FILE RATE F [SKIP_S [MAX_SILENCE_MS]]\n"
                     "       iq_tools.py tonefile FILE RATE F AMP SECONDS\n"
                     "       iq_tools.py compare FILE REF_FILE RATE F [SKIP_S [UNTIL_S"
                     " [IN_FILE LATENCY_MS]]]\n"
                     "       iq_tools.py levels FILE RATE F\n"
                     "       iq_tools.py onsets FILE RATE\n"
                     "       iq_tools.py tsrec FILE RECORDER_COMMAND...\n"
                     "       iq_tools.py pause OUT IN REF RATE FA,FB,FC,FD FEED_T PAUSE_T"
                     " RETURN_T input|receiver|server LATENCY_MS\n"
                     "       iq_tools.py stepstream RATE AMP CONTROL_FILE F1,F2,... > pipe\n"
                     "       iq_tools.py tsseconds FILE RATE WALL_TIME\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
