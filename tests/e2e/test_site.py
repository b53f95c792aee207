"""The site the program ships with, served over both services: every page
fills as a template and every picture goes out unchanged."""

import pathlib

import pytest

from harness.clients import exchange, parse_response, read_one_response, request_bytes, tls_connect, upload_request
from http_checks import assert_filled, assert_page_response

ADDRESS = "10.77.1.2"
SITE = pathlib.Path(__file__).resolve().parents[2] / "site"
PAGES = ["index", "credits", "settings", "erreur_404", "erreur_fichier_nul"]
IMAGES = sorted(p.name for p in (SITE / "images" / "bw_images_light_theme").glob("*.png"))


@pytest.fixture
def site_run(launch):
    if not (SITE / "html").is_dir():
        pytest.skip("no site/ folder in this checkout")
    run = launch(site=SITE).wait_ready()
    assert run.ns.wait_listening(run.chosen, 443, timeout=30)
    return run


def requests_to_check():
    for theme in ("light", "dark"):
        for name in PAGES:
            yield theme, "/" if name == "index" else f"/{name}", f"html/en/{theme}/{name}", "text/html"
        for name in IMAGES:
            yield theme, f"/images/{name}", f"images/bw_images_{theme}_theme/{name}", "image/png"
    yield "light", "/favicon.ico", "images/favicon.ico", "image/x-icon"


def check(run, response, path, mime, connection, failures, label):
    try:
        assert_page_response(response, mime, connection=connection)
        if mime == "text/html":
            assert_filled(run.site / path, response.body)
        else:
            assert response.body == (run.site / path).read_bytes()
    except AssertionError as error:
        failures.append(f"{label}: {error}")


def test_every_route_of_the_site_on_both_services(site_run):
    run = site_run
    assert IMAGES, "the site has no pictures"
    failures = []
    with tls_connect(run.ns, run.chosen) as tls:
        for theme, target, path, mime in requests_to_check():
            data = request_bytes("GET", target, ADDRESS, [("Cookie", f"theme={theme}")])
            plain = parse_response(exchange(run.ns, run.chosen, data))
            check(run, plain, path, mime, "Close", failures, f"http {theme} {target}")
            tls.sendall(data)
            secure, _ = read_one_response(tls)
            check(run, secure, path, mime, "Keep-Alive", failures, f"https {theme} {target}")
    assert not failures, "\n\n".join(failures)


def test_success_page_of_the_site(site_run):
    run = site_run
    for theme in ("light", "dark"):
        data = upload_request(ADDRESS, f"photo-{theme}.jpg", b"\xff\xd8" + bytes(5000),
                              headers=[("Cookie", f"theme={theme}")])
        response = parse_response(exchange(run.ns, run.chosen, data))
        texts = assert_filled(run.site / "html" / "en" / theme / "success", response.body)
        assert f"photo-{theme}.jpg" in texts
