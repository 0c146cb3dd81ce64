#!/usr/bin/python3
"""End-to-end run of the wallet in its real window.

Starts Xvfb, then WebKitWebDriver, which starts the wallet with a fresh HOME and XDG
directories. The page is driven through WebDriver; the native GTK dialogs get keyboard input
through xdotool. A screenshot of every state is saved in the artifact directory.

The wallet talks to local nodes only: ganache for Ethereum, and the Cosmos node stand-in for the
home chain. The home chain's endpoint is the wallet's own (https://uvelk.io/rest), so the whole
run happens in private mount and network namespaces: there "uvelk.io" is 127.0.0.1 and a test
certificate authority made for this run is trusted, for the wallet and its page alike. Nothing
outside the namespaces changes, and the wallet runs exactly as shipped.

Exit codes: 0 passed, 1 failed, 77 skipped (no display server could be started, a tool is
missing, or namespaces cannot be made: that needs root).

Usage: wallet_flow.py <velk-wallet executable> <artifact directory>
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import flow_basis
import flow_operations
import flow_provider
import flow_vault_swap
import keyboard

SKIP = 77
PASSWORD = "correct horse battery staple 42"
# The wallet the run uses after its first minutes (see replace_with_known_wallet): a public test
# phrase, so that the run can type it again to restore the wallet.
KNOWN_PHRASE = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about"
DEADLINE = time.monotonic() + 400
# The keyboard that the newcomer's path (create, fund, send, stake, bond, swap, recover) is driven
# with alone, once the window is open: keyboard.py.
keys = None


class Failure(Exception):
    pass


def log(text):
    print(text, flush=True)


def remaining():
    return max(0.5, DEADLINE - time.monotonic())


class Stop(Exception):
    """Ends a wait at once with the failure it carries."""

    def __init__(self, failure):
        super().__init__(str(failure))
        self.failure = failure


def wait_for(what, check, timeout=15.0, interval=0.1):
    end = time.monotonic() + min(timeout, remaining())
    last = None
    while time.monotonic() < end:
        try:
            value = check()
            if value:
                return value
        except Failure as error:
            last = error
        time.sleep(interval)
    raise Failure(f"timed out waiting for {what}" + (f" ({last})" if last else ""))


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# ---- the Ethereum node (ganache, chain id 1) ----------------------------------------------------

GANACHE_CLI = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "ethereum", "node_modules",
                           "ganache", "dist", "node", "cli.js")
GANACHE_PHRASE = "legal winner thank year wave sausage worth useful legal winner thank yellow"


def start_ganache(procs, artifacts):
    port = free_port()
    out = open(os.path.join(artifacts, "ganache.log"), "wb")
    procs.start([shutil.which("node"), GANACHE_CLI, "--chain.chainId", "1", "--wallet.mnemonic", GANACHE_PHRASE,
                 "--wallet.totalAccounts", "2", "--server.host", "127.0.0.1", "--server.port", str(port),
                 "--logging.quiet"], stdout=out, stderr=out)
    url = f"http://127.0.0.1:{port}"
    wait_for("ganache", lambda: eth_rpc(url, "eth_chainId", [], quiet=True), timeout=20, interval=0.2)
    return url


def eth_rpc(url, method, params, quiet=False):
    body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": params}).encode()
    request = urllib.request.Request(url, data=body, headers={"content-type": "application/json"})
    try:
        with urllib.request.urlopen(request, timeout=5) as reply:
            answer = json.loads(reply.read())
    except (urllib.error.URLError, OSError, ValueError) as error:
        if quiet:
            return None
        raise Failure(f"{method}: {error}")
    if "error" in answer:
        raise Failure(f"{method}: {answer['error']}")
    return answer["result"]


# ---- the home chain (the Cosmos node stand-in) -------------------------------------------------

COSMOS_NODE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "cosmos", "node.js")
CHAIN_HOST = "uvelk.io"  # the host of the page's home-chain endpoint
# The staking chain's and the bridge's endpoints, each served by a stand-in on an address of its own.
STAKING_HOST, STAKING_ADDRESS = "sorvat." + CHAIN_HOST, "127.0.0.2"
BRIDGE_HOST, BRIDGE_ADDRESS = "bridge." + CHAIN_HOST, "127.0.0.3"
AKASH_HOST, AKASH_ADDRESS = "akash." + CHAIN_HOST, "127.0.0.4"
# Osmosis: the one endpoint the wallet and the page ask, served by a stand-in.
OSMOSIS_HOSTS, OSMOSIS_ADDRESS = ("osmosis." + CHAIN_HOST,), "127.0.0.5"
NAMESPACED = "VELK_E2E_NAMESPACED"


class CosmosNode:
    """The stand-in, driven through its standard streams, one JSON line each way."""

    def __init__(self, procs, artifacts):
        self.log = open(os.path.join(artifacts, "cosmos-node.log"), "wb")
        self.child = procs.start([shutil.which("node"), COSMOS_NODE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=self.log)

    def call(self, **command):
        self.child.stdin.write((json.dumps(command) + "\n").encode())
        self.child.stdin.flush()
        line = self.child.stdout.readline()
        if not line:
            raise Failure(f"the Cosmos node stand-in ended (see cosmos-node.log) at {command['cmd']}")
        answer = json.loads(line)
        if not answer.get("ok"):
            raise Failure(f"the Cosmos node stand-in refused {command['cmd']}: {answer.get('error')}")
        return answer

    def balance(self, address, denom="uvelk"):
        account = self.call(cmd="get_account", address=address)["account"] or {}
        return next((int(c["amount"]) for c in account.get("balances", []) if c["denom"] == denom), 0)


def openssl(*args):
    done = subprocess.run(["openssl", *args], capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise Failure(f"openssl {args[0]}: {done.stderr.strip()}")


def make_certificates(folder):
    """A certificate authority for this run and the chain host's certificate signed by it."""
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, pem = (os.path.join(folder, name) for name in ("node.key", "node.csr", "node.pem"))
    extensions = os.path.join(folder, "node.ext")
    with open(extensions, "w") as out:
        out.write(f"subjectAltName=DNS:{CHAIN_HOST},DNS:{STAKING_HOST},DNS:{BRIDGE_HOST},DNS:{AKASH_HOST},"
                  f"{','.join('DNS:' + host for host in OSMOSIS_HOSTS)}\nextendedKeyUsage=serverAuth\nbasicConstraints=critical,CA:FALSE\n")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", ca_key,
            "-out", ca_pem, "-days", "2", "-subj", "/CN=VELK end-to-end test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", csr,
            "-subj", f"/CN={CHAIN_HOST}")
    openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem, "-days", "2",
            "-extfile", extensions)
    read = lambda path: open(path).read()
    return read(ca_pem), read(pem), read(key)


