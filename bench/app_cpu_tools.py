#!/usr/bin/env python3
"""Helpers of the receiver's processor-time benchmark (app_cpu_bench.sh),
standard library only.

gen FILE RATE          writes a loopable raw I/Q stream (16-bit LE stereo,
                       left I, right Q): noise, a steady tone at +1000 Hz and
                       every 2 s a 0.4 s burst ten times stronger on it
snap PID FILE          saves the processor time of the process and of each
                       of its threads, with the time of the snapshot
report A B             per-thread processor time between two snapshots, in
                       % of one core; ends with "TOTAL x" and "GUI y"
delay FILE RATE        audio delay from a 4-channel recording of the I/Q
                       in (channels 0, 1) and the audio out (2, 3): the
                       median time from each burst onset in to its onset
                       out, in ms ("DELAY_MS x")
xwd2png XWD PNG        the Xvfb frame buffer (XWD, 24/32 bit) as a PNG
pngdiff A B [OUT]      counts the pixels that differ between two PNG
                       pictures of one size and writes them (red) to OUT
"""
import array
import json
import math
import os
import random
import struct
import sys
import time
import zlib

TONE_HZ = 1000
WEAK = 300
STRONG = 3000
PERIOD_S = 2
BURST_S = 0.4
LOOP_S = 4


def gen(path, rate):
    n = rate * LOOP_S
    out = array.array("h", bytes(4 * n))
    rnd = random.Random(1)
    w = 2.0 * math.pi * TONE_HZ / rate
    period, burst = rate * PERIOD_S, int(rate * BURST_S)
    for k in range(n):
        a = STRONG if k % period < burst else WEAK
        out[2 * k] = int(round(a * math.cos(w * k) + rnd.gauss(0, 40)))
        out[2 * k + 1] = int(round(a * math.sin(w * k) + rnd.gauss(0, 40)))
    if sys.byteorder != "little":
        out.byteswap()
    with open(path, "wb") as fh:
        fh.write(out.tobytes())


def read_stat(path):
    with open(path) as fh:
        s = fh.read()
    # The name is in brackets and may hold spaces.
    name = s[s.index("(") + 1:s.rindex(")")]
    rest = s[s.rindex(")") + 2:].split()
    return name, int(rest[11]) + int(rest[12])  # utime + stime


def snap(pid, path):
    tick = os.sysconf("SC_CLK_TCK")
    t = time.monotonic()
    _, proc = read_stat("/proc/%s/stat" % pid)
    threads = {}
    for tid in os.listdir("/proc/%s/task" % pid):
        try:
            name, ticks = read_stat("/proc/%s/task/%s/stat" % (pid, tid))
        except OSError:
            continue  # ended meanwhile
        threads[tid] = [name, ticks / tick]
    with open(path, "w") as fh:
        json.dump({"time": t, "pid": str(pid), "process": proc / tick,
                   "threads": threads}, fh)


def report(path_a, path_b):
    with open(path_a) as fh:
        a = json.load(fh)
    with open(path_b) as fh:
        b = json.load(fh)
    span = b["time"] - a["time"]
    pid = b["pid"]
    rows = []
    for tid, (name, cpu) in b["threads"].items():
        before = a["threads"].get(tid, [name, 0.0])[1]
        label = "GUI thread" if tid == pid else name
        rows.append((100.0 * (cpu - before) / span, tid, label))
    rows.sort(reverse=True)
    print("    %-8s %-22s %s" % ("tid", "thread", "% of one core"))
    for pct, tid, label in rows:
        if pct >= 0.05 or tid == pid:
            print("    %-8s %-22s %5.1f" % (tid, label, pct))
    total = 100.0 * (b["process"] - a["process"]) / span
    gui = next(p for p, tid, _ in rows if tid == pid)
    print("    over %.1f s" % span)
    print("TOTAL %.1f" % total)
    print("GUI %.1f" % gui)


def envelope(x, step):
    return [max(abs(v) for v in x[i:i + step]) for i in range(0, len(x) - step + 1, step)]


