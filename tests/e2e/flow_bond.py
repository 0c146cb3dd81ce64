"""Operations from the Bond and Liquidity views (flow_operation_recovery.py calls `bond`,
`interrupted` and `lp_funding`), on the staking-chain stand-in and an intake stand-in:

- The page builds the intent; its deposit (a bank send into the deposit account with the
  operation's root memo) is approved in the native window and put in a block by the stand-in,
  which verifies its signature; the intent is then approved in the native window and submitted to
  the intake stand-in, which accepts it.
- The view follows the bond: nothing is on the chain yet, so it waits. The stand-in then gets the
  controller's transaction that sent the bond's packet, the relayer's acknowledgement of it and
  the locator binding both to the page's operation root; the next resume records the terminal
  receipt and the view says done. Recovery lists the bond as confirmed on the host chain.
- A bond whose deposit is not in a block when the window is closed (the stand-in holds it back):
  the window is opened again and unlocked, the deposit is then in a block and the outcome on the
  chain, and Continue under Recovery settles it: the deposit found, the intent approved and
  submitted, the terminal receipt recorded.
- A liquidity deposit of 1 ATOM: the intent approved and accepted first, then its deposit
  approved and put in a block; with no delivery on Osmosis yet the view waits. An Osmosis
  stand-in then gets the delivery (a bank send from the service's delivery sender to the
  interchain account, signed elsewhere) and the staking chain the locator that places it; the
  next resume proves it from the block, the view says done, and Recovery lists it confirmed.
- A liquidity deposit of 50 ATOM with 10 on the staking chain: refused before its intent is
  signed; no approval window opens and the intake stand-in receives nothing.
- A liquidity deposit of 2 ATOM whose intent is accepted and whose deposit is cancelled in the
  approval window: listed as accepted with nothing paid, with "Make the deposit" in the Liquidity
  view and under Recovery (no Continue there); made from Recovery, it is followed to its delivery.

The intake stand-in serves plain http on a fixed loopback port of the run's own network namespace:
the wallet reads its URL from WALLET_SORVAT_BOND_INTENT_URL (and WALLET_SORVAT_LP_INTENT_URL), set
in wallet_flow.py's environment for the window.
"""

import base64
import contextlib
import hashlib
import http.server
import json
import os
import re
import sys
import threading
import time

import flow_cosmos_extra
import flow_operation_recovery as ops
import flow_operations

HERE = os.path.dirname(os.path.abspath(__file__))
BOND_FIXTURE = os.path.join(HERE, "..", "crosscheck", "bond", "bond_fixture.json")
INTAKE_PORT = 47311
BOND_INTAKE_URL = f"http://127.0.0.1:{INTAKE_PORT}/rest/native-yield/bond-intents"
LP_INTAKE_URL = f"http://127.0.0.1:{INTAKE_PORT}/rest/native-yield/lp-intents"
HOST = "cosmoshub-4"
SUCCESS_ACK = '{"result":"AQ=="}'
DONE = "Done: the outcome is proven on the destination chain."
WAITING = "No outcome on the chain yet"


# ---- the intake stand-in ---------------------------------------------------------------------

def accepting_reply(body):
    """The intake's acceptance of the intent request `body`: what it received, the intent's roots,
    an id and a reason tag, and a receipt root over the rest."""
    intent = body["intent"]
    reply = {"status": "accepted", "chain_id": "sorvat-1", "intent": intent,
             "wallet_signature": body["wallet_signature"], "message_root": intent["messageRoot"],
             "packet_root": intent["packetRoot"], "receipt_id": f"rcpt-{intent['messageRoot'][:12]}",
             "reason_tag": "e2e-accepted"}
    reply["receipt_root"] = ops.canonical_sha256(reply)
    return reply


@contextlib.contextmanager
def intake_stand_in():
    """Accepts every intent posted to it; `received` keeps each request's path and body."""
    received = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = json.loads(self.rfile.read(int(self.headers.get("content-length", "0"))) or b"null")
            received.append((self.path, body))
            answer = json.dumps(accepting_reply(body)).encode()
            self.send_response(200)
            self.send_header("content-type", "application/json")
            self.send_header("content-length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", INTAKE_PORT), Handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield received
    finally:
        server.shutdown()
        server.server_close()