def isolate_network(folder, ca_pem):
    """Inside the namespaces: loopback up, the chain host on 127.0.0.1, the test CA trusted."""
    # Loopback, and a link with an address of its own: name lookups made with AI_ADDRCONFIG (as
    # WebKit's are) find nothing on a machine whose only configured addresses are loopback ones.
    for step in (["link", "set", "lo", "up"], ["link", "add", "velk0", "type", "veth", "peer", "name", "velk1"],
                 ["addr", "add", "10.213.0.1/24", "dev", "velk0"], ["link", "set", "velk0", "up"],
                 ["link", "set", "velk1", "up"]):
        done = subprocess.run(["ip", *step], capture_output=True, text=True)
        if done.returncode != 0:
            raise Failure(f"ip {' '.join(step)}: {done.stderr.strip()}")
    hosts = os.path.join(folder, "hosts")
    with open(hosts, "w") as out:
        out.write(f"127.0.0.1 localhost\n::1 localhost\n127.0.0.1 {CHAIN_HOST}\n{STAKING_ADDRESS} {STAKING_HOST}\n"
                  f"{BRIDGE_ADDRESS} {BRIDGE_HOST}\n{AKASH_ADDRESS} {AKASH_HOST}\n{OSMOSIS_ADDRESS} {' '.join(OSMOSIS_HOSTS)}\n")
    # The bundle that libcurl and GnuTLS read by default (Debian's ca-certificates).
    system_bundle = "/etc/ssl/certs/ca-certificates.crt"
    bundle = os.path.join(folder, "ca-certificates.crt")
    with open(bundle, "w") as out:
        out.write(open(system_bundle).read() + "\n" + ca_pem)
    for source, target in ((hosts, "/etc/hosts"), (bundle, system_bundle)):
        done = subprocess.run(["mount", "--bind", source, target], capture_output=True, text=True)
        if done.returncode != 0:
            raise Failure(f"mount {target}: {done.stderr.strip()}")


def can_make_namespaces():
    if os.geteuid() != 0 or shutil.which("unshare") is None or shutil.which("ip") is None:
        return False
    return subprocess.run(["unshare", "--mount", "--net", "true"], capture_output=True).returncode == 0


def start_cosmos_node(procs, artifacts, folder):
    os.makedirs(folder, mode=0o700)
    ca_pem, cert, key = make_certificates(folder)
    isolate_network(folder, ca_pem)
    node = CosmosNode(procs, artifacts)
    node.call(cmd="listen", cert=cert, key=key, port=443)
    node.tls = (cert, key)  # for the staking chain's and the bridge's stand-ins
    node.call(cmd="reset", chain_id="velk", prefix="velk")
    # Fees below this are refused at the node's check, as a real node's minimum gas price does.
    node.call(cmd="set", min_fee={"denom": "uvelk", "amount": "2000"})
    return node


# ---- processes ---------------------------------------------------------------------------------

class Processes:
    def __init__(self):
        self.children = []

    def start(self, argv, **kwargs):
        child = subprocess.Popen(argv, start_new_session=True, **kwargs)
        self.children.append(child)
        return child

    def stop_all(self):
        for child in reversed(self.children):
            if child.poll() is None:
                try:
                    os.killpg(child.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for child in reversed(self.children):
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(child.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                child.wait()


def start_xvfb(procs, artifacts):
    read_fd, write_fd = os.pipe()
    errors = open(os.path.join(artifacts, "xvfb.log"), "wb")
    xvfb = procs.start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x900x24", "-nolisten", "tcp",
                        "-noreset"], pass_fds=(write_fd,), stdout=errors, stderr=errors)
    os.close(write_fd)
    number = b""
    end = time.monotonic() + 10
    os.set_blocking(read_fd, False)
    while time.monotonic() < end and not number.endswith(b"\n"):
        if xvfb.poll() is not None:
            break
        try:
            chunk = os.read(read_fd, 16)
            if chunk:
                number += chunk
                continue
        except BlockingIOError:
            pass
        time.sleep(0.05)
    os.close(read_fd)
    if not number.strip().isdigit():
        return None
    return ":" + number.strip().decode()


# ---- WebDriver ---------------------------------------------------------------------------------

