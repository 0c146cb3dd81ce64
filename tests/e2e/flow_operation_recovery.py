"""Operations under Recovery in the real window (wallet_flow.py calls `run` after the other
payments), on a staking-chain stand-in at its own address with the run's certificate:

- A bond deposit made outside the wallet (a bank send from the wallet's own staking-chain address
  into the deposit account, bound to the operation by its root memo, put in a block on the
  stand-in) is imported: the intent pasted, the deposit found by its hash, the import approved in
  the native window; the operation is listed as funded, under Recovery and in the Bond view.
- While it is unfinished, "Restore from recovery phrase" is refused: the refusal names the one
  operation, says that it can be settled only after unlocking and that the recovery phrase
  restores the wallet elsewhere.
- That operation is then abandoned with STOP typed in the wallet's own window: it is listed as
  abandoned, with no Continue or Abandon left; now the same restore goes through.
- From their views (flow_bond.py): a bond followed to its proven outcome, a bond whose deposit
  was in no block when the window closed, settled with Continue after it was opened again, a
  liquidity deposit funded, one that the balance does not cover refused before its intent, and one
  whose deposit was cancelled in the approval window paid later with "Make the deposit".

`wf` is the running wallet_flow module: its driver helpers, failures and settings.
"""

import base64
import copy
import hashlib
import json
import os
import re

import flow_bond
import flow_cosmos_extra
import flow_operations

HERE = os.path.dirname(os.path.abspath(__file__))
IMPORT_FIXTURE = os.path.join(HERE, "..", "crosscheck", "import", "import_fixture.json")
OPERATION_ABANDON = "VELK Wallet - stop operation recovery"
UNFINISHED_REFUSAL = "streaming recovery is still outstanding; this vault cannot be removed or replaced yet"
SORVAT_DEPOSIT_ACCOUNT = "sorvat1rpt4mfxh46jy3ytuygfjr8phk9jtqhsv29t3nr"  # the wallet's built-in one


def run(wf, driver, shot, home_node, velk):
    own = wf.bech32("sorvat", flow_cosmos_extra.bech32_data(velk))
    with flow_cosmos_extra.stand_in(wf, home_node, shot.artifacts, "sorvat-operations", wf.STAKING_ADDRESS,
                                    "sorvat-1", "sorvat", "usorvat") as sorvat:
        root = import_outside_deposit(wf, driver, shot, sorvat, own)
        restore_refused(wf, driver, shot)
        abandon(wf, driver, shot, root)
        restore_after_abandon(wf, driver, shot, velk)
        with flow_bond.intake_stand_in() as intake:
            flow_bond.bond(wf, driver, shot, sorvat, own, intake)
            flow_bond.interrupted(wf, driver, shot, sorvat, own, intake)
            with flow_cosmos_extra.stand_in(wf, home_node, shot.artifacts, "osmosis-lp", wf.OSMOSIS_ADDRESS, "osmosis-1",
                                            "osmo", "uosmo") as osmosis:
                flow_bond.lp_funding(wf, driver, shot, sorvat, osmosis, own, intake)
                flow_bond.lp_refused_first(wf, driver, shot, sorvat, own, intake)
                flow_bond.lp_paid_later(wf, driver, shot, sorvat, osmosis, own, intake)


# ---- an intent of this wallet and its deposit, made outside the wallet ------------------------

def canonical_sha256(value):
    text = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    return hashlib.sha256(text.encode()).hexdigest()


def bond_intent_of(own):
    """The fixture's bond to the Cosmos Hub, funded on the staking chain, made this wallet's: every
    text naming the fixture's wallet names `own` instead, and both roots are computed anew."""
    fixture = json.load(open(IMPORT_FIXTURE))
    theirs = fixture["addresses"]["sorvat"]

    def mine(value):
        if isinstance(value, dict):
            return {key: mine(item) for key, item in value.items()}
        if isinstance(value, str):
            return value.replace(theirs, own)
        return copy.deepcopy(value)

    intent = mine(fixture["intents"]["bond_sorvat"])
    intent["packetRoot"] = canonical_sha256(intent["message"]["packet"])
    intent["messageRoot"] = canonical_sha256(intent["message"])
    return intent


def varint(number):
    out = bytearray()
    while True:
        byte = number & 0x7F
        number >>= 7
        out.append(byte | (0x80 if number else 0))
        if not number:
            return bytes(out)


def field(number, payload):
    """A length-delimited protobuf field."""
    payload = payload.encode() if isinstance(payload, str) else payload
    return varint(number << 3 | 2) + varint(len(payload)) + payload


def deposit_tx(intent, sender):
    """The signed bytes (TxRaw) of a bank send of the intent's gross deposit from `sender` into the
    deposit account, with the operation's root memo. It stands for a transaction signed with the
    same recovery phrase in another wallet: the stand-in puts it in a block as given, and the
    wallet proves a deposit by its inclusion, not by its signature."""
    packet = intent["message"]["packet"]
    memo = json.dumps({"type": "sorvat_native_yield_bond", "message_root": intent["messageRoot"],
                       "ica_port": packet["ICAControllerPortID"], "ingress_chain": packet["IngressChain"]},
                      separators=(",", ":"))
    coin = field(1, packet["SourceDenom"]) + field(2, str(packet["GrossDepositUnits"]))
    send = field(1, sender) + field(2, SORVAT_DEPOSIT_ACCOUNT) + field(3, coin)
    body = field(1, field(1, "/cosmos.bank.v1beta1.MsgSend") + field(2, send)) + field(2, memo)
    fee = field(1, field(1, "usorvat") + field(2, "5000")) + varint(2 << 3) + varint(200000)
    auth_info = field(2, fee)
    return field(1, body) + field(2, auth_info) + field(3, bytes([7] * 64))


