"""Black-box scenarios of the package over HTTPS on Linux. The installer trusts what the system
trusts (the certificate folders, /etc/ssl/certs), so each run gives the installer a system
certificate folder of its own: a mount namespace in which /etc/ssl/certs is a folder of the
run that holds the run's private authority (https) or none (untrusted_https). Nothing of the
machine's own store changes. Needs root for the namespace. blackbox.py registers them."""

import os
import re
import shutil
import subprocess

from harness import Skip, accept_and_install, check

SUPPORT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support")


def _certificates(s):
    """The run's authority and the server's certificate for 127.0.0.1 (tests/support)."""
    folder = os.path.join(s.root, "tls")
    subprocess.run([os.path.join(SUPPORT, "makecerts"), folder], check=True,
                   capture_output=True)
    return folder


def _own_certificate_folder(s, certificates, trusted):
    """Makes the installer start where /etc/ssl/certs is a folder of the run's: with the run's
    authority under its hashed name, as update-ca-certificates links it, or empty."""
    if os.geteuid() != 0:
        raise Skip("a certificate folder of the installer's own needs root (a mount namespace)")
    store = os.path.join(s.root, "certs")
    os.makedirs(store)
    if trusted:
        shutil.copyfile(os.path.join(certificates, "ca.pem"), os.path.join(store, "test-ca.pem"))
        name = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in",
                               os.path.join(store, "test-ca.pem")], check=True,
                              capture_output=True, text=True).stdout.strip()
        os.symlink("test-ca.pem", os.path.join(store, name + ".0"))
    os.chmod(store, 0o755)

    def start_installer(language="en"):
        log = open(os.path.join(s.root, f"installer-{len(s.procs)}.log"), "wb")
        # The namespace is made as root; the installer itself runs as the session's user.
        drop = []
        if s.uid is not None:
            drop = ["setpriv", f"--reuid={s.uid}", f"--regid={s.uid}", "--clear-groups", "--"]
        argv = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$0" /etc/ssl/certs && exec "$@"', store, *drop,
                os.path.join(s.app, "installer")]
        proc = s.spawn(argv, as_user=False, env=s.env(language), cwd=s.app, stdout=log,
                       stderr=subprocess.STDOUT)
        log.close()
        s.installer = proc
        return proc
    s.start_installer = start_installer


def _serve_over_tls(s, certificates):
    """Every server of the session speaks HTTPS with the run's certificate."""
    start_server = s.start_server
    pair = (os.path.join(certificates, "server.pem"), os.path.join(certificates, "server.key"))
    s.start_server = lambda **options: start_server(tls=pair, **options)


def scenario_https(s):
    """A whole installation, the package from a server whose certificate the run's authority
    signed, the authority in the installer's system certificate folder."""
    from blackbox import full_installation
    certificates = _certificates(s)
    _own_certificate_folder(s, certificates, trusted=True)
    _serve_over_tls(s, certificates)
    full_installation(s, agreement=False)
    check(s.base_url.startswith("https://"), f"the server is at {s.base_url}")
    check(any(r.startswith("GET /packages/") for r in s.requests()),
          f"the package was not asked for over HTTPS: {s.requests()}")


def scenario_untrusted_https(s):
    """The same server, its authority in no folder the installer trusts: the download fails
    with the certificate's problem, before the package is asked for, and nothing is installed."""
    from blackbox import Layout, dismiss_and_reach_failure_page
    certificates = _certificates(s)
    _own_certificate_folder(s, certificates, trusted=False)
    _serve_over_tls(s, certificates)
    s.start_xvfb()
    s.start_accessibility_bus()
    s.start_server()
    s.make_package()
    s.product_text = s.product["productText.en"]
    layout = Layout(s)
    proc = s.start_installer()
    window = s.wait_window(proc)
    accept_and_install(s, window)
    dismiss_and_reach_failure_page(
        s, proc, window, 3,
        re.escape("SSL handshake failed: The issuer certificate of a locally looked up "
                  "certificate could not be found") + r".*")
    check(not [r for r in s.requests() if r.startswith("GET /packages/")],
          f"the package was served to a client that does not trust the server: {s.requests()}")
    for path in (layout.link, layout.menu, layout.desktop, layout.handler, layout.record):
        check(not os.path.lexists(path), f"a failed installation registered {path}")


def scenario_https_update_running(s):
    """The update over a running version (update.py's update_running), both versions from the
    HTTPS server."""
    import update
    certificates = _certificates(s)
    _own_certificate_folder(s, certificates, trusted=True)
    _serve_over_tls(s, certificates)
    update.scenario_update_running(s)
    check(s.base_url.startswith("https://"), f"the server is at {s.base_url}")


SCENARIOS = {
    "https": scenario_https,
    "untrusted_https": scenario_untrusted_https,
    "https_update_running": scenario_https_update_running,
}