class WebDriver:
    ELEMENT = "element-6066-11e4-a806-4c0d-946a-5b6e6e656e74"

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=20):
        url = self.base + (f"/session/{self.session}" if self.session else "") + path
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(url, data=data, method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=min(timeout, remaining())) as reply:
                return json.loads(reply.read() or b"{}").get("value")
        except urllib.error.HTTPError as error:
            try:
                value = json.loads(error.read()).get("value", {})
            except ValueError:
                value = {}
            raise Failure(f"{method} {path}: {value.get('error')}: {value.get('message')}") from None
        except (urllib.error.URLError, OSError) as error:
            raise Failure(f"{method} {path}: {error}") from None

    def start_session(self, binary):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary,
                                                                             "args": ["--automation"]}}}}
        value = self.call("POST", "/session", caps, timeout=30)
        self.session = value["sessionId"]

    def end_session(self):
        if self.session:
            try:
                self.call("DELETE", "", timeout=5)
            except Failure:
                pass
            self.session = None

    def find(self, css):
        value = self.call("POST", "/elements", {"using": "css selector", "value": css})
        # W3C drivers key the reference by the element identifier; older ones by "ELEMENT".
        return [item.get(self.ELEMENT) or item.get("ELEMENT") or next(iter(item.values())) for item in value]

    def one(self, css):
        found = wait_for(css, lambda: self.find(css))
        return found[0]

    def text(self, css):
        found = self.find(css)
        return self.call("GET", f"/element/{found[0]}/text") if found else None

    def attribute(self, css, name):
        found = self.find(css)
        return self.call("GET", f"/element/{found[0]}/attribute/{name}") if found else None

    def click(self, css):
        """Clicks once the element is enabled and shown. A click the driver finds not
        interactable (the page still laying out a view it just revealed, on a loaded machine) is
        tried again for a while; the last refusal names the element and what the page shows."""
        element = self.one(css)
        wait_for(f"{css} enabled", lambda: self.call("GET", f"/element/{element}/enabled"))

        def clicked():
            if css.startswith("[data-testid=tab-"):
                # A view's tab is shown only while its group is open: the group is pressed first,
                # then the tab where the group has a row of tabs (a group of one view has none).
                group = self.call("POST", "/execute/sync", {
                    "script": "return document.querySelector(arguments[0]).dataset.group;", "args": [css]})
                self.click(f"[data-testid=group-{group}]")
                if not self.call("GET", f"/element/{element}/displayed"):
                    return True
            if not self.call("GET", f"/element/{element}/displayed"):
                raise Failure(f"{css} is not shown")
            try:
                self.call("POST", f"/element/{element}/click", {})
            except Failure as error:
                # Only a refused click is tried again: any other failure may follow a click made.
                if "not interactable" in str(error):
                    raise
                raise Stop(error) from None
            return True

        try:
            wait_for(f"a click on {css}", clicked, timeout=10, interval=0.25)
        except Stop as stop:
            raise stop.failure from None
        except Failure as error:
            shown = self.call("POST", "/execute/sync", {
                "script": "return document.querySelector('main.panels section:not([hidden])')?.innerText ?? '';",
                "args": []})
            raise Failure(f"{error}; the open view shows {str(shown)[:400]!r}") from None

    def type(self, css, text):
        element = self.one(css)
        self.call("POST", f"/element/{element}/clear", {})
        self.call("POST", f"/element/{element}/value", {"text": text})

    def screenshot(self, path):
        # Let the page paint what the DOM already shows: two animation frames. The picture is
        # taken from the X screen: WebDriver's own screenshot never answers for a view drawn in
        # software, as the wallet's is.
        self.call("POST", "/execute/async", {
            "script": "const done = arguments[0];"
                      " requestAnimationFrame(() => requestAnimationFrame(() => done(true)));",
            "args": []}, timeout=15)
        screen_shot(path)


def hidden_text(driver, css):
    """The text of an element that may sit in a closed disclosure (an error's detail)."""
    found = driver.find(css)
    return driver.call("GET", f"/element/{found[0]}/property/textContent") if found else None


# ---- native dialogs ----------------------------------------------------------------------------

def xdotool(*args, check=True):
    done = subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=10)
    if check and done.returncode != 0:
        raise Failure(f"xdotool {' '.join(args[:2])}: {done.stderr.strip()}")
    return done.stdout.strip()


def find_dialog(title):
    def look():
        out = xdotool("search", "--onlyvisible", "--name", f"^{re.escape(title)}$", check=False)
        return out.split()[0] if out else None
    return wait_for(f"the dialog \"{title}\"", look, timeout=20, interval=0.2)


def dialog_gone(window):
    wait_for("the dialog to close",
             lambda: subprocess.run(["xdotool", "getwindowname", window], capture_output=True).returncode != 0,
             timeout=10)


def screen_shot(path):
    # The whole X screen, native dialogs included.
    script = ("import gi,sys; gi.require_version('Gdk','3.0'); from gi.repository import Gdk;"
              "w=Gdk.get_default_root_window(); p=Gdk.pixbuf_get_from_window(w,0,0,w.get_width(),w.get_height());"
              "p.savev(sys.argv[1],'png',[],[])")
    subprocess.run(["/usr/bin/python3", "-c", script, path], capture_output=True, timeout=10)


def clipboard_text():
    script = ("import gi; gi.require_version('Gtk','3.0'); from gi.repository import Gtk,Gdk;"
              "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')")
    done = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True, text=True, timeout=10)
    return done.stdout


def answer_dialog(title, texts, shot):
    """Types `texts` into the dialog's rows, in order, and presses its confirm button.

    Focus starts in the first row (on Cancel, the default button, when there are no rows); Tab
    leads from the last row to the confirm button."""
    window = find_dialog(title)
    xdotool("windowfocus", "--sync", window)
    time.sleep(0.2)  # let the dialog settle its focus
    for i, text in enumerate(texts):
        xdotool("type", "--delay", "2", "--", text)
        if i + 1 < len(texts):
            xdotool("key", "Tab")
    if shot:
        screen_shot(shot)
    # To the confirm button: on from the last row, or back from Cancel.
    xdotool("key", "--clearmodifiers", "Tab" if texts else "shift+Tab")
    xdotool("key", "space")
    dialog_gone(window)


def cancel_dialog(title):
    """Cancels a dialog without rows: focus starts on Cancel, its default button."""
    window = find_dialog(title)
    xdotool("windowfocus", "--sync", window)
    time.sleep(0.2)  # let the dialog settle its focus
    xdotool("key", "--clearmodifiers", "space")
    dialog_gone(window)


