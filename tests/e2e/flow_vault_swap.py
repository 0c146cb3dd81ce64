"""The vault-swap steps of the end-to-end run (called from wallet_flow.py's flow).

Funds the wallet's Ethereum account on ganache, fills the swap form on the rail "eth-pol",
approves the payment in the wallet's own window, and sees the swap "prepared" in the list, also
after the page is loaded again. The payment is signed and journaled, not sent: ganache holds no
transaction of the wallet's from this step.

Then the swap is followed from the page, as a person would with its "Send payment" button, until it
is "delivered": the wallet sends the payment to ganache (the row then says it was sent), waits for it to be final and asks the bridge
for the delivery. The bridge stand-in (tests/peers/bridge/server.py) answers on bridge.uvelk.io,
127.0.0.3:443, with the run's certificate, once the Cosmos-extra steps have stopped the stand-in
that served that address before. Its request log must hold exactly one request, accepted, for the
payment; ganache must hold the payment; the swap stays delivered after the page is loaded again.

`kit` is the running wallet_flow module: its waits, failure type, RPC helper and dialogs; `tls` is
the run's certificate and key (for the chain host, the staking chain and the bridge).
"""

import contextlib
import json
import os
import ssl
import sys
import urllib.request

import input_bound

VAULT = "0x2538874800a5e1aa50b4be9a3d776a2f9dcf2b43"
RECIPIENT = "0x5555555555555555555555555555555555555555"
PREPARED_WORDS = "Signed, not seen on chain yet"
# The row once the first call has sent the payment, before the chain mined it or made it final.
SENT_WORDS = ("Sent to the network again, not in a block yet", "Sent: a node holds it, not in a block yet",
              "In a block, not final yet")
DELIVERED_WORDS = "Delivered"
BRIDGE_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers", "bridge", "server.py")
DELIVERY_PATH = "/native-vault/eth-vault-swap-to-pol"
# Confirmations the wallet counts on a node without the "finalized" block tag.
FINALITY_BLOCKS = 12


def show(driver, css):
    """Scrolls the element into sight for the screen shot."""
    driver.call("POST", "/execute/sync", {
        "script": "document.querySelector(arguments[0]).scrollIntoView({block: 'center'}); return true;", "args": [css]})


@contextlib.contextmanager
def bridge_service(kit, artifacts, tls):
    """The bridge stand-in on the bridge's own name and port, stopped afterwards; yields a reader
    of its request log."""
    with input_bound.child([sys.executable, BRIDGE_SERVER], os.path.join(artifacts, "bridge-service.log")) as (child, _):
        cert, key = tls
        child.stdin.write((json.dumps({"cert": cert, "key": key, "host": kit.BRIDGE_ADDRESS, "port": 443}) + "\n").encode())
        child.stdin.flush()
        line = child.stdout.readline()
        if not line or json.loads(line).get("port") != 443:
            raise kit.Failure(f"the bridge stand-in did not start on {kit.BRIDGE_ADDRESS}:443 (see bridge-service.log)")
        # Through the namespace's hosts file and the bundle that trusts the run's CA, as the wallet.
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}), urllib.request.HTTPSHandler(
            context=ssl.create_default_context(cafile="/etc/ssl/certs/ca-certificates.crt")))

        def request_log():
            with opener.open(f"https://{kit.BRIDGE_HOST}/_test/log", timeout=20) as reply:
                return json.loads(reply.read())
        yield request_log

def run(driver, artifacts, ganache, own, tls, kit):
    shot = lambda name: driver.screenshot(os.path.join(artifacts, name))
    Failure, wait_for = kit.Failure, kit.wait_for

    funder = kit.eth_rpc(ganache, "eth_accounts", [])[0]
    funded = kit.eth_rpc(ganache, "eth_sendTransaction", [{"from": funder, "to": own, "value": hex(10**18)}])
    wait_for("the funding receipt", lambda: kit.eth_rpc(ganache, "eth_getTransactionReceipt", [funded]))
    nonce = kit.eth_rpc(ganache, "eth_getTransactionCount", [own, "latest"])

    driver.click("[data-testid=tab-vault-swaps]")
    wait_for("the swap list", lambda: driver.find("[data-testid=vswap-none]") or driver.find("[data-testid=vswap-list] li"))
    driver.call("POST", "/execute/sync", {
        "script": "const rail = document.querySelector('[data-testid=vswap-rail]'); rail.value = 'eth-pol';"
                  " rail.dispatchEvent(new Event('change')); return true;", "args": []})
    for testid, text in (("vswap-amount", "0.25"), ("vswap-recipient", RECIPIENT), ("vswap-min-output", "1000"),
                         ("vswap-account-id", "e2e-account"), ("vswap-to", VAULT)):
        driver.type(f"[data-testid={testid}]", text)
    fixed = driver.call("POST", "/execute/sync", {
        "script": "return document.querySelector('[data-testid=vswap-target-asset]').value;", "args": []})
    if fixed != "POL":
        raise Failure(f"the rail eth-pol shows the target asset {fixed!r}, not POL")
    shot("10a-vault-swap-form.png")
    kit.pay_in_page(driver, "vswap-prepare", "the swap's preparation", "Signed, not sent yet",
                    os.path.join(artifacts, "10b-vault-swap-approval.png"), feedback="vswap-form")
    pay_tx = kit.hidden_text(driver, "[data-testid=vswap-prepared-paytx]")
    if not pay_tx or len(pay_tx) != 66:
        raise Failure(f"the prepared swap's payment hash: {pay_tx!r}")
    status = f"[data-testid='vswap-status-{pay_tx}']"
    wait_for("the prepared swap in the list", lambda: driver.text(status) == PREPARED_WORDS)
    show(driver, status)
    shot("10c-vault-swap-prepared.png")
    if kit.eth_rpc(ganache, "eth_getTransactionCount", [own, "latest"]) != nonce:
        raise Failure("preparing the swap sent a transaction")
    kit.log(f"vault swap prepared: {pay_tx}")

    driver.call("POST", "/refresh", {})
    kit.wait_state(driver, "unlocked", timeout=30)
    driver.click("[data-testid=tab-vault-swaps]")
    wait_for("the prepared swap after the reload", lambda: driver.text(status) == PREPARED_WORDS)
    show(driver, status)
    shot("10d-vault-swap-reloaded.png")
    kit.log("vault swap still prepared after the reload")

    with bridge_service(kit, artifacts, tls) as bridge_log:
        reconcile_until_delivered(driver, artifacts, ganache, own, pay_tx, bridge_log, kit)


