#!/usr/bin/env python3
"""Writes tests/crosscheck/bridge_delivery/delivery_cases.json: fixed swap records of the four rails,
the delivered replies a correct bridge sends for them with the evidence the wallet must derive, and
replies broken on purpose, each with the first text the wallet must give.

Standard library only; the replies come from delivery.py beside this script. Run by hand from the
repository root:
    python3 tests/peers/bridge/make_cases.py

Each refused row names the check that must refuse it ("common" for the envelope and the source
authorization, "settlement" or "cosmos" for the rail's receipt check), so a test of one receipt check
can take its own rows.
"""
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import delivery as d  # noqa: E402

OUT = os.path.join(HERE, "..", "..", "crosscheck", "bridge_delivery", "delivery_cases.json")
FETCHED_AT_UNIX_MS = 1765000300123
OWNER = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf"
ETH_VAULT = "0x5c7bcd6e7de5423a257d81b442095a1a6ced35c5"
POL_VAULT = "0x4e83362442b8d1bec281594cea3050c8eb01311c"


def binding(chain_id, nonce, source, rail, route_id, target_asset, target_denom, recipient, min_output, tx_to):
    return {"chain_id": chain_id, "nonce": nonce, "owner": OWNER, "source_amount_base_units": source, "rail": rail,
            "route_id": route_id, "target_asset": target_asset, "target_denom": target_denom, "recipient": recipient,
            "min_output_base": min_output, "pool": d.POOL_ADDRESS, "tx_to": tx_to, "account_id": "account-0",
            "pay_denom": "ueth" if chain_id == "1" else "upol"}


def pay_tx(name):
    return "0x" + d.sha256_hex("vault swap payment " + name)


RECORDS = {
    # 10^15 wei for ATOM; one leg of 1000 uatom nets 999, the floor.
    "eth-cosmos": d.make_record(binding("1", "5", "1000000000000000", "eth-cosmos", "ethereum-eth-atom-opening", "ATOM",
                                        "uatom", "cosmos1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu", "999", ETH_VAULT),
                                pay_tx("eth-cosmos")),
    # 25 POL (above 2^64 wei) for OSMO; one leg of 2000 uosmo nets 1998, the floor.
    "pol-cosmos": d.make_record(binding("137", "12", "25000000000000000000", "pol-cosmos", "polygon-pol-osmo-opening",
                                        "OSMO", "uosmo", "osmo1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5nhkm6x", "1998", POL_VAULT),
                                pay_tx("pol-cosmos")),
    # 10^18 wei for POL at 50 bps: fee 5 * 10^15, net 995 * 10^15.
    "eth-pol": d.make_record(binding("1", "9", "1000000000000000000", "eth-pol", "ethereum-eth-pol-opening", "POL",
                                     "upol", "0x8ba1f109551bd432803012645ac136ddd64dba72", "4200000000000000000", ETH_VAULT),
                             pay_tx("eth-pol")),
    # 1999 wei of POL for ETH at 10 bps: fee 1, net 1998.
    "pol-eth": d.make_record(binding("137", "3", "1999", "pol-eth", "polygon-pol-eth-opening", "ETH", "ueth",
                                     "0x8ba1f109551bd432803012645ac136ddd64dba72", "7", POL_VAULT),
                             pay_tx("pol-eth")),
    # 2^128 - 1 wei at 50 bps: the fee's product does not fit 128 bits.
    "eth-pol-largest": d.make_record(binding("1", "11", str(d.U128_MAX), "eth-pol", "ethereum-eth-pol-opening", "POL",
                                             "upol", "0x8ba1f109551bd432803012645ac136ddd64dba72", "2", ETH_VAULT),
                                     pay_tx("eth-pol-largest")),
    # 199 wei at 50 bps: the fee rounds down to 0.
    "eth-pol-small": d.make_record(binding("1", "10", "199", "eth-pol", "ethereum-eth-pol-opening", "POL", "upol",
                                           "0x8ba1f109551bd432803012645ac136ddd64dba72", "2", ETH_VAULT),
                                   pay_tx("eth-pol-small")),
}

IBC_ATOM = "ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2"
IBC_OSMO = "ibc/498A0751C798A0D9A389AA3691123DADA57DAA4FE165D5C75894505B876BA6E4"

