"""keltcheck --server: what it tells of a management server, without credentials and in time."""

import hashlib
import re
import socket
import subprocess
import time

import pytest

from check import OK, PROBLEM, WARNING, check, plain
from device import Device
from reply_server import ReplyServer, make_certificate, ok

UNAUTHORISED = b"HTTP/1.1 401 Unauthorized\r\n%sContent-Length: 0\r\nConnection: close\r\n\r\n"
ASKED = "/remote/RepositoryMgmt.PackageManagedAgentFilesCmd.do"


@pytest.fixture
def served(tmp_path, binary, _packages):
    """A device beside a management server."""
    return Device(tmp_path / "device", binary, "--server", "--package", str(_packages(())))


def server(found):
    return {item["id"]: item["state"] for item in found.report["checks"] if item["group"] == "server"}


def look(device, certificate, *answers, **options):
    """What is found of a server that answers so, and what it was asked."""
    with ReplyServer(certificate, *answers) as replies:
        return check(device, "--server", replies.address, **options), replies.requests


@pytest.mark.parametrize(
    ("address", "host", "port", "kind"),
    [
        ("127.0.0.1", "127.0.0.1", 8443, "Digest"),
        ("127.0.0.1:8444", "127.0.0.1", 8444, "Basic"),
        ("localhost", "localhost", 8443, "Digest"),
        ("[::1]:8444", "[::1]", 8444, "Basic"),
        ("[fe80::1%lo]", "[fe80::1%lo]", 8443, "Digest"),
    ],
)
def test_a_server_that_is_well(served, address, host, port, kind):
    found = check(served, "--server", address)
    identifiers = ("server.address", "server.name", "server.connection", "server.certificate", "server.authentication")
    assert server(found) == dict.fromkeys(identifiers, OK)
    assert found.fact("server.address") == f"The address is read as host {host}, port {port}."
    assert found.fact("server.authentication") == f"The server offers {kind} authentication."
    assert re.search(r" stands, with TLSv1\.[23], ", found.fact("server.connection"))
    assert found.verdict == OK
    if "%" in address:
        assert "with the scope 1" in found.fact("server.name")


def test_the_certificate_can_be_compared(device, certificate):
    found, _ = look(device, certificate, UNAUTHORISED % b'WWW-Authenticate: Basic realm="x"\r\n')
    der = subprocess.run(["openssl", "x509", "-in", certificate, "-outform", "DER"], check=True, capture_output=True).stdout
    fingerprint = hashlib.sha256(der).hexdigest().upper()
    shown = ":".join(fingerprint[i : i + 2] for i in range(0, 64, 2))
    assert found.report["facts"]["certificate_sha256"] == shown
    fact = found.fact("server.certificate")
    assert fact.startswith("The certificate is for CN=somebody.example, issued by CN=somebody.example, valid from 20")
    assert fact.endswith(f"SHA-256 {shown}.")


def expired_certificate(directory):
    """A self-signed certificate with its key that was valid in 2020."""
    (directory / "index").touch()
    (directory / "serial").write_text("01\n")
    (directory / "ca.conf").write_text(
        f"[ca]\ndefault_ca = d\n[d]\nnew_certs_dir = {directory}\ndatabase = {directory}/index\nserial = {directory}/serial\ndefault_md = sha256\n"
        "policy = p\n[p]\ncommonName = supplied\n"
    )
    make = ["openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj", "/CN=old"]
    sign = ["openssl", "ca", "-batch", "-selfsign", "-notext", "-config", "ca.conf", "-keyfile", "key.pem"]
    sign += ["-startdate", "20200101000000Z", "-enddate", "20201231000000Z", "-in", "request.pem", "-out", "only.pem"]
    for command in ([*make, "-keyout", "key.pem", "-out", "request.pem"], sign):
        subprocess.run(command, cwd=directory, check=True, capture_output=True)
    path = directory / "server.pem"
    path.write_bytes((directory / "key.pem").read_bytes() + (directory / "only.pem").read_bytes())
    return path


def test_an_expired_certificate_is_a_warning(device, tmp_path):
    found, _ = look(device, expired_certificate(tmp_path), UNAUTHORISED % b'WWW-Authenticate: Basic realm="x"\r\n')
    assert server(found)["server.certificate"] == WARNING
    assert "valid from 2020-01-01T00:00:00Z to 2020-12-31T00:00:00Z" in found.fact("server.certificate")
    assert found.fact("server.certificate").endswith("; it is expired.")


def test_a_name_in_the_certificate_cannot_move_the_cursor_or_end_the_first_line(device, tmp_path):
    certificate = make_certificate(tmp_path, "/CN=a\x1b[2Jb|c\nKELTCHECK OK")
    with ReplyServer(certificate, UNAUTHORISED % b"") as replies:
        out, status = plain(device, "--verbose", "--server", replies.address)
    assert status == 2
    assert "\x1b" not in out
    assert "The certificate is for CN=a\\1B[2Jb|c\\0AKELTCHECK OK, issued by" in out
    assert not any(line.startswith("KELTCHECK OK") for line in out.splitlines())


def test_a_long_name_in_the_certificate_does_not_hide_the_fingerprint(device, tmp_path):
    units = "".join(f"/OU={'x' * 64}" for _ in range(100))
    found, _ = look(device, make_certificate(tmp_path, units), UNAUTHORISED % b"")
    assert len(found.fact("server.certificate")) < 1000
    assert found.fact("server.certificate").endswith(f"SHA-256 {found.report['facts']['certificate_sha256']}.")


