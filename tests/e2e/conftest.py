import os
import pathlib

import pytest

from harness.program import Run

REPO = pathlib.Path(__file__).resolve().parents[2]

collect_ignore = ["browser", "fixtures"]


def binary_path():
    return pathlib.Path(os.environ.get("BW_BINARY", REPO / "build" / "brindleway")).resolve()


def pytest_sessionfinish(session, exitstatus):
    """With BW_REQUIRE_E2E=1 a run in which no test passed (every one skipped)
    fails: a suite that silently did nothing must not read as a success."""
    if os.environ.get("BW_REQUIRE_E2E") != "1" or exitstatus != 0:
        return
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    if reporter is not None and not reporter.stats.get("passed"):
        reasons = sorted({str(report.longrepr[-1]) for report in reporter.stats.get("skipped", [])
                          if isinstance(report.longrepr, tuple)})
        reporter.write_line(f"e2e: FAILED: every test skipped: {'; '.join(reasons) or 'no reason given'}", red=True)
        session.exitstatus = 1


@pytest.fixture(scope="session")
def binary():
    if os.geteuid() != 0:
        pytest.skip("the end-to-end tests need root for network namespaces")
    path = binary_path()
    if not os.access(path, os.X_OK):
        pytest.fail(f"no program at {path}: build it first or set BW_BINARY")
    return path


@pytest.fixture
def launch(binary, tmp_path):
    """Starts the program in a namespace of its own; every run is torn down
    (process killed, namespaces deleted) however the test ends.

    launch(addresses=("10.77.1.2",), start=True, home=None, site=None, env=None, args=()) -> Run
    """
    runs = []

    def start(addresses=("10.77.1.2",), start=True, home=None, site=None, env=None, args=()):
        workdir = tmp_path / f"run{len(runs)}"
        workdir.mkdir()
        run = Run(binary, workdir, addresses, home=home, site=site, env=env, args=args)
        runs.append(run)
        if start:
            run.start()
        return run

    yield start
    reports = []
    for run in runs:
        run.close()
        reports += run.sanitizer_reports()
    assert not reports, f"sanitizer reports on the terminal: {reports}"
