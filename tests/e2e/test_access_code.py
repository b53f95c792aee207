"""The access code (`brindleway --code`): shown beside the QR code, carried by
the QR code's address, traded for a token in a cookie; every request without
the token gets the code page or a refusal, on both services."""

import re
import shutil

import pytest

from harness.clients import multipart_body, request_bytes
from harness.netns import _ip
from harness.resumable import ask, creation, delete, head
from harness.resumable import append as patch
from harness.scenarios import secure_ready
from test_address_panel import decoded_texts

# Under the address to open (one address: row 12), clear of the record of arrivals.
CODE_COLUMN, CODE_ROW = 7, 13
CODE_LINE = re.compile(r"Access code: (\d{6})")
TOKEN_COOKIE = re.compile(r"bw_access=([0-9a-f]{32})")
UPLOAD_RESOURCE = "/upload/" + "0123456789abcdef" * 2
PORTS = pytest.mark.parametrize("port", [80, 443], ids=["plain", "secure"])

OWN_IMAGES = ["/favicon.ico", "/images/logo6_tollerbankwood.png", "/images/tbw_bg.png", "/images/tbw_top_bg.png",
              "/images/crypto_lock_illu_marlowquint.png"]
OTHER_IMAGES = ["/images/tbw_checkedfolder.png", "/images/tbw_openfolder.png", "/images/tbw_quit.png",
                "/images/tbw_welcome.png", "/images/tbw_send.png", "/images/tbw_ticksuccess.png",
                "/images/eloge-merite-IA.png", "/images/illustration-parametre-theme.png", "/images/tbw_tickwrong.png"]
PAGES = ["/", "/credits", "/settings", "/success", "/erreur_404", "/erreur_fichier_nul", "/nothing", "/theme",
         "/upload", "/code"]


def started(launch, **kwargs):
    run = secure_ready(launch(args=["--code"], **kwargs))
    run.term.wait_for_text("Access code: ", row=CODE_ROW, column=CODE_COLUMN, timeout=10)
    run.term.wait_output_quiet()
    return run


def shown_code(run):
    match = CODE_LINE.fullmatch(run.term.text(CODE_ROW)[CODE_COLUMN:CODE_COLUMN + 19])
    assert match, run.term.dump()
    return match.group(1)


def other_code(code):
    return f"{(int(code) + 1) % 1000000:06d}"


def get(run, port, target, cookie=None, source=None, method="GET"):
    headers = [("Cookie", cookie)] if cookie else []
    return ask(run, port, request_bytes(method, target, run.chosen, headers), source=source)[1]


def post_code(run, port, code, source=None):
    body = f"code={code}".encode()
    data = request_bytes("POST", "/code", run.chosen, [("Content-Type", "application/x-www-form-urlencoded"),
                                                        ("Content-Length", str(len(body)))], body)
    return ask(run, port, data, source=source)[1]


def token_of(answer, port):
    """The token of a 303 answer to the right code, its cookie checked."""
    assert answer.status == 303, answer.raw[:300]
    assert answer.header("Location") == "/"
    cookie = answer.header("Set-Cookie")
    attributes = [part.strip() for part in cookie.split(";")]
    match = TOKEN_COOKIE.fullmatch(attributes[0])
    assert match, cookie
    expected = {"Path=/", "HttpOnly", "SameSite=Strict"} | ({"Secure"} if port == 443 else set())
    assert set(attributes[1:]) == expected, cookie
    return attributes[0]


def assert_code_page(answer, status, page="code", theme="light"):
    assert answer.status == status, answer.raw[:300]
    assert answer.header("Content-Type") == "text/html"
    assert answer.body.decode().startswith(f"<!DOCTYPE html><html><body><p>{theme} {page} time="), answer.body[:200]


def add_sources(run, count, first=11):
    sources = [f"10.77.1.{first + n}" for n in range(count)]
    for source in sources:
        _ip("-n", run.ns.name, "addr", "add", f"{source}/24", "dev", "bwv0")
    return sources


@PORTS
@pytest.mark.skipif(shutil.which("zbarimg") is None, reason="zbarimg (zbar-tools) is not installed")
def test_qr_code_carries_the_code_and_lets_the_phone_in(launch, tmp_path, port):
    run = started(launch)
    code = shown_code(run)
    assert decoded_texts(run.term, tmp_path) == [f"http://{run.chosen}/?code={code}"]

    cookie = token_of(get(run, port, f"/?code={code}"), port)
    index = get(run, port, "/", cookie)
    assert index.status == 200 and b"<title>light index</title>" in index.body, index.raw[:300]
    content_type, body = multipart_body("photo.jpg", b"\xff\xd8 from the phone \xff\xd9")
    sent = ask(run, port, request_bytes("POST", "/upload", run.chosen, [
        ("Cookie", cookie), ("Content-Type", content_type), ("Content-Length", str(len(body)))], body))[1]
    assert sent.status == 200
    assert (run.downloads / "photo.jpg").read_bytes() == b"\xff\xd8 from the phone \xff\xd9"

    # The theme cookie works beside the token, whichever comes first.
    theme = ask(run, port, request_bytes("POST", "/theme", run.chosen, [
        ("Cookie", cookie), ("Content-Length", "10")], b"theme=dark"))[1]
    assert theme.status == 301
    for both in (f"{cookie}; theme=dark", f"theme=dark; {cookie}"):
        assert b"<title>dark index</title>" in get(run, port, "/", both).body, both

    log = run.secure_log() if port == 443 else run.plain_log()
    assert '"GET /?code=****** HTTP/1.1" 303 ' in log, log
    assert code not in log and cookie.split("=")[1] not in log, log


