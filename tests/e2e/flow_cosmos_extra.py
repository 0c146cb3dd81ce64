"""More of the end-to-end run (wallet_flow.py calls `run` after its Ethereum send).

- A second Ethereum send while the first is still unmined (ganache's miner stopped) is refused by
  the page before anything is built: no approval window opens and nothing reaches the node; once
  the first is mined, "Check status" says so.
- The Interchain tab on the staking chain, served by a second Cosmos stand-in at its own host:
  the interchain account read from the chain, its reward withdrawal, send home and a governance
  vote, each approved in the native window; the stand-in decodes each message and verifies its
  signature.
- The Swap tab's swap from the home chain (userswap), checked the same way on the home chain's
  stand-in, which takes the amount from the account.
- The Swap tab's swap through the bridge on a third stand-in, which also answers as the bridge's
  quote service: a fresh quote paid (a bank send into the pool bound to the quote by its memo), and
  a quote that runs out while the approval window is open, refused by the wallet with nothing
  sent, after which the page offers a new quote.

`wf` is the running wallet_flow module: its driver helpers, failures and settings.
"""

import contextlib
import json
import os
import shutil
import time

import input_bound

BECH32 = "qpzry9x8gf2tvdw0s3jn54khce6mua7l"
OSMOSIS_VALIDATOR_SEED = bytes([6] * 20)
HOST_ACCOUNT_SEED = bytes([7] * 32)
ICA_CHANNEL = "channel-31"
STAKING_FUNDS = 20_000_000  # usorvat, for the fees


def bech32_data(address):
    """The bytes that a bech32 address carries (its checksum is trusted here: the page wrote it)."""
    words = [BECH32.index(c) for c in address[address.rindex("1") + 1:-6]]
    acc, bits, out = 0, 0, bytearray()
    for word in words:
        acc, bits = (acc << 5) | word, bits + 5
        if bits >= 8:
            bits -= 8
            out.append((acc >> bits) & 0xFF)
    return bytes(out)


def run(wf, driver, shot, ganache, node, velk, eth, eth_recipient):
    eth_second_send_refused(wf, driver, shot, ganache, eth, eth_recipient)
    with stand_in(wf, node, shot.artifacts, "staking", wf.STAKING_ADDRESS, "sorvat-1", "sorvat", "usorvat") as staking:
        interchain_actions(wf, driver, shot, staking, velk)
    home_swap(wf, driver, shot, node, velk)
    with stand_in(wf, node, shot.artifacts, "bridge", wf.BRIDGE_ADDRESS, "bridge-1", "bridge", "ubridge") as bridge:
        bridge_swaps(wf, driver, shot, bridge, velk)


# ---- a second Ethereum payment while one is pending -------------------------------------------

def approval_shown(wf):
    return bool(wf.xdotool("search", "--onlyvisible", "--name", f"^{wf.APPROVAL}$", check=False))