def reconcile_until_delivered(driver, artifacts, ganache, own, pay_tx, bridge_log, kit):
    shot = lambda name: driver.screenshot(os.path.join(artifacts, name))
    Failure, wait_for = kit.Failure, kit.wait_for
    status = f"[data-testid='vswap-status-{pay_tx}']"
    row_error = f"[data-testid='vswap-row-{pay_tx}-error']"

    driver.click(f"[data-testid='vswap-reconcile-{pay_tx}']")
    # The first call sends the payment; the chain then moves on past it while the page pauses.
    def sent():
        if driver.text(row_error):
            return "failed"
        return kit.eth_rpc(ganache, "eth_getTransactionReceipt", [pay_tx])
    receipt = wait_for("the payment on ganache", sent, timeout=30)
    if receipt == "failed":
        raise Failure(f"reconciling failed: {driver.text(row_error)}")
    # The row says what the follow heard, not "signed" any more, and its button follows the payment.
    wait_for("the row to say the payment was sent", lambda: driver.text(status) in SENT_WORDS or driver.text(row_error))
    if driver.text(f"[data-testid='vswap-reconcile-{pay_tx}']") != "Follow payment":
        raise Failure(f"the sent swap's button reads {driver.text(f'[data-testid=vswap-reconcile-{pay_tx}]')!r}")
    for _ in range(FINALITY_BLOCKS):
        kit.eth_rpc(ganache, "evm_mine", [])
    wait_for("the swap to be delivered", lambda: driver.text(status) == DELIVERED_WORDS or driver.text(row_error),
             timeout=90)
    if driver.text(status) != DELIVERED_WORDS:
        raise Failure(f"reconciling failed: {driver.text(row_error)}")
    show(driver, status)
    shot("10e-vault-swap-delivered.png")

    if receipt.get("status") != "0x1" or (receipt.get("from") or "").lower() != own.lower() \
            or (receipt.get("to") or "").lower() != VAULT:
        raise Failure(f"ganache holds the payment as {receipt!r}")
    paid = kit.eth_rpc(ganache, "eth_getTransactionByHash", [pay_tx])
    if not paid or int(paid["value"], 16) != 0 or not paid["input"].startswith("0x"):
        raise Failure(f"ganache holds the payment transaction as {paid!r}")
    requests = bridge_log()
    accepted = [entry for entry in requests if entry["status"] == 200 and entry["error"] is None
                and entry["path"] == DELIVERY_PATH and json.loads(entry["body"]).get("pay_tx") == pay_tx]
    if len(requests) != 1 or len(accepted) != 1:
        raise Failure(f"the bridge stand-in logged {len(requests)} requests, {len(accepted)} accepted for the payment: "
                      f"{[(e['path'], e['status'], e['error']) for e in requests]}")
    kit.log(f"vault swap delivered: {pay_tx}")

    driver.call("POST", "/refresh", {})
    kit.wait_state(driver, "unlocked", timeout=30)
    driver.click("[data-testid=tab-vault-swaps]")
    wait_for("the delivered swap after the reload", lambda: driver.text(status) == DELIVERED_WORDS)
    if driver.find(f"[data-testid='vswap-reconcile-{pay_tx}']"):
        raise Failure("the delivered swap still offers Reconcile")
    show(driver, status)
    shot("10f-vault-swap-delivered-reloaded.png")
    if len(bridge_log()) != 1:
        raise Failure("the reload asked the bridge again")
    kit.log("vault swap still delivered after the reload")
