"""Steps several end-to-end files share: waiting for the secure service,
for the temporary files of uploads under way, and running clients at once."""

import threading
import time


def secure_ready(run):
    """The program is ready and port 443 listens (the certificate is made)."""
    run.wait_ready()
    assert run.ns.wait_listening(run.chosen, 443, timeout=30), "port 443 is not listening"
    return run


def wait_for_temporary_files(run, count, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if len(list(run.downloads.glob("*.tmp"))) == count:
            return
        time.sleep(0.05)
    raise AssertionError(f"wanted {count} temporary files, have {sorted(p.name for p in run.downloads.iterdir())}")


def run_together(*scenarios, bound=120):
    """Runs the scenarios at once, each on a thread, and raises their failures."""
    failures = []

    def guarded(scenario):
        try:
            scenario()
        except BaseException as error:  # noqa: BLE001 - reported below
            failures.append(f"{getattr(scenario, '__name__', scenario)}: {error!r}")

    threads = [threading.Thread(target=guarded, args=(s,)) for s in scenarios]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(bound)
    assert not any(thread.is_alive() for thread in threads), "a scenario did not end"
    assert not failures, "\n".join(failures)
