"""Ctrl-C loses no row: real SIGINTs sent to the process at random moments while rows are handed
out (finish_lines, finish) or copied (copy_rows), over many sessions. Every row comes back exactly
once, returned or attached to the KeyboardInterrupt, and the rows equal those of the same session
run without a signal.

A thread sends the signal after a random delay drawn from the length the same call took in the
uninterrupted run, so it lands before, during or after the call into libvantor (whose interrupt
Python raises as soon as the call returns). Painting is never interrupted here: a paint stopped by
an exception may or may not have happened, as with any call.
"""

import os
import random
import signal
import threading
import time

import numpy as np
import pytest

import vantor


def make_session(seed):
    rng = random.Random(seed)
    if rng.random() < 0.5:
        spot = ("gaussian", rng.uniform(0.5, 1.6))
    else:
        spot = ("box", rng.randint(1, 5), rng.randint(1, 6))
    picture = dict(columns=rng.randint(1000, 6000), raster_height=rng.randint(1, 5),
                   window_lines=rng.randint(1, 8), arithmetic=rng.choice(["float", "fixed"]),
                   channels=rng.choice(["colour", "grey"]))
    lines = rng.randint(20, 50)
    calls, first_open = [], 0
    for line in range(lines):
        calls.append(("paint", line, rng.random()))
        if line + 1 - first_open >= picture["window_lines"] or rng.random() < 0.3:
            first_open = rng.randint(max(first_open, line + 2 - picture["window_lines"]), line + 1)
            calls.append(("finish_lines", first_open))
        if rng.random() < 0.2:
            calls.append(("copy",))
    # One line past the last promise, at times far past the window.
    calls.append(("finish", max(lines, first_open + 1) + rng.choice([0, 0, 1, 400])))
    return spot, picture, calls


def build(spot, picture):
    aperture = vantor.Aperture.gaussian(spot[1]) if spot[0] == "gaussian" else \
        vantor.Aperture.box(spot[1], spot[2])
    return vantor.Picture(aperture, **picture)


def paint(pic, picture, line, level):
    columns = picture["columns"]
    samples = np.linspace(0.0, level, columns)
    if picture["channels"] == "colour":
        samples = np.stack([samples, samples[::-1], np.full(columns, 0.5)], axis=1)
    pic.paint_line(line, 0, samples)


class Interrupter:
    """Sends this process one SIGINT `delay` seconds after go(), from a thread made by arm();
    wait() returns once it has been sent and Python has raised it, wherever that was."""

    def __init__(self):
        self.sent = threading.Event()
        self.going = threading.Event()

    def arm(self, delay):
        self.sent.clear()
        self.going.clear()
        self.thread = threading.Thread(target=self._send, args=(delay,))
        self.thread.start()

    def go(self):
        self.going.set()

    def _send(self, delay):
        self.going.wait()
        time.sleep(delay)
        os.kill(os.getpid(), signal.SIGINT)
        self.sent.set()

    def wait(self):
        # The interrupt may still be on its way: take it here, where nothing is in flight.
        while True:
            try:
                self.thread.join()
                self.sent.wait()
                time.sleep(0.0005)  # a pending signal is raised at the next check, at the latest
                return
            except KeyboardInterrupt:
                pass


def run(session, interrupter=None, rng=None, times=None):
    """Plays the session; returns (pieces, copies, interrupted): every (first_row, rows) that came
    back, returned or attached, in order; the copies of the held rows; how many calls a signal
    stopped with rows attached. Without an interrupter, records each call's length in `times`."""
    spot, picture, calls = session
    pic = build(spot, picture)
    pieces, copies, interrupted = [], [], 0
    for index, call in enumerate(calls):
        if call[0] == "paint":
            paint(pic, picture, call[1], call[2])
            continue
        if call[0] == "copy":
            def operation():
                first, end = pic.held_rows()
                return pic.copy_rows(first, end - first)
        else:
            def operation(call=call):
                return getattr(pic, call[0])(call[1])
        while True:  # again until a call is not interrupted, as a host would
            result = error = None
            if interrupter is None:
                began = time.perf_counter()
                result = operation()
                times[index] = time.perf_counter() - began
            else:
                before = pic.finished_rows
                interrupter.arm(rng.uniform(0.0, times[index]))
                try:
                    interrupter.go()
                    result = operation()
                except KeyboardInterrupt as caught:
                    error = caught
                # A signal landing just after the call returned is raised as wait() is entered:
                # take it here too, so it never escapes the session.
                while True:
                    try:
                        interrupter.wait()
                        break
                    except KeyboardInterrupt:
                        pass
            if error is None:
                break
            if call[0] != "copy":
                if hasattr(error, "rows"):
                    pieces.append((error.first_row, error.rows))
                    interrupted += len(error.rows) > 0
                else:  # stopped before the call into the package began
                    assert pic.finished_rows == before, "rows handed out and not attached"
        if call[0] == "copy":
            copies.append(result)
        else:
            pieces.append(result)
    assert pic.finished_rows == sum(len(rows) for _, rows in pieces)
    return pieces, copies, interrupted


def joined(pieces, where):
    """The pieces as one array, checking that each starts where the one before ended."""
    expected_first = 0
    for first_row, rows in pieces:
        assert first_row == expected_first, "%s: a piece starts at row %d, not %d" % (
            where, first_row, expected_first)
        expected_first += len(rows)
    return np.concatenate([rows for _, rows in pieces])


@pytest.mark.skipif(threading.current_thread() is not threading.main_thread(),
                    reason="signals reach Python in the main thread only")
def test_sigint_at_random_moments_loses_no_row_and_hands_none_out_twice():
    rounds = 150
    interrupter = Interrupter()
    total_interrupted = 0  # hand-outs a signal stopped after some rows
    for seed in range(rounds):
        session = make_session(seed)
        times = {}
        expected, expected_copies, _ = run(session, times=times)
        pieces, copies, interrupted = run(session, interrupter, random.Random(1000 + seed), times)
        total_interrupted += interrupted
        where = "session %d (%d hand-outs interrupted)" % (seed, interrupted)
        got, want = joined(pieces, where), joined(expected, where + ", uninterrupted")
        assert got.shape == want.shape, where
        assert np.array_equal(got, want), where
        assert len(copies) == len(expected_copies)
        for copy, expected_copy in zip(copies, expected_copies):
            assert np.array_equal(copy, expected_copy), where
    print("%d hand-outs stopped half-way by a signal in %d sessions" % (total_interrupted, rounds))
    # Signals did stop hand-outs half-way (else this would test nothing).
    assert total_interrupted > 0