# ---- the bond's outcome as the staking chain records it -----------------------------------------

def cosmoshub_bond():
    return next(b for b in json.load(open(BOND_FIXTURE))["bonds"] if b["host"] == HOST)


def varint_field(number, value):
    return ops.varint(number << 3) + ops.varint(value)


def any_message(type_url, value):
    return ops.field(1, ops.field(1, type_url) + ops.field(2, value))


def put_outcome(sorvat, own, root, sequence=7):
    """The controller's transaction that sent the bond's packet (as packet `sequence`), the
    relayer's acknowledgement of it and the locator that binds them to `root` and the wallet's
    interchain account."""
    bond = cosmoshub_bond()
    packet = bond["packet"]
    signature = f"signature of packet {sequence}"
    route = {"sequence": str(sequence), "src_port": f"icacontroller-{own}", "src_channel": "channel-3", "dst_port": "icahost",
             "dst_channel": "channel-9"}
    attributes = lambda pairs: [{"key": key, "value": value} for key, value in pairs]
    route_pairs = [(f"packet_{name}", route[name]) for name in ("sequence", "src_port", "src_channel", "dst_port",
                                                                 "dst_channel")]

    # The controller's transaction: the bytes matter here through their hash only.
    controller = ops.field(1, any_message("/ibc.applications.interchain_accounts.controller.v1.MsgSendTx", packet)) \
        + ops.field(2, "auth") + ops.field(3, signature)
    send_packet = {"type": "send_packet", "attributes": attributes(
        [("packet_data", packet), ("packet_data_hex", packet.encode().hex()), *route_pairs, ("msg_index", "0")])}
    sorvat.call(cmd="add_tx", tx=base64.b64encode(controller).decode(), events=[send_packet], height=120)

    # The relayer's transaction: a client update, then the acknowledgement at message 1.
    sent = varint_field(1, sequence) + ops.field(2, route["src_port"]) + ops.field(3, route["src_channel"]) \
        + ops.field(4, route["dst_port"]) + ops.field(5, route["dst_channel"]) + ops.field(6, packet)
    acknowledgement = ops.field(1, sent) + ops.field(2, SUCCESS_ACK) + ops.field(4, "relayer")
    relayer = ops.field(1, any_message("/ibc.core.client.v1.MsgUpdateClient", "header")
                        + any_message("/ibc.core.channel.v1.MsgAcknowledgement", acknowledgement)) \
        + ops.field(2, "auth") + ops.field(3, signature)
    acknowledged = {"type": "acknowledge_packet", "attributes": attributes([*route_pairs, ("msg_index", "1")])}
    sorvat.call(cmd="add_tx", tx=base64.b64encode(relayer).decode(),
                events=[{"type": "update_client", "attributes": []}, acknowledged], height=130)

    locator = {"status": "located", "operation_root": root, "host_account": bond["host_account"],
               "validator": bond["validator"], "amount": bond["amount"], "controller_port": route["src_port"],
               "controller_tx_hash": hashlib.sha256(controller).hexdigest().upper(),
               "packet_sequence": route["sequence"], "channel_id": route["src_channel"]}
    set_locator(sorvat, own, {root: locator})


def set_locator(sorvat, own, operations):
    bond = cosmoshub_bond()
    sorvat.call(cmd="ica", address=own, host=HOST, bond_operations=operations,
                reply={"host_id": HOST, "sorvat_wallet": own, "ica_address": bond["host_account"], "resolved": True})


# ---- the bond, from the view ------------------------------------------------------------------

def review_bond(wf, driver, amount, by_keys=False):
    """Reviews a bond of `amount` ATOM to the Cosmos Hub (with the keyboard alone when `by_keys`):
    its operation root."""
    if by_keys:
        wf.keys.open_view("bond")
        wf.keys.choose("[data-testid=bond-target]", HOST)
        wf.keys.type_into("[data-testid=bond-amount]", amount)
        wf.keys.press("[data-testid=bond-review-button]")
    else:
        driver.click("[data-testid=tab-bond]")
        flow_operations.choose(driver, "[data-testid=bond-target]", HOST)
        driver.type("[data-testid=bond-amount]", amount)
        driver.click("[data-testid=bond-review-button]")
    wf.wait_for("the bond review", lambda: driver.find("[data-testid=bond-go]"))
    found = re.search(r"Operation\s*([0-9a-f]{64})", driver.text("[data-testid=bond-review]") or "")
    if not found:
        raise wf.Failure("the bond review shows no operation root")
    return found.group(1)