# ---- the flow ----------------------------------------------------------------------------------

def state_of(driver):
    return driver.attribute("section.vault", "data-state")


def wait_state(driver, state, timeout=20):
    wait_for(f"the state {state}", lambda: state_of(driver) == state and
             driver.attribute(f"section.vault button[aria-busy]", "aria-busy") is None, timeout=timeout)


def flow(driver, artifacts, ganache, node):
    shot = lambda name: driver.screenshot(os.path.join(artifacts, name))

    global keys
    keys = keyboard.Keyboard(sys.modules[__name__], driver)
    wait_state(driver, "absent")
    if driver.attribute("[data-testid=word-count]", "value") not in (None, "24"):
        raise Failure("create does not default to 24 words")
    shot("01-absent.png")
    log("absent")

    keys.press("[data-testid=action-create]")
    # No picture of the backup dialog: it shows the recovery words.
    answer_dialog("VELK Wallet - recovery backup", ["SAVED"], None)
    answer_dialog("VELK Wallet - create wallet", [PASSWORD, PASSWORD], os.path.join(artifacts, "02-password-dialog.png"))
    wait_state(driver, "unlocked", timeout=30)
    error = driver.text("[data-testid=vault-error]")
    if error:
        raise Failure(f"create failed: {error}")
    velk = wait_for("the velk address", lambda: driver.text("[data-testid=velk-address]"))
    eth = wait_for("the Ethereum address", lambda: driver.text("[data-testid=eth-address]"))
    if not re.fullmatch(r"velk1[02-9ac-hj-np-z]{38,}", velk):
        raise Failure(f"not a velk address: {velk!r}")
    if not re.fullmatch(r"0x[0-9a-fA-F]{40}", eth):
        raise Failure(f"not an Ethereum address: {eth!r}")
    shot("04-unlocked.png")
    log(f"unlocked: {velk} {eth}")

    driver.click("button[aria-label='Copy VELK address']")
    wait_for("the copy to finish", lambda: driver.text(".copy-status"))
    if driver.text(".copy-status") != "Copied" or clipboard_text() != velk:
        raise Failure(f"copy gave {driver.text('.copy-status')!r} and the clipboard {clipboard_text()!r}")

    keys.press("[data-testid=action-lock]")
    wait_state(driver, "locked")
    shot("05-locked.png")
    log("locked")

    keys.press("[data-testid=action-unlock]")
    answer_dialog("VELK Wallet - unlock", [PASSWORD], None)
    wait_state(driver, "unlocked", timeout=30)
    if driver.text("[data-testid=velk-address]") != velk:
        raise Failure("the address changed across lock and unlock")
    shot("06-unlocked-again.png")
    log("unlocked again")

    # The created wallet's words are never read here; the run goes on with a wallet imported from
    # a known phrase, so that it can restore that wallet later (flow_operation_recovery.py).
    velk, eth = replace_with_known_wallet(driver, shot)
    views_at_first_start(driver, shot)

    # A new wallet has no saved transactions.
    keys.open_view("recovery")
    wait_for("the empty recovery list", lambda: driver.find("[data-testid=recovery-no-transactions]"))
    shot("06a-recovery.png")
    flow_operations.run(driver, shot, wait_for, Failure)
    payments(driver, artifacts, ganache, node, velk, eth)
    flow_provider.run(driver, artifacts, sys.modules[__name__])
    flow_vault_swap.run(driver, artifacts, ganache, eth, node.tls, sys.modules[__name__])
    flow_basis.run(driver, artifacts, sys.modules[__name__])

    driver.click("[data-testid=tab-accounts]")
    wait_for("the account list", lambda: len(driver.find("li.account")) == 1)
    driver.click("[data-testid=account-add]")
    wait_for("the added account", lambda: len(driver.find("li.account")) == 2)
    shot("07-account-added.png")
    driver.click("[data-testid=account-select-1]")
    wait_for("account 1 to be active", lambda: driver.attribute("li.account.active", "data-index") == "1")
    error = driver.text("[data-testid=accounts-error]")
    if error:
        raise Failure(f"account change failed: {error}")
    driver.click("[data-testid=tab-wallet]")
    second = wait_for("the new address", lambda: (lambda t: t if t and t != velk else None)(
        driver.text("[data-testid=velk-address]")))
    shot("08-account-selected.png")
    log(f"account 1 selected: {second}")
    pair_views(artifacts)


# Each view's picture after its action, as the run takes it on its way (a view may have more).
# At the end it is copied beside the view's picture at first start, so that the pictures hold a
# pair for every view: view-<view>-1-before.png and view-<view>-2-after.png.
VIEW_AFTER = {
    "wallet": "08-account-selected.png",
    "accounts": "07-account-added.png",
    "velk": "06d-velk-sent.png",
    "ethereum": "06g-eth-sent.png",
    "staking": "07b-delegated.png",
    "rewards": "07c2-rewards-claimed.png",
    "governance": "07n-governance-voted.png",
    "ibc": "07e-ibc-sent.png",
    "ica": "07g-interchain-done.png",
    "swap": "07k-swap-paid.png",
    "vault-swaps": "10e-vault-swap-delivered.png",
    "bond": "09e-bond-done.png",
    "lp": "11d-lp-done.png",
    "join": "12e-join-done.png",
    "provider": "09c-provider-proof.png",
    "recovery": "08e-abandoned.png",
    "safety": "06i-safety.png",
}


def page_views(driver):
    return driver.call("POST", "/execute/sync", {
        "script": "return [...document.querySelectorAll('nav [role=tab][data-testid^=tab-]')]"
                  ".map((tab) => tab.dataset.testid.slice(4));", "args": []})


