#!/usr/bin/env python3
"""Writes intake_fixture.json: bond and LP intents with their roots, every mutated intent with its
roots computed anew, and intake replies with their receipt roots, each row with the first text the
wallet's checks must give (or "ok" and the three trimmed texts they return).

Standard library only. The canonical JSON text is json.dumps with sorted keys, no white space and
UTF-8 kept as is; the folded order sorts keys by their bytes lower-cased in ASCII, ties by their own
bytes. The rows are float-free where a float would be hashed in a form the two writers could print
differently (Python writes 1e-06): the only floats are whole numbers below 1e16, which both write
as "24.0".

The Sorvat addresses come from sorvat_addresses.json (sorvat_addresses.mjs, @cosmjs/encoding).
Run by hand from the repository root:
    node tests/crosscheck/intake/sorvat_addresses.mjs
    python3 tests/crosscheck/intake/make_fixture.py
"""
import copy
import hashlib
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# The wallet's built-in bond validators (app/settings): the tests check that they still agree.
HOSTS = [
    ("celestia", "utia", "celestiavaloper1ssfcx86gj4qpfha4x3z2k37dwktpz32afkgwsm"),
    ("osmosis-1", "uosmo", "osmovaloper13h0f8u6supv0mwds8npvf8jjyg8g2a4lud6n8c"),
    ("akashnet-2", "uakt", "akashvaloper1xpw0mf2edts5j0gl29aw75w7gk92ug338tzp2r"),
    ("cosmoshub-4", "uatom", "cosmosvaloper1mml6vlc7etzxddqd2k0yaw4360muvdvlc2nj82"),
    ("axelar-dojo-1", "uaxl", "axelarvaloper1cuwt7sv58z8xepw7esru2tt3yvz504lsyaghqv"),
    ("lava-mainnet-1", "ulava", "lava@valoper1s7a4mt8a892knc4pmqfdquwh3ywyw73jxj5vvy"),
]
LP_ROUTES = [
    ("uatom", "cosmoshub-lp-route", "cosmoshub-4"),
    ("ulava", "lava-lp-route", "lava-mainnet-1"),
    ("uosmo", "osmosis-lp-route", "osmosis-1"),
]
CLAIM_FLAGS = ["claims_settlement_truth", "mutates_sorvat_balance", "claims_core_worth",
               "claims_bridge_custody", "claims_yield_guarantee", "direct_core_route"]
TRUE_FLAGS = ["GasFromBondingIntent", "GasCoversHandshakeOnly", "PacketDeployOnIntent", "RenewalRequired",
              "AutoRenewUntilICAOpen", "AutoReturnToSandbox"]
FALSE_FLAGS = ["ExpirationAllowed", "ClaimsSettlementTruth", "MutatesSorvatBalance", "ClaimsBridgeCustody",
               "ClaimsYieldGuarantee", "DirectCoreRoute"]
BOND_TYPE = "sorvat.native_yield.v1.RecordBondIntentICAPacket"
LP_TYPE = "sorvat.venue.v1.RecordVenueLPBondIntent"
BOND_REASON = "native_yield_bond_intent_ica_packet"
LP_REASON = "venue_lp_bond_intent_addtopoolnoswap"
CREATED_AT = "2026-03-01T12:00:00Z"


# ---- canonical texts and roots

def scalar_text(v):
    if isinstance(v, float):
        if v != int(v) or abs(v) >= 1e16:
            raise ValueError("float the two writers may print differently: %r" % v)
    return json.dumps(v, ensure_ascii=False)


def canonical(v):
    return json.dumps(v, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def folded(v):
    if isinstance(v, dict):
        keys = sorted(v, key=lambda k: (k.encode().lower(), k.encode()))
        return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + folded(v[k]) for k in keys) + "}"
    if isinstance(v, list):
        return "[" + ",".join(folded(x) for x in v) + "]"
    return scalar_text(v)


def check_floats(v):
    if isinstance(v, dict):
        for x in v.values():
            check_floats(x)
    elif isinstance(v, list):
        for x in v:
            check_floats(x)
    else:
        scalar_text(v)