# (name, record, build options, text options)
VALID = [
    ("eth_cosmos_one_leg", "eth-cosmos", {}, {}),
    ("eth_cosmos_one_leg_indented", "eth-cosmos", {}, {"indent": 2}),
    ("eth_cosmos_two_legs_1000_2000", "eth-cosmos", {"legs": [{"gross": 1000}, {"gross": 2000}]}, {}),
    ("eth_cosmos_three_legs_substituted_and_ibc", "eth-cosmos",
     {"legs": [{"gross": 1000}, {"gross": 3000, "denom": "UATOM", "substituted": True},
               {"gross": 999, "requested_denom": IBC_ATOM}]}, {"indent": 1}),
    ("eth_cosmos_legacy_short_id", "eth-cosmos", {"legacy": True}, {}),
    ("eth_cosmos_legacy_two_legs", "eth-cosmos", {"legacy": True, "legs": [{"gross": 1000}, {"gross": 2000}]}, {}),
    ("eth_cosmos_above_floor", "eth-cosmos", {"legs": [{"gross": 5000}]}, {}),
    ("eth_cosmos_full_id_legacy_flag_false", "eth-cosmos", {"legacy_flag": False}, {}),
    ("pol_cosmos_full_id_legacy_flag_true", "pol-cosmos", {"legacy_flag": True}, {}),
    ("eth_cosmos_requested_denom_other_substituted_to_target", "eth-cosmos",
     {"legs": [{"gross": 1000, "requested_denom": "uatom-wrapped", "denom": "uatom"}]}, {}),
    ("eth_cosmos_substitution_flag_on_same_denom", "eth-cosmos", {"legs": [{"gross": 1000, "substituted": True}]}, {}),
    ("pol_cosmos_settlement_verified_string", "pol-cosmos", {"extra": {"settlement_verified": "true"}}, {}),
    ("pol_cosmos_settlement_verified_absent", "pol-cosmos", {"extra": {"settlement_verified": None}}, {}),
    ("pol_cosmos_one_leg", "pol-cosmos", {}, {}),
    ("pol_cosmos_three_legs_ibc_substituted", "pol-cosmos",
     {"legs": [{"gross": 2000}, {"gross": 1000, "denom": IBC_OSMO, "substituted": True},
               {"gross": 4000, "requested_denom": IBC_OSMO}]}, {"indent": 2}),
    ("pol_cosmos_receipt_keys_unsorted", "pol-cosmos", {}, {"sort_keys": False, "reorder_plan_receipts": True}),
    ("eth_pol_fee_50_bps", "eth-pol", {}, {}),
    ("eth_pol_fee_50_bps_indented", "eth-pol", {}, {"indent": 2}),
    ("eth_pol_short_request_id", "eth-pol", {"short_request_id": True}, {}),
    ("eth_pol_above_floor_upper_case_denom", "eth-pol",
     {"output_base": "4200000000000000001", "delivery_denom": "UPOL"}, {}),
    ("eth_pol_heights_100_account_state_prefix", "eth-pol",
     {"block_height": 100, "commit_version": 100, "query_height": 100,
      "account_state_record_id": d.ACCOUNT_STATE_PREFIX}, {}),
    ("eth_pol_query_height_above_block", "eth-pol", {"query_height": 21000005}, {}),
    ("pol_eth_fee_10_bps_1999", "pol-eth", {}, {}),
    ("pol_eth_delivery_verified_string", "pol-eth", {"extra": {"delivery_verified": "true"}}, {}),
    ("pol_eth_short_request_id", "pol-eth", {"short_request_id": True}, {"indent": 4}),
    ("eth_pol_fee_rounds_to_zero", "eth-pol-small", {}, {}),
]

# Changes applied to a reply of two legs (the others apply to the rail's default reply).
MULTI_LEG = {"eth-cosmos": {"legs": [{"gross": 1000}, {"gross": 2000, "denom": IBC_ATOM, "substituted": True}]},
             "pol-cosmos": {"legs": [{"gross": 2000}, {"gross": 3000, "requested_denom": IBC_OSMO}]}}

# Further refused rows on other records or options: (name, record, options, change, text).
EXTRA_REFUSED = [
    ("pol_eth_1999_fee_2_net_1997", "pol-eth", {}, "settlement_fee_one_more", d.S_ARITHMETIC),
    ("eth_pol_10e18_fee_wei_other", "eth-pol", {}, "settlement_fee_wei_other", d.S_ARITHMETIC),
    ("eth_pol_fee_zero_net_wei_zero", "eth-pol-small", {}, "settlement_net_wei_zero",
     d.NOT_CANONICAL % "net_source_wei"),
    ("eth_pol_fee_zero_fee_one", "eth-pol-small", {}, "settlement_fee_one_more", d.S_ARITHMETIC),
    ("eth_pol_short_id_15_digits", "eth-pol", {"short_request_id": True}, "settlement_request_15_digits", d.S_REQUEST),
    ("eth_pol_heights_100_commit_101", "eth-pol", {"block_height": 100, "query_height": 100},
     "settlement_commit_version_ahead", d.S_HEIGHT),
    ("eth_pol_heights_100_query_99", "eth-pol", {"block_height": 100, "commit_version": 100},
     "settlement_query_height_behind", d.S_HEIGHT),
    ("eth_cosmos_legacy_leg_without_receipt_changed_id", "eth-cosmos", {"legacy": True},
     "cosmos_receipt_request_id_other", d.C_ROOT),
    ("eth_cosmos_two_legs_plan_total_other", "eth-cosmos", {"legs": [{"gross": 1000}, {"gross": 2000}]},
     "cosmos_planned_gross_other", d.C_TOTALS),
    ("eth_cosmos_two_legs_delivery_denom_of_second", "eth-cosmos",
     {"legs": [{"gross": 1000}, {"gross": 2000, "denom": "UATOM", "substituted": True}]},
     "cosmos_delivery_denom_not_first", d.C_TOTALS),
]


