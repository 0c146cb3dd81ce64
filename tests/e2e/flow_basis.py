"""The cost basis and the mining switch of the end-to-end run (called from wallet_flow.py's flow).

In the Accounts view, for the active account: records a purchase and a sale, sees the totals,
reloads the window and finds both events again (kept by the wallet's files and the page's own
copy), then turns mining on and sees the page's notice that this build has no miner, with the
switch back off.

`kit` is the running wallet_flow module: its waits, failure type and screen shots.
"""

import os

NOT_BUILT = "This build of VELK Wallet has no miner, so mining is not available here."


def choose(driver, css, value):
    driver.call("POST", "/execute/sync", {
        "script": "const [css, value] = arguments; const select = document.querySelector(css); select.value = value;"
                  " select.dispatchEvent(new Event('change', { bubbles: true })); return select.value;",
        "args": [css, value]})


def record(driver, kit, kind, amount, usd, day):
    before = len(driver.find("[data-testid=basis-events] li"))
    choose(driver, "[data-testid=basis-kind]", kind)
    choose(driver, "[data-testid=basis-asset]", "uvelk")
    driver.type("[data-testid=basis-amount]", amount)
    driver.type("[data-testid=basis-usd]", usd)
    driver.type("[data-testid=basis-date]", day)
    driver.click("[data-testid=basis-add]")
    problems = "[data-testid=basis-error], [data-testid$=-problem]:not([hidden])"
    kit.wait_for("the event to be saved", lambda: len(driver.find("[data-testid=basis-events] li")) > before
                 or driver.text(problems))
    error = driver.text(problems)
    if error:
        raise kit.Failure(f"cost basis: {error}")


def events(driver):
    return [driver.call("GET", f"/element/{item}/text") for item in driver.find("[data-testid=basis-events] li")]


def run(driver, artifacts, kit):
    shot = lambda name: driver.screenshot(os.path.join(artifacts, name))
    Failure, wait_for = kit.Failure, kit.wait_for

    driver.click("[data-testid=tab-accounts]")
    wait_for("the cost basis form", lambda: driver.find("[data-testid=basis-empty]"))
    record(driver, kit, "buy", "1.5", "3", "2026-03-04")
    record(driver, kit, "sell", "0.5", "2", "2026-03-05")
    listed = events(driver)
    if len(listed) != 2 or "Sold 0.5 VELK" not in listed[0] or "Bought 1.5 VELK" not in listed[1]:
        raise Failure(f"the events read {listed!r}")
    totals = driver.text("[data-testid=basis-totals]") or ""
    if "$2.00" not in totals:
        raise Failure(f"the totals read {totals!r}")
    driver.call("POST", "/execute/sync", {
        "script": "document.querySelector('[data-testid=basis-totals]').scrollIntoView({block: 'center'}); return true;",
        "args": []})
    shot("13a-cost-basis.png")
    kit.log("cost basis: two events recorded")

    driver.call("POST", "/refresh", {})
    kit.wait_state(driver, "unlocked", timeout=30)
    driver.click("[data-testid=tab-accounts]")
    wait_for("the events after a reload", lambda: len(driver.find("[data-testid=basis-events] li")) == 2)
    if events(driver) != listed:
        raise Failure(f"after a reload the events read {events(driver)!r}, not {listed!r}")
    kit.log("cost basis: both events found after a reload")

    driver.type("[data-testid=mining-host]", "pool.example")
    driver.click("[data-testid=mining-switch]")
    wait_for("the no-miner notice", lambda: driver.text("[data-testid=mining-note]") == NOT_BUILT)
    if driver.call("POST", "/execute/sync", {
            "script": "return document.querySelector('[data-testid=mining-switch]').checked;", "args": []}):
        raise Failure("the mining switch stayed on")
    driver.call("POST", "/execute/sync", {
        "script": "document.querySelector('[data-testid=mining-note]').scrollIntoView({block: 'center'}); return true;",
        "args": []})
    shot("13b-mining-not-built.png")
    kit.log("mining: this build has no miner")
