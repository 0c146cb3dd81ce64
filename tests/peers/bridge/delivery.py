"""The delivery reply a correct bridge sends for an EVM vault swap, and replies broken on purpose.

Written from the bridge's delivery contract, not from the wallet's code, so that the wallet's
checks meet an independent reading of the same rules. Python 3 standard library only.

A record is a dict with "pay_tx", "binding" (the fourteen binding texts) and "authorization"
("schema", "proof_kind", "pay_tx", "evidence_ref", "binding"); make_record() builds one with its
evidence_ref taken from the binding text, as the journal does.

    record = make_record(binding, pay_tx)
    reply = build_reply(record)                     # a dict: the delivered reply
    text = reply_text(reply)                        # its JSON text (indent=None: compact)
    broken, expected = change_reply(record, "status_other_case")
    for name in change_names(record["binding"]["rail"]): ...

build_reply(record, rail=None, **options) builds the reply for the record's rail (or `rail`).
Options (all optional):
  output_base        EVM rails: the delivered amount (default: the binding's min_output_base)
  delivery_denom     EVM rails: the delivered denomination (default: the binding's target_denom)
  short_request_id   EVM rails: the request id with the first 16 digits of the payment hash only
  account_state_record_id, block_height, commit_version, block_unix_time, query_height: EVM rails
  legs               Cosmos rails: a list of dicts with "gross" (int) and optionally "denom",
                     "requested_denom", "delivery_id", "substituted" (default: one leg whose gross
                     gives the net min_output_base)
  legacy             "eth-cosmos": the short request id with "legacy_receipt_recovered" and
                     "full_request_id"; the legs then carry no "receipt_status" and "receipt"
  legacy_flag        a "legacy_receipt_recovered" member beside the full request id
  height, block_unix_time: Cosmos receipts
  assigned_vault_account_ref, assigned_vault_query_block: the source authorization's proof
  extra              top-level members set last, over the built ones (nothing is committed anew)

change_reply(record, name, **options) -> (reply, expected_text): the valid reply built with the
options, changed so that the rule the change names fails and, where it can, every other rule still
holds (receipts re-hashed, copies in the nested plan and legs renewed). Its result can be any JSON
value (one change replaces the reply with an array). apply_change(reply, record, name) applies a
change to a reply already built; expected_text(name) is the first text the wallet must give.
CHANGES maps each name to (rails, expected text, function); change_names(rail, multi_leg=False)
lists the names that apply to a rail, those of MULTI_LEG_CHANGES (which need a reply built with two
or more legs) only with multi_leg=True.

evidence_for(record, reply, text, fetched_at_unix_ms) -> the unsigned delivery evidence (a dict in
the evidence's field order) that the wallet must derive from a valid reply.

Hashes: committed receipts are bound by the SHA-256 of their canonical JSON (keys sorted, no white
space); canonical() gives that text.
"""

import copy
import hashlib
import json

# The wallet's built-in values (the origin of the bridge service, the pool and the two assigned-vault
# intake addresses); a bridge stand-in answers under the same.
BRIDGE_ORIGIN = "https://bridge.uvelk.io"
POOL_ADDRESS = "0x3445b025977ca236335563117b4a69789d0889a4"
INTAKE_ADDRESS = {
    "1": "0x2538874800a5e1aa50b4be9a3d776a2f9dcf2b43",
    "137": "0xf6fec4b80cb2f767e0eff026f7cd97febdd7d654",
}

AUTHORIZATION_SCHEMA = "wallet.evm_vault_swap.authorization.v1"
AUTHORIZATION_PROOF_KIND = "eip1559_user_withdraw_evidence_v1"
BINDING_KEYS = ["chain_id", "nonce", "owner", "source_amount_base_units", "rail", "route_id", "target_asset",
                "target_denom", "recipient", "min_output_base", "pool", "tx_to", "account_id", "pay_denom"]

# rail -> (endpoint path, delivery kind)
RAILS = {
    "eth-pol": ("/eth-vault-swap-to-pol", "deliver_eth_to_pol"),
    "pol-eth": ("/pol-vault-swap-to-eth", "deliver_pol_to_eth"),
    "pol-cosmos": ("/pol-vault-swap-to-cosmos", "deliver_pol_to_cosmos"),
    "eth-cosmos": ("/eth-vault-swap-to-cosmos", "deliver_eth_to_cosmos"),
}
EVM_RAILS = ("eth-pol", "pol-eth")
COSMOS_RAILS = ("eth-cosmos", "pol-cosmos")
ALL_RAILS = EVM_RAILS + COSMOS_RAILS

SETTLEMENT_PROOF_KIND = "bridge_public_intake_brel_settlement"
COSMOS_PROOF_KIND = "bridge_user_swap_delivery"

# The settlement rows, by the binding's target asset.
SETTLEMENT_ROWS = {
    "ETH": dict(request_prefix="poleth-", route_id="polygon-pol-eth-opening", deposit_kind="polygon_native_deposit",
                source_denom="upol", source_asset="native:polygon-pos-mainnet/pol",
                query_path="app/runtime/public_intake/brel_settlement/by_polygon_native_tx/",
                receipt_piece="polygon-native-deposit/", fee_bps=10),
    "POL": dict(request_prefix="ethpol-", route_id="ethereum-eth-pol-opening", deposit_kind="ethereum_native_deposit",
                source_denom="ueth", source_asset="native:ethereum-mainnet/eth",
                query_path="app/runtime/public_intake/brel_settlement/by_ethereum_native_tx/",
                receipt_piece="ethereum-native-deposit/", fee_bps=50),
}
SETTLEMENT_TRUE_FLAGS = ["source_receipt_matched", "source_finality_satisfied", "source_inventory_credit_seen",
                         "expected_sender_matched", "expected_pool_matched", "expected_amount_matched",
                         "incoming_fee_charged_source_side", "brel_ledger_credit_executed", "account_state_updated"]
SETTLEMENT_FALSE_FLAGS = ["output_fee_charged", "bank_module_movement_executed", "host_movement_executed",
                          "wrapper_mint", "destination_admission", "source_pool_spend_authority"]
ACCOUNT_STATE_PREFIX = "app/runtime/sdk_account_state/by_address_bytes/"

# The Cosmos rows, by rail: source chain, source asset, request prefix.
COSMOS_ROWS = {
    "eth-cosmos": ("ethereum-1", "ETH", "ethcosmosswap-"),
    "pol-cosmos": ("polygon-137", "POL", "polcosmosswap-"),
}
ROUTE_FEE_BPS = 10
DELIVERY_REASON = "user_swap_target_real_bank_delivery"


# ---------------------------------------------------------------------------------------------
# Texts and hashes