def bond_note(driver):
    return driver.text("[data-testid=bond-note]") or ""


def bond_failure(wf, driver, what):
    error = driver.text("[data-testid=bond-error]")
    if error:
        raise wf.Failure(f"{what}: {error} ({wf.hidden_text(driver, '[data-testid=bond-detail] code')!r})")


def approval_or_error(wf, driver, what):
    """Waits for the approval window; an error the view shows instead fails the run at once."""
    wf.wait_for(what, lambda: flow_cosmos_extra.approval_shown(wf) or driver.text("[data-testid=bond-error]"), timeout=30)
    bond_failure(wf, driver, what)


def bond(wf, driver, shot, sorvat, own, intake):
    # The same account as the interchain actions' (flow_cosmos_extra.py), after their three
    # transactions: the wallet keeps them, and refuses to sign another over their sequences.
    sorvat.call(cmd="account", address=own, account_number="31", sequence="3",
                balances=[{"denom": "uatom", "amount": "5000000"}, {"denom": "usorvat", "amount": "20000000"}])
    set_locator(sorvat, own, {})
    root = review_bond(wf, driver, "1", by_keys=True)
    shot("09a-bond-review.png")

    wf.keys.press("[data-testid=bond-go]")
    approval_or_error(wf, driver, "the deposit's approval window")
    wf.answer_dialog(wf.APPROVAL, [], shot.path("09b-bond-deposit-approval.png"))
    approval_or_error(wf, driver, "the intent's approval window")
    shot("09c-bond-intent-approval.png")
    wf.answer_dialog(wf.APPROVAL, [], None)
    wf.wait_for("the view to wait for the outcome",
                lambda: bond_note(driver).startswith(WAITING) or driver.text("[data-testid=bond-error]"), timeout=30)
    bond_failure(wf, driver, "the bond")
    shot("09d-bond-following.png")

    checked = [c for c in sorvat.call(cmd="checked")["checked"] if not c["simulate"]]
    last = checked[-1] if checked else {}
    decoded = (last.get("decoded") or [{}])[0]
    if last.get("code") != 0 or not last.get("signature_valid") or decoded.get("toAddress") != ops.SORVAT_DEPOSIT_ACCOUNT \
            or decoded.get("amount") != [{"denom": "uatom", "amount": "1100000"}] \
            or json.loads(last.get("memo") or "{}").get("message_root") != root:
        raise wf.Failure(f"the staking chain's check of the bond deposit: {last}")
    if [(path, body["intent"]["messageRoot"]) for path, body in intake] != [("/rest/native-yield/bond-intents", root)]:
        raise wf.Failure(f"the intake received {[(path, body.get('intent', {}).get('messageRoot')) for path, body in intake]}")

    put_outcome(sorvat, own, root)
    wf.wait_for("the bond to be done", lambda: bond_note(driver) == DONE or driver.text("[data-testid=bond-error]"),
                timeout=40)
    bond_failure(wf, driver, "the bond's outcome")
    shot("09e-bond-done.png")

    driver.click("[data-testid=tab-recovery]")
    wf.wait_for("the confirmed bond under Recovery", lambda: listed_operation(driver, "host_confirmed", root))
    show_operation(driver, root)
    shot("09f-bond-confirmed.png")
    wf.log(f"bonded 1 ATOM to the Cosmos Hub: {root} confirmed on the host chain")


# ---- a deposit interrupted by closing the window ----------------------------------------------

NOT_IN_BLOCK = "The bond's deposit is not in a block yet, so the staking service cannot take the bond."


# A page script's start: `row` is the operation row under Recovery that shows the root its first
# argument gives, or undefined.
ROW_OF_ROOT = ("const row = [...document.querySelectorAll('[data-testid=recovery-operations] li[data-phase]')]"
               ".find((li) => li.textContent.includes(arguments[0]));")