def eth_second_send_refused(wf, driver, shot, ganache, own, recipient):
    wf.eth_rpc(ganache, "miner_stop", [])
    try:
        driver.click("[data-testid=tab-ethereum]")
        driver.type("[data-testid=eth-to]", recipient)
        driver.type("[data-testid=eth-amount]", "0.1")
        # The page reads the receipt 12 times, 3 s apart, then leaves the payment saved.
        wf.pay_in_page(driver, "eth-send", "the ETH send left unmined", "Sent, but not mined yet", timeout=70)
        first = driver.text("[data-testid=eth-txhash]")
        count = wf.eth_rpc(ganache, "eth_getTransactionCount", [own, "pending"])

        driver.type("[data-testid=eth-to]", recipient)
        driver.type("[data-testid=eth-amount]", "0.1")
        driver.click("[data-testid=eth-send]")
        wf.wait_for("the second send to be refused",
                    lambda: (driver.text("[data-testid=eth-send-error]") or "").startswith("An earlier payment"))
        time.sleep(1.0)  # an approval window, were one to open, would be up by now
        if approval_shown(wf):
            raise wf.Failure("the second Ethereum send opened the approval window")
        if wf.eth_rpc(ganache, "eth_getTransactionCount", [own, "pending"]) != count:
            raise wf.Failure("the second Ethereum send reached the node")
        blocking = driver.text("[data-testid=eth-pending]") or ""
        if first.lower() not in blocking.lower():
            raise wf.Failure(f"the refusal names {blocking!r}, not the pending payment {first}")
        shot("06f2-eth-second-send-refused.png")
    finally:
        wf.eth_rpc(ganache, "miner_start", [])
    if not wf.eth_rpc(ganache, "eth_getTransactionReceipt", [first]):
        wf.eth_rpc(ganache, "evm_mine", [])
    driver.click("[data-testid=eth-pending-check]")
    wf.wait_for("the earlier payment to be settled",
                lambda: (driver.text("[data-testid=eth-send-note]") or "").startswith("The earlier payment now has its result"))
    wf.log(f"a second Ethereum send was refused while {first} was pending")


# ---- the staking chain: interchain-account actions --------------------------------------------

@contextlib.contextmanager
def stand_in(wf, home_node, artifacts, name, address, chain_id, prefix, fee_denom):
    """Another Cosmos stand-in, at its own address with the run's certificate, stopped afterwards."""
    with input_bound.child([shutil.which("node"), wf.COSMOS_NODE],
                           os.path.join(artifacts, f"cosmos-{name}-node.log")) as (child, log):
        node = wf.CosmosNode.__new__(wf.CosmosNode)
        node.child, node.log = child, log
        cert, key = home_node.tls
        node.call(cmd="listen", cert=cert, key=key, port=443, host=address)
        node.call(cmd="reset", chain_id=chain_id, prefix=prefix)
        node.call(cmd="set", min_fee={"denom": fee_denom, "amount": "2000"})
        yield node


def interchain_actions(wf, driver, shot, staking, velk):
    own = wf.bech32("sorvat", bech32_data(velk))
    host_account = wf.bech32("osmo", HOST_ACCOUNT_SEED)
    validator = wf.bech32("osmovaloper", OSMOSIS_VALIDATOR_SEED)
    staking.call(cmd="account", address=own, account_number="31", sequence="0",
                 balances=[{"denom": "usorvat", "amount": str(STAKING_FUNDS)}])
    staking.call(cmd="ica", address=own, host="osmosis-1",
                 reply={"ica_address": host_account, "controller_port": f"icacontroller-{own}", "channel_id": ICA_CHANNEL})

    driver.click("[data-testid=tab-ica]")
    driver.click("[data-testid=ica-refresh]")
    wf.wait_for("the interchain account", lambda: driver.text("[data-testid=ica-host-account]") == host_account)
    shot("07f-interchain.png")

    driver.type("[data-testid=ica-validator]", validator)
    wf.pay_in_page(driver, "ica-withdraw", "the interchain reward withdrawal", "Done", feedback="ica-reward")
    driver.type("[data-testid=ica-home-amount]", "2.5")
    wf.pay_in_page(driver, "ica-send-home", "the interchain send home", "Done", feedback="ica-home")
    driver.type("[data-testid=ica-proposal]", "812")
    driver.click("[data-testid=ica-vote-option-1]")
    wf.pay_in_page(driver, "ica-vote", "the interchain vote", "Done", feedback="ica-vote")
    shot("07g-interchain-done.png")

    checked = [c for c in staking.call(cmd="checked")["checked"] if not c["simulate"]]
    if len(checked) != 3 or any(c.get("code") != 0 or not c.get("signature_valid") or c.get("signer") != own
                                for c in checked):
        raise wf.Failure(f"the staking chain's checks of the interchain actions: {checked}")
    common = {"signer": own, "owner": own, "controller_port": f"icacontroller-{own}", "channel_id": ICA_CHANNEL,
              "host_account": host_account}
    expected = [
        {"type": "/sorvat.nativeyield.v1.MsgSendICAWithdrawReward", **common, "validator": validator, "denom": "uosmo"},
        {"type": "/sorvat.nativeyield.v1.MsgSendICASendHome", **common, "denom": "uosmo", "gross_amount": "2500000"},
        {"type": "/sorvat.nativeyield.v1.MsgSendICAGovernanceVote", **common, "denom": "uosmo", "proposal_id": "812",
         "option": "1"},
    ]
    actions = staking.call(cmd="modules_state")["maker_actions"]
    if actions != expected:
        raise wf.Failure(f"the staking chain recorded {actions}, not {expected}")
    wf.log("withdrew, sent home and voted through the interchain account")


