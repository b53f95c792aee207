"""The program on a Linux desktop: started through sudo it binds its ports and
then serves as the user who started it; started by that user without the
right to the ports it says how to get it; installed, it finds its pages from
any folder."""

import os
import re
import pathlib
import shutil
import stat
import subprocess

import pytest

from harness.accounts import ScratchUser
from harness.clients import exchange, parse_response, read_one_response, request_bytes, tls_connect, upload_request
from harness.program import Run
from http_checks import assert_filled

ADDRESS = "10.77.1.2"


@pytest.fixture
def user():
    account = ScratchUser()
    yield account
    account.remove()


@pytest.fixture
def user_run(binary, user):
    """Starts a copy of the program that the user may run, from a copy of the
    test site in the user's home, with the given command before it."""
    runs = []
    program = user.make_dir("bin") / "brindleway"
    shutil.copy2(binary, program)

    def start(command=(), env=None):
        workdir = user.make_dir(f"run{len(runs)}")
        run = Run(program, workdir, [ADDRESS], home=user.home, command=command, env=env)
        runs.append(run)
        run.start()
        return run

    start.program = program
    yield start
    for run in runs:
        run.close()


def program_pid(run):
    """The program's process in the namespace (not ip, runuser or sudo)."""
    for pid in run.ns.pids():
        try:
            if pathlib.Path(f"/proc/{pid}/comm").read_text().strip() == "brindleway":
                return pid
        except FileNotFoundError:
            pass
    raise AssertionError(f"no brindleway process among {run.ns.pids()}")


def ids(pid, status="status"):
    fields = {}
    for line in pathlib.Path(f"/proc/{pid}/{status}").read_text().splitlines():
        name, _, value = line.partition(":")
        if name in ("Uid", "Gid", "Groups"):
            fields[name] = [int(v) for v in value.split()]
    return fields["Uid"], fields["Gid"], fields["Groups"]


def assert_runs_as(run, user):
    pid = program_pid(run)
    uids, gids, groups = ids(pid)
    assert uids == [user.uid] * 4, uids
    assert gids == [user.gid] * 4, gids
    assert 0 not in groups and user.gid in groups, groups
    # Every thread, the one started before the change included.
    threads = [ids(pid, f"task/{task.name}/status") for task in pathlib.Path(f"/proc/{pid}/task").iterdir()]
    assert len(threads) > 1 and all(thread == (uids, gids, groups) for thread in threads), threads


def owner(path):
    status = path.stat()
    return status.st_uid, status.st_gid


def test_started_through_sudo_serves_as_the_user(user, user_run):
    # The user's own download folder, as the desktop names it.
    user.write_file(".config/user-dirs.dirs", 'XDG_DOWNLOAD_DIR="$HOME/Incoming"\n')
    user.allow_sudo(user_run.program)
    run = user_run(command=[*user.as_user(), "sudo", "-n"]).wait_ready()
    assert_runs_as(run, user)

    content = os.urandom(50_000)
    response = parse_response(exchange(run.ns, run.chosen, upload_request(ADDRESS, "photo.jpg", content)))
    assert response.status == 200
    stored = user.home / "Incoming" / "photo.jpg"
    assert stored.read_bytes() == content
    assert owner(stored) == owner(stored.parent) == (user.uid, user.gid)
    # The user's usual permissions: sudo's umask is the user's, 022 at most.
    assert stat.S_IMODE(stored.stat().st_mode) & 0o022 == 0

    # A request over TLS: the certificate and its key are there by then.
    assert run.ns.wait_listening(run.chosen, 443, timeout=30)
    with tls_connect(run.ns, run.chosen) as tls:
        tls.sendall(request_bytes("GET", "/credits", ADDRESS))
        answer, _ = read_one_response(tls)
    assert answer.status == 200

    plain_log, secure_log = run.log_paths()
    assert "POST /upload" in plain_log.read_text()
    store = user.home / ".brindleway"
    made = [plain_log, secure_log, *[p for p in (user.home / ".bwlogs").rglob("*")], *store.rglob("*")]
    assert all(owner(path) == (user.uid, user.gid) for path in made), \
        [(str(p), owner(p)) for p in made if owner(p) != (user.uid, user.gid)]
    key = store / "keys" / "brindleway_key.pem"
    assert stat.S_IMODE(key.stat().st_mode) == 0o600
    assert list((store / "MY").glob("*.pem")), "no certificate in the user's store"


