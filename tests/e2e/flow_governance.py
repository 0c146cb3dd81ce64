"""The Governance tab in the end-to-end run (wallet_flow.py calls `run` after the other Cosmos steps).

A Cosmos stand-in serves Akash ("akashnet-2", prefix "akash") at the page's Akash endpoint, with
one proposal in its voting period and one still collecting deposits. The tab lists the first only,
with its tally in AKT; a "No" vote is approved in the native window, and the stand-in decodes the
MsgVote, verifies its signature for Akash's chain id and records the vote.

`wf` is the running wallet_flow module: its driver helpers, failures and settings.
"""

import time

import flow_cosmos_extra

VOTING, DEPOSIT = "31", "32"
AKASH_FUNDS = 5_000_000  # uakt, for the fee


def proposal(proposal_id, status, title, tally, voting_end):
    """A proposal as an SDK node's gov v1 REST route writes it."""
    stamp = lambda seconds: time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))
    return {
        "id": proposal_id, "messages": [], "status": status,
        "final_tally_result": dict(zip(("yes_count", "abstain_count", "no_count", "no_with_veto_count"), tally)),
        "submit_time": stamp(time.time() - 86400), "deposit_end_time": stamp(time.time() + 86400),
        "total_deposit": [{"denom": "uakt", "amount": "250000000"}],
        "voting_start_time": stamp(time.time() - 3600) if voting_end else None,
        "voting_end_time": stamp(voting_end) if voting_end else None,
        "metadata": "", "title": title, "summary": title, "proposer": "",
    }


def run(wf, driver, shot, home_node, velk):
    own = wf.bech32("akash", flow_cosmos_extra.bech32_data(velk))
    with flow_cosmos_extra.stand_in(wf, home_node, shot.artifacts, "akash", wf.AKASH_ADDRESS, "akashnet-2", "akash",
                                    "uakt") as akash:
        akash.call(cmd="account", address=own, account_number="51", sequence="0",
                   balances=[{"denom": "uakt", "amount": str(AKASH_FUNDS)}])
        akash.call(cmd="modules", proposals=[
            proposal(VOTING, "PROPOSAL_STATUS_VOTING_PERIOD", "Raise the deployment cap",
                     ("1500000", "0", "250000", "0"), time.time() + 5 * 86400),
            proposal(DEPOSIT, "PROPOSAL_STATUS_DEPOSIT_PERIOD", "Still collecting deposits", ("0", "0", "0", "0"), None),
        ])
        vote(wf, driver, shot, akash, own)


def vote(wf, driver, shot, akash, own):
    driver.click("[data-testid=tab-governance]")
    chooser = driver.one("[data-testid=governance-chain]")
    if driver.call("GET", f"/element/{chooser}/property/value") != "akashnet-2":
        raise wf.Failure("the Governance tab does not open on Akash")
    driver.click("[data-testid=governance-refresh]")
    wf.wait_for("the open proposals", lambda: driver.find(f"[data-testid=governance-{VOTING}]"))
    row = driver.text(f"[data-testid=governance-{VOTING}]") or ""
    if f"#{VOTING} Raise the deployment cap" not in row or "Yes 1.5 AKT" not in row or "No 0.25 AKT" not in row:
        raise wf.Failure(f"the proposal shows {row!r}")
    if driver.find(f"[data-testid=governance-{DEPOSIT}]"):
        raise wf.Failure("a proposal outside its voting period is offered for a vote")
    shot("07m-governance.png")

    driver.click(f"[data-testid=governance-{VOTING}-option-3]")
    wf.pay_in_page(driver, f"governance-{VOTING}-vote", "the Akash vote", "Done", feedback=f"governance-{VOTING}")
    shot("07n-governance-voted.png")

    checked = [c for c in akash.call(cmd="checked")["checked"] if not c["simulate"]]
    last = checked[-1] if len(checked) == 1 else {}
    decoded = (last.get("decoded") or [{}])[0] or {}
    if last.get("code") != 0 or not last.get("signature_valid") or last.get("signer") != own \
            or last.get("chain_id") != "akashnet-2" or last.get("messages") != ["/cosmos.gov.v1.MsgVote"] \
            or (decoded.get("voter"), decoded.get("proposalId"), decoded.get("option")) != (own, VOTING, "VOTE_OPTION_NO"):
        raise wf.Failure(f"Akash's check of the vote: {checked}")
    votes = akash.call(cmd="modules_state")["votes"]
    if votes != [{"proposal_id": VOTING, "voter": own, "option": 3}]:
        raise wf.Failure(f"Akash recorded the votes {votes}")
    wf.log(f"voted No on Akash proposal #{VOTING}")