def views_at_first_start(driver, shot):
    """A picture of every view of a new wallet with nothing on it yet, in the page's order, each
    opened with the keyboard."""
    views = page_views(driver)
    unnamed = sorted(set(views) - set(VIEW_AFTER))
    if unnamed:
        raise Failure(f"no picture after an action is named for the views {unnamed}")
    for view in views:
        keys.open_view(view)
        # What a view reads when it opens is shown once it has read it (or failed to).
        try:
            wait_for(f"the view {view} to settle", lambda: not driver.find(f"#view-{view} [aria-busy=true]"), timeout=5)
        except Failure:
            pass
        shot(f"view-{view}-1-before.png")
    log(f"pictures of the {len(views)} views at first start")


def pair_views(artifacts):
    missing = [name for name in VIEW_AFTER.values() if not os.path.exists(os.path.join(artifacts, name))]
    if missing:
        raise Failure(f"the run took no picture {missing}")
    for view, name in VIEW_AFTER.items():
        if not os.path.exists(os.path.join(artifacts, f"view-{view}-1-before.png")):
            raise Failure(f"no picture of the view {view} at first start")
        shutil.copyfile(os.path.join(artifacts, name), os.path.join(artifacts, f"view-{view}-2-after.png"))


def replace_with_known_wallet(driver, shot):
    """Removes the created wallet from the device (password and FORGET in the wallet's window),
    then imports the one of KNOWN_PHRASE; gives its velk and Ethereum addresses."""
    old = driver.text("[data-testid=velk-address]")
    keys.press("[data-testid=action-lock]")
    wait_state(driver, "locked")
    keys.press("[data-testid=danger-zone] > summary")
    keys.press("[data-testid=action-forget]")
    answer_dialog("VELK Wallet - remove local wallet", [PASSWORD, "FORGET"], None)
    wait_state(driver, "absent", timeout=30)
    error = driver.text("[data-testid=vault-error]")
    if error:
        raise Failure(f"removing the wallet failed: {error}")
    shot("06-a-removed.png")
    keys.press("[data-testid=action-import]")
    answer_dialog("VELK Wallet - recover wallet", [KNOWN_PHRASE, PASSWORD, PASSWORD], None)
    wait_state(driver, "unlocked", timeout=30)
    error = driver.text("[data-testid=vault-error]")
    if error:
        raise Failure(f"importing the known phrase failed: {error}")
    velk = wait_for("the imported velk address", lambda: (lambda t: t if t and t != old else None)(
        driver.text("[data-testid=velk-address]")))
    eth = wait_for("the imported Ethereum address", lambda: driver.text("[data-testid=eth-address]"))
    shot("06-b-imported.png")
    log(f"removed the created wallet and imported the known one: {velk} {eth}")
    return velk, eth


def restore_known_wallet(driver, what):
    """Locks the wallet and restores it from KNOWN_PHRASE in the wallet's window ("Restore from
    recovery phrase"); gives the vault panel's error text, or None when the wallet was restored
    and is unlocked again."""
    driver.click("[data-testid=action-lock]")
    wait_state(driver, "locked")
    driver.click("[data-testid=action-restore]")
    answer_dialog("VELK Wallet - recover wallet", [KNOWN_PHRASE, PASSWORD, PASSWORD], None)
    wait_for(f"the {what} to end", lambda: driver.text("[data-testid=vault-error]") or (
        state_of(driver) == "unlocked" and driver.attribute("section.vault button[aria-busy]", "aria-busy") is None),
        timeout=30)
    return driver.text("[data-testid=vault-error]")


RECIPIENT = "velk1ra7crx3k82u8j9kw6f2d0sut38mrrytds6lxpc"
SAFE_VELK = "velk1uuxw4w2wdxvxcskdelm5saulmfpnp3q38jvz32"
VELK_FUNDS = 25_000_000  # uvelk


class Shots:
    """Pictures of the screen, named in the order of the run, kept in the artifact directory."""

    def __init__(self, driver, artifacts):
        self.driver, self.artifacts = driver, artifacts

    def path(self, name):
        return os.path.join(self.artifacts, name)

    def __call__(self, name):
        self.driver.screenshot(self.path(name))


def payments(driver, artifacts, ganache, node, velk, eth):
    """A send on each chain with the native approval, the saved transactions under Recovery, then
    both sweeps to the safe destinations."""
    shot = Shots(driver, artifacts)
    eth_recipient = eth_rpc(ganache, "eth_accounts", [])[1]
    velk_sent = velk_send(driver, shot, node, velk)
    cosmos_actions(driver, shot, node, velk)
    eth_sent = eth_send(driver, shot, ganache, eth, eth_recipient)
    __import__("flow_cosmos_extra").run(sys.modules[__name__], driver, shot, ganache, node, velk, eth, eth_recipient)
    __import__("flow_governance").run(sys.modules[__name__], driver, shot, node, velk)
    __import__("flow_operation_recovery").run(sys.modules[__name__], driver, shot, node, velk)
    __import__("flow_pool_join").run(sys.modules[__name__], driver, shot, node, velk)

    # No refresh: the list follows the payments by itself, and the mined Ethereum payment is
    # shown included without another payment.
    driver.click("[data-testid=tab-recovery]")
    wait_for("the saved transactions", lambda: all(h.lower() in (driver.text("[data-testid=recovery-transactions]")
                                                                 or "").lower() for h in (velk_sent, eth_sent)))
    wait_for("every saved transaction settled",
             lambda: not driver.find("[data-testid=recovery-transactions] [data-status=pending]"))
    # Each saved transaction shows when the wallet saved it.
    rows = driver.find("[data-testid=recovery-transactions] > li[data-status]")
    dated = driver.find("[data-testid=recovery-transactions] time[data-testid^=recovery-tx-time-]")
    if not rows or len(dated) != len(rows):
        raise Failure(f"{len(dated)} of the {len(rows)} saved transactions show a time")
    shot("06h-recovery-saved.png")
    log("the saved transactions settled")
    keyboard_groups(driver, shot)

    driver.click("[data-testid=tab-safety]")
    driver.type("[data-testid=safe-cosmos]", SAFE_VELK)
    driver.type("[data-testid=safe-eth]", eth_recipient)
    driver.click("[data-testid=safe-save]")
    answer_dialog("VELK Wallet - safe destination", [PASSWORD], None)
    wait_for("the safe destination to be saved", lambda: driver.text("[data-testid=safe-note]") == "Saved."
             or driver.text("[data-testid=safe-error]"))
    error = driver.text("[data-testid=safe-error]")
    if error:
        raise Failure(f"saving the safe destination failed: {error}")
    shot("06i-safety.png")

    eth_sweep(driver, shot, ganache, eth)
    velk_sweep(driver, shot, node, velk)