# ---- the home chain: a swap into the bridge ---------------------------------------------------

def home_swap(wf, driver, shot, node, velk):
    bridge_recipient = wf.bech32("bridge", bech32_data(velk))
    before = node.balance(velk)
    wf.keys.open_view("swap")
    wf.keys.type_into("[data-testid=userswap-amount]", "1")
    wf.keys.type_into("[data-testid=userswap-least]", "0.5")
    shot("07h-swap.png")
    wf.pay_in_page(driver, "userswap-send", "the swap from the home chain", "Done", feedback="userswap", by_keys=True)
    checked = [c for c in node.call(cmd="checked")["checked"] if not c["simulate"]]
    last = checked[-1] if checked else {}
    if last.get("code") != 0 or not last.get("signature_valid") or last.get("messages") != ["/velk.swap.v1.MsgSwapToBridge"]:
        raise wf.Failure(f"the home chain's check of the swap: {last}")
    expected = {"type": "/velk.swap.v1.MsgSwapToBridge", "signer": velk, "source_amount": "1000000",
                "target_asset": "ATOM", "recipient": bridge_recipient, "min_output": "500000"}
    swaps = [a for a in node.call(cmd="modules_state")["maker_actions"] if a["type"] == expected["type"]]
    if swaps != [expected] or node.balance(velk) > before - 1_000_000:
        raise wf.Failure(f"the home chain recorded {swaps}; the balance went from {before} to {node.balance(velk)}")
    shot("07i-swap-sent.png")
    wf.log("swapped from the home chain into the bridge")


# ---- the bridge: a swap bound to a quote ------------------------------------------------------

BRIDGE_POOL = "bridge1aaxczy2u6vfgv83gmk9jmcacnee7gdavjshngq"  # the wallet's and the page's pool address
QUOTE_EXPIRED_AT_APPROVAL = "The quote ran out before the payment was approved"


def quote_reply(quote_id, own, expires_at):
    """The bridge's quote for 1 ATOM into OSMO, paid from `own` into the pool."""
    memo = json.dumps({"bridge_intake": {"quote_id": quote_id}}, separators=(",", ":"))
    common = {"send_to_address": BRIDGE_POOL, "bridge_intake_address": BRIDGE_POOL, "expected_packet_sender_address": own,
              "sender_binding": "bridge_chain_sender_and_quote_memo"}
    return {
        "public_status": "quote_ready", "quote_id": quote_id, "route_id": "atom-osmo-1",
        "expires_at": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(expires_at)),
        "source_asset": "ATOM", "source_denom": "uatom", "source_token_decimals": 6,
        "source_amount_base_units": "1000000", "source_amount_tokens_exact": "1",
        "target_asset": "OSMO", "target_denom": "uosmo", "target_token_decimals": 6,
        "net_output_base_units": "7250000", "net_output_tokens_exact": "7.25", "fee_tokens_exact": "0.05",
        "recipient": own, "source_family": "bridge_stack", **common,
        "payment_instruction": {"deposit_instruction_ready": True, "memo_required": True, "memo": memo,
                                "source_denom": "uatom", "source_token_decimals": 6,
                                "amount_to_send_base_units": "1000000", "stack_receiver_address": own, **common},
    }


