#!/usr/bin/env python3
"""The pause judgement of iq_tools.py on made-up recordings: an input and a
receiver's audio written as tsrec leaves them (raw audio and arrival
times), for receivers that follow the input through the pause and for ones
that do not. A real receiver that fails the end-to-end cases says nothing
of whether the judgement can pass one that behaves; these show both ways,
without a sound server."""
import array
import contextlib
import io
import math
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import iq_tools  # noqa: E402

RATE = 8000
FREQ = 1017.0714285714286
AMP = 8000
DELAY = 0.14      # the receiver's own, input to audio
PIECE = 0.02      # a recorder delivers 20 ms at a time, as it is made
FEED, PAUSE, PAUSE_S, AFTER = 1.0, 5.0, 3.0, 6.5
RETURN = PAUSE + PAUSE_S
END = RETURN + AFTER


def write(path, spans, made_late=None):
    """A recording from 0 to END: spans lists (start, end) of tone on the
    recording's own clock; made_late(t) may move a piece's arrival. The
    frames start at wall time 0 (the clock of pause_check here)."""
    n = int(END * RATE)
    x = array.array("h", bytes(4 * n))
    w = 2.0 * math.pi * FREQ / RATE
    for a, b in spans:
        for k in range(int(a * RATE), min(n, int(b * RATE))):
            x[2 * k] = int(AMP * math.cos(w * k))
            x[2 * k + 1] = int(AMP * math.sin(w * k))
    with open(path, "wb") as fh:
        fh.write(x.tobytes())
    m = int(PIECE * RATE)
    with open(path + ".ts", "w") as fh:
        for end in range(m, n + 1, m):
            t = end / RATE
            if made_late:
                t = made_late(t)
            fh.write("%.6f %d\n" % (t, 4 * end))


def gap_input(path):
    """The input of a stall: no frames made during the pause, so the
    recording is shorter and its pieces after it arrive that much later."""
    write(path, [(FEED, END - PAUSE_S)])
    marks = [l.split() for l in open(path + ".ts")]
    with open(path + ".ts", "w") as fh:
        for t, b in marks:
            t = float(t)
            fh.write("%.6f %s\n" % (t + PAUSE_S if t > PAUSE else t, b))


def caught_up(t):
    """A server that stood still: what it makes up for its pause arrives
    after it, at once."""
    return max(t, RETURN + 0.01) if PAUSE < t < RETURN + 0.01 else t


class PauseCheck(unittest.TestCase):
    def judge(self, out_spans, stall=True):
        with tempfile.TemporaryDirectory() as d:
            out, inp = os.path.join(d, "out.raw"), os.path.join(d, "in.raw")
            if stall:
                gap_input(inp)
                write(out, out_spans)
            else:
                # The server stopped: both made up after its return, the
                # input's tone there as the feed's queue left it.
                write(inp, [(FEED, PAUSE + 1.0), (RETURN, END)], caught_up)
                write(out, out_spans, caught_up)
            text = io.StringIO()
            with contextlib.redirect_stdout(text):
                rc = iq_tools.pause_check(out, inp, RATE, FREQ, FEED, PAUSE, RETURN)
        summary = [l for l in text.getvalue().splitlines() if l.startswith("PAUSE ")]
        self.assertEqual(len(summary), 1, text.getvalue())
        return rc, dict(f.split("=", 1) for f in summary[0].split()[1:] if "=" in f), text.getvalue()

    def test_cases(self):
        D, R, P = DELAY, RETURN, PAUSE
        cases = [
            # name, audio's tone spans, stall?, passes, back_s
            ("follows the input", [(FEED + D, P + D), (R + D, END)], True, True, "0.00"),
            ("drains its queue into the pause", [(FEED + D, P + 0.45), (R + D, END)], True, True, "0.00"),
            ("back 60 ms late", [(FEED + D, P + D), (R + D + 0.06, END)], True, True, "0.06"),
            ("back 300 ms late", [(FEED + D, P + D), (R + D + 0.3, END)], True, False, "0.30"),
            ("never back", [(FEED + D, P + D)], True, False, "never"),
            ("plays through the stall", [(FEED + D, END)], True, False, "0.00"),
            ("plays old audio at the return",
             [(FEED + D, P + D), (R - 1.0, R - 0.5), (R + D, END)], True, False, "0.00"),
            ("drops 60 ms after coming back",
             [(FEED + D, P + D), (R + D, R + 2.0), (R + 2.06, END)], True, False, "0.00"),
            ("server stop, follows", [(FEED + D, P + D), (R + D, END)], False, True, "0.00"),
            ("server stop, 1.5 s silent", [(FEED + D, P + D), (R + 1.5, END)], False, False, "1.36"),
        ]
        for name, spans, stall, passes, back in cases:
            with self.subTest(name):
                rc, f, text = self.judge(spans, stall)
                self.assertEqual(rc, 0 if passes else 1, text)
                self.assertEqual(f["delay_ms"], "140", text)
                self.assertEqual(f["back_s"], back, text)
                self.assertEqual(f["input_silent_5s"], "0/250", text)

    def test_no_tone_before_the_pause_is_no_verdict(self):
        rc, f, text = self.judge([(RETURN + DELAY, END)])
        self.assertEqual(rc, 2, text)


if __name__ == "__main__":
    unittest.main()