def canonical(value):
    """The canonical JSON text: keys sorted, no white space, UTF-8 kept."""
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def sha256_hex(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def committed_hash(value):
    return sha256_hex(canonical(value))


def reply_text(reply, indent=None, sort_keys=True):
    """The reply's JSON text; indent=None gives the compact form."""
    if indent is None:
        return json.dumps(reply, sort_keys=sort_keys, separators=(",", ":"), ensure_ascii=False)
    return json.dumps(reply, sort_keys=sort_keys, indent=indent, ensure_ascii=False)


def binding_text(binding):
    lines = [AUTHORIZATION_SCHEMA] + ["%s=%s" % (key, binding[key]) for key in BINDING_KEYS]
    return "".join(line + "\n" for line in lines)


def make_record(binding, pay_tx):
    """A record as the journal holds it: the payment hash, the binding and its authorization."""
    binding = {key: binding[key] for key in BINDING_KEYS}
    authorization = {
        "schema": AUTHORIZATION_SCHEMA,
        "proof_kind": AUTHORIZATION_PROOF_KIND,
        "pay_tx": pay_tx,
        "evidence_ref": "0x" + sha256_hex(binding_text(binding)),
        "binding": dict(binding),
    }
    return {"pay_tx": pay_tx, "binding": binding, "authorization": authorization}


def record_identity(delivery_id, request_id, recipient, gross, denom):
    text = "bridge-user-swap-delivery|%s|%s|%s|%d|%s" % (delivery_id, request_id, recipient, gross, denom)
    return "bridge-user-swap-delivery-" + sha256_hex(text)[:16]


def full_request_id(prefix, pay_tx):
    return prefix + pay_tx[2:]


def short_request_id(prefix, pay_tx):
    return prefix + pay_tx[2:18]


# ---------------------------------------------------------------------------------------------
# Valid replies

def _common(record, rail, options):
    b = record["binding"]
    account_ref = options.get("assigned_vault_account_ref", "0x" + sha256_hex("assigned vault account " + b["owner"]))
    return {
        "status": "delivered",
        "receipt_schema": "wallet_swap_delivery.v1",
        "pay_tx": record["pay_tx"],
        "paid_wei": b["source_amount_base_units"],
        "eth_owner": b["owner"],
        "recipient": b["recipient"],
        "target_asset": b["target_asset"],
        "target_denom": b["target_denom"],
        "min_output_base": b["min_output_base"],
        "source": RAILS[rail][1],
        "broadcast_requested": True,
        "bridge_note": "members no rule names are ignored",
        "source_authorization": {
            "schema": AUTHORIZATION_SCHEMA,
            "proof_kind": AUTHORIZATION_PROOF_KIND,
            "pay_tx": record["pay_tx"],
            "evidence_ref": record["authorization"]["evidence_ref"],
            "route_id": b["route_id"],
            "authorization_verified": True,
            "assigned_vault": b["tx_to"],
            "assigned_vault_account_ref": account_ref,
            "assigned_vault_intake": INTAKE_ADDRESS[b["chain_id"]],
            "assigned_vault_query_block": options.get("assigned_vault_query_block", "0x121eac0"),
            "assigned_vault_label": "vault-" + b["chain_id"],
        },
    }


def _settlement(record, reply, options):
    b = record["binding"]
    row = SETTLEMENT_ROWS[b["target_asset"]]
    pay_tx = record["pay_tx"]
    output = options.get("output_base", b["min_output_base"])
    denom = options.get("delivery_denom", b["target_denom"])
    make_id = short_request_id if options.get("short_request_id") else full_request_id
    request_id = make_id(row["request_prefix"], pay_tx)
    source = int(b["source_amount_base_units"])
    fee = source * row["fee_bps"] // 10000
    height = options.get("block_height", 21000000)
    by_tx = row["query_path"] + pay_tx
    receipt = {
        "surface_id": "bridge/public-intake-brel-settlement/v1",
        "record_id": "app/runtime/public_intake/brel_settlement/by_quote/" + request_id,
        "status": "committed",
        "quote_id": request_id,
        "route_id": row["route_id"],
        "stack_receiver_address": b["recipient"],
        "source_proof_kind": row["deposit_kind"],
        "source_tx_hash": pay_tx,
        "source_from_address": b["owner"],
        "source_denom": row["source_denom"],
        "source_asset": row["source_asset"],
        "target_asset": b["target_asset"].lower(),
        "output_denom": denom.lower(),
        "sdk_runtime": True,
        "source_amount_base_units": str(source),
        "bridge_fee_source_base_units": str(fee),
        "net_source_base_units": str(source - fee),
        "gross_output_base_units": output,
        "net_output_base_units": output,
        "bridge_fee_source_bps": row["fee_bps"],
        "tx_log_record_id": by_tx,
        "source_receipt_ref": row["receipt_piece"] + pay_tx,
        "source_receipt_record_id": by_tx,
        "account_state_record_id": options.get("account_state_record_id", ACCOUNT_STATE_PREFIX + b["owner"][2:]),
        "block_height": height,
        "commit_version": options.get("commit_version", height),
        "block_unix_time": options.get("block_unix_time", 1765000000),
        "ledger_note": "settled by the public intake",
    }
    for flag in SETTLEMENT_TRUE_FLAGS:
        receipt[flag] = True
    for flag in SETTLEMENT_FALSE_FLAGS:
        receipt[flag] = False
    reply.update({
        "delivery_denom": denom,
        "output_base": output,
        "settlement_verified": True,
        "delivery_verified": False,
        "delivery_proof_kind": SETTLEMENT_PROOF_KIND,
        "settlement_receipt": receipt,
        "request_id": request_id,
        "route_id": row["route_id"],
        "bridge_fee_source_wei": str(fee),
        "net_source_wei": str(source - fee),
        "settlement_receipt_query_height": options.get("query_height", height),
        "settlement_receipt_query_path": "/bridge/public-intake/brel-settlement/" + request_id,
    })
    _recommit(reply)
    return reply


def default_legs(record):
    """One leg whose net is the binding's floor (the smallest gross that reaches it)."""
    floor = int(record["binding"]["min_output_base"])
    gross = floor
    while gross - gross * ROUTE_FEE_BPS // 10000 < floor:
        gross += 1
    return [{"gross": gross}]


def _cosmos(record, rail, reply, options):
    b = record["binding"]
    chain, asset, prefix = COSMOS_ROWS[rail]
    full = full_request_id(prefix, record["pay_tx"])
    legacy = options.get("legacy", False)
    request_id = short_request_id(prefix, record["pay_tx"]) if legacy else full
    legs_in = options.get("legs") or default_legs(record)
    receipts, legs = [], []
    for index, leg_in in enumerate(legs_in):
        gross = leg_in["gross"]
        requested = leg_in.get("requested_denom", b["target_denom"])
        denom = leg_in.get("denom", requested)
        delivery_id = leg_in.get("delivery_id", "delivery-%s-%d" % (record["pay_tx"][2:10], index + 1))
        fee = gross * ROUTE_FEE_BPS // 10000
        receipt = {
            "delivery_id": delivery_id,
            "requested_denom": requested,
            "denom": denom,
            "request_id": request_id,
            "recipient": b["recipient"],
            "source_amount_uvelk": b["source_amount_base_units"],
            "reason": DELIVERY_REASON,
            "status": "delivered",
            "sdk_runtime": True,
            "height": options.get("height", 8120000 + index),
            "block_unix_time": options.get("block_unix_time", 1765000100 + index),
            "gross_amount": str(gross),
            "amount": str(gross - fee),
            "route_fee_amount": str(fee),
            "reserve_share_amount": str(fee // 2),
            "route_fee_denom": denom,
            "record_id": record_identity(delivery_id, request_id, b["recipient"], gross, denom),
            "tx_hash": sha256_hex("bank send %s %d" % (delivery_id, index)).upper(),
        }
        if leg_in.get("substituted", denom != requested):
            receipt["denom_substituted"] = True
        receipts.append(receipt)
        leg = {"delivery_id": delivery_id, "denom": requested, "amount": gross}
        if not legacy:
            leg["receipt_status"] = "delivered"
            leg["receipt"] = copy.deepcopy(receipt)
        legs.append(leg)
    gross_total = sum(int(r["gross_amount"]) for r in receipts)
    net_total = sum(int(r["amount"]) for r in receipts)
    fee_total = sum(int(r["route_fee_amount"]) for r in receipts)
    reply.update({
        "delivery_denom": receipts[0]["denom"],
        "output_base": str(net_total),
        "delivery_verified": True,
        "settlement_verified": False,
        "delivery_proof_kind": COSMOS_PROOF_KIND,
        "delivery_receipts": receipts,
        "source_chain": chain,
        "source_asset": asset,
        "request_id": request_id,
        "delivery": {
            "status": "delivered",
            "delivery_verified": True,
            "delivery_receipts": copy.deepcopy(receipts),
            "legs": legs,
            "leg_count": len(legs),
            "planned_gross_base": gross_total,
            "delivered_gross_base": gross_total,
            "delivered_base": net_total,
            "route_fee_atomic": fee_total,
        },
        "output_gross_base": str(gross_total),
        "route_fee_atomic": str(fee_total),
        "route_fee_bps": ROUTE_FEE_BPS,
        "delivery_denoms": [r["denom"] for r in receipts],
    })
    if legacy:
        reply["legacy_receipt_recovered"] = True
        reply["full_request_id"] = full
    elif "legacy_flag" in options:
        reply["legacy_receipt_recovered"] = options["legacy_flag"]
    _recommit(reply)
    return reply


def build_reply(record, rail=None, **options):
    """The delivered reply a correct bridge sends for the record (see the module's text)."""
    rail = rail or record["binding"]["rail"]
    reply = _common(record, rail, options)
    if rail in EVM_RAILS:
        reply = _settlement(record, reply, options)
    elif rail in COSMOS_RAILS:
        reply = _cosmos(record, rail, reply, options)
    else:
        raise ValueError("no such rail: %r" % rail)
    reply.update(copy.deepcopy(options.get("extra", {})))
    return reply


def _recommit(reply):
    """Commits the receipts anew, as a bridge that committed the changed receipts would."""
    if isinstance(reply.get("settlement_receipt"), dict):
        reply["settlement_receipt_sha256"] = committed_hash(reply["settlement_receipt"])
        reply["delivery_ref"] = reply["settlement_receipt_sha256"]
    if isinstance(reply.get("delivery_receipts"), list):
        digest = committed_hash(reply["delivery_receipts"])
        reply["delivery_receipt_sha256"] = digest
        reply["delivery_ref"] = digest
        plan = reply.get("delivery")
        if isinstance(plan, dict):
            plan["delivery_receipt_sha256"] = digest


# ---------------------------------------------------------------------------------------------
# The evidence a valid reply yields

def evidence_for(record, reply, text, fetched_at_unix_ms):
    b = record["binding"]
    proof = reply["source_authorization"]
    cosmos = b["rail"] in COSMOS_RAILS
    return {
        "schema": "wallet.evm_vault_swap.delivery.v2",
        "verification": "native_https_exact_bridge_receipt_signed_v2",
        "bridge_origin": BRIDGE_ORIGIN,
        "endpoint_path": RAILS[b["rail"]][0],
        "pay_tx": record["pay_tx"],
        "authorization_evidence_ref": record["authorization"]["evidence_ref"],
        "target_asset": b["target_asset"],
        "target_denom": b["target_denom"],
        "recipient": b["recipient"],
        "source_amount_base_units": b["source_amount_base_units"],
        "min_output_base": b["min_output_base"],
        "assigned_vault": proof["assigned_vault"],
        "assigned_vault_account_ref": proof["assigned_vault_account_ref"],
        "assigned_vault_intake": proof["assigned_vault_intake"],
        "assigned_vault_query_block": proof["assigned_vault_query_block"],
        "delivery_denom": reply["delivery_denom"],
        "output_base": reply["output_base"],
        "delivery_ref": reply["delivery_receipt_sha256"] if cosmos else reply["settlement_receipt_sha256"],
        "proof_kind": COSMOS_PROOF_KIND if cosmos else SETTLEMENT_PROOF_KIND,
        "bridge_response_json": text,
        "bridge_response_sha256": "",
        "fetched_at_unix_ms": fetched_at_unix_ms,
        "delivery_evidence_ref": "",
        "native_signer": "",
        "native_signature": "",
    }


# ---------------------------------------------------------------------------------------------
# Changes: each breaks one rule

STRING = "Bridge delivery receipt %s must be a string"
MISMATCH = "Bridge delivery receipt %s mismatch"
NOT_CANONICAL = "Bridge delivery receipt %s is not canonical"
BOUNDS = "Bridge delivery receipt %s exceeds native bounds"
NOT_INTEGER = "Bridge delivery receipt %s must be an integer"
POSITIVE_INTEGER = "Bridge delivery receipt %s must be a positive integer"
POSITIVE = "Bridge delivery receipt %s must be positive"
AUTH_MISMATCH = "Bridge source authorization %s mismatch"
SETTLEMENT_MISMATCH = "EVM settlement receipt %s mismatch"
NOT_EXECUTED = "Bridge delivery receipt was not an executed broadcast"
UNSAFE_DENOM = "Bridge delivery receipt has an unsafe concrete denom"
BELOW_FLOOR = "Bridge delivery output is below the authenticated floor"
NOT_VERIFIED = "Bridge source authorization was not verified"
VAULT_PROOF = "Bridge assigned-vault proof does not match the authenticated source"
QUERY_BLOCK = "assigned vault query block is not a canonical EVM quantity"
OUTSIDE_CANONICAL = "Bridge committed proof is outside canonical JSON"
U128_MAX = 2 ** 128 - 1

S_KIND = "EVM settlement receipt does not carry exactly its committed proof kind"
S_HASH = "EVM settlement proof hash is not canonical"
S_HASH_MISMATCH = "EVM settlement proof hash does not match its exact receipt"
S_REQUEST = "EVM settlement request does not bind its source transaction"
S_ROUTE = "EVM settlement route does not match the authenticated rail"
S_ARITHMETIC = "EVM settlement source/output arithmetic does not reconcile"
S_HEIGHT = "EVM settlement receipt is not committed at the recorded query height"
S_DENOM = "EVM settlement denom does not match the target asset"

C_KIND = "Cosmos delivery receipt does not carry exactly its committed proof kind"
C_HASH = "Cosmos delivery proof hash is not canonical"
C_HASH_MISMATCH = "Cosmos delivery proof hash does not match its exact receipts"
C_SOURCE = "Cosmos delivery source chain/asset does not match the rail"
C_REQUEST = "Cosmos delivery request does not bind the full source transaction"
C_PLAN = "Cosmos nested delivery plan does not bind its exact receipts"
C_LEGS = "Cosmos delivery legs do not match its receipts"
C_ROOT = "Cosmos delivery receipt is not bound to the exact root"
C_FEE = "Cosmos delivery fee arithmetic does not match Bridge law"
C_LEG_RECEIPT = "Cosmos delivery leg does not carry its exact receipt"
C_TOTALS = "Cosmos delivery totals do not match its exact receipts"
C_DENOMS = "Cosmos delivery denom collection does not match its receipts"

CHANGES = {}  # name -> (rails, expected text, function(reply, record) -> reply)
MULTI_LEG_CHANGES = ()


def change(name, rails, text):
    def register(function):
        CHANGES[name] = (tuple(rails), text, function)
        return function
    return register


def setter(name, rails, text, path, value, recommit=False):
    """A change that sets (or, with value DROP, removes) the member at `path` (a list of keys)."""
    def function(reply, record):
        holder = reply
        for key in path[:-1]:
            holder = holder[key]
        if value is DROP:
            del holder[path[-1]]
        else:
            holder[path[-1]] = value(reply, record) if callable(value) else copy.deepcopy(value)
        if recommit:
            _recommit(reply)
        return reply
    CHANGES[name] = (tuple(rails), text, function)


DROP = object()


def change_names(rail, multi_leg=False):
    """The changes that apply to a rail; those that need two legs only with multi_leg."""
    return [name for name, (rails, _, _) in CHANGES.items()
            if rail in rails and (multi_leg or name not in MULTI_LEG_CHANGES)]


def expected_text(name):
    return CHANGES[name][1]


def apply_change(reply, record, name):
    """The reply (deep-copied) with the named change applied."""
    rails, _, function = CHANGES[name]
    if record["binding"]["rail"] not in rails:
        raise ValueError("change %s does not apply to rail %s" % (name, record["binding"]["rail"]))
    return function(copy.deepcopy(reply), record)


def change_reply(record, name, **options):
    """(changed reply, expected text) from the valid reply built with `options`."""
    return apply_change(build_reply(record, **options), record, name), expected_text(name)


def _other_kind(rail):
    return {"eth-pol": "deliver_pol_to_eth", "pol-eth": "deliver_eth_to_pol",
            "eth-cosmos": "deliver_eth_to_pol", "pol-cosmos": "deliver_eth_to_cosmos"}[rail]


# --- The envelope, common to every rail ---

@change("reply_not_object", ALL_RAILS, "Bridge delivery response was not an object")
def _(reply, record):
    return [reply]


setter("status_other_case", ALL_RAILS, MISMATCH % "status", ["status"], "Delivered")
setter("status_missing", ALL_RAILS, STRING % "status", ["status"], DROP)
setter("receipt_schema_missing", ALL_RAILS, STRING % "receipt_schema", ["receipt_schema"], DROP)
setter("receipt_schema_other", ALL_RAILS, MISMATCH % "receipt_schema", ["receipt_schema"], "wallet_swap_delivery.v2")
setter("pay_tx_upper_case", ALL_RAILS, MISMATCH % "pay_tx", ["pay_tx"], lambda r, rec: "0x" + rec["pay_tx"][2:].upper())
setter("paid_wei_number", ALL_RAILS, STRING % "paid_wei", ["paid_wei"],
       lambda r, rec: int(rec["binding"]["source_amount_base_units"]))
setter("paid_wei_other", ALL_RAILS, MISMATCH % "paid_wei", ["paid_wei"],
       lambda r, rec: str(int(rec["binding"]["source_amount_base_units"]) + 1))
setter("eth_owner_other_case", ALL_RAILS, MISMATCH % "eth_owner", ["eth_owner"],
       lambda r, rec: "0x" + rec["binding"]["owner"][2:].upper())
setter("recipient_other", ALL_RAILS, MISMATCH % "recipient", ["recipient"], lambda r, rec: rec["binding"]["recipient"] + "x")
setter("target_asset_lower_case", ALL_RAILS, MISMATCH % "target_asset", ["target_asset"],
       lambda r, rec: rec["binding"]["target_asset"].lower())
setter("target_denom_other", ALL_RAILS, MISMATCH % "target_denom", ["target_denom"],
       lambda r, rec: rec["binding"]["target_denom"].upper())
setter("min_output_base_leading_zero", ALL_RAILS, MISMATCH % "min_output_base", ["min_output_base"],
       lambda r, rec: "0" + rec["binding"]["min_output_base"])
setter("source_other_rail", ALL_RAILS, MISMATCH % "source", ["source"], lambda r, rec: _other_kind(rec["binding"]["rail"]))
setter("broadcast_requested_string", ALL_RAILS, NOT_EXECUTED, ["broadcast_requested"], "true")
setter("broadcast_requested_false", ALL_RAILS, NOT_EXECUTED, ["broadcast_requested"], False)
setter("broadcast_requested_missing", ALL_RAILS, NOT_EXECUTED, ["broadcast_requested"], DROP)
setter("delivery_denom_missing", ALL_RAILS, STRING % "delivery_denom", ["delivery_denom"], DROP)
setter("delivery_denom_empty", ALL_RAILS, UNSAFE_DENOM, ["delivery_denom"], "")
setter("delivery_denom_leading_space", ALL_RAILS, UNSAFE_DENOM, ["delivery_denom"], lambda r, rec: " " + r["delivery_denom"])
setter("delivery_denom_equals_sign", ALL_RAILS, UNSAFE_DENOM, ["delivery_denom"], "a=b")
setter("delivery_denom_non_ascii", ALL_RAILS, UNSAFE_DENOM, ["delivery_denom"], "u\u00e4tom")
setter("output_base_missing", ALL_RAILS, STRING % "output_base", ["output_base"], DROP)
setter("output_base_zero", ALL_RAILS, NOT_CANONICAL % "output_base", ["output_base"], "0")
setter("output_base_leading_zero", ALL_RAILS, NOT_CANONICAL % "output_base", ["output_base"], lambda r, rec: "00" + r["output_base"])
setter("output_base_plus_sign", ALL_RAILS, NOT_CANONICAL % "output_base", ["output_base"], lambda r, rec: "+" + r["output_base"])
setter("output_base_exponent", ALL_RAILS, NOT_CANONICAL % "output_base", ["output_base"], "1e3")
setter("output_base_above_u128", ALL_RAILS, BOUNDS % "output_base", ["output_base"], str(U128_MAX + 1))


@change("output_below_floor", ALL_RAILS, BELOW_FLOOR)
def _(reply, record):
    floor = int(record["binding"]["min_output_base"])
    if record["binding"]["rail"] in EVM_RAILS:
        _set_settlement_output(reply, str(floor - 1))
        return reply
    # The largest gross whose net misses the floor by one, on one leg.
    gross = default_legs(record)[0]["gross"] - 1
    return _rebuild_cosmos(reply, record, [{"gross": gross}])


setter("source_authorization_missing", ALL_RAILS, "Bridge delivery receipt omitted source_authorization",
       ["source_authorization"], DROP)
setter("source_authorization_null", ALL_RAILS, "Bridge source_authorization must be an object",
       ["source_authorization"], None)
setter("source_authorization_string", ALL_RAILS, "Bridge source_authorization must be an object",
       ["source_authorization"], "authorized")
for _key, _value in [("schema", "wallet.evm_vault_swap.authorization.v2"),
                     ("proof_kind", "eip1559_user_withdraw_evidence_v2"),
                     ("pay_tx", lambda r, rec: "0x" + rec["pay_tx"][2:].upper()),
                     ("evidence_ref", lambda r, rec: rec["binding"]["tx_to"]),
                     ("route_id", lambda r, rec: rec["binding"]["route_id"] + " ")]:
    setter("authorization_%s_other" % _key, ALL_RAILS, AUTH_MISMATCH % _key, ["source_authorization", _key], _value)
    setter("authorization_%s_missing" % _key, ALL_RAILS, STRING % _key, ["source_authorization", _key], DROP)
setter("authorization_evidence_ref_number", ALL_RAILS, STRING % "evidence_ref", ["source_authorization", "evidence_ref"], 1)
setter("authorization_not_verified", ALL_RAILS, NOT_VERIFIED, ["source_authorization", "authorization_verified"], False)
setter("authorization_verified_missing", ALL_RAILS, NOT_VERIFIED, ["source_authorization", "authorization_verified"], DROP)
setter("authorization_verified_string", ALL_RAILS, NOT_VERIFIED, ["source_authorization", "authorization_verified"], "true")
for _key in ["assigned_vault", "assigned_vault_account_ref", "assigned_vault_intake", "assigned_vault_query_block"]:
    setter("%s_missing" % _key, ALL_RAILS, STRING % _key, ["source_authorization", _key], DROP)
setter("assigned_vault_upper_case", ALL_RAILS, VAULT_PROOF, ["source_authorization", "assigned_vault"],
       lambda r, rec: "0x" + rec["binding"]["tx_to"][2:].upper())
setter("assigned_vault_other", ALL_RAILS, VAULT_PROOF, ["source_authorization", "assigned_vault"],
       lambda r, rec: rec["binding"]["owner"])
setter("assigned_vault_account_ref_zero", ALL_RAILS, VAULT_PROOF, ["source_authorization", "assigned_vault_account_ref"],
       "0x" + "0" * 64)
setter("assigned_vault_account_ref_short", ALL_RAILS, VAULT_PROOF, ["source_authorization", "assigned_vault_account_ref"],
       lambda r, rec: r["source_authorization"]["assigned_vault_account_ref"][:-1])
setter("assigned_vault_account_ref_upper_case", ALL_RAILS, VAULT_PROOF,
       ["source_authorization", "assigned_vault_account_ref"], "0x" + "AB" * 32)
setter("assigned_vault_intake_other_chain", ALL_RAILS, VAULT_PROOF, ["source_authorization", "assigned_vault_intake"],
       lambda r, rec: INTAKE_ADDRESS["137" if rec["binding"]["chain_id"] == "1" else "1"])


def _one_letter_off(address):
    # The last hexadecimal letter (a to f) turned into the next one.
    for index in range(len(address) - 1, 1, -1):
        if address[index] in "abcde":
            return address[:index] + chr(ord(address[index]) + 1) + address[index + 1:]
    raise ValueError("no letter to change")


setter("assigned_vault_intake_one_letter_off", ALL_RAILS, VAULT_PROOF, ["source_authorization", "assigned_vault_intake"],
       lambda r, rec: _one_letter_off(INTAKE_ADDRESS[rec["binding"]["chain_id"]]))
setter("assigned_vault_intake_upper_case", ALL_RAILS, VAULT_PROOF, ["source_authorization", "assigned_vault_intake"],
       lambda r, rec: "0x" + INTAKE_ADDRESS[rec["binding"]["chain_id"]][2:].upper())
setter("assigned_vault_query_block_zero", ALL_RAILS, VAULT_PROOF, ["source_authorization", "assigned_vault_query_block"], "0x0")
setter("assigned_vault_query_block_leading_zero", ALL_RAILS, QUERY_BLOCK,
       ["source_authorization", "assigned_vault_query_block"], "0x01")
setter("assigned_vault_query_block_upper_x", ALL_RAILS, QUERY_BLOCK,
       ["source_authorization", "assigned_vault_query_block"], "0X1")
setter("assigned_vault_query_block_upper_digits", ALL_RAILS, QUERY_BLOCK,
       ["source_authorization", "assigned_vault_query_block"], "0xAB")
setter("assigned_vault_query_block_decimal", ALL_RAILS, QUERY_BLOCK,
       ["source_authorization", "assigned_vault_query_block"], "19000000")
setter("assigned_vault_query_block_above_u128", ALL_RAILS, "assigned vault query block exceeds native bounds",
       ["source_authorization", "assigned_vault_query_block"], "0x1" + "0" * 32)


# --- The settlement receipt of "eth-pol" and "pol-eth" ---

def _receipt(reply):
    return reply["settlement_receipt"]


def _set_settlement_output(reply, output):
    reply["output_base"] = output
    _receipt(reply)["gross_output_base_units"] = output
    _receipt(reply)["net_output_base_units"] = output
    _recommit(reply)


def _set_request_id(reply, request_id):
    reply["request_id"] = request_id
    reply["settlement_receipt_query_path"] = "/bridge/public-intake/brel-settlement/" + request_id
    _receipt(reply)["record_id"] = "app/runtime/public_intake/brel_settlement/by_quote/" + request_id
    _receipt(reply)["quote_id"] = request_id
    _recommit(reply)


def receipt_setter(name, text, key, value, recommit=True):
    setter(name, EVM_RAILS, text, ["settlement_receipt", key], value, recommit=recommit)


setter("settlement_not_verified", EVM_RAILS, S_KIND, ["settlement_verified"], False)
setter("settlement_verified_missing", EVM_RAILS, S_KIND, ["settlement_verified"], DROP)
setter("settlement_also_delivery_verified", EVM_RAILS, S_KIND, ["delivery_verified"], True)
setter("settlement_proof_kind_other", EVM_RAILS, "EVM settlement proof kind mismatch", ["delivery_proof_kind"],
       COSMOS_PROOF_KIND)
setter("settlement_proof_kind_missing", EVM_RAILS, STRING % "delivery_proof_kind", ["delivery_proof_kind"], DROP)
setter("settlement_hash_missing", EVM_RAILS, STRING % "settlement_receipt_sha256", ["settlement_receipt_sha256"], DROP)
setter("settlement_hash_upper_case", EVM_RAILS, S_HASH, ["settlement_receipt_sha256"],
       lambda r, rec: r["settlement_receipt_sha256"].upper())
setter("settlement_hash_prefixed", EVM_RAILS, S_HASH, ["settlement_receipt_sha256"],
       lambda r, rec: "0x" + r["settlement_receipt_sha256"])
setter("settlement_hash_zero", EVM_RAILS, S_HASH, ["settlement_receipt_sha256"], "0" * 64)
setter("settlement_delivery_ref_other", EVM_RAILS, S_HASH, ["delivery_ref"],
       lambda r, rec: sha256_hex(r["delivery_ref"]))
setter("settlement_delivery_ref_missing", EVM_RAILS, STRING % "delivery_ref", ["delivery_ref"], DROP)
setter("settlement_receipt_missing", EVM_RAILS, "EVM settlement receipt is missing", ["settlement_receipt"], DROP)
setter("settlement_receipt_empty", EVM_RAILS, "EVM settlement receipt is not an object", ["settlement_receipt"], {})
setter("settlement_receipt_array", EVM_RAILS, "EVM settlement receipt is not an object", ["settlement_receipt"],
       lambda r, rec: [r["settlement_receipt"]])
receipt_setter("settlement_receipt_unread_member_changed", S_HASH_MISMATCH, "ledger_note", "settled twice", recommit=False)
receipt_setter("settlement_receipt_changed_without_commit", S_HASH_MISMATCH, "block_unix_time", 1765000001,
               recommit=False)
receipt_setter("settlement_receipt_fraction", OUTSIDE_CANONICAL, "ledger_fraction", 1.5)
receipt_setter("settlement_receipt_non_ascii", OUTSIDE_CANONICAL, "ledger_note", "r\u00e9gl\u00e9")
receipt_setter("settlement_bps_fraction", OUTSIDE_CANONICAL, "bridge_fee_source_bps",
               lambda r, rec: float(r["settlement_receipt"]["bridge_fee_source_bps"]))


def _request_change(name, make):
    @change(name, EVM_RAILS, S_REQUEST)
    def _(reply, record):
        prefix = SETTLEMENT_ROWS[record["binding"]["target_asset"]]["request_prefix"]
        _set_request_id(reply, make(prefix, record["pay_tx"]))
        return reply


_request_change("settlement_request_15_digits", lambda prefix, pay: prefix + pay[2:17])
_request_change("settlement_request_17_digits", lambda prefix, pay: prefix + pay[2:19])
_request_change("settlement_request_with_0x", lambda prefix, pay: prefix + pay)
_request_change("settlement_request_other_prefix",
                lambda prefix, pay: ("poleth-" if prefix == "ethpol-" else "ethpol-") + pay[2:])
_request_change("settlement_request_upper_case", lambda prefix, pay: prefix + pay[2:].upper())
setter("settlement_request_missing", EVM_RAILS, STRING % "request_id", ["request_id"], DROP)
setter("settlement_route_other", EVM_RAILS, S_ROUTE, ["route_id"],
       lambda r, rec: "ethereum-eth-pol-opening" if rec["binding"]["target_asset"] == "ETH" else "polygon-pol-eth-opening")
setter("settlement_route_missing", EVM_RAILS, STRING % "route_id", ["route_id"], DROP)


def _delivered_denom_change(name, make_denom):
    # The reply and its committed receipt agree on a delivered denom that is not the swap's target.
    @change(name, EVM_RAILS, S_DENOM)
    def _(reply, record):
        denom = make_denom(record)
        reply["delivery_denom"] = denom
        _receipt(reply)["output_denom"] = denom.lower()
        _recommit(reply)
        return reply


_delivered_denom_change("settlement_delivery_denom_other", lambda rec: "ufake")
# The denom paid in on the source chain, delivered back instead of the target.
_delivered_denom_change("settlement_delivery_denom_source",
                        lambda rec: SETTLEMENT_ROWS[rec["binding"]["target_asset"]]["source_denom"])
_delivered_denom_change("settlement_delivery_denom_target_prefix",
                        lambda rec: rec["binding"]["target_denom"] + "x")


# Each receipt string changed (and the receipt committed again).
for _key, _value in [
        ("surface_id", "bridge/public-intake-brel-settlement/v2"),
        ("record_id", lambda r, rec: "app/runtime/public_intake/brel_settlement/by_tx/" + r["request_id"]),
        ("status", "pending"),
        ("quote_id", lambda r, rec: r["request_id"] + "-1"),
        ("route_id", lambda r, rec: "ethereum-eth-pol-opening" if rec["binding"]["target_asset"] == "ETH"
         else "polygon-pol-eth-opening"),
        ("stack_receiver_address", lambda r, rec: rec["binding"]["recipient"].upper()),
        ("source_proof_kind", lambda r, rec: "ethereum_native_deposit" if rec["binding"]["target_asset"] == "ETH"
         else "polygon_native_deposit"),
        ("source_tx_hash", lambda r, rec: rec["pay_tx"][2:]),
        ("source_from_address", lambda r, rec: rec["binding"]["tx_to"]),
        ("source_denom", lambda r, rec: r["settlement_receipt"]["source_denom"].upper()),
        ("source_asset", lambda r, rec: r["settlement_receipt"]["source_asset"].upper()),
        ("target_asset", lambda r, rec: rec["binding"]["target_asset"]),
        ("output_denom", lambda r, rec: r["delivery_denom"].upper()),
        ("tx_log_record_id", lambda r, rec: r["settlement_receipt"]["tx_log_record_id"][:-1]),
        ("source_receipt_ref", lambda r, rec: r["settlement_receipt"]["source_receipt_ref"].replace("/", ":")),
        ("source_receipt_record_id", lambda r, rec: r["settlement_receipt"]["source_receipt_record_id"] + "/")]:
    receipt_setter("settlement_%s_other" % _key, SETTLEMENT_MISMATCH % _key, _key, _value)
receipt_setter("settlement_surface_id_missing", STRING % "surface_id", "surface_id", DROP)
receipt_setter("settlement_source_tx_hash_number", STRING % "source_tx_hash", "source_tx_hash", 1)
receipt_setter("settlement_sdk_runtime_false", "EVM settlement receipt is not SDK-runtime committed", "sdk_runtime", False)
receipt_setter("settlement_sdk_runtime_missing", "EVM settlement receipt is not SDK-runtime committed", "sdk_runtime", DROP)

# Amounts that are no canonical decimal.
receipt_setter("settlement_source_amount_leading_zero", NOT_CANONICAL % "source_amount_base_units",
               "source_amount_base_units", lambda r, rec: "0" + r["settlement_receipt"]["source_amount_base_units"])
receipt_setter("settlement_source_amount_number", STRING % "source_amount_base_units", "source_amount_base_units",
               lambda r, rec: int(r["settlement_receipt"]["source_amount_base_units"]))
receipt_setter("settlement_fee_plus_sign", NOT_CANONICAL % "bridge_fee_source_base_units", "bridge_fee_source_base_units",
               lambda r, rec: "+" + r["settlement_receipt"]["bridge_fee_source_base_units"])
receipt_setter("settlement_net_source_zero", NOT_CANONICAL % "net_source_base_units", "net_source_base_units", "0")
receipt_setter("settlement_gross_output_empty", NOT_CANONICAL % "gross_output_base_units", "gross_output_base_units", "")
receipt_setter("settlement_net_output_above_u128", BOUNDS % "net_output_base_units", "net_output_base_units",
               str(U128_MAX + 1))


@change("settlement_source_amount_other", EVM_RAILS, S_ARITHMETIC)
def _(reply, record):
    # A receipt for a payment one unit larger, reconciled in itself.
    receipt = _receipt(reply)
    source = int(receipt["source_amount_base_units"]) + 10000
    fee = source * receipt["bridge_fee_source_bps"] // 10000
    receipt.update(source_amount_base_units=str(source), bridge_fee_source_base_units=str(fee),
                   net_source_base_units=str(source - fee))
    reply.update(bridge_fee_source_wei=str(fee), net_source_wei=str(source - fee))
    _recommit(reply)
    return reply


def _fee_change(name, make_bps):
    @change(name, EVM_RAILS, S_ARITHMETIC)
    def _(reply, record):
        _receipt(reply)["bridge_fee_source_bps"] = make_bps(record)
        _recommit(reply)
        return reply


_fee_change("settlement_bps_other_row", lambda rec: 60 - SETTLEMENT_ROWS[rec["binding"]["target_asset"]]["fee_bps"])
_fee_change("settlement_bps_string", lambda rec: str(SETTLEMENT_ROWS[rec["binding"]["target_asset"]]["fee_bps"]))
_fee_change("settlement_bps_null", lambda rec: None)
_fee_change("settlement_bps_negative", lambda rec: -SETTLEMENT_ROWS[rec["binding"]["target_asset"]]["fee_bps"])
receipt_setter("settlement_bps_missing", S_ARITHMETIC, "bridge_fee_source_bps", DROP)


@change("settlement_fee_one_more", EVM_RAILS, S_ARITHMETIC)
def _(reply, record):
    # fee + 1 and net - 1: the sum still reconciles, the share does not.
    receipt = _receipt(reply)
    fee = int(receipt["bridge_fee_source_base_units"]) + 1
    net = int(receipt["net_source_base_units"]) - 1
    receipt.update(bridge_fee_source_base_units=str(fee), net_source_base_units=str(net))
    reply.update(bridge_fee_source_wei=str(fee), net_source_wei=str(net))
    _recommit(reply)
    return reply


@change("settlement_net_source_short", EVM_RAILS, S_ARITHMETIC)
def _(reply, record):
    receipt = _receipt(reply)
    net = int(receipt["net_source_base_units"]) - 1
    receipt["net_source_base_units"] = str(net)
    reply["net_source_wei"] = str(net)
    _recommit(reply)
    return reply


@change("settlement_output_fee_taken", EVM_RAILS, S_ARITHMETIC)
def _(reply, record):
    # The gross output above the net: a fee on the output side.
    receipt = _receipt(reply)
    receipt["gross_output_base_units"] = str(int(receipt["net_output_base_units"]) + 1)
    _recommit(reply)
    return reply


@change("settlement_net_output_not_reply_output", EVM_RAILS, S_ARITHMETIC)
def _(reply, record):
    receipt = _receipt(reply)
    more = str(int(reply["output_base"]) + 1)
    receipt["gross_output_base_units"] = more
    receipt["net_output_base_units"] = more
    _recommit(reply)
    return reply


receipt_setter("settlement_output_fee_charged", S_ARITHMETIC, "output_fee_charged", True)
receipt_setter("settlement_output_fee_charged_missing", S_ARITHMETIC, "output_fee_charged", DROP)
setter("settlement_fee_wei_other", EVM_RAILS, S_ARITHMETIC, ["bridge_fee_source_wei"],
       lambda r, rec: str(int(r["bridge_fee_source_wei"]) + 1))
setter("settlement_fee_wei_leading_zero", EVM_RAILS, NOT_CANONICAL % "bridge_fee_source_wei", ["bridge_fee_source_wei"],
       lambda r, rec: "0" + r["bridge_fee_source_wei"])
setter("settlement_fee_wei_missing", EVM_RAILS, STRING % "bridge_fee_source_wei", ["bridge_fee_source_wei"], DROP)
setter("settlement_net_wei_other", EVM_RAILS, S_ARITHMETIC, ["net_source_wei"],
       lambda r, rec: str(int(r["net_source_wei"]) - 1))
setter("settlement_net_wei_zero", EVM_RAILS, NOT_CANONICAL % "net_source_wei", ["net_source_wei"], "0")
setter("settlement_net_wei_number", EVM_RAILS, STRING % "net_source_wei", ["net_source_wei"],
       lambda r, rec: int(r["net_source_wei"]))
receipt_setter("settlement_account_state_short", "EVM settlement account-state identity is not canonical",
               "account_state_record_id", ACCOUNT_STATE_PREFIX[:-1])
receipt_setter("settlement_account_state_other", "EVM settlement account-state identity is not canonical",
               "account_state_record_id", "app/runtime/sdk_account_state/by_address/00a1")
receipt_setter("settlement_account_state_missing", STRING % "account_state_record_id", "account_state_record_id", DROP)
receipt_setter("settlement_block_height_missing", "EVM settlement block height is missing", "block_height", DROP)
receipt_setter("settlement_block_height_zero", POSITIVE % "block_height", "block_height", 0)
receipt_setter("settlement_block_height_negative", POSITIVE_INTEGER % "block_height", "block_height", -1)
receipt_setter("settlement_block_height_string", POSITIVE_INTEGER % "block_height", "block_height",
               lambda r, rec: str(r["settlement_receipt"]["block_height"]))
# Above 2^64 - 1 the number is no 64-bit integer, so the receipt is no canonical JSON.
receipt_setter("settlement_block_height_above_u64", OUTSIDE_CANONICAL, "block_height", 2 ** 64)
receipt_setter("settlement_commit_version_missing", "EVM settlement commit version is missing", "commit_version", DROP)
receipt_setter("settlement_block_time_missing", "EVM settlement block time is missing", "block_unix_time", DROP)
receipt_setter("settlement_block_time_zero", POSITIVE % "block_unix_time", "block_unix_time", 0)
setter("settlement_query_height_missing", EVM_RAILS, "EVM settlement query height is missing",
       ["settlement_receipt_query_height"], DROP)
setter("settlement_query_height_string", EVM_RAILS, POSITIVE_INTEGER % "settlement_receipt_query_height",
       ["settlement_receipt_query_height"], lambda r, rec: str(r["settlement_receipt_query_height"]))
receipt_setter("settlement_commit_version_ahead", S_HEIGHT, "commit_version",
               lambda r, rec: r["settlement_receipt"]["block_height"] + 1)
setter("settlement_query_height_behind", EVM_RAILS, S_HEIGHT, ["settlement_receipt_query_height"],
       lambda r, rec: r["settlement_receipt"]["block_height"] - 1)
setter("settlement_query_path_other", EVM_RAILS, S_HEIGHT, ["settlement_receipt_query_path"],
       lambda r, rec: "/bridge/public-intake/brel-settlement" + r["request_id"])
setter("settlement_query_path_missing", EVM_RAILS, STRING % "settlement_receipt_query_path",
       ["settlement_receipt_query_path"], DROP)
for _flag in SETTLEMENT_TRUE_FLAGS:
    receipt_setter("settlement_flag_%s_missing" % _flag, "EVM settlement runtime flag %s is not true" % _flag, _flag, DROP)
    receipt_setter("settlement_flag_%s_string" % _flag, "EVM settlement runtime flag %s is not true" % _flag, _flag, "true")
for _flag in SETTLEMENT_FALSE_FLAGS[1:]:
    receipt_setter("settlement_flag_%s_true" % _flag, "EVM settlement runtime flag %s is not false" % _flag, _flag, True)
    receipt_setter("settlement_flag_%s_missing" % _flag, "EVM settlement runtime flag %s is not false" % _flag, _flag, DROP)


@change("settlement_flags_true_before_false", EVM_RAILS,
        "EVM settlement runtime flag source_receipt_matched is not true")
def _(reply, record):
    del _receipt(reply)["source_receipt_matched"]
    _receipt(reply)["wrapper_mint"] = True
    _recommit(reply)
    return reply


# --- The Cosmos delivery receipts of "eth-cosmos" and "pol-cosmos" ---

def legs_of(reply):
    """The leg options that rebuild the reply's legs."""
    legs = []
    for receipt in reply["delivery_receipts"]:
        legs.append({"gross": int(receipt["gross_amount"]), "denom": receipt["denom"],
                     "requested_denom": receipt["requested_denom"], "delivery_id": receipt["delivery_id"],
                     "substituted": receipt.get("denom_substituted") is True})
    return legs


def _rebuild_cosmos(reply, record, legs):
    options = {"legs": legs, "legacy": reply.get("legacy_receipt_recovered") is True,
               "assigned_vault_account_ref": reply["source_authorization"]["assigned_vault_account_ref"],
               "assigned_vault_query_block": reply["source_authorization"]["assigned_vault_query_block"]}
    return build_reply(record, **options)


def _each_receipt(reply, edit, leg_edit=None, index=0, renew_identity=True):
    """Edits receipt `index` everywhere it is copied (the list, the plan, the leg) and commits anew."""
    receipt = reply["delivery_receipts"][index]
    edit(receipt)
    if renew_identity and isinstance(receipt, dict):
        receipt["record_id"] = record_identity(receipt["delivery_id"], reply["request_id"], reply["recipient"],
                                               int(receipt["gross_amount"]), receipt["denom"])
    leg = reply["delivery"]["legs"][index]
    if leg_edit:
        leg_edit(leg)
    if "receipt" in leg:
        leg["receipt"] = copy.deepcopy(receipt)
    reply["delivery"]["delivery_receipts"] = copy.deepcopy(reply["delivery_receipts"])
    _recommit(reply)
    return reply


def cosmos_receipt_change(name, text, edit, leg_edit=None, index=0, renew_identity=True):
    CHANGES[name] = (COSMOS_RAILS, text,
                     lambda reply, record: _each_receipt(reply, edit, leg_edit, index, renew_identity))


def _put(key, value):
    def edit(holder):
        if value is DROP:
            del holder[key]
        else:
            holder[key] = value(holder) if callable(value) else copy.deepcopy(value)
    return edit


def plan_setter(name, text, key, value):
    setter(name, COSMOS_RAILS, text, ["delivery", key], value)


def leg_setter(name, text, key, value, index=0):
    setter(name, COSMOS_RAILS, text, ["delivery", "legs", index, key], value)


setter("cosmos_not_delivery_verified", COSMOS_RAILS, C_KIND, ["delivery_verified"], False)
setter("cosmos_delivery_verified_missing", COSMOS_RAILS, C_KIND, ["delivery_verified"], DROP)
setter("cosmos_also_settlement_verified", COSMOS_RAILS, C_KIND, ["settlement_verified"], True)
setter("cosmos_proof_kind_other", COSMOS_RAILS, "Cosmos delivery proof kind mismatch", ["delivery_proof_kind"],
       SETTLEMENT_PROOF_KIND)
setter("cosmos_proof_kind_missing", COSMOS_RAILS, STRING % "delivery_proof_kind", ["delivery_proof_kind"], DROP)
setter("cosmos_hash_upper_case", COSMOS_RAILS, C_HASH, ["delivery_receipt_sha256"],
       lambda r, rec: r["delivery_receipt_sha256"].upper())
setter("cosmos_hash_prefixed", COSMOS_RAILS, C_HASH, ["delivery_receipt_sha256"],
       lambda r, rec: "0x" + r["delivery_receipt_sha256"])
setter("cosmos_hash_63_digits", COSMOS_RAILS, C_HASH, ["delivery_receipt_sha256"],
       lambda r, rec: r["delivery_receipt_sha256"][:63])
setter("cosmos_hash_missing", COSMOS_RAILS, STRING % "delivery_receipt_sha256", ["delivery_receipt_sha256"], DROP)
setter("cosmos_delivery_ref_other", COSMOS_RAILS, C_HASH, ["delivery_ref"], lambda r, rec: sha256_hex(r["delivery_ref"]))
setter("cosmos_receipts_missing", COSMOS_RAILS, "Cosmos delivery receipt collection is missing",
       ["delivery_receipts"], DROP)
setter("cosmos_receipts_empty", COSMOS_RAILS, "Cosmos delivery receipt collection is empty", ["delivery_receipts"], [])
setter("cosmos_receipts_object", COSMOS_RAILS, "Cosmos delivery receipt collection is empty", ["delivery_receipts"],
       lambda r, rec: r["delivery_receipts"][0])


@change("cosmos_receipt_changed_without_commit", COSMOS_RAILS, C_HASH_MISMATCH)
def _(reply, record):
    # A member no rule reads, changed in every copy, under the old hash.
    digest = reply["delivery_receipt_sha256"]
    _each_receipt(reply, _put("tx_hash", "0" * 64))
    reply.update(delivery_receipt_sha256=digest, delivery_ref=digest)
    reply["delivery"]["delivery_receipt_sha256"] = digest
    return reply


cosmos_receipt_change("cosmos_receipt_fraction", OUTSIDE_CANONICAL, _put("fee_rate", 0.001))
cosmos_receipt_change("cosmos_receipt_non_ascii", OUTSIDE_CANONICAL, _put("memo", "\u00fcber"))
setter("cosmos_source_chain_other", COSMOS_RAILS, C_SOURCE, ["source_chain"],
       lambda r, rec: "polygon-137" if rec["binding"]["rail"] == "eth-cosmos" else "ethereum-1")
setter("cosmos_source_asset_other", COSMOS_RAILS, C_SOURCE, ["source_asset"],
       lambda r, rec: "POL" if rec["binding"]["rail"] == "eth-cosmos" else "ETH")
setter("cosmos_source_asset_lower_case", COSMOS_RAILS, C_SOURCE, ["source_asset"], lambda r, rec: r["source_asset"].lower())
setter("cosmos_source_chain_missing", COSMOS_RAILS, STRING % "source_chain", ["source_chain"], DROP)


def _set_cosmos_request_id(reply, request_id):
    reply["request_id"] = request_id
    for index in range(len(reply["delivery_receipts"])):
        _each_receipt(reply, _put("request_id", request_id), index=index)
    return reply


def _cosmos_prefix(record):
    return COSMOS_ROWS[record["binding"]["rail"]][2]


@change("cosmos_request_short_without_legacy", COSMOS_RAILS, C_REQUEST)
def _(reply, record):
    return _set_cosmos_request_id(reply, short_request_id(_cosmos_prefix(record), record["pay_tx"]))


@change("cosmos_request_with_0x", COSMOS_RAILS, C_REQUEST)
def _(reply, record):
    return _set_cosmos_request_id(reply, _cosmos_prefix(record) + record["pay_tx"])


@change("cosmos_request_other_rail_prefix", COSMOS_RAILS, C_REQUEST)
def _(reply, record):
    prefix = "polcosmosswap-" if record["binding"]["rail"] == "eth-cosmos" else "ethcosmosswap-"
    return _set_cosmos_request_id(reply, full_request_id(prefix, record["pay_tx"]))


@change("cosmos_legacy_on_pol_cosmos", ("pol-cosmos",), C_REQUEST)
def _(reply, record):
    # A legacy short id is recovered on "eth-cosmos" only.
    return build_reply(record, legs=legs_of(reply), legacy=True)


@change("cosmos_legacy_full_id_other", ("eth-cosmos",), C_REQUEST)
def _(reply, record):
    rebuilt = build_reply(record, legs=legs_of(reply), legacy=True)
    rebuilt["full_request_id"] = rebuilt["full_request_id"][:-1] + ("0" if rebuilt["full_request_id"][-1] != "0" else "1")
    return rebuilt


@change("cosmos_legacy_full_id_missing", ("eth-cosmos",), STRING % "full_request_id")
def _(reply, record):
    rebuilt = build_reply(record, legs=legs_of(reply), legacy=True)
    del rebuilt["full_request_id"]
    return rebuilt


@change("cosmos_legacy_flag_string", ("eth-cosmos",), C_REQUEST)
def _(reply, record):
    rebuilt = build_reply(record, legs=legs_of(reply), legacy=True)
    rebuilt["legacy_receipt_recovered"] = "true"
    return rebuilt


setter("cosmos_request_missing", COSMOS_RAILS, STRING % "request_id", ["request_id"], DROP)
setter("cosmos_plan_missing", COSMOS_RAILS, "Cosmos delivery receipt omitted its nested plan", ["delivery"], DROP)
setter("cosmos_plan_string", COSMOS_RAILS, "Cosmos nested delivery plan is not an object", ["delivery"], "delivered")
setter("cosmos_plan_null", COSMOS_RAILS, "Cosmos nested delivery plan is not an object", ["delivery"], None)
plan_setter("cosmos_plan_status_pending", C_PLAN, "status", "pending")
plan_setter("cosmos_plan_status_missing", C_PLAN, "status", DROP)
plan_setter("cosmos_plan_not_verified", C_PLAN, "delivery_verified", False)
plan_setter("cosmos_plan_receipts_missing", C_PLAN, "delivery_receipts", DROP)
plan_setter("cosmos_plan_receipt_changed", C_PLAN, "delivery_receipts",
            lambda r, rec: [dict(r["delivery_receipts"][0], height=r["delivery_receipts"][0]["height"] + 1)]
            + r["delivery_receipts"][1:])
plan_setter("cosmos_plan_receipt_integer_as_float", C_PLAN, "delivery_receipts",
            lambda r, rec: [dict(r["delivery_receipts"][0], height=float(r["delivery_receipts"][0]["height"]))]
            + r["delivery_receipts"][1:])
plan_setter("cosmos_plan_hash_other", C_PLAN, "delivery_receipt_sha256", lambda r, rec: "0" * 63 + "1")
plan_setter("cosmos_plan_hash_missing", C_PLAN, "delivery_receipt_sha256", DROP)
plan_setter("cosmos_legs_missing", C_LEGS, "legs", DROP)
plan_setter("cosmos_legs_empty", C_LEGS, "legs", [])
plan_setter("cosmos_legs_object", C_LEGS, "legs", lambda r, rec: r["delivery"]["legs"][0])
plan_setter("cosmos_legs_one_more", C_LEGS, "legs", lambda r, rec: r["delivery"]["legs"] + r["delivery"]["legs"][-1:])
plan_setter("cosmos_leg_count_missing", "Cosmos delivery leg_count is missing", "leg_count", DROP)
plan_setter("cosmos_leg_count_string", NOT_INTEGER % "leg_count", "leg_count",
            lambda r, rec: str(r["delivery"]["leg_count"]))
plan_setter("cosmos_leg_count_other", "Cosmos delivery leg count is inconsistent", "leg_count",
            lambda r, rec: r["delivery"]["leg_count"] + 1)
plan_setter("cosmos_leg_count_negative", NOT_CANONICAL % "leg_count", "leg_count", -1)


@change("cosmos_receipt_not_object", COSMOS_RAILS, "Cosmos committed delivery receipt is not an object")
def _(reply, record):
    reply["delivery_receipts"][0] = "delivered"
    reply["delivery"]["delivery_receipts"] = copy.deepcopy(reply["delivery_receipts"])
    _recommit(reply)
    return reply


CHANGES["cosmos_leg_not_object"] = (COSMOS_RAILS, "Cosmos delivery leg is not an object",
                                    lambda reply, record: (reply["delivery"]["legs"].__setitem__(0, "leg"), reply)[1])

cosmos_receipt_change("cosmos_receipt_delivery_id_missing", STRING % "delivery_id", _put("delivery_id", DROP),
                      renew_identity=False)
cosmos_receipt_change("cosmos_receipt_requested_denom_number", STRING % "requested_denom", _put("requested_denom", 1),
                      renew_identity=False)
cosmos_receipt_change("cosmos_receipt_denom_missing", STRING % "denom", _put("denom", DROP), renew_identity=False)
cosmos_receipt_change("cosmos_receipt_delivery_id_unsafe", C_ROOT, _put("delivery_id", "delivery=1"),
                      leg_edit=_put("delivery_id", "delivery=1"))
cosmos_receipt_change("cosmos_receipt_delivery_id_padded", C_ROOT, _put("delivery_id", lambda r: r["delivery_id"] + " "),
                      leg_edit=_put("delivery_id", lambda l: l["delivery_id"] + " "))
for _key, _value in [("request_id", lambda r: r["request_id"] + "0"),
                     ("recipient", lambda r: r["recipient"].upper()),
                     ("source_amount_uvelk", lambda r: r["source_amount_uvelk"] + "0"),
                     ("reason", "user_swap_target_wrapped_delivery"),
                     ("status", "pending")]:
    cosmos_receipt_change("cosmos_receipt_%s_other" % _key, C_ROOT, _put(_key, _value), renew_identity=False)
cosmos_receipt_change("cosmos_receipt_recipient_missing", STRING % "recipient", _put("recipient", DROP),
                      renew_identity=False)
cosmos_receipt_change("cosmos_receipt_status_missing", STRING % "status", _put("status", DROP))
cosmos_receipt_change("cosmos_receipt_sdk_runtime_false", C_ROOT, _put("sdk_runtime", False))
cosmos_receipt_change("cosmos_receipt_sdk_runtime_missing", C_ROOT, _put("sdk_runtime", DROP))
cosmos_receipt_change("cosmos_receipt_height_missing", "Cosmos delivery height is missing", _put("height", DROP))
cosmos_receipt_change("cosmos_receipt_height_zero", POSITIVE % "height", _put("height", 0))
cosmos_receipt_change("cosmos_receipt_height_string", POSITIVE_INTEGER % "height", _put("height", "8120000"))
cosmos_receipt_change("cosmos_receipt_block_time_missing", "Cosmos delivery block time is missing",
                      _put("block_unix_time", DROP))
cosmos_receipt_change("cosmos_receipt_block_time_fraction", OUTSIDE_CANONICAL, _put("block_unix_time", 1765000100.5))
leg_setter("cosmos_leg_delivery_id_other", C_ROOT, "delivery_id", lambda r, rec: r["delivery"]["legs"][0]["delivery_id"] + "b")
leg_setter("cosmos_leg_delivery_id_missing", STRING % "delivery_id", "delivery_id", DROP)
leg_setter("cosmos_leg_denom_upper_case", C_ROOT, "denom", lambda r, rec: r["delivery"]["legs"][0]["denom"].upper())


@change("cosmos_denom_changed_without_flag", COSMOS_RAILS, "Cosmos delivery changed denom without substitution proof")
def _(reply, record):
    # The delivered denom in capitals (still the target) with no substitution flag.
    legs = legs_of(reply)
    legs[0].update(denom=legs[0]["requested_denom"].upper(), substituted=False)
    return _rebuild_cosmos(reply, record, legs)


@change("cosmos_denom_flag_string", COSMOS_RAILS, "Cosmos delivery changed denom without substitution proof")
def _(reply, record):
    legs = legs_of(reply)
    legs[0].update(denom=legs[0]["requested_denom"].upper(), substituted=False)
    rebuilt = _rebuild_cosmos(reply, record, legs)
    return _each_receipt(rebuilt, _put("denom_substituted", "true"))


def _substituted_first_leg(name, denom):
    # Substituted, with its proof, by a denom that is not the target.
    def function(reply, record):
        legs = legs_of(reply)
        legs[0].update(denom=denom, substituted=True)
        return _rebuild_cosmos(reply, record, legs)
    CHANGES[name] = (COSMOS_RAILS, "Cosmos delivery denom does not match the target asset", function)


_IBC_HASH = "27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2"
_substituted_first_leg("cosmos_denom_not_target", "uother")
_substituted_first_leg("cosmos_denom_ibc_without_slash", "ibc" + _IBC_HASH)
# "IBC/" is not the "ibc/" prefix, so the denom is compared with the target and differs.
_substituted_first_leg("cosmos_denom_ibc_upper_case", "IBC/" + _IBC_HASH)


cosmos_receipt_change("cosmos_gross_zero", NOT_CANONICAL % "gross_amount", _put("gross_amount", "0"), renew_identity=False)
cosmos_receipt_change("cosmos_amount_leading_zero", NOT_CANONICAL % "amount", _put("amount", lambda r: "0" + r["amount"]))
cosmos_receipt_change("cosmos_amount_zero", NOT_CANONICAL % "amount", _put("amount", "0"))
cosmos_receipt_change("cosmos_route_fee_plus_sign", NOT_CANONICAL % "route_fee_amount",
                      _put("route_fee_amount", lambda r: "+" + r["route_fee_amount"]))
cosmos_receipt_change("cosmos_reserve_number", STRING % "reserve_share_amount",
                      _put("reserve_share_amount", lambda r: int(r["reserve_share_amount"])))
cosmos_receipt_change("cosmos_gross_above_u128", BOUNDS % "gross_amount", _put("gross_amount", str(U128_MAX + 1)),
                      renew_identity=False)
leg_setter("cosmos_leg_amount_missing", "Cosmos delivery leg amount is missing", "amount", DROP)
leg_setter("cosmos_leg_amount_string", NOT_INTEGER % "leg amount", "amount",
           lambda r, rec: str(r["delivery"]["legs"][0]["amount"]))
leg_setter("cosmos_leg_amount_other", C_FEE, "amount", lambda r, rec: r["delivery"]["legs"][0]["amount"] + 1)


def _fee_law_change(name, edit):
    cosmos_receipt_change(name, C_FEE, edit)


_fee_law_change("cosmos_route_fee_one_more", lambda r: r.update(route_fee_amount=str(int(r["route_fee_amount"]) + 1),
                                                                  amount=str(int(r["amount"]) - 1),
                                                                  reserve_share_amount=str((int(r["route_fee_amount"]) + 1) // 2)))
_fee_law_change("cosmos_reserve_other", lambda r: r.update(reserve_share_amount=str(int(r["reserve_share_amount"]) + 1)))
_fee_law_change("cosmos_net_one_less", lambda r: r.update(amount=str(int(r["amount"]) - 1)))
_fee_law_change("cosmos_route_fee_denom_other", lambda r: r.update(route_fee_denom="uvelk"))
cosmos_receipt_change("cosmos_route_fee_denom_missing", STRING % "route_fee_denom", _put("route_fee_denom", DROP))
cosmos_receipt_change("cosmos_record_id_other", "Cosmos delivery record identity is not canonical",
                      _put("record_id", lambda r: r["record_id"][:-1] + ("0" if r["record_id"][-1] != "0" else "1")),
                      renew_identity=False)
cosmos_receipt_change("cosmos_record_id_upper_case", "Cosmos delivery record identity is not canonical",
                      _put("record_id", lambda r: r["record_id"].upper()), renew_identity=False)
cosmos_receipt_change("cosmos_record_id_missing", STRING % "record_id", _put("record_id", DROP), renew_identity=False)


@change("cosmos_record_id_of_full_id_on_legacy", ("eth-cosmos",), "Cosmos delivery record identity is not canonical")
def _(reply, record):
    # A legacy reply whose identities are formed with the full request id.
    rebuilt = build_reply(record, legs=legs_of(reply), legacy=True)
    full = rebuilt["full_request_id"]
    return _each_receipt(rebuilt, _put("record_id", lambda r: record_identity(
        r["delivery_id"], full, record["binding"]["recipient"], int(r["gross_amount"]), r["denom"])),
        renew_identity=False)


leg_setter("cosmos_leg_receipt_status_pending", C_LEG_RECEIPT, "receipt_status", "pending")
leg_setter("cosmos_leg_receipt_status_missing", C_LEG_RECEIPT, "receipt_status", DROP)
leg_setter("cosmos_leg_receipt_missing", C_LEG_RECEIPT, "receipt", DROP)
leg_setter("cosmos_leg_receipt_other", C_LEG_RECEIPT, "receipt",
           lambda r, rec: dict(r["delivery"]["legs"][0]["receipt"], height=r["delivery"]["legs"][0]["receipt"]["height"] + 1))
setter("cosmos_route_fee_bps_other", COSMOS_RAILS, C_TOTALS, ["route_fee_bps"], 11)
setter("cosmos_route_fee_bps_string", COSMOS_RAILS, C_TOTALS, ["route_fee_bps"], "10")
setter("cosmos_route_fee_bps_missing", COSMOS_RAILS, C_TOTALS, ["route_fee_bps"], DROP)
setter("cosmos_output_gross_other", COSMOS_RAILS, C_TOTALS, ["output_gross_base"],
       lambda r, rec: str(int(r["output_gross_base"]) + 1))
setter("cosmos_output_gross_zero", COSMOS_RAILS, NOT_CANONICAL % "output_gross_base", ["output_gross_base"], "0")
setter("cosmos_output_gross_missing", COSMOS_RAILS, STRING % "output_gross_base", ["output_gross_base"], DROP)
setter("cosmos_output_base_above_total", COSMOS_RAILS, C_TOTALS, ["output_base"], lambda r, rec: str(int(r["output_base"]) + 1))
setter("cosmos_route_fee_total_other", COSMOS_RAILS, C_TOTALS, ["route_fee_atomic"],
       lambda r, rec: str(int(r["route_fee_atomic"]) + 1))
setter("cosmos_route_fee_total_leading_zero", COSMOS_RAILS, NOT_CANONICAL % "route_fee_atomic", ["route_fee_atomic"],
       lambda r, rec: "0" + r["route_fee_atomic"])
plan_setter("cosmos_planned_gross_missing", "Cosmos planned gross is missing", "planned_gross_base", DROP)
plan_setter("cosmos_planned_gross_other", C_TOTALS, "planned_gross_base", lambda r, rec: r["delivery"]["planned_gross_base"] - 1)
plan_setter("cosmos_planned_gross_string", NOT_INTEGER % "planned_gross_base", "planned_gross_base",
            lambda r, rec: str(r["delivery"]["planned_gross_base"]))
plan_setter("cosmos_delivered_gross_missing", "Cosmos delivered gross is missing", "delivered_gross_base", DROP)
plan_setter("cosmos_delivered_gross_other", C_TOTALS, "delivered_gross_base",
            lambda r, rec: r["delivery"]["delivered_gross_base"] + 1)
plan_setter("cosmos_delivered_net_missing", "Cosmos delivered net is missing", "delivered_base", DROP)
plan_setter("cosmos_delivered_net_other", C_TOTALS, "delivered_base", lambda r, rec: r["delivery"]["delivered_base"] + 1)
plan_setter("cosmos_delivered_net_fraction", NOT_CANONICAL % "delivered_base", "delivered_base",
            lambda r, rec: r["delivery"]["delivered_base"] + 0.5)
plan_setter("cosmos_nested_fee_missing", "Cosmos nested route fee is missing", "route_fee_atomic", DROP)
plan_setter("cosmos_nested_fee_other", C_TOTALS, "route_fee_atomic", lambda r, rec: r["delivery"]["route_fee_atomic"] + 1)
plan_setter("cosmos_nested_fee_string", NOT_INTEGER % "nested route_fee_atomic", "route_fee_atomic",
            lambda r, rec: str(r["delivery"]["route_fee_atomic"]))
setter("cosmos_delivery_denom_not_first", COSMOS_RAILS, C_TOTALS, ["delivery_denom"],
       lambda r, rec: r["delivery_denom"].upper() if r["delivery_denom"] != r["delivery_denom"].upper()
       else r["delivery_denom"].lower())
setter("cosmos_denoms_missing", COSMOS_RAILS, "Cosmos delivery denom collection is missing", ["delivery_denoms"], DROP)
setter("cosmos_denoms_string", COSMOS_RAILS, "Cosmos delivery denom collection is missing", ["delivery_denoms"],
       lambda r, rec: r["delivery_denoms"][0])
setter("cosmos_denoms_one_more", COSMOS_RAILS, C_DENOMS, ["delivery_denoms"], lambda r, rec: r["delivery_denoms"] * 2)
setter("cosmos_denoms_empty", COSMOS_RAILS, C_DENOMS, ["delivery_denoms"], [])
setter("cosmos_denoms_other_case", COSMOS_RAILS, C_DENOMS, ["delivery_denoms"],
       lambda r, rec: [r["delivery_denoms"][0].upper()] + r["delivery_denoms"][1:])
setter("cosmos_denoms_number", COSMOS_RAILS, C_DENOMS, ["delivery_denoms"], lambda r, rec: [1] + r["delivery_denoms"][1:])


def _needs_legs(reply, count):
    if len(reply["delivery_receipts"]) < count:
        raise ValueError("the change needs %d legs" % count)


@change("cosmos_plan_receipts_reordered", COSMOS_RAILS, C_PLAN)
def _(reply, record):
    _needs_legs(reply, 2)
    reply["delivery"]["delivery_receipts"].reverse()
    return reply


@change("cosmos_denoms_reordered", COSMOS_RAILS, C_DENOMS)
def _(reply, record):
    _needs_legs(reply, 2)
    if len(set(reply["delivery_denoms"])) < 2:
        raise ValueError("the change needs two distinct denoms")
    reply["delivery_denoms"].reverse()
    return reply


@change("cosmos_second_leg_denom_not_target", COSMOS_RAILS, "Cosmos delivery denom does not match the target asset")
def _(reply, record):
    _needs_legs(reply, 2)
    legs = legs_of(reply)
    legs[1].update(denom="u" + legs[1]["requested_denom"], substituted=True)
    return _rebuild_cosmos(reply, record, legs)


# Changes that need a reply of two or more legs (make the reply with `legs`).
MULTI_LEG_CHANGES = ("cosmos_plan_receipts_reordered", "cosmos_denoms_reordered", "cosmos_second_leg_denom_not_target")


# Values of another JSON type or form where the rule wants one exact value.
setter("broadcast_requested_one", ALL_RAILS, NOT_EXECUTED, ["broadcast_requested"], 1)
setter("authorization_verified_one", ALL_RAILS, NOT_VERIFIED, ["source_authorization", "authorization_verified"], 1)
setter("settlement_verified_string", EVM_RAILS, S_KIND, ["settlement_verified"], "true")
setter("settlement_receipt_null", EVM_RAILS, "EVM settlement receipt is not an object", ["settlement_receipt"], None)
setter("settlement_query_height_zero", EVM_RAILS, POSITIVE % "settlement_receipt_query_height",
       ["settlement_receipt_query_height"], 0)
setter("cosmos_delivery_verified_string", COSMOS_RAILS, C_KIND, ["delivery_verified"], "true")
setter("cosmos_hash_zero", COSMOS_RAILS, C_HASH, ["delivery_receipt_sha256"], "0" * 64)
setter("cosmos_receipts_null", COSMOS_RAILS, "Cosmos delivery receipt collection is empty", ["delivery_receipts"], None)
plan_setter("cosmos_legs_null", C_LEGS, "legs", None)
plan_setter("cosmos_leg_count_float", NOT_CANONICAL % "leg_count", "leg_count",
            lambda r, rec: float(r["delivery"]["leg_count"]))
leg_setter("cosmos_leg_amount_float", NOT_CANONICAL % "leg amount", "amount",
           lambda r, rec: float(r["delivery"]["legs"][0]["amount"]))
setter("cosmos_route_fee_bps_float", COSMOS_RAILS, C_TOTALS, ["route_fee_bps"], 10.0)



@change("settlement_net_source_overflow", EVM_RAILS, "Bridge delivery receipt source fee/net arithmetic overflow")
def _(reply, record):
    # A net source so large that adding the fee back wraps.
    receipt = _receipt(reply)
    receipt["net_source_base_units"] = str(U128_MAX)
    reply["net_source_wei"] = str(U128_MAX)
    _recommit(reply)
    return reply
