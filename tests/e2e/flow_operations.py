"""Steps of the end-to-end run for the multi-step operations: the Bond, Liquidity and Pool join
views in the real window. Called from wallet_flow.py with an unlocked new wallet; the wallet's own
journals answer (a new wallet has no operations), and the page builds each intent and its deposit
without a network: what is shown for review is checked, and a picture of every view is kept.
"""

import re


def choose(driver, css, value):
    """Picks an option of a select as a person would: the value, then its change event."""
    driver.call("POST", "/execute/sync", {
        "script": "const s = document.querySelector(arguments[0]); s.value = arguments[1];"
                  " s.dispatchEvent(new Event('change', {bubbles: true})); return s.value;",
        "args": [css, value]})


def run(driver, shot, wait_for, failure):
    # A new wallet has no bonds: the view says so.
    driver.click("[data-testid=tab-bond]")
    wait_for("the empty bond list", lambda: driver.text("[data-testid=bond-empty]") == "No bonds yet.")
    shot("06b-bond-empty.png")

    # A bond of 2 ATOM on the Cosmos Hub: the relayer gas on top, the total, the deposit account and
    # the operation root shown for review.
    choose(driver, "[data-testid=bond-target]", "cosmoshub-4")
    driver.type("[data-testid=bond-amount]", "2")
    driver.click("[data-testid=bond-review-button]")
    wait_for("the bond review", lambda: driver.find("[data-testid=bond-review-total]"))
    figures = {name: driver.attribute(f"[data-testid=bond-review-{name}]", "data-base") for name in ("principal", "gas", "total")}
    if figures != {"principal": "2000000", "gas": "100000", "total": "2100000"}:
        raise failure(f"the bond review shows {figures}")
    review = driver.text("[data-testid=bond-review]") or ""
    if not re.search(r"Operation\s*[0-9a-f]{64}", review) or "sorvat1rpt4mfxh46jy3ytuygfjr8phk9jtqhsv29t3nr" not in review:
        raise failure(f"the bond review lacks its operation root or deposit account: {review[:400]!r}")
    shot("06c-bond-review.png")

    # A self-staked host is paid on the bridge chain.
    choose(driver, "[data-testid=bond-target]", "akashnet-2")
    driver.click("[data-testid=bond-review-button]")
    wait_for("the bridge-chain review", lambda: "bridge17suf2mcq50e8rd6dxn29se5246jxyjsk544s5a" in (driver.text("[data-testid=bond-review]") or ""))

    driver.click("[data-testid=tab-lp]")
    wait_for("the empty liquidity list", lambda: driver.text("[data-testid=lp-empty]") == "No liquidity deposits yet.")
    choose(driver, "[data-testid=lp-target]", "uosmo")
    driver.type("[data-testid=lp-amount]", "1.5")
    driver.click("[data-testid=lp-review-button]")
    wait_for("the liquidity review", lambda: "osmosis-pool-uosmo" in (driver.text("[data-testid=lp-review]") or ""))
    shot("06d-lp-review.png")

    driver.click("[data-testid=tab-join]")
    wait_for("the pool join form", lambda: driver.find("[data-testid=join-quote]"))
    shot("06e-pool-join.png")
