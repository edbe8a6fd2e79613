"""The soak's figures: for memory, a bounded fill is not growth, steady growth is, and jitter
does not count as either; for the UI thread's stalls, those of the run count and the exit's do
not."""
import importlib.machinery
import importlib.util
import os
import random
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
loader = importlib.machinery.SourceFileLoader("soak", os.path.join(ROOT, "scripts", "soak"))
spec = importlib.util.spec_from_loader("soak", loader)
soak = importlib.util.module_from_spec(spec)
loader.exec_module(soak)


def resident(seconds, refresh, leak_kb_per_s, jitter_kb, seed=1, chat_every=0):
    """Samples every 5 s of a console whose protocol spy takes one 150 kB update row a refresh
    until it holds its fifty, plus a steady leak and some allocator jitter; with chats, a 300 kB
    alert for each chat request, standing until its visitor gives up waiting."""
    rng = random.Random(seed)
    points = []
    for t in range(0, seconds + 1, 5):
        rows = min(soak.SPY_ROWS, t // refresh)
        alerts = min(t, soak.VISITOR_PATIENCE_S) // chat_every if chat_every else 0
        points.append((t, 300_000 + rows * 150 + alerts * 300 + leak_kb_per_s * t
                       + rng.uniform(-jitter_kb, jitter_kb)))
    return points


class MemoryFigureTest(unittest.TestCase):
    def test_growth_after_the_spy_has_filled(self):
        cases = [
            # (name, minutes, refresh, servers, chat every s, leak kB/s, jitter kB, expected MB/h,
            #  tolerance)
            ("spy filling is not growth", 10, 5, 1, 0, 0, 0, 0, 0.5),
            ("spy filling with jitter", 10, 5, 1, 0, 0, 4000, 0, 10),
            ("a real leak still shows", 10, 5, 1, 0, 26, 0, 26 * 3600 / 1024, 1),
            ("a real leak with jitter", 12, 5, 1, 0, 26, 2000, 26 * 3600 / 1024, 15),
            ("chat alerts piling up until visitors give up", 15, 5, 3, 5, 0, 0, 0, 0.5),
            ("a leak beside the chat alerts", 15, 5, 3, 5, 26, 0, 26 * 3600 / 1024, 1),
        ]
        for name, minutes, refresh, servers, chat_every, leak, jitter, expected, tolerance in cases:
            with self.subTest(name):
                samples = resident(minutes * 60, refresh, leak, jitter, chat_every=chat_every)
                settled = soak.memory_warmup(120, minutes * 60, refresh, servers, chat_every > 0)
                growth = soak.growth_per_hour([p for p in samples if p[0] >= settled])
                self.assertAlmostEqual(growth, expected, delta=tolerance)

    def test_warmup_waits_for_the_spy_within_half_the_run(self):
        cases = [
            # (warm-up s, run s, refresh s, servers, expected s)
            (120, 600, 5, 1, 260),   # one server: fifty updates take 250 s
            (120, 600, 5, 3, 120),   # three servers fill it within the warm-up
            (120, 300, 5, 1, 150),   # a short run keeps half of itself to measure
            (20, 60, 5, 1, 30),
        ]
        for warmup, duration, refresh, servers, expected in cases:
            with self.subTest(warmup=warmup, duration=duration, servers=servers):
                self.assertAlmostEqual(soak.memory_warmup(warmup, duration, refresh, servers),
                                       expected)

    def test_warmup_with_chats_waits_for_the_first_visitors_to_give_up(self):
        cases = [
            # (run s, servers, expected s)
            (900, 3, 280),   # the oldest requests end at 270 s, their alerts go a refresh later
            (900, 1, 280),   # later than one server's spy too
            (300, 3, 150),   # a short run keeps half of itself to measure
        ]
        for duration, servers, expected in cases:
            with self.subTest(duration=duration, servers=servers):
                self.assertAlmostEqual(soak.memory_warmup(120, duration, 5, servers, chats=True),
                                       expected)

    def test_too_few_points(self):
        self.assertEqual(soak.growth_per_hour([]), 0.0)
        self.assertEqual(soak.growth_per_hour([(10, 5000)]), 0.0)
        self.assertEqual(soak.growth_per_hour([(10, 5000), (10, 6000)]), 0.0)


def pilot_record(lines):
    """A pilot record file holding `lines` ((ms, kind, rest) each), read by the soak's reader."""
    folder = tempfile.TemporaryDirectory()
    path = os.path.join(folder.name, "pilot.log")
    with open(path, "w") as f:
        for ms, kind, rest in lines:
            f.write(f"{ms} {kind} {rest}\n")
    pilot = soak.Pilot(path)
    pilot.poll()
    folder.cleanup()
    return pilot


class StallFigureTest(unittest.TestCase):
    SLOW = 100_000  # the server turned slow
    EXIT = 200_000  # the console was asked to end

    def test_stalls_of_the_run_count_and_the_exits_do_not(self):
        cases = [
            # (name, stall lines (end ms, gap ms), counted gaps)
            ("before the server turned slow", [(90_000, 400)], []),
            ("under way when it turned slow", [(100_150, 300)], [300]),
            ("while the console ran", [(150_000, 250), (160_000, 120)], [250, 120]),
            ("under way when the exit was asked", [(200_100, 350)], [350]),
            ("during the exit", [(200_400, 300), (203_000, 900)], []),
        ]
        for name, stalls, expected in cases:
            with self.subTest(name):
                pilot = pilot_record([(1_000, "start", "42"), (1_000, "stalls", "100")] +
                                     [(end, "stall", str(gap)) for end, gap in stalls] +
                                     [(150_000, "beat", "999")])
                self.assertEqual(soak.stalls_while_running(pilot, self.SLOW, self.EXIT), expected)

    def test_a_pilot_without_stall_lines_is_read_from_its_beats(self):
        # Each beat covers the 5 s before it: one window straddles the exit and counts.
        pilot = pilot_record([(95_000, "beat", "700"), (101_000, "beat", "150"),
                              (201_000, "beat", "260"), (206_000, "beat", "800")])
        self.assertEqual(soak.stalls_while_running(pilot, self.SLOW, self.EXIT), [150, 260])


if __name__ == "__main__":
    sys.exit(unittest.main())
