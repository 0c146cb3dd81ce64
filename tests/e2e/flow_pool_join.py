"""A pool join from the Pool join tab (wallet_flow.py calls `run` after the operations under
Recovery), against two Cosmos stand-ins at their own addresses with the run's certificate:

- Osmosis ("osmosis-1", prefix "osmo") on 127.0.0.5, at both the public endpoint the page asks
  for its quotes and the wallet's own endpoint, where the wallet asks again before its window
  opens. Its pool table sets the quote; its bank answers the interchain account's pool shares.
- The staking chain ("sorvat-1") on 127.0.0.2: the interchain account on Osmosis, and the join's
  deposit, decoded and verified.

The first quote is left to run out while a person would still be reading it: the page no longer
offers to sign it and offers a new quote instead. The second quote is signed: the wallet's
approval window is approved, the staking chain receives the MsgVenueJoin with the operation root
as its memo and writes its interchain packet; the view waits for the join on Osmosis, which has
no receipt of it yet. Osmosis then receives that packet as its host (the relayer's transaction
and a success acknowledgement with the shares); the next resume proves the join from the three
links, the view says done, and Recovery lists the operation confirmed.

`wf` is the running wallet_flow module: its driver helpers, failures and settings.
"""

import time

import flow_bond
import flow_cosmos_extra

POOL = "1"
SHARES_QUOTED = "4200000"  # what the pool table answers for the join
LEAST_SHARES = "4158000"  # with the view's default slippage of 1 %
BASELINE_SHARES = "250000"  # pool shares the interchain account holds already
ICA_CHANNEL = "channel-7"
HOST_ACCOUNT_SEED = bytes(range(40, 60))
EXPIRED = "This quote ran out. Get a new quote to go on; nothing was sent."
STAKING_FUNDS = 20_000_000  # usorvat, for the fee
WAITING = "No outcome on the chain yet"
DONE = "Done: the outcome is proven on the destination chain."


def run(wf, driver, shot, home_node, velk):
    own = wf.bech32("sorvat", flow_cosmos_extra.bech32_data(velk))
    host_account = wf.bech32("osmo", HOST_ACCOUNT_SEED)
    with flow_cosmos_extra.stand_in(wf, home_node, shot.artifacts, "osmosis", wf.OSMOSIS_ADDRESS, "osmosis-1", "osmo",
                                    "uosmo") as osmosis, \
            flow_cosmos_extra.stand_in(wf, home_node, shot.artifacts, "sorvat-join", wf.STAKING_ADDRESS, "sorvat-1",
                                       "sorvat", "usorvat") as sorvat:
        osmosis.call(cmd="pools", pools=[{"pool_id": POOL, "share_out_amount": SHARES_QUOTED}])
        # The staking chain writes the interchain packet of the join, as a controller chain does.
        sorvat.call(cmd="set", venue_join_packets=True)
        osmosis.call(cmd="account", address=host_account, account_number="9", sequence="0",
                     balances=[{"denom": f"gamm/pool/{POOL}", "amount": BASELINE_SHARES}])
        # The wallet keeps the staking-chain sequences it signed over before (the interchain
        # actions and the operations); this account is past them all.
        sorvat.call(cmd="account", address=own, account_number="31", sequence="12",
                    balances=[{"denom": "usorvat", "amount": str(STAKING_FUNDS)}])
        sorvat.call(cmd="ica", address=own, host="osmosis-1",
                    reply={"ica_address": host_account, "controller_port": f"icacontroller-{own}",
                           "channel_id": ICA_CHANNEL})
        started = time.monotonic()
        join(wf, driver, shot, osmosis, sorvat, own, host_account)
        wf.log(f"the pool join took {time.monotonic() - started:.1f} s")


def join_failure(wf, driver, what):
    error = driver.text("[data-testid=join-error]")
    if error:
        raise wf.Failure(f"{what}: {error} ({wf.hidden_text(driver, '[data-testid=join-detail] code')!r})")


def hidden(driver, css):
    return driver.call("POST", "/execute/sync", {
        "script": "const e = document.querySelector(arguments[0]); return e === null || e.hidden;", "args": [css]})


def ask_quote(wf, driver, what):
    wf.wait_for(what, lambda: not hidden(driver, "[data-testid=join-go]") and driver.find("[data-testid=join-countdown]")
                or driver.text("[data-testid=join-error]"), timeout=20)
    join_failure(wf, driver, what)
    review = driver.text("[data-testid=join-review]") or ""
    if SHARES_QUOTED not in review or LEAST_SHARES not in review or "1000000 uosmo" not in review:
        raise wf.Failure(f"the join review shows {review!r}")


