"""Errors: the exception design.md names for each kind of failure, with the library's message
naming the value; a failed call changes nothing; an exception in the row sink stays out of C."""

import math

import numpy as np
import pytest

import vantor


def colour():
    return vantor.Picture(vantor.Aperture.box(3, 3), 16, 2, 2)


def grey():
    return vantor.Picture(vantor.Aperture.box(3, 3), 16, 2, 2, channels="grey")


def finished():
    pic = colour()
    pic.finish(1)
    return pic


def closed():
    pic = colour()
    pic.close()
    pic.close()  # safe to repeat
    return pic


def past_first_line():
    pic = colour()
    pic.finish_lines(1)
    return pic


# (what, call, exception, text the message holds)
CASES = [
    ("weights not 2-D", lambda: vantor.Aperture([1.0, 2.0]), ValueError, "(2,)"),
    ("sigma not positive", lambda: vantor.Aperture.gaussian(-1.5), ValueError, "-1.5"),
    ("sigma not finite", lambda: vantor.Aperture.gaussian(math.nan), ValueError, "nan"),
    ("radius infinite", lambda: vantor.Aperture.disk(math.inf), ValueError, "inf"),
    ("box of negative width", lambda: vantor.Aperture.box(-2, 3), ValueError, "-2"),
    ("sigma not a number", lambda: vantor.Aperture.gaussian("wide"), TypeError, "sigma"),
    ("gain for raster height 0", lambda: vantor.Aperture.box(2, 2).flat_field_gain(0),
     ValueError, "0"),
    ("no columns", lambda: vantor.Picture(vantor.Aperture.box(1, 1), 0, 2, 2), ValueError, "0"),
    ("window of -3 lines", lambda: vantor.Picture(vantor.Aperture.box(1, 1), 4, 2, -3),
     ValueError, "-3"),
    ("columns past 32 bits", lambda: vantor.Picture(vantor.Aperture.box(1, 1), 1 << 32, 2, 2),
     ValueError, "4294967296"),
    ("columns not whole", lambda: vantor.Picture(vantor.Aperture.box(1, 1), 4.5, 2, 2),
     TypeError, "columns"),
    ("unknown arithmetic", lambda: vantor.Picture(vantor.Aperture.box(1, 1), 4, 2, 2,
                                                  arithmetic="double"), ValueError, "'double'"),
    ("unknown channels", lambda: vantor.Picture(vantor.Aperture.box(1, 1), 4, 2, 2,
                                                channels="gray"), ValueError, "'gray'"),
    ("not an aperture", lambda: vantor.Picture([[1.0]], 4, 2, 2), TypeError, "list"),
    ("window over the size limit",
     lambda: vantor.Picture(vantor.Aperture.box(1, 1), 2**31 - 1, 2**20, 2**20), MemoryError,
     "2147483647"),
    ("negative run", lambda: colour().paint(0, 0, -1, 1.0, 1.0, 1.0), ValueError, "-1"),
    ("line past the window", lambda: colour().paint(2, 0, 1, 1.0, 1.0, 1.0), ValueError, "2"),
    ("line already finished", lambda: past_first_line().paint(0, 0, 1, 1.0, 1.0, 1.0),
     ValueError, "0"),
    ("grey paint on a colour picture", lambda: colour().paint(0, 0, 1, 0.5), ValueError, ""),
    ("colour paint on a grey picture", lambda: grey().paint(0, 0, 1, 0.5, 0.5, 0.5),
     ValueError, ""),
    ("two values", lambda: colour().paint(0, 0, 1, 0.5, 0.5), TypeError, "2 values"),
    ("colour samples 1-D", lambda: colour().paint_line(0, 0, [0.5, 0.5, 0.5]), ValueError, "(3,)"),
    ("grey samples 2-D", lambda: grey().paint_line(0, 0, [[0.5]]), ValueError, "(1, 1)"),
    ("samples not numbers", lambda: grey().paint_line(0, 0, ["dark"]), ValueError,
     "paint_line: samples"),
    ("grey8 from a colour picture", lambda: colour().finish_lines(1, layout="grey8"),
     ValueError, ""),
    ("unknown layout", lambda: colour().finish(1, layout="png"), ValueError, "'png'"),
    ("painting after finish", lambda: finished().paint(1, 0, 1, 1.0, 1.0, 1.0), RuntimeError, ""),
    ("finishing again at another line", lambda: finished().finish(2), RuntimeError, "finished"),
    ("promising lines after finish", lambda: finished().finish_lines(2), RuntimeError,
     "finished"),
    ("gain of 0", lambda: colour().__setattr__("gain", 0.0), ValueError, "0"),
    ("gain not a number", lambda: vantor.Picture(vantor.Aperture.box(1, 1), 4, 2, 2,
                                                 gain=math.nan), ValueError, "nan"),
    ("gain not real", lambda: vantor.Picture(vantor.Aperture.box(1, 1), 4, 2, 2, gain="x"),
     TypeError, "gain"),
    ("peak gain for raster height -2", lambda: vantor.Aperture.box(2, 2).peak_row_gain(-2),
     ValueError, "-2"),
    ("rows far past those held", lambda: colour().copy_rows(0, 2**31 - 1), ValueError,
     "2147483646"),
    ("a closed picture's geometry", lambda: closed().columns, RuntimeError, "closed"),
    ("rows not held", lambda: colour().copy_rows(1000, 1), ValueError, "1000"),
    ("a negative row count", lambda: colour().copy_rows(0, -1), ValueError, "-1"),
    ("a closed picture", lambda: closed().convert(), RuntimeError, "closed"),
]


