"""Folders sent as the page sends them: each file a resumable upload whose
name is its path inside the folder, with the batch's token in Upload-Batch.
The tree arrives whole under one top folder, a second send of it gets a
folder of its own, every way out of the top folder is refused with its reason
while the rest lands, and a cut in the middle of a batch resumes. A file the
page sends by the form instead carries its path as the part's file name with
the same token, and lands beside the batch's others."""

import hashlib
import random
import time

import pytest

from harness.clients import upload_request
from harness.resumable import Connection, append, ask, creation, head
from harness.scenarios import secure_ready

ADDRESS = "10.77.1.2"
SERVICES = [80, 443]

TREE = {
    "Vacances \u00e9t\u00e9/a.txt": 1_000,
    "Vacances \u00e9t\u00e9/Jour 1/\u5199\u771f.jpg": 30_000,
    "Vacances \u00e9t\u00e9/Jour 1/Soir/\u00fcber.bin": 200_000,
    "Vacances \u00e9t\u00e9/Jour 2/b.txt": 0,
}


def content_of(path, size):
    return random.Random(path).randbytes(size)


def send_file(run, port, batch, path, content):
    """One file of a batch in one creation; the final answer."""
    fields = [("Upload-Batch", batch)]
    return ask(run, port, creation(ADDRESS, path, content, complete=True, headers=fields))[1]


def tree_of(root):
    """{relative path: sha256} of every file below root."""
    return {str(path.relative_to(root)): hashlib.sha256(path.read_bytes()).hexdigest()
            for path in sorted(root.rglob("*")) if path.is_file()}


def expected_tree(top, tree):
    return {top + path[path.index("/"):]: hashlib.sha256(content_of(path, size)).hexdigest()
            for path, size in tree.items()}


@pytest.mark.parametrize("port", SERVICES)
def test_a_tree_arrives_whole_and_a_second_send_gets_a_folder_of_its_own(launch, port):
    run = secure_ready(launch())
    for batch in ("batch-one-0001", "batch-two-0002"):
        for path, size in TREE.items():
            answer = send_file(run, port, batch, path, content_of(path, size))
            assert answer is not None and answer.status == 200, (path, answer and answer.status_line)
    top = "Vacances \u00e9t\u00e9"
    assert tree_of(run.downloads) == {**expected_tree(top, TREE), **expected_tree(top + " (1)", TREE)}


@pytest.mark.parametrize("port", SERVICES)
def test_every_way_out_of_the_folder_is_refused_with_its_reason_while_the_rest_lands(launch, port):
    run = secure_ready(launch())
    batch = "batch-bad-0003"
    refused = {
        "Docs/../escape.txt": "the path holds",
        "Docs/CON": None,  # a device only on Windows
        "Docs/sub\\dir.txt": "backslash",
        "Docs/invoice\u202efdp.exe": "reorders text",
        "/etc/passwd-copy": "root",
        "Docs/..%2Fescape.txt": "escaped slash",
        "Docs/a%5cb.txt": "escaped slash",
    }
    landed = {"Docs/one.txt": 10, "Docs/deep/two.txt": 20}
    for path, size in list(landed.items())[:1]:
        assert send_file(run, port, batch, path, content_of(path, size)).status == 200
    for path, reason in refused.items():
        answer = send_file(run, port, batch, path, b"x")
        if reason is None:
            continue
        assert answer.status == 400, (path, answer.status_line)
        assert reason in (answer.header("Upload-Refusal") or ""), (path, answer.headers)
    for path, size in list(landed.items())[1:]:
        assert send_file(run, port, batch, path, content_of(path, size)).status == 200
    found = tree_of(run.downloads)
    for path, size in landed.items():
        assert found.pop(path) == hashlib.sha256(content_of(path, size)).hexdigest()
    # Only the device name that Linux stores may have landed beside them.
    assert set(found) <= {"Docs/CON"}, found
    assert not (run.downloads.parent / "escape.txt").exists()


def test_a_link_or_a_file_in_the_way_is_not_followed(launch, tmp_path):
    run = secure_ready(launch())
    outside = tmp_path / "outside"
    outside.mkdir()
    batch = "batch-link-0004"
    assert send_file(run, 80, batch, "Album/first.txt", b"first").status == 200
    (run.downloads / "Album" / "link").symlink_to(outside)
    (run.downloads / "Album" / "plain").write_bytes(b"a file")
    for path in ("Album/link/x.txt", "Album/plain/x.txt"):
        answer = send_file(run, 80, batch, path, b"x")
        assert answer.status == 409, (path, answer.status_line)
        assert "in the way" in answer.header("Upload-Refusal"), answer.headers
    assert list(outside.iterdir()) == []