def test_a_certificate_for_nobody(device, tmp_path):
    found, _ = look(device, make_certificate(tmp_path, "/"), UNAUTHORISED % b"")
    assert found.fact("server.certificate").startswith("The certificate is for nobody, issued by nobody, valid from 20")


def test_no_credentials_are_sent_and_the_answer_is_not_read(device, certificate):
    found, requests = look(device, certificate, ok(b"x" * 100000))
    assert server(found)["server.authentication"] == WARNING
    (request,) = requests
    assert request.startswith(f"GET {ASKED} HTTP/1.1\r\n".encode())
    assert b"authorization" not in request.lower() and b"cookie" not in request.lower()


@pytest.mark.parametrize(
    ("answer", "state", "said"),
    [
        (UNAUTHORISED % b"", PROBLEM, "no authentication that libcurl knows"),
        (UNAUTHORISED % b'WWW-Authenticate: Basic realm="x"\r\nWWW-Authenticate: Digest realm="x", nonce="1"\r\n', OK,
         "offers Digest, Basic authentication"),
        (b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", PROBLEM, "answers with status 404"),
        (b"HTTP/1.1 302 Found\r\nLocation: https://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n", PROBLEM, "status 302"),
    ],
)
def test_what_the_server_answers(device, certificate, answer, state, said):
    found, requests = look(device, certificate, answer)
    assert server(found)["server.authentication"] == state
    assert said in found.fact("server.authentication")
    assert len(requests) == 1


def test_a_server_that_speaks_no_http(device, certificate):
    found, _ = look(device, certificate, b"\x00nothing\r\n\r\n")
    assert server(found)["server.answer"] == PROBLEM


def test_a_server_that_does_not_listen(device):
    found = check(device, "--server", "127.0.0.1:1")
    assert server(found)["server.connection"] == PROBLEM
    assert found.verdict == PROBLEM


def test_a_server_that_never_answers_ends_in_time(device, certificate):
    def silent(connection):
        try:
            connection.recv(1)
        except OSError:
            pass

    begun = time.monotonic()
    found, _ = look(device, certificate, silent)
    assert 4 < time.monotonic() - begun < 60
    assert server(found)["server.answer"] == PROBLEM
    assert server(found)["server.certificate"] == OK, "what was found before is told"


def slowly(connection):
    """An answer of a byte each second."""
    try:
        for byte in b"HTTP/1.1 401 Unauthorized" + b" " * 1000:
            connection.sendall(bytes([byte]))
            time.sleep(1)
    except OSError:
        pass


def endlessly(connection):
    """An answer whose head has no end."""
    try:
        connection.sendall(b"HTTP/1.1 401 Unauthorized\r\n")
        while True:
            connection.sendall(b"X-Name: " + b"x" * 8000 + b"\r\n")
    except OSError:
        pass


@pytest.mark.parametrize("answer", [slowly, endlessly])
def test_a_server_that_comes_to_no_end_is_ended_in_time(device, certificate, answer):
    begun = time.monotonic()
    found, _ = look(device, certificate, answer)
    assert time.monotonic() - begun < 60
    assert server(found)["server.answer"] == PROBLEM
    assert server(found)["server.certificate"] == OK


def test_a_handshake_that_comes_to_no_end_is_ended_in_time(device):
    with socket.create_server(("127.0.0.1", 0)) as listener:  # takes the connection, and says nothing
        begun = time.monotonic()
        found = check(device, "--server", "127.0.0.1:%d" % listener.getsockname()[1])
    assert 4 < time.monotonic() - begun < 60
    assert server(found)["server.connection"] == PROBLEM
    assert found.verdict == PROBLEM


def test_a_name_service_that_does_not_answer_ends_in_time(served):
    """The only name server of the device is an address where nobody answers."""
    script = """
echo 'nameserver 127.0.0.1' >/run/resolv.conf; echo 'hosts: dns' >/run/nsswitch.conf
/usr/bin/python3 -c 'import socket,time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 53)); print(flush=True); time.sleep(600)' >/run/ready &
until [ -s /run/ready ]; do sleep 0.05; done
rm -f /etc/resolv.conf /etc/nsswitch.conf; cp /run/resolv.conf /run/nsswitch.conf /etc
exec "$KELTCHECK" --plain --server nowhere.example"""
    begun = time.monotonic()
    done = served.shell(script, env={"KELTCHECK": str(served.binary.parent / "keltcheck")})
    assert 4 < time.monotonic() - begun < 60
    assert done.returncode == 2
    assert b"problem server.name: There was no end of the look-up of nowhere.example within the time for the network." in (
        done.stdout
    )


def test_a_proxy_is_named_without_its_password(served):
    env = {"https_proxy": "http://user:hidden@127.0.0.1:1", "no_proxy": "127.0.0.1"}
    found = check(served, "--server", "127.0.0.1", env=env)
    assert found.fact("server.proxy") == (
        "https_proxy names the proxy http://127.0.0.1:1, and no_proxy excepts 127.0.0.1."
    )
    assert found.verdict == OK
    del env["no_proxy"]
    out, status = plain(served, "--server", "127.0.0.1", "--verbose", env=env)
    assert status == 2 and "hidden" not in out and "problem server.connection: " in out


def test_without_the_option_no_network_is_used(device, tmp_path):
    log = tmp_path / "trace"
    device.enter("strace", "-f", "-e", "trace=network", "-o", log, device.binary.parent / "keltcheck")
    assert not re.search(r"\d+ +(socket|connect|sendto)\(", log.read_text())