def keyboard_groups(driver, shot):
    """Moves through the views by keyboard alone: Tab from group to group, Enter opens one, Tab
    on into its row of tabs, and the arrow keys move within that row, wrapping at its end."""
    xdotool("windowfocus", "--sync", find_dialog("VELK Wallet"))
    time.sleep(0.2)  # let the window settle its focus

    def run(script):
        return driver.call("POST", "/execute/sync", {"script": script, "args": []})

    def active():
        return run("return document.activeElement?.dataset.testid ?? null;")

    def shown():
        return run("return document.querySelector('main.panels > section:not([hidden])')?.id ?? null;")

    run("document.querySelector('[data-testid=group-wallet]').focus();")
    xdotool("key", "--clearmodifiers", "Tab")
    wait_for("Tab to reach the next group", lambda: active() == "group-chains")
    xdotool("key", "--clearmodifiers", "Return")
    wait_for("Enter to open the group", lambda: shown() in ("view-velk", "view-ethereum"))
    first = shown()[len("view-"):]
    other = "ethereum" if first == "velk" else "velk"
    # Past the six groups after it, Tab reaches the open group's chosen tab.
    for _ in range(7):
        xdotool("key", "--clearmodifiers", "Tab")
    wait_for("Tab to reach the group's tabs", lambda: active() == f"tab-{first}")
    xdotool("key", "--clearmodifiers", "Right")
    wait_for("the arrow key to open the group's other view",
             lambda: shown() == f"view-{other}" and active() == f"tab-{other}")
    shot("06h2-keyboard-groups.png")
    xdotool("key", "--clearmodifiers", "Right")
    wait_for("the arrow key to stay within the group", lambda: shown() == f"view-{first}" and active() == f"tab-{first}")
    xdotool("key", "--clearmodifiers", "shift+Tab")
    wait_for("shift+Tab to go back to the groups", lambda: active() == "group-safety")
    log("the view groups work by keyboard alone")


APPROVAL = "VELK Wallet - approve transaction"


def pay_in_page(driver, action, what, settled, picture=None, timeout=30, feedback=None, by_keys=False):
    """Presses the page's button `action` (with Tab and Enter when `by_keys`), approves in the
    native window and waits until the form's note (`feedback`, by default named as the button)
    starts with `settled`; its error fails the run."""
    feedback = feedback or action
    if by_keys:
        keys.press(f"[data-testid={action}]")
    else:
        driver.click(f"[data-testid={action}]")
    answer_dialog(APPROVAL, [], picture)
    note, error = f"[data-testid={feedback}-note]", f"[data-testid={feedback}-error]"
    wait_for(f"{what} to finish", lambda: (driver.text(note) or "").startswith(settled) or driver.text(error),
             timeout=timeout)
    if driver.text(error):
        raise Failure(f"{what} failed: {driver.text(error)} ({hidden_text(driver, f'[data-testid={feedback}-detail] code')!r})")


def velk_send(driver, shot, node, own):
    """Funds the wallet's account on the home chain, reads it in the page, sends 1.5 VELK with the
    native approval; the stand-in checks the signature, account number, sequence and fee."""
    node.call(cmd="account", address=own, account_number="12", sequence="0",
              balances=[{"denom": "uvelk", "amount": str(VELK_FUNDS)}])
    for address, number in ((RECIPIENT, "13"), (SAFE_VELK, "14")):
        node.call(cmd="account", address=address, account_number=number, sequence="0", balances=[])

    keys.open_view("velk")
    keys.press("[data-testid=cosmos-refresh]")
    try:
        wait_for("the balance of 25 VELK", lambda: "25 VELK" in (driver.text("[data-testid=cosmos-balance-uvelk]") or ""))
    except Failure:
        raise Failure(f"no balance: {driver.text('[data-testid=cosmos-account-error]')!r}"
                      f" ({hidden_text(driver, '[data-testid=cosmos-account-detail] code')!r}); the node saw"
                      f" {[(r['method'], r['path']) for r in node.call(cmd='requests')['requests']]}")
    shot("06b-velk.png")
    keys.type_into("[data-testid=cosmos-to]", RECIPIENT)
    keys.type_into("[data-testid=cosmos-amount]", "1.5")
    pay_in_page(driver, "cosmos-send", "the VELK send", "Done", shot.path("06c-velk-approval.png"), by_keys=True)
    sent = driver.text("[data-testid=cosmos-txhash]")
    if node.balance(RECIPIENT) != 1_500_000:
        raise Failure(f"the recipient holds {node.balance(RECIPIENT)} uvelk, not 1500000")
    checked = [c for c in node.call(cmd="checked")["checked"] if not c["simulate"]]
    if len(checked) != 1 or checked[0].get("code") != 0 or checked[0]["hash"].lower() != (sent or "").lower():
        raise Failure(f"the node's checks of the broadcast: {checked}")
    shot("06d-velk-sent.png")
    log(f"VELK sent: {sent}")
    return sent


