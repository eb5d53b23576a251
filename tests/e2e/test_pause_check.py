#!/usr/bin/env python3
"""The pause judgement of iq_tools.py on made-up recordings: an input whose
tone tells its time (A, then D before the pause, B inside it, C from
shortly before the return, D later), a receiver's audio and a plain client's, written as
tsrec leaves them (raw audio and arrival times), for receivers that follow
the input through the pause and for ones that do not. A real receiver that
fails the end-to-end cases says nothing of whether the judgement can pass
one that behaves; these show both ways, without a sound server. The continuity judgement
likewise, where the server held the receiver's capture back."""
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
FREQS = [1017.0, 1417.0, 817.5, 617.0]
A, B, C, D = range(4)
AMP = 8000
DELAY = 0.14      # the receiver's own, input to audio
PIECE = 0.02      # a recorder delivers 20 ms at a time, as it is made
FEED, PAUSE, PAUSE_S = 1.0, 5.0, 4.0
RETURN = PAUSE + PAUSE_S
D_AT = RETURN + 3.0
END = RETURN + 5.0
R, P, L = RETURN, PAUSE, DELAY


def write(path, spans, made_late=None):
    """A recording from 0 to END: spans lists (start, end, tone) on the
    recording's own clock, each tone at its own steady phase; made_late(t)
    may move a piece's arrival. The frames start at wall time 0."""
    n = int(END * RATE)
    x = array.array("h", bytes(4 * n))
    for a, b, tone in spans:
        w = 2.0 * math.pi * FREQS[tone] / RATE
        for k in range(int(round(a * RATE)), min(n, int(round(b * RATE)))):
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


def cut(spans, a, b):
    """spans with nothing from a to b."""
    out = []
    for s, e, tone in spans:
        if e <= a or s >= b:
            out.append((s, e, tone))
        else:
            if s < a:
                out.append((s, a, tone))
            if e > b:
                out.append((b, e, tone))
    return out


def stall_input(path, queue=0.3):
    """The input of a stall: no frames made during the pause, so the
    recording is shorter and its pieces after it arrive that much later;
    the feed's queue (D made `queue` after the pause began) comes first at
    the return, then C."""
    write(path, [(FEED, P - 2.0, A), (P - 2.0, P + queue, D), (P + queue, D_AT - PAUSE_S, C),
                 (D_AT - PAUSE_S, END - PAUSE_S, D)])
    with open(path + ".ts") as fh:
        marks = [l.split() for l in fh]
    with open(path + ".ts", "w") as fh:
        for t, b in marks:
            t = float(t)
            fh.write("%.6f %s\n" % (t + PAUSE_S if t > P + queue else t, b))


def caught_up(t):
    """A server that stood still: what it makes up for its pause arrives
    after it, at once."""
    return max(t, R + 0.01) if P < t < R + 0.01 else t


# The input that runs on through a stop of the receiver (or of the server,
# which makes it up afterwards).
RUNNING_INPUT = [(FEED, P - 2.0, A), (P - 2.0, P + 0.3, D), (P + 0.3, R - 1.5, B),
                 (R - 1.5, D_AT, C), (D_AT, END, D)]
# A receiver that follows it: its queue drains into the pause, it plays
# nothing while stopped, and C comes back at its delay after the return.
FOLLOWS = [(FEED + L, P - 2.0 + L, A), (P - 2.0 + L, P + L, D), (R + L, D_AT + L, C),
           (D_AT + L, END, D)]
# And through a stall: the input's C from its return on (the feed's queue
# is made 0.3 s after the return).
FOLLOWS_STALL = [(FEED + L, P - 2.0 + L, A), (P - 2.0 + L, P + 0.3 + L, D),
                 (R + 0.3 + L, D_AT + L, C), (D_AT + L, END, D)]
REF = [(0.0, END, C)]


def held_back(start, length):
    """A server that held the capture back: what it made from start on
    arrives after `length`, at once."""
    return lambda t: max(t, start + length) if start < t < start + length else t