@pytest.mark.parametrize("variables", [
    pytest.param(lambda u: {"SUDO_UID": str(u.uid), "SUDO_GID": str(u.gid), "SUDO_USER": u.name}, id="sudo"),
    pytest.param(lambda u: {"PKEXEC_UID": str(u.uid)}, id="pkexec"),
    pytest.param(lambda u: {"DOAS_USER": u.name}, id="doas"),
])
def test_root_named_by_a_helper_serves_as_that_user(user, user_run, tmp_path, variables):
    # Root's own home stays untouched: the user's comes from the user database.
    root_home = tmp_path / "root-home"
    root_home.mkdir()
    run = user_run(env={"HOME": str(root_home), "USER": "root", **variables(user)}).wait_ready()
    assert_runs_as(run, user)
    response = parse_response(exchange(run.ns, run.chosen, upload_request(ADDRESS, "note.txt", b"hello")))
    assert response.status == 200
    assert (user.home / "Downloads" / "note.txt").read_bytes() == b"hello"
    assert list(root_home.iterdir()) == []


def test_root_on_its_own_serves_as_root(launch):
    run = launch().wait_ready()
    uids, _, _ = ids(program_pid(run))
    assert uids == [0] * 4


def test_a_user_that_cannot_be_found_stops_it_before_it_serves(binary, tmp_path):
    run = Run(binary, tmp_path / "run", [ADDRESS], env={"SUDO_UID": "4000000000", "SUDO_GID": "4000000000"})
    try:
        run.start()
        run.term.wait_for_text("Cannot give up root for the user who started the program, error: 1168")
        assert run.term.running(), "the message stays on the screen"
        # It goes no further: no activity area, no logs.
        with pytest.raises(AssertionError):
            run.term.wait_for_text("Show send/receive: ", timeout=1)
        assert not (run.home / ".bwlogs").exists()
    finally:
        run.close()


def test_user_without_the_port_right_is_told_how_to_get_it(user, user_run):
    run = user_run(command=user.as_user())
    run.term.wait_for_text("Cannot bind socket error: 5")
    lines = run.term.text().splitlines()
    row = next(n for n, line in enumerate(lines) if "Cannot bind socket error: 5" in line)
    # The QR code's caption may share the row, far to the right.
    hint = [re.split(r"\s{3,}", line.strip())[0] for line in lines[row + 1:row + 3]]
    assert hint[0] == "Ports 80 and 443 need root: start it with sudo, or allow them to it once with", hint
    assert hint[1] == f"sudo setcap cap_net_bind_service=+ep {user_run.program}", hint
    assert run.term.running(), "the error stays on the screen"


def test_installed_program_serves_its_pages_from_any_folder(binary, launch, tmp_path):
    build = binary.parent
    if not (build / "cmake_install.cmake").exists():
        pytest.skip(f"{binary} is not in a CMake build folder to install from")
    prefix = tmp_path / "prefix"
    done = subprocess.run(["cmake", "--install", str(build), "--prefix", str(prefix)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout + done.stderr
    site = prefix / "share" / "brindleway" / "site"
    assert (prefix / "bin" / "brindleway").is_file() and (site / "html").is_dir()

    run = Run(prefix / "bin" / "brindleway", tmp_path / "empty", [ADDRESS], site=_empty(tmp_path))
    try:
        run.start().wait_ready()
        page = parse_response(exchange(run.ns, run.chosen, request_bytes("GET", "/credits", ADDRESS)))
        assert page.status == 200
        texts = assert_filled(site / "html" / "en" / "light" / "credits", page.body)
        assert texts[1] == _project_version()
        image = parse_response(exchange(run.ns, run.chosen, request_bytes("GET", "/images/tbw_send.png", ADDRESS)))
        assert image.body == (site / "images" / "bw_images_light_theme" / "tbw_send.png").read_bytes()
    finally:
        run.close()


def _empty(tmp_path):
    """A folder without pages to start the program from."""
    folder = tmp_path / "nothing"
    folder.mkdir()
    return folder


def _project_version():
    text = (pathlib.Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    return text.split("project(brindleway VERSION ", 1)[1].split()[0]