BECH32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"


def bech32(prefix, data):
    """The bech32 text of `data` (bytes) under `prefix`."""
    words, acc, bits = [], 0, 0
    for byte in data:
        acc, bits = (acc << 8) | byte, bits + 8
        while bits >= 5:
            bits -= 5
            words.append((acc >> bits) & 31)
    if bits:
        words.append((acc << (5 - bits)) & 31)

    def polymod(values):
        chk = 1
        for value in values:
            top = chk >> 25
            chk = (chk & 0x1ffffff) << 5 ^ value
            for i, g in enumerate((0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3)):
                chk ^= g if (top >> i) & 1 else 0
        return chk

    expanded = [ord(c) >> 5 for c in prefix] + [0] + [ord(c) & 31 for c in prefix]
    mod = polymod(expanded + words + [0] * 6) ^ 1
    checksum = [(mod >> 5 * (5 - i)) & 31 for i in range(6)]
    return prefix + "1" + "".join(BECH32[w] for w in words + checksum)


VALIDATOR = bech32("velkvaloper", bytes([3] * 20))
IBC_RECEIVER = bech32("osmo", bytes([5] * 20))


def cosmos_actions(driver, shot, node, own):
    """Delegates, claims the rewards and sends over IBC from their views, each approved in
    the native window; the stand-in decodes each message, verifies its signature and changes its
    state accordingly."""
    node.call(cmd="modules",
              validators=[{"operator_address": VALIDATOR, "jailed": False, "status": "BOND_STATUS_BONDED",
                           "tokens": "1000000000", "description": {"moniker": "Stand-in validator"},
                           "commission": {"commission_rates": {"rate": "0.050000000000000000"}}}],
              channels=[{"state": "STATE_OPEN", "ordering": "ORDER_UNORDERED", "port_id": "transfer",
                         "channel_id": "channel-0", "version": "ics20-1", "connection_hops": ["connection-0"],
                         "counterparty": {"port_id": "transfer", "channel_id": "channel-12"}}],
              rewards={"address": own, "validator": VALIDATOR,
                       "reward": [{"denom": "uvelk", "amount": "2000000.500000000000000000"}]})

    def last_checked(type_url):
        checked = [c for c in node.call(cmd="checked")["checked"] if not c["simulate"]]
        last = checked[-1] if checked else {}
        if last.get("code") != 0 or not last.get("signature_valid") or last.get("messages") != [type_url]:
            raise Failure(f"the node's check of the {type_url} broadcast: {last}")
        return last["decoded"][0]

    def open_view(view, ready, by_keys=False):
        if by_keys:
            keys.open_view(view)
            keys.press(f"[data-testid={view}-refresh]")
        else:
            driver.click(f"[data-testid=tab-{view}]")
            driver.click(f"[data-testid={view}-refresh]")
        wait_for(f"the {view} view to read the chain", lambda: driver.find(ready))

    open_view("staking", f"[data-testid=staking-choose-{VALIDATOR}]", by_keys=True)
    shot("07a-staking.png")
    keys.press(f"[data-testid=staking-choose-{VALIDATOR}]")
    keys.type_into("[data-testid=cosmos-stake-amount]", "2")
    pay_in_page(driver, "cosmos-delegate", "the delegation", "Done", feedback="cosmos-stake", by_keys=True)
    decoded = last_checked("/cosmos.staking.v1beta1.MsgDelegate")
    delegated = node.call(cmd="modules_state")["delegations"].get(own, [])
    if decoded.get("validatorAddress") != VALIDATOR or [d["balance"]["amount"] for d in delegated] != ["2000000"]:
        raise Failure(f"the delegation: {decoded}, the chain holds {delegated}")
    shot("07b-delegated.png")

    before = node.balance(own)
    open_view("rewards", f"[data-testid=rewards-{VALIDATOR}]")
    shot("07c-rewards.png")
    pay_in_page(driver, "rewards-claim-all", "the reward claim", "Done", feedback="rewards-claim")
    decoded = last_checked("/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward")
    if decoded.get("validatorAddress") != VALIDATOR or node.balance(own) < before + 1_900_000:
        raise Failure(f"the reward claim: {decoded}; the balance went from {before} to {node.balance(own)}")
    shot("07c2-rewards-claimed.png")

    open_view("ibc", "[data-testid=ibc-known-channels]")
    driver.type("[data-testid=ibc-channel]", "channel-0")
    driver.type("[data-testid=ibc-receiver]", IBC_RECEIVER)
    driver.type("[data-testid=ibc-amount]", "1")
    shot("07d-ibc.png")
    pay_in_page(driver, "ibc-send", "the IBC transfer", "Done", feedback="ibc")
    last_checked("/ibc.applications.transfer.v1.MsgTransfer")
    transfers = node.call(cmd="modules_state")["transfers"]
    ahead = int(transfers[0]["timeout_timestamp"]) - time.time_ns() if transfers else 0
    if [(t["channel"], t["receiver"], t["amount"]) for t in transfers] != [("channel-0", IBC_RECEIVER, "1000000")] \
            or not 0 < ahead <= 3600 * 10**9:
        raise Failure(f"the chain recorded the transfers {transfers}")
    shot("07e-ibc-sent.png")
    log("delegated, claimed and sent over IBC")


def velk_sweep(driver, shot, node, own):
    before = node.balance(own)
    driver.click("[data-testid=tab-velk]")
    pay_in_page(driver, "cosmos-sweep", "the VELK sweep", "1 of 1 balances swept", timeout=40)
    left, safe = node.balance(own), node.balance(SAFE_VELK)
    if left + safe >= before or left > 10_000 or safe < before - 10_000:
        raise Failure(f"the sweep left {left} uvelk behind and moved {safe} of {before}")
    shot("06k-velk-swept.png")
    log(f"VELK swept: {safe} uvelk to the safe destination, {left} left")


