"""The vault-swap steps of the end-to-end run (called from wallet_flow.py's flow).

Funds the wallet's Ethereum account on ganache, fills the swap form on the rail "eth-pol",
approves the payment in the wallet's own window, and sees the swap "prepared" in the list, also
after the page is loaded again. The payment is signed and journaled, not sent: ganache holds no
transaction of the wallet's from this step.

Following the swap to its delivery (reconcile against the bridge stand-in on 127.0.0.1:443) is not
part of this run yet.

`kit` is the running wallet_flow module: its waits, failure type, RPC helper and dialogs.
"""

import os

VAULT = "0x2538874800a5e1aa50b4be9a3d776a2f9dcf2b43"
RECIPIENT = "0x5555555555555555555555555555555555555555"
PREPARED_WORDS = "waiting for the payment to be final"


def show(driver, css):
    """Scrolls the element into sight for the screen shot."""
    driver.call("POST", "/execute/sync", {
        "script": "document.querySelector(arguments[0]).scrollIntoView({block: 'center'}); return true;", "args": [css]})


def run(driver, artifacts, ganache, own, kit):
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
    kit.pay_in_page(driver, "vswap-prepare", "the swap's preparation", "Prepared",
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
