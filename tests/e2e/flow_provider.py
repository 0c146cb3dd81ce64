"""The storage-provider steps of the end-to-end run (called from wallet_flow.py's flow).

In the Provider tab: stores a small file (the 1,025-byte blob of the proof fixture), sees it
listed with its size, makes the onboarding material and checks its lengths, then answers a
storage challenge of the fixture and checks that the proof shown is, byte for byte, the one the
fixture script (tests/crosscheck/provider/make_fixture.py) computed for it.

`kit` is the running wallet_flow module: its waits, failure type and screen shots.
"""

import base64
import hashlib
import json
import os
import re
import time

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "crosscheck", "provider", "proof_cases.json")
BLOB_SIZE = 1025
CASE = "nonce abc"


def fixture_blob(size):
    """The fixture's blob: byte (k * 31 + 7) % 251 at position k."""
    return bytes((k * 31 + 7) % 251 for k in range(size))


def choose_file(driver, css, name, data):
    """Puts a file in the page's file input, as the file chooser would, and says it changed."""
    driver.call("POST", "/execute/sync", {
        "script": "const [css, name, b64] = arguments;"
                  " const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));"
                  " const list = new DataTransfer(); list.items.add(new File([bytes], name));"
                  " const input = document.querySelector(css); input.files = list.files;"
                  " input.dispatchEvent(new Event('change', { bubbles: true })); return input.files.length;",
        "args": [css, name, base64.b64encode(data).decode()]})


def set_text(driver, css, text):
    """Sets a text area's value as a paste would."""
    driver.call("POST", "/execute/sync", {
        "script": "const [css, text] = arguments; const area = document.querySelector(css); area.value = text;"
                  " area.dispatchEvent(new Event('input', { bubbles: true })); return true;",
        "args": [css, text]})


def run(driver, artifacts, kit):
    shot = lambda name: driver.screenshot(os.path.join(artifacts, name))
    Failure, wait_for = kit.Failure, kit.wait_for

    def step_error(feedback):
        text = driver.text(f"[data-testid={feedback}-error]")
        if text:
            detail = kit.hidden_text(driver, f"[data-testid={feedback}-detail] code")
            raise Failure(f"{feedback}: {text} ({detail!r})")

    with open(FIXTURE, encoding="utf-8") as source:
        cases = json.load(source)
    case = next(c for c in cases["storage"] if c["size"] == BLOB_SIZE and c["name"] == CASE)
    data = fixture_blob(BLOB_SIZE)
    cid = hashlib.sha256(data).hexdigest()
    if cid != case["challenge"]["cid"]:
        raise Failure("the fixture's blob does not have the content id of its challenge")

    driver.click("[data-testid=tab-provider]")
    directory = wait_for("the provider directory", lambda: driver.text("[data-testid=provider-dir]"))
    if "provider-blobs" not in directory:
        raise Failure(f"the provider directory shown: {directory!r}")
    wait_for("the empty blob list", lambda: driver.find("[data-testid=provider-none]") or step_error("provider-list"))

    choose_file(driver, "[data-testid=provider-file]", "fixture.bin", data)
    driver.click("[data-testid=provider-store]")
    row = f"[data-testid='provider-size-sha256:{cid}']"
    wait_for("the stored blob in the list", lambda: driver.find(row) or step_error("provider-store"), timeout=20)
    if driver.attribute(row, "data-size") != str(BLOB_SIZE):
        raise Failure(f"the blob is listed with the size {driver.attribute(row, 'data-size')!r}")
    shot("09a-provider-stored.png")
    kit.log(f"provider: stored {cid} ({BLOB_SIZE} bytes)")

    before = int(time.time())
    driver.click("[data-testid=provider-onboard]")
    shown = wait_for("the onboarding material",
                     lambda: kit.hidden_text(driver, "[data-testid=provider-onboard-json]") or step_error("provider-onboard"))
    material = json.loads(shown)
    if list(material) != ["provider_id", "pubkey", "sig", "ts"]:
        raise Failure(f"the onboarding material: {shown}")
    lengths = [len(material["provider_id"]), len(material["pubkey"]), len(material["sig"])]
    if lengths != [47, 66, 128] or not re.fullmatch(r"wallet-[0-9a-f]{40}", material["provider_id"]) \
            or not before - 1 <= material["ts"] <= int(time.time()) + 1:
        raise Failure(f"the onboarding material: {shown}")
    shot("09b-provider-onboarding.png")
    kit.log(f"provider: onboarding material for {material['provider_id']}")

    set_text(driver, "[data-testid=provider-challenge]", json.dumps(case["challenge"], ensure_ascii=False))
    driver.click("[data-testid=provider-prove]")
    proof = wait_for("the storage proof",
                     lambda: kit.hidden_text(driver, "[data-testid=provider-proof-json]") or step_error("provider-prove"),
                     timeout=20)
    if proof != case["proof"]:
        raise Failure(f"the proof shown differs from the fixture's:\n{proof}\n{case['proof']}")
    driver.call("POST", "/execute/sync", {
        "script": "document.querySelector('[data-testid=provider-proof-json]').scrollIntoView({block: 'center'});"
                  " return true;", "args": []})
    shot("09c-provider-proof.png")
    kit.log("provider: the storage proof matches the fixture")