# Changes whose reply or text depends on the rail, the chain or the settlement row: made on every rail
# they apply to. Every other change is made once, on the rails in turn.
RAIL_BOUND = ("source_other_rail", "assigned_vault_intake", "output_below_floor", "settlement_request",
              "settlement_route", "settlement_bps", "settlement_delivery_denom", "settlement_fee_one_more",
              "settlement_target_asset", "settlement_source_denom", "settlement_source_asset",
              "settlement_source_proof_kind",
              "cosmos_source", "cosmos_request", "cosmos_legacy", "cosmos_denom_not_target")


def change_rows():
    turn = {}
    for change, (rails, _, _) in d.CHANGES.items():
        if any(change.startswith(prefix) for prefix in RAIL_BOUND):
            yield change, list(rails)
        else:
            index = turn.get(rails, 0)
            turn[rails] = index + 1
            yield change, [rails[index % len(rails)]]


def check_of(name, rail):
    if name.startswith("settlement_"):
        return "settlement"
    if name.startswith("cosmos_"):
        return "cosmos"
    return "common"


def text_of(reply, text_options):
    reply = json.loads(json.dumps(reply))
    # An "extra" member set to None stands for the member left out.
    for key in [key for key, value in reply.items() if value is None]:
        del reply[key]
    if text_options.get("reorder_plan_receipts"):
        # The plan's copies with their keys in reverse order: the same JSON values.
        reply["delivery"]["delivery_receipts"] = [dict(reversed(list(r.items())))
                                                  for r in reply["delivery"]["delivery_receipts"]]
    return d.reply_text(reply, indent=text_options.get("indent"), sort_keys=text_options.get("sort_keys", True))


def main():
    valid = []
    for name, record_name, options, text_options in VALID:
        record = RECORDS[record_name]
        reply = d.build_reply(record, **options)
        text = text_of(reply, text_options)
        valid.append({"name": name, "record": record_name, "reply_text": text,
                      "evidence": d.evidence_for(record, reply, text, FETCHED_AT_UNIX_MS)})

    refused = []
    for change, record_names in change_rows():
        for record_name in record_names:
            options = MULTI_LEG[record_name] if change in d.MULTI_LEG_CHANGES else {}
            reply, text = d.change_reply(RECORDS[record_name], change, **options)
            refused.append({"name": record_name + ":" + change, "record": record_name, "change": change,
                            "check": check_of(change, record_name), "reply_text": d.reply_text(reply),
                            "error": text})
    for name, record_name, options, change, text in EXTRA_REFUSED:
        reply, expected = d.change_reply(RECORDS[record_name], change, **options)
        assert expected == text, (name, expected, text)
        refused.append({"name": name, "record": record_name, "change": change,
                        "check": check_of(change, record_name), "reply_text": d.reply_text(reply), "error": text})
    # The largest amount: its 50 bps share overflows before any comparison.
    largest = d.build_reply(RECORDS["eth-pol-largest"])
    refused.append({"name": "eth_pol_source_fee_overflow", "record": "eth-pol-largest", "change": None,
                    "check": "settlement", "reply_text": d.reply_text(largest),
                    "error": "Bridge delivery receipt source fee arithmetic overflow"})
    # A plan integer above 2^64 - 1 is read as a float and refused (the delivery stays undelivered).
    big = d.build_reply(RECORDS["pol-cosmos"], legs=[{"gross": 2 ** 64}])
    refused.append({"name": "pol_cosmos_leg_amount_above_u64", "record": "pol-cosmos", "change": None,
                    "check": "cosmos", "reply_text": d.reply_text(big),
                    "error": d.NOT_CANONICAL % "leg amount"})

    # Every named change changes something, and no two valid replies are the same.
    base = {name: d.reply_text(d.build_reply(record)) for name, record in RECORDS.items()}
    assert all(row["reply_text"] != base[row["record"]] for row in refused if row["change"])
    assert len({row["reply_text"] for row in valid}) == len(valid)
    names = [row["name"] for row in valid + refused]
    assert len(names) == len(set(names))

    identities = [{"delivery_id": "d1", "request_id": "r", "recipient": "x", "gross": 1000, "denom": "uatom",
                   "record_id": d.record_identity("d1", "r", "x", 1000, "uatom")}]
    assert identities[0]["record_id"] == "bridge-user-swap-delivery-1e081b4515307761"

    cases = {
        "about": "Made by tests/peers/bridge/make_cases.py; do not edit by hand.",
        "bridge_origin": d.BRIDGE_ORIGIN,
        "intake_addresses": d.INTAKE_ADDRESS,
        "pool_address": d.POOL_ADDRESS,
        "fetched_at_unix_ms": FETCHED_AT_UNIX_MS,
        "records": RECORDS,
        "valid": valid,
        "refused": refused,
        "record_identities": identities,
    }
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w", encoding="utf-8") as out:
        json.dump(cases, out, indent=1, ensure_ascii=False)
        out.write("\n")
    print("%d valid, %d refused -> %s" % (len(valid), len(refused), os.path.normpath(OUT)))


if __name__ == "__main__":
    main()