def join(wf, driver, shot, osmosis, sorvat, own, host_account):
    driver.click("[data-testid=tab-join]")
    driver.type("[data-testid=join-pool]", POOL)
    driver.type("[data-testid=join-amount]", "1")
    driver.click("[data-testid=join-quote]")
    ask_quote(wf, driver, "the first quote")
    shot("12a-join-review.png")

    # Left unsigned, as by a person who is still reading: after its 30 s only a new quote is offered.
    time.sleep(29)
    wf.wait_for("the first quote to run out", lambda: driver.text("[data-testid=join-countdown]") == EXPIRED, timeout=40)
    if not hidden(driver, "[data-testid=join-go]") or hidden(driver, "[data-testid=join-requote]"):
        raise wf.Failure("a quote that ran out is still offered for signing, or no new quote is offered")
    if flow_cosmos_extra.approval_shown(wf) or [c for c in sorvat.call(cmd="checked")["checked"] if not c["simulate"]]:
        raise wf.Failure("a join was offered for approval or sent on a quote that ran out")
    shot("12b-join-quote-expired.png")

    driver.click("[data-testid=join-requote]")
    ask_quote(wf, driver, "the new quote")
    driver.click("[data-testid=join-go]")
    wf.wait_for("the join's approval window", lambda: flow_cosmos_extra.approval_shown(wf)
                or driver.text("[data-testid=join-error]"), timeout=30)
    join_failure(wf, driver, "the join's approval window")
    wf.answer_dialog(wf.APPROVAL, [], shot.path("12c-join-approval.png"))
    wf.wait_for("the join to be sent", lambda: driver.text("[data-testid=join-hash]")
                or driver.text("[data-testid=join-error]"), timeout=30)
    join_failure(wf, driver, "the join")
    # The staking chain wrote the join's packet; Osmosis shows no receipt of it yet.
    wf.wait_for("the view to wait for the join on Osmosis", lambda: (driver.text("[data-testid=join-note]") or "")
                .startswith(WAITING) or driver.text("[data-testid=join-error]"), timeout=30)
    join_failure(wf, driver, "the join's outcome")
    shot("12d-join-following.png")

    checked = [c for c in sorvat.call(cmd="checked")["checked"] if not c["simulate"]]
    last = checked[-1] if len(checked) == 1 else {}
    decoded = (last.get("decoded") or [{}])[0] or {}
    root = last.get("memo") or ""
    expected = {"signer": own, "controller_port": f"icacontroller-{own}", "channel_id": ICA_CHANNEL,
                "sender_ica": host_account, "pool_id": POOL, "token_in_denom": "uosmo", "token_in_amount": "1000000",
                "share_out_min_amount": LEAST_SHARES, "legs": []}
    if last.get("code") != 0 or not last.get("signature_valid") or last.get("signer") != own \
            or last.get("messages") != ["/sorvat.venue.v1.MsgVenueJoin"] or decoded != expected \
            or len(root) != 64 or any(ch not in "0123456789abcdef" for ch in root):
        raise wf.Failure(f"the staking chain's check of the join: {checked}")
    # Both the page and the wallet asked the pool table, for the join that was signed.
    asked = [q["request"] for q in osmosis.call(cmd="queries")["queries"] if "pool_id" in q["request"]]
    if len(asked) < 4 or any(q != {"pool_id": POOL, "tokens_in": [{"denom": "uosmo", "amount": "1000000"}]}
                             for q in asked):
        raise wf.Failure(f"Osmosis was asked for the quotes {asked}")

    # The relayer carries the staking chain's packet to Osmosis, which runs the join.
    sent = sorvat.call(cmd="sent_packets")["sent"]
    if len(sent) != 1 or sent[0]["packet"].get("packet_src_channel") != ICA_CHANNEL:
        raise wf.Failure(f"the staking chain sent the packets {sent}")
    received = osmosis.call(cmd="receive_packet", packet=sent[0]["packet"], share_out_amount=SHARES_QUOTED)
    wf.wait_for("the join to be done", lambda: driver.text("[data-testid=join-note]") == DONE
                or driver.text("[data-testid=join-error]"), timeout=60)
    join_failure(wf, driver, "the join's outcome on Osmosis")
    shot("12e-join-done.png")
    acked = [r["target"] for r in osmosis.call(cmd="requests")["requests"] if "/packet_acks/" in r["target"]]
    if not acked:
        raise wf.Failure("the wallet proved the join without the acknowledgement Osmosis stores")

    driver.click("[data-testid=tab-recovery]")
    try:
        wf.wait_for("the confirmed pool join under Recovery",
                    lambda: flow_bond.listed_operation(driver, "host_confirmed", root))
    except wf.Failure as failure:
        raise wf.Failure(f"{failure}; listed as {flow_bond.listed_operation(driver, '', root)!r}") from None
    flow_bond.show_operation(driver, root)
    shot("12f-join-recovery.png")
    wf.log(f"joined Osmosis pool {POOL} with 1 OSMO after a quote ran out: {root}, received on Osmosis in "
            f"{received['hash']} and confirmed")