@pytest.mark.parametrize("port", SERVICES)
def test_a_cut_in_the_middle_of_a_batch_resumes(launch, port):
    run = secure_ready(launch())
    batch = "batch-cut-0005"
    first, middle, last = "Set/1.bin", "Set/sub/2.bin", "Set/3.bin"
    assert send_file(run, port, batch, first, content_of(first, 5_000)).status == 200
    content = content_of(middle, 2_000_000)
    interim, created = ask(run, port, creation(ADDRESS, middle, length=len(content),
                                               headers=[("Upload-Batch", batch)]))
    assert created.status == 201, created.status_line
    target = created.header("Location")
    sent = len(content) * 3 // 5
    with Connection(run, port) as cut:
        cut.send(append(ADDRESS, target, 0, content[:sent], content_length=len(content)))
        deadline = time.monotonic() + 10
        while not any(p.stat().st_size > 0 for p in (run.downloads / "Set" / "sub").glob("*.tmp")):
            assert time.monotonic() < deadline, "the first bytes were not stored"
            time.sleep(0.05)
    offset = 0
    for _ in range(100):
        answer = ask(run, port, head(ADDRESS, target), head_only=True)[1]
        offset = int(answer.header("Upload-Offset"))
        if offset > 0:
            break
        time.sleep(0.05)
    assert 0 < offset <= sent
    done = ask(run, port, append(ADDRESS, target, offset, content[offset:], complete=True))[1]
    assert done.status == 200, done.status_line
    assert send_file(run, port, batch, last, content_of(last, 7_000)).status == 200
    assert tree_of(run.downloads) == {
        first: hashlib.sha256(content_of(first, 5_000)).hexdigest(),
        middle: hashlib.sha256(content).hexdigest(),
        last: hashlib.sha256(content_of(last, 7_000)).hexdigest(),
    }


def send_form(run, port, path, content, batch=None):
    """One file by the form, naming the batch when given; the answer."""
    fields = [("Upload-Batch", batch)] if batch else []
    return ask(run, port, upload_request(ADDRESS, path, content, headers=fields))[1]


@pytest.mark.parametrize("port", SERVICES)
def test_a_form_post_of_the_batch_lands_in_the_batchs_folder_beside_its_resumable_files(launch, port):
    run = secure_ready(launch())
    batch = "batch-form-0006"
    (run.downloads / "Album").mkdir(parents=True)
    first, deep = "Album/one.txt", "Album/Jour 1/Soir/\u00fcber.bin"
    assert send_file(run, port, batch, first, content_of(first, 1_000)).status == 200
    answer = send_form(run, port, deep, content_of(deep, 70_000), batch)
    assert answer.status == 200, answer.status_line
    assert "Album (1)/Jour 1/Soir/\u00fcber.bin".encode() in answer.body
    # Another batch gets a folder of its own; no batch, the name's last part alone.
    assert send_form(run, port, "Album/two.txt", b"other batch", "batch-form-0007").status == 200
    assert send_form(run, port, "Album/sub/three.txt", b"no batch").status == 200
    assert tree_of(run.downloads) == {
        "Album (1)/one.txt": hashlib.sha256(content_of(first, 1_000)).hexdigest(),
        "Album (1)/Jour 1/Soir/\u00fcber.bin": hashlib.sha256(content_of(deep, 70_000)).hexdigest(),
        "Album (2)/two.txt": hashlib.sha256(b"other batch").hexdigest(),
        "three.txt": hashlib.sha256(b"no batch").hexdigest(),
    }


@pytest.mark.parametrize("port", SERVICES)
def test_a_form_post_of_the_batch_with_a_refused_path_stores_nothing(launch, port):
    run = secure_ready(launch())
    batch = "batch-form-0008"
    assert send_form(run, port, "Docs/one.txt", b"one", batch).status == 200
    (run.downloads / "Docs" / "plain").write_bytes(b"a file")
    for path, status, reason in (("Docs/../escape.txt", 400, "the path holds"),
                                 ("Docs/sub\\x.txt", 400, "backslash"),
                                 ("Docs/plain/x.txt", 409, "in the way")):
        answer = send_form(run, port, path, b"x" * 5_000, batch)
        assert answer.status == status, (path, answer.status_line)
        assert reason in (answer.header("Upload-Refusal") or ""), (path, answer.headers)
        if path == "Docs/../escape.txt":
            run.term.wait_for_text('a name this PC cannot store: "' + path + '"')
    assert tree_of(run.downloads) == {"Docs/one.txt": hashlib.sha256(b"one").hexdigest(),
                                      "Docs/plain": hashlib.sha256(b"a file").hexdigest()}
    assert not (run.downloads.parent / "escape.txt").exists()
