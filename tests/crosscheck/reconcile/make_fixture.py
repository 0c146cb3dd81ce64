#!/usr/bin/env python3
"""Writes reconcile_fixture.json: the approval texts of a resend of saved transactions, made with
Python's own json module (keys sorted), not with the wallet's writer.

For each record: "compact" is {"transaction": summary, "wallet_owner": owner} without white
space (the text the approval binds, "compact_sha256" its SHA-256), "indented" the same object
indented by two spaces (the text the window shows). The summary of an unresolved record carries
"status" "pending" and "outcome" null.

Run by hand: python3 tests/crosscheck/reconcile/make_fixture.py
"""
import hashlib
import json
import pathlib

HERE = pathlib.Path(__file__).resolve().parent

RECORDS = [
    {
        "name": "cosmos",
        "owner": "velk1qqqsyqcyq5rqwzqfpg9scrgwpugpzysn6gvs4g",
        "record": {
            "id": "3f1a9c0e2b7d4a6f8e5c1b0a9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e",
            "kind": "cosmos",
            "chain_id": "velk-test-1",
            "hash": "9C1D4E2F7A0B3C5D6E8F9A1B2C3D4E5F60718293A4B5C6D7E8F9A0B1C2D3E4F5",
            "request": {
                "prefix": "velk",
                "rest": "https://node.velk.test:8443",
                "chain_id": "velk-test-1",
                "account_number": "7",
                "sequence": "0",
                "fee_denom": "uvelk",
                "fee_amount": "500",
                "gas_limit": "200000",
                "memo": "caf\u00e9 \u2014 rent",
                "intent": {"kind": "send", "to": "velk1qqqsyqcyq5rqwzqfpg9scrgwpugpzysn6gvs4g",
                           "denom": "uvelk", "amount": "1"},
                "rpc": None,
                "empty": {},
                "list": [],
            },
        },
    },
    {
        "name": "evm",
        "owner": "0x1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d",
        "record": {
            "id": "0e1d2c3b4a5968778695a4b3c2d1e0f00f1e2d3c4b5a69788796a5b4c3d2e1f0",
            "kind": "evm",
            "chain_id": "1",
            "hash": "0x" + "ab" * 32,
            "request": {
                "chain_id": "1",
                "nonce": "4",
                "max_priority_fee_per_gas": "1000000000",
                "max_fee_per_gas": "100000000000",
                "gas_limit": "21000",
                "to": "0x44f649fc8dc77694e6abef1aa966983dd6ed7c64",
                "value": "1",
                "data": "",
                "rpc": " https://rpc.velk.test ",
            },
        },
    },
]


def texts(entry):
    record = entry["record"]
    summary = {
        "id": record["id"],
        "kind": record["kind"],
        "chain_id": record["chain_id"],
        "hash": record["hash"],
        "status": "pending",
        "request": record["request"],
        "outcome": None,
    }
    details = {"transaction": summary, "wallet_owner": entry["owner"]}
    compact = json.dumps(details, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    indented = json.dumps(details, sort_keys=True, indent=2, ensure_ascii=False)
    return {
        "name": entry["name"],
        "owner": entry["owner"],
        "record": record,
        "compact": compact,
        "compact_sha256": hashlib.sha256(compact.encode("utf-8")).hexdigest(),
        "indented": indented,
    }


def main():
    out = {"cases": [texts(entry) for entry in RECORDS]}
    (HERE / "reconcile_fixture.json").write_text(json.dumps(out, indent=2, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    main()