def eth_send(driver, shot, ganache, own, other):
    """Funds the wallet's Ethereum account on ganache and sends 0.5 ETH from it through the page
    with the native approval."""
    funder = eth_rpc(ganache, "eth_accounts", [])[0]
    funded = eth_rpc(ganache, "eth_sendTransaction", [{"from": funder, "to": own, "value": hex(2 * 10**18)}])
    wait_for("the funding receipt", lambda: eth_rpc(ganache, "eth_getTransactionReceipt", [funded]))

    driver.click("[data-testid=tab-ethereum]")
    driver.click("[data-testid=eth-refresh]")
    try:
        wait_for("the balance of 2 ETH", lambda: "2 ETH" in (driver.text("[data-testid=eth-balance]") or ""))
    except Failure:
        raise Failure(f"no balance: {hidden_text(driver, '[data-testid=eth-account-detail] code')!r}")
    shot("06e-ethereum.png")
    driver.type("[data-testid=eth-to]", other)
    driver.type("[data-testid=eth-amount]", "0.5")
    pay_in_page(driver, "eth-send", "the ETH send", "Mined", shot.path("06f-eth-approval.png"))
    sent = driver.text("[data-testid=eth-txhash]")
    if int(eth_rpc(ganache, "eth_getBalance", [other, "latest"]), 16) != 1000 * 10**18 + 5 * 10**17:
        raise Failure("the recipient did not get 0.5 ETH")
    shot("06g-eth-sent.png")
    log(f"ETH sent: {sent}")
    return sent


def eth_sweep(driver, shot, ganache, own):
    """Sweeps the rest to the safe destination (the balance is below the single-transaction sweep
    cap)."""
    driver.click("[data-testid=tab-ethereum]")
    pay_in_page(driver, "eth-sweep", "the ETH sweep", "Mined")
    left = int(eth_rpc(ganache, "eth_getBalance", [own, "latest"]), 16)
    if left >= 10**15:
        raise Failure(f"the sweep left {left} wei behind")
    shot("06j-eth-swept.png")
    log(f"ETH swept, {left} wei left for the fee reserve")


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.path.abspath(sys.argv[1])
    artifacts = os.path.abspath(sys.argv[2])
    os.makedirs(artifacts, exist_ok=True)
    for name in os.listdir(artifacts):
        if name.endswith(".png") or name.endswith(".log"):
            os.remove(os.path.join(artifacts, name))
    for tool in ("Xvfb", "xdotool", "WebKitWebDriver", "node"):
        if shutil.which(tool) is None:
            log(f"SKIP: {tool} is not installed")
            return SKIP
    if not os.path.exists(GANACHE_CLI) or not os.path.isdir(os.path.join(os.path.dirname(COSMOS_NODE), "node_modules")):
        log("SKIP: the test nodes are not installed (run scripts/setup)")
        return SKIP
    if not os.access(binary, os.X_OK):
        log(f"FAIL: no executable at {binary}")
        return 1
    if os.environ.get(NAMESPACED) != "1":
        if not can_make_namespaces():
            log("SKIP: private mount and network namespaces cannot be made here (needs root, unshare and ip)")
            return SKIP
        # The same run again, inside its own namespaces (see the top of this file).
        done = subprocess.run(["unshare", "--mount", "--net", "--", sys.executable, os.path.abspath(__file__),
                               *sys.argv[1:]], env={**os.environ, NAMESPACED: "1"})
        return done.returncode

    procs = Processes()
    home = tempfile.mkdtemp(prefix="velk-e2e-")
    driver = None
    try:
        display = start_xvfb(procs, artifacts)
        if display is None:
            log("SKIP: no display server could be started")
            return SKIP
        # First: it brings up the loopback that the nodes listen on.
        node = start_cosmos_node(procs, artifacts, os.path.join(home, "net"))
        ganache = start_ganache(procs, artifacts)
        runtime = os.path.join(home, "run")
        for sub in ("data", "config", "cache", "run"):
            os.makedirs(os.path.join(home, sub), mode=0o700)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_RUNTIME_DIR": runtime,
            "DISPLAY": display,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
            # Root in a container has no user namespaces for WebKit's sandbox.
            "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1",
            "LANG": "C.UTF-8",
            # The wallet's Ethereum endpoint without an access token is the backup one: here the
            # local node (plain http is allowed on loopback only).
            "WALLET_ETH_RPC_BACKUP": ganache,
            "WALLET_SORVAT_BOND_INTENT_URL": __import__("flow_bond").BOND_INTAKE_URL,
            "WALLET_SORVAT_LP_INTENT_URL": __import__("flow_bond").LP_INTAKE_URL,
        }
        os.environ["DISPLAY"] = display  # for xdotool and the screen shots
        port = free_port()
        driver_log = open(os.path.join(artifacts, "webdriver.log"), "wb")
        procs.start(["WebKitWebDriver", f"--port={port}", "--host=local"], env=env, stdout=driver_log,
                    stderr=driver_log)
        driver = WebDriver(port)
        wait_for("WebKitWebDriver", lambda: driver.call("GET", "/status", timeout=2) is not None, timeout=10)
        driver.start_session(binary)
        flow(driver, artifacts, ganache, node)
        log("PASS")
        return 0
    except Failure as error:
        log(f"FAIL: {error}")
        if driver and driver.session:
            try:
                # The backup dialog shows the recovery words: no picture of the screen then.
                if not xdotool("search", "--onlyvisible", "--name", "recovery backup", check=False):
                    screen_shot(os.path.join(artifacts, "failure-screen.png"))
                driver.screenshot(os.path.join(artifacts, "failure-page.png"))
            except Failure:
                pass
        return 1
    finally:
        if driver:
            driver.end_session()
        procs.stop_all()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