@pytest.mark.parametrize("what, call, exception, text", CASES, ids=[c[0] for c in CASES])
def test_each_failure_raises_its_exception_naming_the_value(what, call, exception, text):
    with pytest.raises(exception) as caught:
        call()
    message = str(caught.value)
    assert message and text in message
    if exception is not TypeError and "vantor." not in message:
        assert message.startswith("vantor_"), message  # the library's own message


def session(pic, failures):
    """Paints a small picture, trying `failures` between the calls; returns all rows."""
    spot = pic.paint_line
    rows = []
    for line in range(4):
        for fail in failures:
            with pytest.raises((ValueError, TypeError)):
                fail(pic, line)
        spot(line, -1, np.linspace(0.0, 1.0, 18 * 3).reshape(18, 3))
        pic.paint(line, 5, 3, 0.25, 0.5, 1.0)
        rows.append(pic.finish_lines(line)[1])
    rows.append(pic.finish(4)[1])
    return np.concatenate(rows)


def test_a_failed_call_changes_nothing():
    failures = [
        lambda pic, line: pic.paint(line, 0, -5, 1.0, 1.0, 1.0),
        lambda pic, line: pic.paint(line + 2, 0, 1, 1.0, 1.0, 1.0),
        lambda pic, line: pic.paint(line - 2, 0, 1, 1.0, 1.0, 1.0),  # finished, or before 0
        lambda pic, line: pic.paint_line(line, 0, np.ones(7)),
        lambda pic, line: pic.paint_line(line + 2, 0, np.ones((4, 3))),
        lambda pic, line: pic.finish_lines(line, layout="grey8"),
        lambda pic, line: pic.copy_rows(-50, 3),
    ]
    spot = vantor.Aperture.gaussian(0.8)
    for arithmetic in ("float", "fixed"):
        plain = session(vantor.Picture(spot, 16, 2, 2, arithmetic=arithmetic), [])
        tried = session(vantor.Picture(spot, 16, 2, 2, arithmetic=arithmetic), failures)
        assert np.array_equal(plain, tried)


class Interrupted(Exception):
    pass


class InterruptedAfter:
    """libvantor's functions, but the `call`-th call of `name` raises Interrupted after it
    returned, as a signal landing just then would."""

    def __init__(self, name, call):
        self.name, self.calls, self.call = name, 0, call

    def __getattr__(self, name):
        function = getattr(vantor._library.lib, name)
        if name != self.name:
            return function

        def interrupted(*arguments):
            status = function(*arguments)
            self.calls += 1
            if self.calls == self.call:
                raise Interrupted("after call %d" % self.calls)
            return status
        return interrupted


def test_finishing_again_after_finish_gives_no_rows():
    pic = colour()
    first_row, rows = pic.finish(3)
    assert (first_row, len(rows)) == (0, 6)
    first_row, rows = pic.finish(3)
    assert (first_row, rows.shape) == (6, (0, 16, 4))


@pytest.mark.parametrize("name", ["vantor_picture_finish_lines_into", "vantor_picture_finish_into"])
@pytest.mark.parametrize("call", [1, 2])
def test_an_exception_after_a_hand_out_returned_loses_no_row(monkeypatch, name, call):
    # A window of 8 lines, handed out in pieces: the first call's room is what the window holds,
    # so finishing 40 lines at once takes several calls.
    spot = vantor.Aperture.gaussian(0.8)
    reference = vantor.Picture(spot, 12, 2, 8, channels="grey")
    pic = vantor.Picture(spot, 12, 2, 8, channels="grey")
    for p in (reference, pic):
        for line in range(8):
            p.paint_line(line, 0, np.linspace(0.0, 1.0, 12))
    expected = reference.finish(40)[1]
    finishing = pic.finish_lines if name.endswith("lines_into") else pic.finish

    monkeypatch.setattr(vantor, "lib", InterruptedAfter(name, call))
    with pytest.raises(Interrupted) as caught:
        finishing(40)
    monkeypatch.undo()
    got = caught.value.rows
    assert caught.value.first_row == 0 and len(got) > 0
    assert len(got) == pic.finished_rows  # every row libvantor handed out, and only those
    assert np.array_equal(got, expected[:len(got)])
    first_row, rest = pic.finish(40)  # goes on from the first row not taken
    assert first_row == len(got) and np.array_equal(rest, expected[len(got):])