def onsets(env, min_gap):
    """Indices where the envelope rises through the middle of its range."""
    if not env:
        return []
    srt = sorted(env)
    low, high = srt[len(srt) // 4], srt[-len(srt) // 20 - 1]
    if high < 2 * low + 20:
        return []
    mid = (low + high) / 2.0
    found, last = [], -min_gap
    for i in range(1, len(env)):
        if env[i - 1] < mid <= env[i] and i - last >= min_gap:
            found.append(i)
            last = i
    return found


def delay(path, rate):
    data = array.array("h")
    with open(path, "rb") as fh:
        data.frombytes(fh.read())
    if sys.byteorder != "little":
        data.byteswap()
    i_in, a_out = data[0::4], data[2::4]
    step = max(1, rate // 1000)  # 1 ms
    gap = int(PERIOD_S * 1000 * 0.75)
    ins, outs = onsets(envelope(i_in, step), gap), onsets(envelope(a_out, step), gap)
    d = []
    for t in ins:
        later = [u for u in outs if u >= t]
        if later and later[0] - t < PERIOD_S * 1000 / 2:
            d.append(later[0] - t)
    print("    bursts in %d, out %d, paired %d: %s ms" % (len(ins), len(outs), len(d), d))
    if not d:
        print("DELAY_MS nan")
        return 1
    d.sort()
    print("DELAY_MS %d" % d[len(d) // 2])
    return 0


def png_write(path, width, height, rows):
    def chunk(kind, body):
        c = struct.pack(">I", len(body)) + kind + body
        return c + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    with open(path, "wb") as fh:
        fh.write(b"\x89PNG\r\n\x1a\n")
        fh.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        fh.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        fh.write(chunk(b"IEND", b""))


def png_read(path):
    """RGB rows of an 8-bit RGB or RGBA PNG, non-interlaced."""
    with open(path, "rb") as fh:
        data = fh.read()
    pos, idat = 8, b""
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            w, h, depth, ctype = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    if depth != 8 or ctype not in (2, 6):
        raise ValueError("%s: only 8-bit RGB(A) PNG pictures" % path)
    bpp = 3 if ctype == 2 else 4
    raw = zlib.decompress(idat)
    stride = w * bpp
    rows, prev = [], bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        rgb = bytearray(3 * w)
        for x in range(w):
            rgb[3 * x:3 * x + 3] = line[bpp * x:bpp * x + 3]
        rows.append(rgb)
    return w, h, rows


def xwd2png(src, dst):
    with open(src, "rb") as fh:
        data = fh.read()
    hdr = struct.unpack(">25I", data[:100])
    header_size, width, height = hdr[0], hdr[4], hdr[5]
    bits_per_pixel, bytes_per_line, ncolors = hdr[11], hdr[12], hdr[19]
    byte_order = hdr[7]
    if bits_per_pixel != 32:
        raise ValueError("only 32-bit frame buffers")
    off = header_size + 12 * ncolors
    rows = []
    for y in range(height):
        line = data[off + y * bytes_per_line:off + y * bytes_per_line + 4 * width]
        rgb = bytearray(3 * width)
        for x in range(width):
            px = line[4 * x:4 * x + 4]
            b, g, r = (px[0], px[1], px[2]) if byte_order == 0 else (px[3], px[2], px[1])
            rgb[3 * x:3 * x + 3] = bytes((r, g, b))
        rows.append(rgb)
    png_write(dst, width, height, rows)


def pngdiff(a, b, out=None):
    wa, ha, ra = png_read(a)
    wb, hb, rb = png_read(b)
    if (wa, ha) != (wb, hb):
        print("DIFF size %dx%d vs %dx%d" % (wa, ha, wb, hb))
        return 1
    n, box, rows = 0, [wa, ha, -1, -1], []
    for y in range(ha):
        row = bytearray(ra[y])
        for x in range(wa):
            if ra[y][3 * x:3 * x + 3] != rb[y][3 * x:3 * x + 3]:
                n += 1
                box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
                row[3 * x:3 * x + 3] = b"\xff\x00\x00"
        rows.append(row)
    if out:
        png_write(out, wa, ha, rows)
    where = "" if n == 0 else " within x %d..%d, y %d..%d" % (box[0], box[2], box[1], box[3])
    print("DIFF %d pixels%s" % (n, where))
    return 0


def main(argv):
    cmd = argv[1] if len(argv) > 1 else ""
    if cmd == "gen" and len(argv) == 4:
        gen(argv[2], int(argv[3]))
    elif cmd == "snap" and len(argv) == 4:
        snap(argv[2], argv[3])
    elif cmd == "report" and len(argv) == 4:
        report(argv[2], argv[3])
    elif cmd == "delay" and len(argv) == 4:
        return delay(argv[2], int(argv[3]))
    elif cmd == "xwd2png" and len(argv) == 4:
        xwd2png(argv[2], argv[3])
    elif cmd == "pngdiff" and len(argv) in (4, 5):
        return pngdiff(*argv[2:])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