def sha(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def rooted(message, order="bytes", created_at=CREATED_AT):
    """An intent around `message` with both roots of `order` computed anew."""
    check_floats(message)
    digest = canonical if order == "bytes" else folded
    packet = message.get("packet")
    return {
        "createdAt": created_at,
        "message": message,
        "messageRoot": sha(digest(message)),
        "packetRoot": sha(digest(packet)),
    }


# ---- the intents

def deposit(asset):
    return {"GrossDepositUnits": 1000000, "ICAPrincipalUnits": 900000, "EnteringRelayerGasUnits": 60000,
            "SorvatRelayerGasUnits": 40000, "SourceDenom": asset}


def ica(wallet, host):
    return {"ICAControllerPortID": "icacontroller-" + wallet, "ICAConnectionID": "connection-0",
            "WalletDerivationID": "%s/%s/0" % (wallet, host), "InterchainAccountID": "ica-%s-%s-0" % (wallet, host)}


def flags():
    out = {k: True for k in TRUE_FLAGS}
    out.update({k: False for k in FALSE_FLAGS})
    return out


def boundary():
    return {k: False for k in CLAIM_FLAGS}


def bond_message(wallet, host, denom, validator):
    packet = {
        "SorvatWalletAddress": wallet, "PacketID": "bond-packet-%s-0001" % host,
        "BondingIntentID": "bonding-intent-%s-0001" % host, "Owner": wallet, "HostID": host,
        "SorvatAtomDenom": denom, "HandshakeGasDenom": denom, "BondUnits": 900000, "HandshakeGasUnits": 60000,
        "GasEscrowReceiptID": "gas-escrow-%s-0001" % host, "TimerActivationReceiptID": "timer-%s-0001" % host,
        "ValidatorAddress": validator, "TimerDurationHours": 24, "ReasonTag": BOND_REASON,
    }
    packet.update(ica(wallet, host))
    packet.update(flags())
    packet.update(deposit(denom))
    return {"type": BOND_TYPE, "authority": wallet, "packet": packet, "boundary": boundary()}


def lp_message(wallet, asset, route, source_chain):
    host = "osmosis-1"
    packet = {
        "SorvatWalletAddress": wallet, "PacketID": "lp-packet-%s-0001" % asset,
        "BondingIntentID": "lp-intent-%s-0001" % asset, "Owner": wallet, "AddToPoolNoSwap": True,
        "VenueID": "osmosis-pool-%s" % asset, "AssetDenom": asset, "HandshakeGasDenom": asset,
        "CoreForwardRouteID": route, "ReasonTag": LP_REASON, "BondUnits": 900000, "HandshakeGasUnits": 60000,
        "SourceChain": source_chain, "IngressChain": "sorvat-1", "GasEscrowReceiptID": "gas-escrow-%s-0001" % asset,
        "TimerActivationReceiptID": "timer-%s-0001" % asset, "HostID": host, "TimerDurationHours": 24,
    }
    packet.update(ica(wallet, host))
    packet.update(flags())
    packet.update(deposit(asset))
    return {"type": LP_TYPE, "authority": wallet, "packet": packet, "boundary": boundary()}


# ---- mutations: each returns (name, intent, expected first text or "ok")

ABSENT = object()
BLANK = "   "


def with_packet(base_message, key, value, order="bytes"):
    m = copy.deepcopy(base_message)
    if value is ABSENT:
        del m["packet"][key]
    else:
        m["packet"][key] = value
    return rooted(m, order)


def field_rows(prefix, message, table):
    """Each packet field absent, wrong and blank, in the order of `table`:
    (key, form, wrong value, text for wrong)."""
    rows = []
    for key, form, wrong, wrong_text in table:
        absent_text = {"venue": "VenueID required", "asset": "AssetDenom required"}.get(form, key + " required")
        blank_text = {
            "int": key + " must be an integer", "true": key + " must be true", "false": key + " must be false",
        }.get(form, absent_text)
        rows.append((prefix + key + " absent", with_packet(message, key, ABSENT), absent_text))
        rows.append((prefix + key + " wrong", with_packet(message, key, wrong), wrong_text))
        rows.append((prefix + key + " blank", with_packet(message, key, BLANK), blank_text))
    return rows


def shared_tail(wallet):
    table = [
        ("ICAControllerPortID", "eq", "icacontroller-" + wallet + "x", "ICAControllerPortID mismatch"),
        ("ICAConnectionID", "str", "channel-0", "ICAConnectionID must be a connection id"),
        ("WalletDerivationID", "eq", wallet + "/osmosis-1/1", "WalletDerivationID mismatch"),
        ("InterchainAccountID", "eq", "ica-" + wallet + "-osmosis-1-1", "InterchainAccountID mismatch"),
    ]
    return table


def timer_and_flags():
    table = [("TimerDurationHours", "int", 48, "TimerDurationHours must be 24")]
    table += [(k, "true", False, k + " must be true") for k in TRUE_FLAGS]
    table += [(k, "false", True, k + " must be false") for k in FALSE_FLAGS]
    return table


def bond_table(wallet, other_wallet, host):
    tail = shared_tail(wallet)
    if host != "osmosis-1":
        tail = [(k, f, w.replace("osmosis-1", host) if isinstance(w, str) else w, t) for k, f, w, t in tail]
    return [
        ("SorvatWalletAddress", "eq", other_wallet, "SorvatWalletAddress mismatch"),
        ("PacketID", "str", 7, "PacketID required"),
        ("BondingIntentID", "str", True, "BondingIntentID required"),
        ("Owner", "str", None, "Owner required"),
        ("HostID", "str", "sorvat-1", "HostID sorvat-1 is not a supported bond host"),
        ("SorvatAtomDenom", "eq", "uatom2", "SorvatAtomDenom mismatch"),
        ("HandshakeGasDenom", "eq", "UTIA", "HandshakeGasDenom mismatch"),
        ("BondUnits", "int", 0, "BondUnits must be positive"),
        ("HandshakeGasUnits", "int", -1, "HandshakeGasUnits must be positive"),
        ("GasEscrowReceiptID", "str", ["gas"], "GasEscrowReceiptID required"),
        ("TimerActivationReceiptID", "str", {}, "TimerActivationReceiptID required"),
        tail[0], tail[1], tail[2], tail[3],
        ("ValidatorAddress", "eq", "cosmosvaloper1other", "ValidatorAddress mismatch"),
        ("TimerDurationHours", "int", 48, "TimerDurationHours must be 24"),
        ("ReasonTag", "eq", "native_yield_bond_intent", "ReasonTag mismatch"),
    ] + timer_and_flags()[1:]


def lp_table(wallet, other_wallet):
    tail = shared_tail(wallet)
    return [
        ("SorvatWalletAddress", "eq", other_wallet, "SorvatWalletAddress mismatch"),
        ("PacketID", "str", 7, "PacketID required"),
        ("BondingIntentID", "str", True, "BondingIntentID required"),
        ("Owner", "str", None, "Owner required"),
        ("AddToPoolNoSwap", "true", False, "AddToPoolNoSwap must be true"),
        ("VenueID", "venue", 5, "VenueID required"),
        ("AssetDenom", "asset", 5, "AssetDenom required"),
        ("HandshakeGasDenom", "eq", "uatom", "HandshakeGasDenom mismatch"),
        ("CoreForwardRouteID", "eq", "cosmoshub-lp-route", "CoreForwardRouteID mismatch"),
        ("ReasonTag", "eq", BOND_REASON, "ReasonTag mismatch"),
        ("BondUnits", "int", 0, "BondUnits must be positive"),
        ("HandshakeGasUnits", "int", "60000", "HandshakeGasUnits must be an integer"),
        ("SourceChain", "str", 1, "SourceChain required"),
        ("IngressChain", "str", False, "IngressChain required"),
        ("GasEscrowReceiptID", "str", [], "GasEscrowReceiptID required"),
        ("TimerActivationReceiptID", "str", None, "TimerActivationReceiptID required"),
        ("HostID", "str", 9, "HostID required"),
    ] + tail + timer_and_flags()


def ok(intent, created_at=CREATED_AT):
    return {"createdAt": created_at, "packetRoot": intent["packetRoot"].strip(" \u00a0\u3000"),
            "messageRoot": intent["messageRoot"].strip(" \u00a0\u3000")}


def envelope_rows(message, order):
    """Mutations of the intent outside the packet, shared by both kinds."""
    good = rooted(message, order)
    H = good["messageRoot"]
    rows = []

    def top(name, change, text):
        i = copy.deepcopy(good)
        change(i)
        rows.append((name, i, text))

    def msg(name, change, text):
        m = copy.deepcopy(message)
        change(m)
        rows.append((name, rooted(m, order), text))

    rows.append(("intent array", [good], "intent must be an object"))
    rows.append(("intent string", "intent", "intent must be an object"))
    rows.append(("intent null", None, "intent must be an object"))
    for key in ("createdAt", "packetRoot", "messageRoot"):
        top(key + " absent", lambda i, k=key: i.pop(k), key + " required")
        top(key + " blank", lambda i, k=key: i.__setitem__(k, BLANK), key + " required")
        top(key + " number", lambda i, k=key: i.__setitem__(k, 5), key + " required")
    top("CreatedAt in capitals", lambda i: i.__setitem__("CreatedAt", i.pop("createdAt")), "createdAt required")
    top("packetRoot 63 bytes", lambda i: i.__setitem__("packetRoot", i["packetRoot"][:63]),
        "packetRoot and messageRoot must be sha256 hex")
    top("messageRoot 65 bytes", lambda i: i.__setitem__("messageRoot", i["messageRoot"] + "0"),
        "packetRoot and messageRoot must be sha256 hex")
    top("messageRoot 64 characters not ASCII", lambda i: i.__setitem__("messageRoot", H[:63] + "\u00e9"),
        "packetRoot and messageRoot must be sha256 hex")
    top("messageRoot 64 bytes not ASCII", lambda i: i.__setitem__("messageRoot", H[:62] + "\u00e9"),
        "messageRoot mismatch")
    top("message absent before bad roots checked", lambda i: (i.pop("message"),
        i.__setitem__("packetRoot", "0" * 64)), "message required")
    top("message array", lambda i: i.__setitem__("message", [i["message"]]), "message must be an object")
    top("message null", lambda i: i.__setitem__("message", None), "message must be an object")
    msg("type absent", lambda m: m.pop("type"), "type required")
    msg("type blank", lambda m: m.__setitem__("type", BLANK), "type required")
    msg("type wrong", lambda m: m.__setitem__("type", "sorvat.native_yield.v1.RecordBondIntent"
                                              if m["type"] == BOND_TYPE else BOND_TYPE), "type mismatch")
    msg("authority absent", lambda m: m.pop("authority"), "authority required")
    msg("packet absent", lambda m: m.pop("packet"), "packet required")
    msg("packet array", lambda m: m.__setitem__("packet", []), "packet must be an object")
    msg("boundary absent", lambda m: m.pop("boundary"), "boundary required")
    msg("boundary string", lambda m: m.__setitem__("boundary", "none"), "boundary must be an object")
    # Roots
    top("roots upper-case", lambda i: (i.__setitem__("packetRoot", i["packetRoot"].upper()),
        i.__setitem__("messageRoot", i["messageRoot"].upper())), "messageRoot mismatch")
    top("messageRoot upper-case", lambda i: i.__setitem__("messageRoot", i["messageRoot"].upper()),
        "messageRoot mismatch")
    top("packetRoot of another packet", lambda i: i.__setitem__("packetRoot", sha(canonical({}))),
        "messageRoot mismatch")
    top("messageRoot of another message", lambda i: i.__setitem__("messageRoot", i["packetRoot"]),
        "messageRoot mismatch")
    top("roots stale after a packet change", lambda i: i["message"]["packet"].__setitem__("BondUnits", 900001),
        "messageRoot mismatch")
    top("roots stale after a boundary change", lambda i: i["message"]["boundary"].__setitem__("note", "x"),
        "messageRoot mismatch")
    top("roots stale after a member added to the message", lambda i: i["message"].__setitem__("memo", "x"),
        "messageRoot mismatch")
    rows.append(("roots padded with spaces", dict(good, packetRoot="  " + good["packetRoot"] + " ",
                 messageRoot=" " + good["messageRoot"] + "\u00a0\u3000"), "ok"))
    rows.append(("createdAt padded", dict(good, createdAt="\u3000 " + CREATED_AT + "\t\n"), "ok"))
    msg("member added to the message and covered by the root", lambda m: m.__setitem__("memo", "x"), "ok")
    msg("member added to the packet and covered by the root",
        lambda m: m["packet"].__setitem__("Note", "extra"), "ok")
    msg("authority padded", lambda m: m.__setitem__("authority", " " + m["authority"] + " "), "ok")
    # The boundary, checked after the packet
    msg("boundary empty", lambda m: m.__setitem__("boundary", {}), CLAIM_FLAGS[0] + " required")
    for flag in CLAIM_FLAGS:
        msg("boundary " + flag + " true", lambda m, f=flag: m["boundary"].__setitem__(f, True), flag + " must be false")
    msg("boundary flag as string", lambda m: m["boundary"].__setitem__("claims_settlement_truth", "false"),
        "claims_settlement_truth must be false")
    msg("direct_core_route true and a packet flag wrong",
        lambda m: (m["boundary"].__setitem__("direct_core_route", True),
                   m["packet"].__setitem__("DirectCoreRoute", True)), "DirectCoreRoute must be false")
    return rows


def bond_rows(wallets):
    w0, w1 = wallets
    rows = []
    for host, denom, validator in HOSTS:
        rows.append(("bond to " + host, rooted(bond_message(w0, host, denom, validator)), "ok"))
    celestia = bond_message(w0, *HOSTS[0])
    hub = bond_message(w0, *HOSTS[3])
    rows.append(("folded roots", rooted(hub, "folded"), "ok"))
    byte_i, fold_i = rooted(hub), rooted(hub, "folded")
    rows.append(("byte-order packet root with folded message root",
                 dict(byte_i, messageRoot=fold_i["messageRoot"]), "messageRoot mismatch"))
    rows.append(("folded packet root with byte-order message root",
                 dict(byte_i, packetRoot=fold_i["packetRoot"]), "messageRoot mismatch"))
    rows += [("folded " + n, i, t) for n, i, t in envelope_rows(hub, "folded")
             if n.startswith(("roots", "member added"))]
    rows += envelope_rows(celestia, "bytes")
    rows += field_rows("", celestia, bond_table(w0, w1, "celestia"))
    more = [
        ("HostID in capitals", "HostID", "CELESTIA", "HostID CELESTIA is not a supported bond host"),
        ("HostID padded", "HostID", " celestia\u3000", "ok"),
        ("HostID another host", "HostID", "osmosis-1", "SorvatAtomDenom mismatch"),
        ("ICAConnectionID connection-", "ICAConnectionID", "connection-", "ok"),
        ("ICAConnectionID padded", "ICAConnectionID", " connection-0", "ok"),
        ("ICAConnectionID without the hyphen", "ICAConnectionID", "connection0", "ICAConnectionID must be a connection id"),
        ("ICAConnectionID in capitals", "ICAConnectionID", "Connection-0", "ICAConnectionID must be a connection id"),
        ("TimerDurationHours 24.0", "TimerDurationHours", 24.0, "TimerDurationHours must be an integer"),
        ("TimerDurationHours string", "TimerDurationHours", "24", "TimerDurationHours must be an integer"),
        ("TimerDurationHours 48", "TimerDurationHours", 48, "TimerDurationHours must be 24"),
        ("BondUnits string", "BondUnits", "900000", "BondUnits must be an integer"),
        ("BondUnits beyond 64 bits", "BondUnits", 9223372036854775808, "BondUnits must be an integer"),
        ("ValidatorAddress of another host", "ValidatorAddress", HOSTS[3][2], "ValidatorAddress mismatch"),
    ]
    for name, key, value, text in more:
        rows.append((name, with_packet(celestia, key, value), text))
    rows.append(("authority of account 1 checked for account 0", rooted(bond_message(w1, *HOSTS[0])),
                 "authority mismatch"))
    return [(n, w0, i, t) for n, i, t in rows] + [
        ("account 1 checks its own intent", w1, rooted(bond_message(w1, *HOSTS[0])), "ok")]


def lp_rows(wallets):
    w0, w1 = wallets
    rows = []
    for asset, route, source in LP_ROUTES:
        rows.append(("LP of " + asset, rooted(lp_message(w0, asset, route, source)), "ok"))
    osmo = lp_message(w0, "uosmo", "osmosis-lp-route", "osmosis-1")
    atom = lp_message(w0, "uatom", "cosmoshub-lp-route", "cosmoshub-4")
    rows.append(("folded roots", rooted(osmo, "folded"), "messageRoot mismatch"))
    rows += envelope_rows(osmo, "bytes")
    rows += field_rows("", osmo, lp_table(w0, w1))
    no_validator = "an LP intent must not name a ValidatorAddress (addtopoolnoswap only joins the pool)"

    def packet(name, base, change, text):
        m = copy.deepcopy(base)
        change(m["packet"])
        rows.append((name, rooted(m), text))

    packet("ValidatorAddress null", osmo, lambda p: p.__setitem__("ValidatorAddress", None), no_validator)
    packet("ValidatorAddress x", osmo, lambda p: p.__setitem__("ValidatorAddress", "x"), no_validator)
    packet("ValidatorAddress after AddToPoolNoSwap", osmo,
           lambda p: (p.__setitem__("ValidatorAddress", "x"), p.__setitem__("AddToPoolNoSwap", False)),
           "AddToPoolNoSwap must be true")
    packet("uatom with the osmosis route", atom, lambda p: p.__setitem__("CoreForwardRouteID", "osmosis-lp-route"),
           "CoreForwardRouteID mismatch")
    packet("AssetDenom and HandshakeGasDenom padded", atom,
           lambda p: (p.__setitem__("AssetDenom", " uatom"), p.__setitem__("HandshakeGasDenom", "uatom ")), "ok")
    packet("UATOM", atom, lambda p: (p.__setitem__("AssetDenom", "UATOM"), p.__setitem__("HandshakeGasDenom", "UATOM")),
           "AssetDenom UATOM is not LP-enabled")
    packet("uakt", atom, lambda p: (p.__setitem__("AssetDenom", " uakt "), p.__setitem__("HandshakeGasDenom", "uakt")),
           "AssetDenom uakt is not LP-enabled")
    packet("VenueID blanks", osmo, lambda p: p.__setitem__("VenueID", "   "), "VenueID required")
    packet("VenueID 5", osmo, lambda p: p.__setitem__("VenueID", 5), "VenueID required")
    packet("AddToPoolNoSwap string", osmo, lambda p: p.__setitem__("AddToPoolNoSwap", "true"),
           "AddToPoolNoSwap must be true")
    packet("RenewalRequired missing", osmo, lambda p: p.pop("RenewalRequired"), "RenewalRequired required")

    def host_x(p):
        p["HostID"] = "x"
        p["WalletDerivationID"] = w0 + "/x/0"
        p["InterchainAccountID"] = "ica-" + w0 + "-x-0"
    packet("HostID x", osmo, host_x, "ok")
    packet("HostID x with the osmosis-1 identifiers", osmo, lambda p: p.__setitem__("HostID", " x "),
           "WalletDerivationID mismatch")
    packet("ICAConnectionID connection-", osmo, lambda p: p.__setitem__("ICAConnectionID", "connection-"), "ok")
    packet("ICAConnectionID Connection-0", osmo, lambda p: p.__setitem__("ICAConnectionID", "Connection-0"),
           "ICAConnectionID must be a connection id")
    packet("TimerDurationHours 24.0", osmo, lambda p: p.__setitem__("TimerDurationHours", 24.0),
           "TimerDurationHours must be an integer")
    packet("BondUnits string", osmo, lambda p: p.__setitem__("BondUnits", "900000"), "BondUnits must be an integer")
    rows.append(("authority of account 1 checked for account 0",
                 rooted(lp_message(w1, "uosmo", "osmosis-lp-route", "osmosis-1")), "authority mismatch"))
    return [(n, w0, i, t) for n, i, t in rows]


# ---- intake replies

def receipt_root(reply):
    return sha(canonical({k: v for k, v in reply.items() if k not in ("receipt_root", "store_path", "duplicate")}))


def signed(reply):
    out = copy.deepcopy(reply)
    out["receipt_root"] = receipt_root(out)
    return out


def receipt_rows(wallet, intent):
    signature = {"domain": "velk.wallet.sorvat-intake.v1", "sorvat_wallet_address": wallet,
                 "payload": "velk.wallet.sorvat-intake.v1|lp|" + wallet + "|" + intent["packetRoot"] + "|"
                            + intent["messageRoot"] + "|" + intent["createdAt"],
                 "signature": "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+Pw==",
                 "pubkey": "AxDeYrRlQlPmCNvAIBQo5uUTV8rj9ouCMFWxOHo2KQ7T"}
    request = {"intent": intent, "wallet_signature": signature}
    base = {"status": "accepted", "chain_id": "sorvat-1", "intent": intent, "wallet_signature": signature,
            "message_root": intent["messageRoot"], "packet_root": intent["packetRoot"],
            "receipt_id": "lp-receipt-0001", "reason_tag": LP_REASON}
    accepted = signed(dict(base, duplicate=False, store_path="/var/lib/sorvat/intake/lp-receipt-0001.json"))
    binding = "intake response does not bind the exact signed operation"
    rows = [("accepted", request, accepted, "ok")]

    def reply(name, change, text, req=request, resign=True):
        r = copy.deepcopy(base if resign else accepted)
        r.update(duplicate=False, store_path=accepted["store_path"])
        change(r)
        rows.append((name, req, signed(r) if resign else r, text))

    rows.append(("request without intent", {"wallet_signature": signature}, accepted, "intent missing"))
    rows.append(("request not an object", [request], accepted, "intent missing"))
    rows.append(("reply array", request, [], "invalid intake receipt"))
    rows.append(("reply string", request, "accepted", "invalid intake receipt"))
    rows.append(("reply null", request, None, "invalid intake receipt"))
    changed_intent = copy.deepcopy(intent)
    changed_intent["message"]["packet"]["BondUnits"] += 1
    changes = {
        "status": "rejected", "chain_id": "sorvat-2", "intent": changed_intent,
        "wallet_signature": dict(signature, signature="AA=="), "message_root": intent["packetRoot"],
        "packet_root": intent["messageRoot"],
    }
    for key, value in changes.items():
        reply(key + " changed", lambda r, k=key, v=value: r.__setitem__(k, v), binding)
        reply(key + " removed", lambda r, k=key: r.pop(k), binding)
    reply("status in capitals", lambda r: r.__setitem__("status", "ACCEPTED"), binding)
    reply("status padded", lambda r: r.__setitem__("status", " accepted"), binding)
    reply("chain_id padded", lambda r: r.__setitem__("chain_id", "sorvat-1 "), binding)
    one = copy.deepcopy(request)
    one["intent"]["message"]["packet"]["HandshakeGasUnits"] = 1
    one_float = copy.deepcopy(one["intent"])
    one_float["message"]["packet"]["HandshakeGasUnits"] = 1.0
    reply("1 sent and 1.0 echoed", lambda r: r.__setitem__("intent", one_float), binding, req=one)
    reply("1 sent and 1 echoed", lambda r: r.__setitem__("intent", one["intent"]), "ok", req=one)
    unsigned = {"intent": intent}
    reply("wallet_signature absent on both sides", lambda r: r.pop("wallet_signature"), "ok", req=unsigned)
    reply("wallet_signature only in the reply", lambda r: None, binding, req=unsigned)
    reply("wallet_signature null in the reply", lambda r: r.__setitem__("wallet_signature", None), binding,
          req=unsigned)
    rootless = copy.deepcopy(intent)
    del rootless["messageRoot"], rootless["packetRoot"]
    reply("roots absent on both sides",
          lambda r: (r.pop("message_root"), r.pop("packet_root"), r.__setitem__("intent", rootless)), "ok",
          req={"intent": rootless, "wallet_signature": signature})
    padded = copy.deepcopy(intent)
    padded["messageRoot"] = " " + intent["messageRoot"] + " "
    padded["packetRoot"] = " " + intent["packetRoot"] + " "
    reply("padded roots echoed trimmed", lambda r: r.__setitem__("intent", padded), binding,
          req={"intent": padded, "wallet_signature": signature})
    reply("padded roots echoed padded", lambda r: (r.__setitem__("intent", padded),
          r.__setitem__("message_root", padded["messageRoot"]), r.__setitem__("packet_root", padded["packetRoot"])),
          "ok", req={"intent": padded, "wallet_signature": signature})
    reply("binding member before a bad receipt root", lambda r: (r.__setitem__("status", "queued"),
          r.__setitem__("receipt_root", 5)), binding, resign=False)
    missing = "intake receipt root missing"
    stale = "intake receipt root does not authenticate its response fields"
    reply("receipt_root missing", lambda r: r.pop("receipt_root"), missing, resign=False)
    reply("receipt_root a number", lambda r: r.__setitem__("receipt_root", 5), missing, resign=False)
    reply("receipt_root null", lambda r: r.__setitem__("receipt_root", None), missing, resign=False)
    reply("receipt_root upper-case", lambda r: r.__setitem__("receipt_root", r["receipt_root"].upper()), stale,
          resign=False)
    reply("receipt_root padded", lambda r: r.__setitem__("receipt_root", r["receipt_root"] + " "), stale,
          resign=False)
    reply("receipt_root tampered", lambda r: r.__setitem__("receipt_root", r["receipt_root"][:-1] +
          ("0" if r["receipt_root"][-1] != "0" else "1")), stale, resign=False)
    reply("receipt_id changed after signing", lambda r: r.__setitem__("receipt_id", "lp-receipt-0002"), stale,
          resign=False)
    reply("member added after signing", lambda r: r.__setitem__("raw_log", "x"), stale, resign=False)
    reply("store_path and duplicate changed", lambda r: (r.__setitem__("duplicate", True),
          r.__setitem__("store_path", "elsewhere")), "ok", resign=False)
    reply("store_path and duplicate removed", lambda r: (r.pop("duplicate"), r.pop("store_path")), "ok",
          resign=False)
    reply("store_path and duplicate of other types", lambda r: (r.__setitem__("duplicate", "yes"),
          r.__setitem__("store_path", {"a": [1]})), "ok", resign=False)
    bare = signed(base)
    rows.append(("store_path and duplicate added after signing", request,
                 dict(bare, duplicate=True, store_path="/var/lib/sorvat/intake/lp-receipt-0001.json"), "ok"))
    reply("extra members covered by the root", lambda r: r.__setitem__("raw_log", "accepted twice"), "ok")
    return rows


# ---- rows as patches of a named base, so that the file stays small and each row shows its change

def same(a, b):
    return json.dumps(a, sort_keys=True) == json.dumps(b, sort_keys=True)


def diff(a, b, path=""):
    """[pointer, value] sets a member (the empty pointer replaces the whole value); [pointer] removes it."""
    if isinstance(a, dict) and isinstance(b, dict):
        out = []
        for k in sorted(a):
            if "/" in k or "~" in k:
                raise ValueError("key needs escaping: " + k)
            if k not in b:
                out.append([path + "/" + k])
        for k in sorted(b):
            if "/" in k or "~" in k:
                raise ValueError("key needs escaping: " + k)
            if k not in a:
                out.append([path + "/" + k, b[k]])
            elif not same(a[k], b[k]):
                out += diff(a[k], b[k], path + "/" + k)
        return out
    return [] if same(a, b) else [[path, b]]


def apply(base, patch):
    doc = copy.deepcopy(base)
    for op in patch:
        tokens = op[0].split("/")[1:]
        if not tokens:
            doc = copy.deepcopy(op[1])
            continue
        parent = doc
        for t in tokens[:-1]:
            parent = parent[t]
        if len(op) == 1:
            del parent[tokens[-1]]
        else:
            parent[tokens[-1]] = copy.deepcopy(op[1])
    return doc


def as_patch(bases, value):
    """The base whose patch to `value` is shortest, and that patch."""
    best = None
    for name in bases:
        patch = diff(bases[name], value)
        size = len(json.dumps(patch))
        if best is None or size < best[0]:
            best = (size, name, patch)
    _, name, patch = best
    if not same(apply(bases[name], patch), value):
        raise SystemExit("patch does not rebuild its value")
    return name, patch


def compact(v):
    return json.dumps(v, separators=(",", ":"), ensure_ascii=True)


def write_fixture(path, head, tables):
    with open(path, "w", encoding="ascii") as f:
        f.write("{\n")
        for key, value in head.items():
            f.write(" %s: %s,\n" % (compact(key), json.dumps(value, indent=1, ensure_ascii=True).replace("\n", "\n ")))
        for n, (key, rows) in enumerate(tables.items()):
            f.write(" %s: [\n" % compact(key))
            f.write(",\n".join("  " + compact(r) for r in rows))
            f.write("\n ]%s\n" % ("," if n + 1 < len(tables) else ""))
        f.write("}\n")


def main():
    with open(os.path.join(HERE, "sorvat_addresses.json"), encoding="utf-8") as f:
        accounts = {a["index"]: a["sorvat_address"] for a in json.load(f)["accounts"]}
    wallets = (accounts[0], accounts[1])
    w0, w1 = wallets

    intents = {}
    for host, denom, validator in HOSTS:
        intents["bond/" + host] = rooted(bond_message(w0, host, denom, validator))
    intents["bond/folded"] = rooted(bond_message(w0, *HOSTS[3]), "folded")
    for asset, route, source in LP_ROUTES:
        intents["lp/" + asset] = rooted(lp_message(w0, asset, route, source))
    intents["bond/celestia/account1"] = rooted(bond_message(w1, *HOSTS[0]))
    intents["lp/uosmo/account1"] = rooted(lp_message(w1, "uosmo", "osmosis-lp-route", "osmosis-1"))
    hub = bond_message(w0, *HOSTS[3])
    if canonical(hub["packet"]) == folded(hub["packet"]):
        raise SystemExit("the folded packet must differ from the byte-order packet")

    def verify_rows(rows):
        out = []
        for name, wallet, intent, text in rows:
            base, patch = as_patch(intents, intent)
            row = {"case": name, "wallet": wallet, "base": base, "patch": patch, "expect": text}
            if text == "ok":
                row["result"] = ok(intent, CREATED_AT)
            out.append(row)
        names = [r["case"] for r in out]
        if len(set(names)) != len(names):
            raise SystemExit("duplicate case names")
        return out

    rows = receipt_rows(w0, intents["lp/uosmo"])
    receipts = {"request": rows[0][1], "reply": rows[0][2]}
    receipt_cases = []
    for name, request, reply, text in rows:
        receipt_cases.append({"case": name, "request": diff(receipts["request"], request),
                              "reply": diff(receipts["reply"], reply), "expect": text})
        if not same(apply(receipts["request"], receipt_cases[-1]["request"]), request) or \
           not same(apply(receipts["reply"], receipt_cases[-1]["reply"]), reply):
            raise SystemExit("patch does not rebuild its value")

    head = {
        "comment": "Written by make_fixture.py; do not edit by hand. A row's value is its base with the patch "
                   "applied in order: [pointer, value] sets a member (the pointer \"\" replaces the whole value), "
                   "[pointer] removes it.",
        "wallets": list(wallets),
        "validators": {host: validator for host, _, validator in HOSTS},
        "intents": intents,
        "receipt": receipts,
    }
    write_fixture(os.path.join(HERE, "intake_fixture.json"), head, {
        "bond_cases": verify_rows(bond_rows(wallets)),
        "lp_cases": verify_rows(lp_rows(wallets)),
        "receipt_cases": receipt_cases,
    })


if __name__ == "__main__":
    main()