def on_operation_row(driver, root, script, *args):
    """What `script` answers after ROW_OF_ROOT has found the row of `root`."""
    return driver.call("POST", "/execute/sync", {"script": ROW_OF_ROOT + script, "args": [root, *args]})


def operation_id(driver, root):
    """The id of the operation row under Recovery that shows `root`."""
    return on_operation_row(driver, root, "return row ? row.dataset.testid.slice('recovery-op-'.length) : null;")


def reopen_window(wf, driver):
    """Closes the wallet's window (its process ends) and opens it again; unlocks it."""
    driver.end_session()
    driver.start_session(os.path.abspath(sys.argv[1]))
    wf.wait_state(driver, "locked", timeout=30)
    driver.click("[data-testid=action-unlock]")
    wf.answer_dialog("VELK Wallet - unlock", [wf.PASSWORD], None)
    wf.wait_state(driver, "unlocked", timeout=30)


def interrupted(wf, driver, shot, sorvat, own, intake):
    sorvat.call(cmd="set", include_after=None)  # accepted, but in no block for now
    root = review_bond(wf, driver, "1")
    driver.click("[data-testid=bond-go]")
    approval_or_error(wf, driver, "the deposit's approval window")
    wf.answer_dialog(wf.APPROVAL, [], None)
    # The wallet asks for the deposit about 12 s; following it, the view finds that the intent
    # cannot be submitted yet and leaves the bond to Recovery.
    wf.wait_for("the deposit to be left pending", lambda: driver.text("[data-testid=bond-error]"), timeout=60)
    if not driver.text("[data-testid=bond-error]").startswith(NOT_IN_BLOCK):
        bond_failure(wf, driver, "the held-back deposit")
    shot("10a-bond-deposit-pending.png")
    if flow_cosmos_extra.approval_shown(wf) or intake[1:]:
        raise wf.Failure("the intent of a bond whose deposit is in no block was offered or submitted")

    reopen_window(wf, driver)
    sorvat.call(cmd="set", include_now=True, include_after=0)
    put_outcome(sorvat, own, root, sequence=8)
    wf.keys.open_view("recovery")
    wf.wait_for("the interrupted bond under Recovery", lambda: operation_id(driver, root))
    op = operation_id(driver, root)
    shot("10b-recovery-interrupted.png")
    wf.keys.press(f"[data-testid=recovery-op-resume-{op}]")
    wf.wait_for("the intent's approval window", lambda: flow_cosmos_extra.approval_shown(wf)
                or driver.text(f"[data-testid=recovery-op-{op}-error]"), timeout=30)
    error = driver.text(f"[data-testid=recovery-op-{op}-error]")
    if error:
        raise wf.Failure(f"Continue failed: {error}")
    wf.answer_dialog(wf.APPROVAL, [], None)
    row = f"[data-testid=recovery-op-{op}]"
    wf.wait_for("the interrupted bond to be settled", lambda: driver.attribute(row, "data-phase") == "host_confirmed"
                or driver.text(f"[data-testid=recovery-op-{op}-error]"), timeout=30)
    error = driver.text(f"[data-testid=recovery-op-{op}-error]")
    if error:
        raise wf.Failure(f"Continue failed: {error}")
    if [body["intent"]["messageRoot"] for _, body in intake][1:] != [root]:
        raise wf.Failure("the interrupted bond's intent was not submitted once")
    shot("10c-interrupted-settled.png")
    wf.log(f"settled the interrupted bond {root} with Continue after the window was opened again")


# ---- a liquidity deposit ----------------------------------------------------------------------

LP_HOST_ACCOUNT = "osmo1" + "q" * 38 + "e2e"  # the interchain account on Osmosis: any text of the form
LP_SENDER = "osmo1znev9jdf3jz2jfum5aue5m9u6pkwatvuswpxep"  # the wallet's built-in LP delivery sender
ATOM_ON_OSMOSIS = "ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2"


def listed_operation(driver, phase, root):
    """The phase and text of the Recovery row of `root` when it is in `phase` (any phase for ""), or None."""
    return on_operation_row(driver, root, "return row && (arguments[1] === '' || row.dataset.phase === arguments[1])"
                                          " ? row.dataset.phase + ': ' + row.textContent : null;", phase)


