"""What every test file of the package shares: the library they run against, in pytest's header."""

import vantor


def pytest_report_header(config):
    return "vantor %s; libvantor %s from %s" % (vantor.__version__, vantor.library_version(),
                                                vantor.library_path())