@PORTS
def test_without_the_token_only_the_code_page_and_its_pictures(launch, port):
    run = started(launch)
    content_type, form = multipart_body("dropped.txt", b"not stored")
    refused = [
        request_bytes("GET", "/quit", run.chosen),
        request_bytes("GET", "/openRep", run.chosen),
        request_bytes("POST", "/theme", run.chosen, [("Content-Length", "10")], b"theme=dark"),
        request_bytes("POST", "/upload", run.chosen, [("Content-Type", content_type),
                                                       ("Content-Length", str(len(form)))], form),
        creation(run.chosen, "dropped.bin", b"0123", complete=True),
        creation(run.chosen, "dropped.bin", b"0123"),
        head(run.chosen, UPLOAD_RESOURCE),
        patch(run.chosen, UPLOAD_RESOURCE, 0, b"0123"),
        delete(run.chosen, UPLOAD_RESOURCE),
        request_bytes("OPTIONS", "/upload", run.chosen),
        request_bytes("PUT", "/", run.chosen, [("Content-Length", "4")], b"0123"),
        request_bytes("POST", "/code?code=1", run.chosen, [("Content-Length", "0")]),
        # A token that was never handed out.
        request_bytes("GET", "/quit", run.chosen, [("Cookie", "bw_access=" + "0" * 32)]),
        *[request_bytes("GET", image, run.chosen) for image in OTHER_IMAGES],
    ]
    for data in refused:
        answer = ask(run, port, data, head_only=data.startswith(b"HEAD"))[1]
        assert answer is not None and answer.status == 403, data[:60]
        assert answer.body == b"" and answer.header("Content-Length") == "0", data[:60]
    for target in PAGES:
        assert_code_page(get(run, port, target), 401)
    assert_code_page(get(run, port, "/", "theme=dark"), 401, theme="dark")
    for image in OWN_IMAGES:
        answer = get(run, port, image)
        assert answer.status == 200 and answer.header("Content-Type") in ("image/png", "image/x-icon"), image

    assert run.term.running(), "the program stopped"
    assert not run.downloads.exists() or not any(run.downloads.iterdir())
    # The secure log starts with the line of the certificate made.
    lines = run.wait_log_lines(len(refused) + len(PAGES) + 1 + len(OWN_IMAGES) + (port == 443), secure=port == 443)
    statuses = [int(line.rsplit(" ", 2)[1]) for line in lines if line.startswith(run.chosen)]
    assert statuses == [403] * len(refused) + [401] * (len(PAGES) + 1) + [200] * len(OWN_IMAGES), lines


@PORTS
def test_wrong_codes_then_a_minutes_rest_for_that_address(launch, port):
    run = started(launch)
    code = shown_code(run)
    wrong = other_code(code)
    assert_code_page(post_code(run, port, wrong), 401, "code_wrong")
    run.term.wait_for_text(f"Wrong access code from {run.chosen}")
    for attempt in ("12345", "", "1234567", f"{wrong}&x=1"):
        assert_code_page(get(run, port, f"/?code={attempt}"), 401, "code_wrong")
    # Five wrong in the minute: even the right code waits now, from this address.
    resting = get(run, port, f"/?code={code}")
    assert_code_page(resting, 429, "code_wait")
    assert resting.header("Retry-After") == "60"
    assert_code_page(post_code(run, port, code), 429, "code_wait")
    [other] = add_sources(run, 1)
    token_of(post_code(run, port, code, source=other), port)
    assert shown_code(run) == code


def test_code_changes_after_twenty_wrong_codes(launch, tmp_path):
    run = started(launch)
    code = shown_code(run)
    sources = add_sources(run, 5)
    for index, source in enumerate(sources[:4]):
        for attempt in range(5):
            port = 443 if attempt % 2 else 80
            assert_code_page(get(run, port, f"/?code={other_code(code)}", source=source), 401, "code_wrong")
        if index < 3:
            assert shown_code(run) == code
    run.term.wait_for_text("Too many wrong codes: the access code has changed", timeout=10)
    run.term.wait_output_quiet()
    fresh = shown_code(run)
    assert fresh != code
    if shutil.which("zbarimg"):
        assert decoded_texts(run.term, tmp_path) == [f"http://{run.chosen}/?code={fresh}"]
    assert_code_page(get(run, 80, f"/?code={code}", source=sources[4]), 401, "code_wrong")
    token_of(get(run, 443, f"/?code={fresh}", source=sources[4]), 443)


def test_a_token_of_one_run_is_refused_by_the_next(launch):
    first = started(launch)
    cookie = token_of(get(first, 80, f"/?code={shown_code(first)}"), 80)
    assert get(first, 443, "/", cookie).status == 200
    first.term.signal(15)
    assert first.term.wait_exit() == 1

    second = started(launch, home=first.home)
    for port in (80, 443):
        assert_code_page(get(second, port, "/", cookie), 401)
        assert get(second, port, "/quit", cookie).status == 403
    assert second.term.running()


def test_an_unknown_argument_shows_the_usage_and_ends_with_2(launch):
    run = launch(args=["--cod"])
    run.term.wait_for_text("Usage: brindleway [--code]", timeout=10)
    run.term.send_keys("x")
    assert run.term.wait_exit() == 2