def show_operation(driver, root):
    """Scrolls the Recovery row of `root` into the window, for its screenshot."""
    on_operation_row(driver, root, "if (row) row.scrollIntoView(); return null;")


def put_lp_delivery(sorvat, osmosis, own, root, principal="1000000"):
    """The delivery of the liquidity deposit `root` on Osmosis: the service's bank send of the
    principal to the interchain account, in a block inside the funding window the locator gives,
    and the staking chain's locator that places it."""
    now = int(time.time())
    sent = osmosis.call(cmd="foreign_send", sender=LP_SENDER, to=LP_HOST_ACCOUNT,
                        amount=[{"denom": ATOM_ON_OSMOSIS, "amount": principal}], time_ns=str(now * 10**9))
    locator = {"status": "located", "operation_root": root, "host_account": LP_HOST_ACCOUNT, "sender": LP_SENDER,
               "amount": principal, "denom": ATOM_ON_OSMOSIS, "asset": "uatom",
               "authorized_at_unix": str(now - 30), "observed_at_unix": str(now + 30)}
    sorvat.call(cmd="ica", address=own, host="osmosis-1", bond_operations={}, lp_operations={root: locator},
                reply={"host_id": "osmosis-1", "sorvat_wallet": own, "ica_address": LP_HOST_ACCOUNT, "resolved": True})
    return sent["hash"]


def review_lp(wf, driver, amount):
    """Reviews a liquidity deposit of `amount` ATOM: its operation root."""
    driver.click("[data-testid=tab-lp]")
    flow_operations.choose(driver, "[data-testid=lp-target]", "uatom")
    driver.type("[data-testid=lp-amount]", amount)
    driver.click("[data-testid=lp-review-button]")
    wf.wait_for("the liquidity review", lambda: driver.find("[data-testid=lp-go]"))
    found = re.search(r"Operation\s*([0-9a-f]{64})", driver.text("[data-testid=lp-review]") or "")
    if not found:
        raise wf.Failure("the liquidity review shows no operation root")
    return found.group(1)


def lp_failure(wf, driver, what):
    error = driver.text("[data-testid=lp-error]")
    if error:
        raise wf.Failure(f"{what}: {error} ({wf.hidden_text(driver, '[data-testid=lp-detail] code')!r})")


def check_lp_deposit(wf, sorvat, root, gross):
    """The staking chain's check of the last deposit it was sent: signed by the wallet, `gross`
    uatom into the deposit account, with the liquidity memo of `root`."""
    checked = [c for c in sorvat.call(cmd="checked")["checked"] if not c["simulate"]]
    last = checked[-1] if checked else {}
    decoded = (last.get("decoded") or [{}])[0]
    memo = json.loads(last.get("memo") or "{}")
    if last.get("code") != 0 or not last.get("signature_valid") or decoded.get("toAddress") != ops.SORVAT_DEPOSIT_ACCOUNT \
            or decoded.get("amount") != [{"denom": "uatom", "amount": gross}] \
            or memo.get("message_root") != root or memo.get("type") != "sorvat_venue_lp_bond":
        raise wf.Failure(f"the staking chain's check of the liquidity deposit: {last}")