def bridge_swaps(wf, driver, shot, bridge, velk):
    own = wf.bech32("bridge", bech32_data(velk))
    bridge.call(cmd="account", address=own, account_number="41", sequence="0",
                balances=[{"denom": "ubridge", "amount": "10000000"}, {"denom": "uatom", "amount": "5000000"}])
    bridge.call(cmd="account", address=BRIDGE_POOL, account_number="2", sequence="0", balances=[])

    def get_quote(button):
        driver.click(f"[data-testid={button}]")
        wf.wait_for("the quote", lambda: (driver.text("[data-testid=swap-expiry]") or "").startswith("Expires in")
                    or driver.text("[data-testid=swap-quote-error]"))
        if driver.text("[data-testid=swap-quote-error]"):
            raise wf.Failure(f"the quote was refused: {driver.text('[data-testid=swap-quote-error]')}"
                             f" ({wf.hidden_text(driver, '[data-testid=swap-quote-detail] code')!r})")

    # A fresh quote, paid.
    bridge.call(cmd="bridge_quote", reply=quote_reply("e2e-quote-1", own, time.time() + 600))
    driver.click("[data-testid=tab-swap]")
    driver.type("[data-testid=swap-amount]", "1")
    get_quote("swap-get-quote")
    if "7.25 OSMO" not in (driver.text("[data-testid=swap-quote]") or ""):
        raise wf.Failure(f"the quote shows {driver.text('[data-testid=swap-quote]')!r}")
    shot("07j-swap-quote.png")
    wf.pay_in_page(driver, "swap-pay", "the swap paid into the bridge", "Done")
    checked = [c for c in bridge.call(cmd="checked")["checked"] if not c["simulate"]]
    last = checked[-1] if checked else {}
    decoded = (last.get("decoded") or [{}])[0]
    if last.get("code") != 0 or not last.get("signature_valid") or last.get("memo") != '{"bridge_intake":{"quote_id":"e2e-quote-1"}}' \
            or decoded.get("toAddress") != BRIDGE_POOL or decoded.get("amount") != [{"denom": "uatom", "amount": "1000000"}]:
        raise wf.Failure(f"the bridge chain's check of the quoted payment: {last}")
    if bridge.balance(BRIDGE_POOL, "uatom") != 1_000_000:
        raise wf.Failure(f"the pool holds {bridge.balance(BRIDGE_POOL, 'uatom')} uatom")
    shot("07k-swap-paid.png")

    # A quote that runs out while the approval window is open: refused, nothing sent.
    expires = int(time.time()) + 9
    bridge.call(cmd="bridge_quote", reply=quote_reply("e2e-quote-2", own, expires))
    driver.type("[data-testid=swap-amount]", "1")
    get_quote("swap-get-quote")
    sent_before = len(checked)
    driver.click("[data-testid=swap-pay]")
    wf.find_dialog(wf.APPROVAL)
    time.sleep(max(0.0, expires + 1.5 - time.time()))
    wf.answer_dialog(wf.APPROVAL, [], None)
    wf.wait_for("the expired quote to be refused",
                lambda: (driver.text("[data-testid=swap-pay-error]") or "").startswith(QUOTE_EXPIRED_AT_APPROVAL))
    if len([c for c in bridge.call(cmd="checked")["checked"] if not c["simulate"]]) != sent_before:
        raise wf.Failure("a payment bound to an expired quote reached the bridge chain")
    shot("07l-swap-quote-expired.png")

    bridge.call(cmd="bridge_quote", reply=quote_reply("e2e-quote-3", own, time.time() + 600))
    get_quote("swap-new-quote")
    wf.log("paid a fresh bridge quote; a quote that ran out at the approval was refused and a new one offered")