class PauseCheck(unittest.TestCase):
    def judge(self, out_spans, kind="receiver", in_spans=RUNNING_INPUT, ref_spans=REF,
              in_late=None, out_late=None, latency=0.05, stall_queue=0.3):
        with tempfile.TemporaryDirectory() as d:
            out, inp, ref = (os.path.join(d, f) for f in ("out.raw", "in.raw", "ref.raw"))
            late = caught_up if kind == "server" else None
            if kind == "input":
                stall_input(inp, stall_queue)
            else:
                write(inp, in_spans, in_late or late)
            write(out, out_spans, out_late or late)
            write(ref, ref_spans, late)
            text = io.StringIO()
            with contextlib.redirect_stdout(text):
                rc = iq_tools.pause_check(out, inp, ref, RATE, FREQS, FEED, P, R, kind, latency)
        summary = [l for l in text.getvalue().splitlines() if l.startswith("PAUSE ")]
        self.assertEqual(len(summary), 1, text.getvalue())
        return rc, dict(f.split("=", 1) for f in summary[0].split()[1:] if "=" in f), text.getvalue()

    def test_cases(self):
        stale = [(R, R + 0.08, B)] + cut(FOLLOWS, R, R + 0.08)
        cases = [
            # name, audio's spans, pause kind, plain client's spans, passes, figures
            # ... and when the server held the capture back (its input's arrivals).
            ("follows the input", FOLLOWS, "receiver", REF, True, {"old_ms": "0", "lacking": "0"}),
            ("plays a piece captured in the stop after the return",
             stale, "receiver", REF, False, {"old_ms": "80"}),
            ("plays the end of its queue after the return",
             [(R, R + 0.1, A)] + FOLLOWS, "receiver", REF, True, {"old_ms": "0"}),
            ("plays its queue late, then fresh input",
             [(R + 0.6, R + 0.7, A)] + cut(FOLLOWS, R, R + 1.0), "receiver", REF, True,
             {"old_ms": "0"}),
            ("plays more than its queue late",
             [(R + 0.6, R + 1.2, A)] + cut(FOLLOWS, R, R + 1.2), "receiver", REF, False, {}),
            ("plays audio from before the pause after its queue",
             cut(FOLLOWS, R + 0.5, R + 0.6) + [(R + 0.5, R + 0.6, A)], "receiver", REF, False,
             {"old_ms": "100"}),
            ("its delay grows after a dropout",
             cut(FOLLOWS, R + 2.0, D_AT + L) + [(R + 2.06, D_AT + L + 0.06, C)] +
             [(D_AT + L + 0.06, END, D)], "receiver", REF, False, {"late_ms": "0"}),
            ("plays C from inside the stop at the return",
             [(R, R + L, C)] + FOLLOWS, "receiver", REF, False, {"old_ms": "40"}),
            ("an honest silence before fresh input",
             cut(FOLLOWS, R + L, R + L + 0.9), "receiver", REF, True, {"lacking": "0"}),
            ("back 1.4 s late", cut(FOLLOWS, R + L, R + L + 1.4), "receiver", REF, False, {}),
            ("a dropout the plain client shares",
             cut(FOLLOWS, R + 2.0, R + 2.06), "receiver", cut(REF, R + 2.0, R + 2.06), True,
             {"lacking": "0", "unsteady": "0"}),
            ("a dropout of its own", cut(FOLLOWS, R + 2.0, R + 2.06), "receiver", REF, False,
             {"unsteady": "1"}),
            ("a dropout of its own while the plain client broke elsewhere",
             cut(FOLLOWS, R + 2.0, R + 2.06), "receiver", cut(REF, R + 1.0, R + 1.06), True,
             {"dropouts": "1", "ref_events": "1"}),
            ("a long dropout of its own while the plain client broke elsewhere",
             cut(FOLLOWS, R + 2.0, R + 2.3), "receiver",
             cut(cut(REF, R + 1.0, R + 1.06), R + 3.0, R + 3.06), False, {"dropouts": "1"}),
            ("a dropout after the server held its capture back 150 ms",
             cut(FOLLOWS, R + 2.0, R + 2.06), "receiver", REF, True,
             {"lacking": "0", "unsteady": "0"}, held_back(R + 1.95, 0.15)),
            ("a dropout 0.65 s after the server held its capture back",
             cut(FOLLOWS, R + 2.0, R + 2.06), "receiver", REF, False, {"unsteady": "1"},
             held_back(R + 1.2, 0.15)),
            ("a dropout after the server held its capture back 50 ms, within the latency",
             cut(FOLLOWS, R + 2.0, R + 2.06), "receiver", REF, False, {"unsteady": "1"},
             held_back(R + 1.95, 0.05)),
            ("a dropout after the server held its own sink back 150 ms",
             cut(FOLLOWS, R + 2.0, R + 2.06), "receiver", REF, True,
             {"lacking": "0", "unsteady": "0"}, None, held_back(R + 1.95, 0.15)),
            ("a dropout 0.65 s after the server held its own sink back",
             cut(FOLLOWS, R + 2.0, R + 2.06), "receiver", REF, False, {"unsteady": "1"},
             None, held_back(R + 1.2, 0.15)),
            ("a dropout of the input, followed",
             cut(FOLLOWS, R + 2.0 + L, R + 2.5 + L), "receiver", REF, True, {"lacking": "0"}),
            ("the delay after the return 60 ms shorter, its lead seated mid-window",
             FOLLOWS[:2] + [(R + L - 0.06, D_AT + L - 0.06, C), (D_AT + L - 0.06, END, D)],
             "receiver", REF, True, {"delay_after_ms": "80"}),
            # The receiver's filters take a few milliseconds from one tone to
            # the next: a block across the change holds each at under half.
            ("the tone changes from C to D in the middle of a block",
             FOLLOWS[:2] + [(R + L + 0.01, D_AT + L + 0.008, C), (D_AT + L + 0.012, END, D)],
             "receiver", REF, True, {"lacking": "0"}),
            ("the delay not back after the return",
             FOLLOWS[:2] + [(R + L + 0.1, D_AT + L + 0.1, C), (D_AT + L + 0.1, END, D)],
             "receiver", REF, False, {"delay_after_ms": "240"}),
            ("stall: follows", FOLLOWS_STALL, "input", REF, True, {"back_s": "0.30"}),
            ("stall: back 0.3 s late", cut(FOLLOWS_STALL, R + 0.3 + L, R + 0.6 + L), "input",
             REF, False, {}),
            ("stall: plays through the stall", [(FEED + L, END, A)], "input", REF, False, {}),
            ("server stop: follows", FOLLOWS, "server", REF, True, {"old_ms": "0"}),
            ("server stop: 2 s silent", cut(FOLLOWS, R, R + 2.0), "server", REF, False, {}),
        ]
        for name, spans, kind, ref, passes, figures, *late in cases:
            with self.subTest(name):
                in_spans = cut(RUNNING_INPUT, R + 2.0, R + 2.5) if "of the input" in name \
                    else RUNNING_INPUT
                rc, f, text = self.judge(spans, kind, in_spans, ref, *late)
                self.assertEqual(rc, 0 if passes else 1, text)
                self.assertEqual(f["delay_ms"], "140", text)
                for key, value in figures.items():
                    self.assertEqual(f[key], value, text)

    def test_stall_at_a_long_latency(self):
        """At 400 ms the lead seated afresh after a stall may lie up to a
        latency nearer than before it: the fresh audio then comes sooner
        after the return than the delay before the pause places it, and is
        no audio played during the pause. Audio that the input did not have
        still is."""
        before, after = 0.6, 0.3
        follows = [(FEED + before, P - 2.0 + before, A), (P - 2.0 + before, P + before, D),
                   (R + after, D_AT + after, C), (D_AT + after, END, D)]
        cases = [
            ("follows, the delay 300 ms shorter after the return", follows, True),
            ("plays C during the stall", follows + [(P + 2.0, P + 2.5, C)], False),
        ]
        for name, spans, passes in cases:
            with self.subTest(name):
                rc, f, text = self.judge(spans, "input", latency=0.4, stall_queue=0.0)
                self.assertEqual(rc, 0 if passes else 1, text)
                self.assertEqual(f["delay_ms"], "600", text)
                self.assertLess(abs(int(f["delay_after_ms"]) - 1000 * after), 30, text)
                self.assertEqual(f["playing"] == "0", passes, text)

    def test_no_verdict_against_the_receiver(self):
        cases = [
            ("no tone before the pause", cut(FOLLOWS, 0.0, P), RUNNING_INPUT, REF),
            ("the input never came back", FOLLOWS, cut(RUNNING_INPUT, R - 1.5, END), REF),
            ("the plain client played nothing", FOLLOWS, RUNNING_INPUT, []),
        ]
        for name, spans, in_spans, ref in cases:
            with self.subTest(name):
                rc, _, text = self.judge(spans, "receiver", in_spans, ref)
                self.assertEqual(rc, 2, text)