def lp_funding(wf, driver, shot, sorvat, osmosis, own, intake):
    """A liquidity deposit of 1 ATOM: the intent approved and accepted by the intake, then its
    deposit approved and put in a block; the view follows it, and with no delivery on Osmosis yet
    it waits. The delivery then arrives and the view says done; Recovery lists it confirmed."""
    sorvat.call(cmd="ica", address=own, host="osmosis-1", bond_operations={},
                reply={"host_id": "osmosis-1", "sorvat_wallet": own, "ica_address": LP_HOST_ACCOUNT, "resolved": True})
    root = review_lp(wf, driver, "1")

    def approval(what):
        wf.wait_for(what, lambda: flow_cosmos_extra.approval_shown(wf) or driver.text("[data-testid=lp-error]"), timeout=30)
        lp_failure(wf, driver, what)

    submitted = len(intake)
    driver.click("[data-testid=lp-go]")
    approval("the intent's approval window")
    wf.answer_dialog(wf.APPROVAL, [], shot.path("11a-lp-intent-approval.png"))
    approval("the deposit's approval window")
    if [(path, body["intent"]["messageRoot"]) for path, body in intake[submitted:]] \
            != [("/rest/native-yield/lp-intents", root)]:
        raise wf.Failure("the liquidity intent was not submitted before its deposit")
    wf.answer_dialog(wf.APPROVAL, [], shot.path("11b-lp-deposit-approval.png"))
    wf.wait_for("the view to wait for the delivery", lambda: (driver.text("[data-testid=lp-note]") or "").startswith(WAITING)
                or driver.text("[data-testid=lp-error]"), timeout=40)
    lp_failure(wf, driver, "the liquidity deposit")
    shot("11c-lp-following.png")
    check_lp_deposit(wf, sorvat, root, "1100000")

    delivery = put_lp_delivery(sorvat, osmosis, own, root)
    wf.wait_for("the liquidity deposit to be done", lambda: (driver.text("[data-testid=lp-note]") or "") == DONE
                or driver.text("[data-testid=lp-error]"), timeout=60)
    lp_failure(wf, driver, "the liquidity deposit's outcome")
    shot("11d-lp-done.png")
    searched = [r["target"] for r in osmosis.call(cmd="requests")["requests"] if "/tx_search" in r["target"]]
    if not searched:
        raise wf.Failure("the wallet proved the liquidity deposit without asking Osmosis for its delivery")

    driver.click("[data-testid=tab-recovery]")
    wf.wait_for("the confirmed liquidity deposit under Recovery", lambda: listed_operation(driver, "host_confirmed", root))
    show_operation(driver, root)
    shot("11e-lp-confirmed.png")
    wf.log(f"a liquidity deposit of 1 ATOM: {root}, delivered on Osmosis in {delivery} and confirmed")


# ---- a liquidity deposit refused before its intent, and one paid later ---------------------------

NOT_ENOUGH = "The balance does not cover the amount and the fee."
UNPAID = "Accepted by the service; nothing has been paid yet"


def scroll_to(driver, selector):
    """Scrolls the element of `selector` into the window, for a screenshot."""
    driver.call("POST", "/execute/sync", {"script": "document.querySelector(arguments[0]).scrollIntoView(); return null;",
                                          "args": [selector]})


def set_balances(sorvat, own, balances):
    """The staking-chain account of `own` holds `balances` from now on; its number and sequence stay."""
    account = sorvat.call(cmd="get_account", address=own)["account"]
    sorvat.call(cmd="account", address=own, account_number=account["account_number"], sequence=account["sequence"],
                balances=balances)


def lp_refused_first(wf, driver, shot, sorvat, own, intake):
    """With 10 ATOM on the staking chain, a liquidity deposit of 50 is refused before its intent is
    signed: no approval window opens and the intake receives nothing."""
    set_balances(sorvat, own, [{"denom": "uatom", "amount": "10000000"}, {"denom": "usorvat", "amount": "20000000"}])
    submitted = len(intake)
    review_lp(wf, driver, "50")
    driver.click("[data-testid=lp-go]")
    wf.wait_for("the refusal of the deposit", lambda: driver.text("[data-testid=lp-error]")
                or flow_cosmos_extra.approval_shown(wf), timeout=30)
    if flow_cosmos_extra.approval_shown(wf):
        raise wf.Failure("an approval window opened for a liquidity deposit the balance does not cover")
    if driver.text("[data-testid=lp-error]") != NOT_ENOUGH:
        lp_failure(wf, driver, "the deposit's check")
    if intake[submitted:]:
        raise wf.Failure(f"the intake received {len(intake) - submitted} request(s) for a deposit that cannot be paid")
    scroll_to(driver, "[data-testid=lp-error]")
    shot("11f-lp-refused-before-intent.png")
    wf.log("a liquidity deposit of 50 ATOM with 10 on the chain: refused before its intent, the intake received nothing")


