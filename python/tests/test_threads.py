"""Threads: a long call lets other threads run; one picture used from several threads at once is
serialised, never corrupted."""

import sys
import threading
import time

import numpy as np

import vantor


def test_another_threads_counter_advances_while_a_long_paint_line_runs():
    # A 49 x 49 spot at each of 60000 columns: a call of many milliseconds, all inside the library.
    pic = vantor.Picture(vantor.Aperture.gaussian(8.0), 60000, 4, 1, channels="grey")
    samples = np.full(60000, 0.5)
    counter, stop = [0], threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0.0001)  # gives the interpreter lock back as soon as the call returns

    thread = threading.Thread(target=count)
    switch = sys.getswitchinterval()
    # With a long switch interval this thread keeps the interpreter lock between reading the
    # counter and entering the call: the counter can only move while the call runs.
    sys.setswitchinterval(5.0)
    try:
        thread.start()
        while counter[0] == 0:
            time.sleep(0.001)
        before = counter[0]
        pic.paint_line(0, 0, samples)
        during = counter[0] - before
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(switch)
    assert during > 0


def paint_calls(seed, lines):
    rng = np.random.default_rng(seed)
    calls = []
    for _ in range(200):
        line = int(rng.integers(0, lines))
        calls.append((line, int(rng.integers(-3, 40)), rng.uniform(0.0, 0.2, (8, 3))))
    return calls


def test_one_picture_used_from_several_threads_at_once_is_not_corrupted():
    # Fixed point adds integers: the sum is the same in any order, so the rows must equal those
    # of the same calls made one after another however the threads interleave.
    spot = vantor.Aperture.gaussian(1.2)
    work = [paint_calls(seed, 4) for seed in range(4)]

    def picture():
        return vantor.Picture(spot, 40, 3, 4, arithmetic="fixed")

    alone = picture()
    for calls in work:
        for call in calls:
            alone.paint_line(*call)
    expected = alone.finish(4)[1]

    shared = picture()
    failures = []
    start = threading.Barrier(len(work) + 1)  # the painters and the viewer set off together

    def painter(calls):
        try:
            start.wait()
            for call in calls:
                shared.paint_line(*call)
        except BaseException as error:  # reported below, in the test's own thread
            failures.append(error)

    def viewer():
        try:
            start.wait()
            for _ in range(200):
                shared.convert()
                first, end = shared.held_rows()
                shared.copy_rows(first, end - first)
        except BaseException as error:
            failures.append(error)

    threads = [threading.Thread(target=painter, args=(calls,)) for calls in work]
    threads.append(threading.Thread(target=viewer))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not failures
    assert np.array_equal(shared.finish(4)[1], expected)


def test_close_waits_for_a_call_in_progress():
    pic = vantor.Picture(vantor.Aperture.gaussian(8.0), 60000, 4, 1, channels="grey")
    samples = np.full(60000, 0.5)
    started = threading.Event()
    errors = []

    def paint():
        started.set()
        try:
            pic.paint_line(0, 0, samples)
        except BaseException as error:
            errors.append(error)

    thread = threading.Thread(target=paint)
    thread.start()
    started.wait()
    pic.close()
    thread.join()
    # Either the paint ran first and close waited for it, or close won and the paint was refused
    # by name; never a call on freed memory.
    assert not errors or "closed" in str(errors[0])