def import_outside_deposit(wf, driver, shot, sorvat, own):
    intent = bond_intent_of(own)
    tx = deposit_tx(intent, own)
    found = sorvat.call(cmd="add_tx", tx=base64.b64encode(tx).decode(), events=[])["hash"]
    digest = hashlib.sha256(tx).hexdigest().upper()
    if found.upper() != digest:
        raise wf.Failure(f"the stand-in holds the deposit as {found}, not {digest}")

    driver.click("[data-testid=tab-recovery]")
    wf.wait_for("the operation list", lambda: driver.find("[data-testid=recovery-no-operations]"))
    driver.click("[data-testid=recovery-import-form] > summary")
    flow_operations.choose(driver, "[data-testid=recovery-import-kind]", "bond")
    # Pasted, as a person does: the value at once, then its input event.
    driver.call("POST", "/execute/sync", {
        "script": "const t = document.querySelector(arguments[0]); t.value = arguments[1];"
                  " t.dispatchEvent(new Event('input', {bubbles: true})); return true;",
        "args": ["[data-testid=recovery-import-intent]", json.dumps(intent, indent=1)]})
    driver.type("[data-testid=recovery-import-hash]", digest.lower())
    shot("08a-import-form.png")
    driver.click("[data-testid=recovery-import]")
    wf.answer_dialog(wf.APPROVAL, [], shot.path("08b-import-approval.png"))
    wf.wait_for("the import", lambda: (driver.text("[data-testid=recovery-import-note]") or "").startswith("Imported:")
                or driver.text("[data-testid=recovery-import-error]"))
    error = driver.text("[data-testid=recovery-import-error]")
    if error:
        raise wf.Failure(f"the import failed: {error}"
                         f" ({wf.hidden_text(driver, '[data-testid=recovery-import-detail] code')!r})")
    row = "[data-testid=recovery-operations] li[data-phase]"
    wf.wait_for("the imported operation", lambda: driver.attribute(row, "data-phase") == "included")
    listed = driver.text(row) or ""
    if intent["messageRoot"] not in listed or f"Deposit {digest}: in a block" not in listed:
        raise wf.Failure(f"the imported operation shows {listed[:600]!r}")
    shot("08c-imported.png")

    driver.click("[data-testid=tab-bond]")
    wf.wait_for("the bond in the Bond view",
                lambda: driver.attribute("[data-testid=bond-operations] li[data-phase]", "data-phase") == "included")
    shot("08d-bond-imported.png")
    wf.log(f"imported the bond deposit {digest} made outside the wallet")
    return intent["messageRoot"]


# ---- restore while the operation is unfinished, and after it is abandoned --------------------

def restore_refused(wf, driver, shot):
    error = wf.restore_known_wallet(driver, "refused restore")
    detail = wf.hidden_text(driver, "[data-testid=vault-detail] code") or ""
    if not error or not re.search(r"unfinished records: [^.]*\b1 operation\b", error) or \
            "only after unlocking this wallet" not in error or "restores the wallet on another device" not in error:
        raise wf.Failure(f"the restore with an unfinished operation ended with {error!r}")
    if not detail.startswith(UNFINISHED_REFUSAL) or not re.search(r"\b1 operation\b", detail):
        raise wf.Failure(f"the refusal's native text is {detail!r}")
    if wf.state_of(driver) != "locked":
        raise wf.Failure(f"the refused restore left the wallet {wf.state_of(driver)}")
    shot("08d1-restore-refused.png")
    driver.click("[data-testid=action-unlock]")
    wf.answer_dialog("VELK Wallet - unlock", [wf.PASSWORD], None)
    wf.wait_state(driver, "unlocked", timeout=30)
    wf.log("the restore was refused for the unfinished operation")


def restore_after_abandon(wf, driver, shot, velk):
    error = wf.restore_known_wallet(driver, "restore")
    if error:
        raise wf.Failure(f"the restore after the abandonment failed: {error}"
                         f" ({wf.hidden_text(driver, '[data-testid=vault-detail] code')!r})")
    driver.click("[data-testid=tab-wallet]")
    wf.wait_for("the restored wallet's address", lambda: driver.text("[data-testid=velk-address]") == velk)
    shot("08f-restored.png")
    wf.log("restored the wallet from its recovery phrase")


# ---- abandon --------------------------------------------------------------------------------

def abandon(wf, driver, shot, root):
    row = "[data-testid=recovery-operations] li[data-phase]"
    driver.click("[data-testid=tab-recovery]")
    wf.wait_for("the operation to abandon", lambda: root in (driver.text(row) or ""))
    driver.click(f"{row} details > summary")
    driver.click("[data-testid^=recovery-op-abandon-]")
    wf.answer_dialog(OPERATION_ABANDON, ["STOP"], None)
    wf.wait_for("the operation to be abandoned", lambda: driver.attribute(row, "data-phase") == "abandoned")
    if driver.find("[data-testid^=recovery-op-resume-]") or driver.find("[data-testid^=recovery-op-abandon-]"):
        raise wf.Failure("an abandoned operation still offers Continue or Abandon")
    shot("08e-abandoned.png")
    wf.log(f"abandoned the operation {root}")