def lp_paid_later(wf, driver, shot, sorvat, osmosis, own, intake):
    """A liquidity deposit of 2 ATOM: its intent approved and accepted, its deposit cancelled in the
    approval window. It is then listed as accepted and unpaid, with "Make the deposit" in the
    Liquidity view and under Recovery, where it offers no Continue; made from Recovery, the deposit
    is approved, put in a block and followed to its delivery on Osmosis."""
    root = review_lp(wf, driver, "2")
    submitted = len(intake)
    driver.click("[data-testid=lp-go]")
    wf.wait_for("the intent's approval window", lambda: flow_cosmos_extra.approval_shown(wf)
                or driver.text("[data-testid=lp-error]"), timeout=30)
    lp_failure(wf, driver, "the intent's approval window")
    wf.answer_dialog(wf.APPROVAL, [], None)
    wf.wait_for("the deposit's approval window", lambda: flow_cosmos_extra.approval_shown(wf)
                or driver.text("[data-testid=lp-error]"), timeout=30)
    lp_failure(wf, driver, "the deposit's approval window")
    wf.cancel_dialog(wf.APPROVAL)
    wf.wait_for("the view to say the deposit is still to be made",
                lambda: (driver.text("[data-testid=lp-note]") or "").startswith("The staking service accepted the intent, but nothing"))
    if [body["intent"]["messageRoot"] for _, body in intake[submitted:]] != [root]:
        raise wf.Failure("the liquidity intent was not submitted once")

    driver.click("[data-testid=tab-recovery]")
    wf.wait_for("the unpaid liquidity deposit under Recovery", lambda: listed_operation(driver, "admitted", root))
    op = operation_id(driver, root)
    driver.click("[data-testid=tab-lp]")
    wf.wait_for("Make the deposit in the Liquidity view", lambda: driver.find(f"[data-testid=lp-op-deposit-{op}]"))
    if not (driver.text(f"[data-testid=lp-op-state-{op}]") or "").startswith(UNPAID):
        raise wf.Failure(f"the Liquidity view says {driver.text(f'[data-testid=lp-op-state-{op}]')!r}")
    scroll_to(driver, f"[data-testid=lp-op-{op}]")
    shot("11g-lp-unpaid.png")

    driver.click("[data-testid=tab-recovery]")
    wf.wait_for("Make the deposit under Recovery", lambda: driver.find(f"[data-testid=recovery-op-deposit-{op}]"))
    if not (driver.text(f"[data-testid=recovery-op-state-{op}]") or "").startswith(UNPAID) \
            or driver.find(f"[data-testid=recovery-op-resume-{op}]"):
        raise wf.Failure(f"Recovery lists the unpaid deposit as {listed_operation(driver, '', root)!r}")
    show_operation(driver, root)
    shot("11h-recovery-unpaid.png")

    driver.click(f"[data-testid=recovery-op-deposit-{op}]")
    note = f"[data-testid=recovery-op-deposit-{op}-note]"
    error = f"[data-testid=recovery-op-deposit-{op}-error]"
    wf.wait_for("the deposit's approval window", lambda: flow_cosmos_extra.approval_shown(wf) or driver.text(error), timeout=30)
    if driver.text(error):
        raise wf.Failure(f"Make the deposit: {driver.text(error)}")
    wf.answer_dialog(wf.APPROVAL, [], shot.path("11i-lp-later-deposit-approval.png"))
    wf.wait_for("the deposit to be followed", lambda: (driver.text(note) or "").startswith(WAITING) or driver.text(error),
                timeout=40)
    if driver.text(error):
        raise wf.Failure(f"the deposit made later: {driver.text(error)}")
    check_lp_deposit(wf, sorvat, root, "2100000")
    if intake[submitted + 1:]:
        raise wf.Failure("the intent was submitted again for the deposit made later")

    delivery = put_lp_delivery(sorvat, osmosis, own, root, "2000000")
    wf.wait_for("the deposit made later to be done", lambda: driver.text(note) == DONE or driver.text(error), timeout=60)
    if driver.text(error):
        raise wf.Failure(f"the outcome of the deposit made later: {driver.text(error)}")
    wf.wait_for("the liquidity deposit confirmed under Recovery", lambda: listed_operation(driver, "host_confirmed", root))
    show_operation(driver, root)
    shot("11j-lp-paid-later-confirmed.png")
    wf.log(f"a liquidity deposit whose deposit was cancelled, paid later with Make the deposit: {root}, delivered in {delivery}")