class ContinuityCompare(unittest.TestCase):
    """The continuity judgement (compare): a steady tone from the receiver
    beside a plain client's, and the receiver's input recorded beside them,
    whose arrivals show where the server held the capture back."""

    def test_cases(self):
        cases = [
            # name, a dropout of the receiver at, capture held back (start, length),
            # passes, the receiver's sink held back (start, length)
            ("steady", None, None, True),
            ("a dropout of its own", R + 2.0, None, False),
            ("a dropout after the server held the capture back 150 ms", R + 2.0,
             (R + 1.95, 0.15), True),
            ("a dropout 0.65 s after it", R + 2.0, (R + 1.2, 0.15), False),
            ("a dropout after the server held the capture back 50 ms, within the latency",
             R + 2.0, (R + 1.95, 0.05), False),
            ("a dropout after the server held the receiver's sink back 110 ms", R + 2.0,
             None, True, (R + 1.95, 0.11)),
            ("a dropout 0.65 s after the sink's stall", R + 2.0, None, False, (R + 1.2, 0.15)),
        ]
        for name, dropout, held, passes, *sink_held in cases:
            with self.subTest(name):
                with tempfile.TemporaryDirectory() as d:
                    rx, ref, inp = (os.path.join(d, f) for f in ("rx.raw", "ref.raw", "in.raw"))
                    write(rx, cut(REF, dropout, dropout + 0.06) if dropout else REF,
                          held_back(*sink_held[0]) if sink_held else None)
                    write(ref, REF)
                    write(inp, REF, held_back(*held) if held else None)
                    text = io.StringIO()
                    with contextlib.redirect_stdout(text):
                        rc = iq_tools.compare(rx, ref, RATE, FREQS[C], 0.5, 0.0, 5.0, 0.1, 20,
                                              inp, 0.05)
                self.assertEqual(rc, 0 if passes else 1, text.getvalue())


if __name__ == "__main__":
    unittest.main()
