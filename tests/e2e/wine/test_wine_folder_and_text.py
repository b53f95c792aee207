"""A folder of two levels and a text, on the program built for Windows, under
Wine: the tree lands whole under one top folder, a component Windows stores
otherwise ("CON", "a:b", a trailing dot) is refused with its reason, and the
text lands as a .txt file. What the module stores is removed at its end: the
Downloads folder is the Wine profile's, shared with the other modules."""

import hashlib
import random
import shutil
import urllib.parse

from harness.clients import request_bytes
from harness.resumable import ask, creation

ADDRESS = "10.77.1.2"


def send_file(run, batch, path, content):
    return ask(run, 80, creation(ADDRESS, path, content, complete=True, headers=[("Upload-Batch", batch)]))[1]


def test_a_folder_of_two_levels_and_a_text_arrive(program):
    top = "Dossier \u00e9t\u00e9"
    files = {f"{top}/a.txt": 1_000, f"{top}/Niveau 1/b \u5199\u771f.bin": 300_000, f"{top}/Niveau 1/c.bin": 0}
    text_before = set(program.downloads.glob("Text *.txt"))
    try:
        for path, size in files.items():
            answer = send_file(program, "wine-batch-0001", path, random.Random(path).randbytes(size))
            assert answer is not None and answer.status == 200, (path, answer)
        for path in (f"{top}/CON", f"{top}/Niveau 1/a:b.txt", f"{top}/trailing./x.txt"):
            answer = send_file(program, "wine-batch-0001", path, b"x")
            assert answer.status == 400, (path, answer.status_line)
            assert answer.header("Upload-Refusal") == "a name the PC cannot store", answer.headers
        for path, size in files.items():
            stored = (program.downloads / path).read_bytes()
            assert hashlib.sha256(stored).digest() == hashlib.sha256(random.Random(path).randbytes(size)).digest()
        assert sorted(str(p.relative_to(program.downloads / top)).replace("\\", "/")
                      for p in (program.downloads / top).rglob("*")) == ["Niveau 1", "Niveau 1/b \u5199\u771f.bin",
                                                                         "Niveau 1/c.bin", "a.txt"]

        body = urllib.parse.urlencode({"text": "ligne \u00e9\nsecond"}).encode()
        answer = ask(program, 80, request_bytes("POST", "/text", ADDRESS, [
            ("Content-Type", "application/x-www-form-urlencoded"), ("Content-Length", str(len(body)))], body))[1]
        assert answer.status == 200, answer.status_line
        texts = set(program.downloads.glob("Text *.txt")) - text_before
        assert len(texts) == 1, texts
        assert texts.pop().read_bytes() == "ligne \u00e9\nsecond".encode()
    finally:
        shutil.rmtree(program.downloads / top, ignore_errors=True)
        for path in set(program.downloads.glob("Text *.txt")) - text_before:
            path.unlink()
