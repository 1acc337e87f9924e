"""A long session through a small window stays within bounded memory: the peak resident size of a
process painting 30000 lines (some 120 MB of rows handed out) grows by far less than that."""

import os
import subprocess
import sys

import pytest

SESSION = r"""
import resource
import numpy as np
import vantor

pic = vantor.Picture(vantor.Aperture.gaussian(0.8), 512, 2, 4, arithmetic="{arithmetic}")
samples = np.linspace(0.0, 1.0, 512 * 3).reshape(512, 3)
handed_out = 0

def paint(lines):
    global handed_out
    for line in lines:
        pic.paint_line(line, 0, samples)
        handed_out += pic.finish_lines(line - 2)[1].nbytes if line >= 2 else 0

paint(range(0, 1000))
warm = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
paint(range(1000, 30000))
handed_out += pic.finish(30000)[1].nbytes
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(warm, peak, handed_out)
"""


@pytest.mark.skipif(bool(os.environ.get("VANTOR_SANITIZED")),
                    reason="under AddressSanitizer the peak size measures its quarantine of freed "
                           "memory; the release build runs this test")
def test_a_long_session_through_a_small_window_stays_within_bounded_memory():
    for arithmetic in ("float", "fixed"):
        result = subprocess.run([sys.executable, "-c", SESSION.format(arithmetic=arithmetic)],
                                check=True, capture_output=True, text=True)
        warm, peak, handed_out = map(int, result.stdout.split())
        assert handed_out == 30000 * 2 * 512 * 4
        growth = (peak - warm) * 1024  # ru_maxrss is in KiB on Linux
        assert growth < 8 << 20, "%s: peak grew by %d bytes" % (arithmetic, growth)


FAR_PAST = r"""
import resource
import numpy as np
import vantor

pic = vantor.Picture(vantor.Aperture.gaussian(1.0), 1024, 4, 2)
pic.paint_line(0, 0, np.full((1024, 3), 0.5))
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
rows = getattr(pic, "{call}")(5000)[1]
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(before, peak, rows.nbytes)
"""


@pytest.mark.skipif(bool(os.environ.get("VANTOR_SANITIZED")),
                    reason="under AddressSanitizer the peak size measures its quarantine of freed "
                           "memory; the release build runs this test")
@pytest.mark.parametrize("call", ["finish_lines", "finish"])
def test_finishing_far_past_the_window_takes_little_more_than_the_rows_returned(call):
    # 20000 rows of 4 KiB at once: the array grows in place as they come, never copied whole.
    result = subprocess.run([sys.executable, "-c", FAR_PAST.format(call=call)], check=True,
                            capture_output=True, text=True)
    before, peak, returned = map(int, result.stdout.split())
    assert returned >= 19999 * 1024 * 4
    growth = (peak - before) * 1024
    assert growth < 1.4 * returned, "%s: the peak grew by %.2f times the rows returned" % (
        call, growth / returned)
