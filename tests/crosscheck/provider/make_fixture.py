#!/usr/bin/env python3
"""Writes merkle_cases.json: leaf hashes, roots and inclusion paths of chunked blobs, and
"|"-joined proof text hashes; and proof_cases.json: storage and retrieval challenges over three
blobs with the proof each must answer, as canonical JSON text (keys in byte order, no blanks).
Computed from the rules with Python's hashlib, base64 and json alone.

Rules: a leaf is SHA-256 of 0x00 + chunk (1,024-byte chunks); an inner node is SHA-256 of
0x01 + left hex + "|" + right hex; an odd level's last node moves up unchanged with no path
step. Blob i of length n holds byte (k * 31 + 7) % 251 at position k.

Storage proof: the leaf is leaf_index mod n when given (null counts as absent), else the first
8 bytes of SHA-256 of the nonce, big-endian, mod n. Only the family "cryptographic_storage_proof"
carries a possession proof; every other proof binds the possession hash of nine empty texts and
leaf index 0: one "|" before each of the ten fields, so six separators before the 0 and four after.

Run by hand from this directory: python3 make_fixture.py (writes both files).
"""
import base64
import hashlib
import json
import os

CHUNK = 1024


def h(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


def blob(n: int) -> bytes:
    return bytes((k * 31 + 7) % 251 for k in range(n))


def leaves(data: bytes):
    return [h(b"\x00" + data[i:i + CHUNK]) for i in range(0, len(data), CHUNK)]


def node(left: str, right: str) -> str:
    return h(b"\x01" + (left + "|" + right).encode())


def root_and_path(level, index):
    path = []
    p = index
    while len(level) > 1:
        nxt = []
        for j in range(0, len(level), 2):
            if j + 1 == len(level):
                nxt.append(level[j])
                continue
            if p == j:
                path.append(["right", level[j + 1]])
            if p == j + 1:
                path.append(["left", level[j]])
            nxt.append(node(level[j], level[j + 1]))
        level = nxt
        p //= 2
    return level[0], path


def proof_hash(domain, fields):
    return h("|".join([domain] + [str(f) for f in fields]).encode())


blobs = []
for n in [1, 1024, 1025, 2048, 3000, 5 * 1024, 9 * 1024 + 1]:
    ls = leaves(blob(n))
    paths = []
    root = None
    for i in range(len(ls)):
        r, path = root_and_path(list(ls), i)
        assert root is None or root == r
        root = r
        paths.append(",".join(d + ":" + s for d, s in path))
    blobs.append({"size": n, "leaves": ls, "root": root, "paths": paths})

possession = [
    {"fields": ["", "", "", "", "", 0, "", "", "", ""],
     "text": "merkle-possession|||||0||||"},
    {"fields": ["proof-1", "contract-9", "wallet-00", "sha256:AB", "replica|2", 18446744073709551615,
                blobs[2]["leaves"][1], blobs[2]["root"], blobs[2]["paths"][1], "nonce"]},
]
for case in possession:
    case["text"] = "|".join(["merkle-possession"] + [str(f) for f in case["fields"]])
    case["hash"] = proof_hash("merkle-possession", case["fields"])

texts = []
for domain, fields in [("storage-proof", ["a|b", "", "c", -5, 0]), ("retrieval-proof", []),
                       ("retrieval-challenge", ["", ""]), ("x", ["\u00e9", 12])]:
    texts.append({"domain": domain, "fields": fields, "hash": proof_hash(domain, fields)})


assert possession[0]["text"] == "merkle-possession" + "|" * 6 + "0" + "|" * 4

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "merkle_cases.json"), "w") as out:
    out.write(json.dumps({"blobs": blobs, "possession": possession, "proof_texts": texts}, indent=1) + "\n")


# ---- storage and retrieval proofs ------------------------------------------------------------

CRYPTO = "cryptographic_storage_proof"


def canonical(value) -> str:
    return json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)


def path_text(path) -> str:
    return ",".join(d + ":" + s for d, s in path)


def path_json(path):
    return [{"Direction": d, "SiblingHash": s} for d, s in path]


STORAGE_KEYS = ["verdict_id", "contract_id", "provider_id", "cid", "replica_id", "archive_class", "proof_family",
                "worldview_id", "challenge_nonce", "proof_id", "reason_tag", "primitive", "epoch", "proof_size_bytes",
                "leaf_index"]
STORAGE_DEFAULTS = {"proof_id": "", "reason_tag": "storage-proof", "primitive": "zkp", "epoch": 0,
                    "proof_size_bytes": 0, "leaf_index": None}


def read_challenge(challenge, keys, defaults):
    if isinstance(challenge, list):
        challenge = dict(zip(keys, challenge))
    out = dict(defaults)
    out.update({k: v for k, v in challenge.items() if k in keys})
    return out


def storage_proof(data: bytes, challenge):
    c = read_challenge(challenge, STORAGE_KEYS, STORAGE_DEFAULTS)
    ls = leaves(data)
    n = len(ls)
    assert n > 0
    crypto = c["proof_family"] == CRYPTO
    assert not crypto or n >= 2
    if c["leaf_index"] is not None:
        i = c["leaf_index"] % n
    else:
        i = int(h(c["challenge_nonce"].encode())[:16], 16) % n
    root, path = root_and_path(list(ls), i)
    proof = {
        "VerdictID": c["verdict_id"], "ContractID": c["contract_id"], "ProviderID": c["provider_id"],
        "CID": c["cid"], "ArchiveClass": c["archive_class"], "ProofFamily": c["proof_family"],
        "ReplicaID": c["replica_id"], "ChallengeHash": c["challenge_nonce"], "CommitmentHash": root,
        "BytesProved": len(data), "Epoch": c["epoch"], "ProofSizeBytes": c["proof_size_bytes"],
        "WorldviewID": c["worldview_id"], "Primitive": c["primitive"],
    }
    if crypto:
        possession = proof_hash("merkle-possession", [c["proof_id"], c["contract_id"], c["provider_id"], c["cid"],
                                                      c["replica_id"], i, ls[i], root, path_text(path),
                                                      c["challenge_nonce"]])
        proof["MerkleProof"] = {
            "ProofID": c["proof_id"], "ContractID": c["contract_id"], "ProviderID": c["provider_id"],
            "CID": c["cid"], "ReplicaID": c["replica_id"], "LeafIndex": i, "LeafHash": ls[i], "RootHash": root,
            "Path": path_json(path), "Nonce": c["challenge_nonce"], "WorldviewID": c["worldview_id"],
            "ReasonTag": c["reason_tag"],
            "LeafBytes": base64.b64encode(data[i * CHUNK:(i + 1) * CHUNK]).decode(),
        }
    else:
        possession = proof_hash("merkle-possession", ["", "", "", "", "", 0, "", "", "", ""])
    proof["EvidenceHash"] = proof_hash("storage-proof", [
        c["archive_class"], c["proof_family"], c["contract_id"], c["provider_id"], c["cid"], c["replica_id"],
        c["challenge_nonce"], root, possession, "", "", len(data), c["epoch"], c["proof_size_bytes"], 0, 0])
    return proof, i


RETRIEVAL_KEYS = ["verdict_id", "challenge_id", "session_id", "receipt_id", "response_id", "contract_id", "cid",
                  "provider_id", "replica_id", "worldview_id", "nonce", "random_seed_hash", "start_byte",
                  "end_byte", "opened_height", "served_height", "proof_id", "reason_tag", "primitive"]
RETRIEVAL_DEFAULTS = {"reason_tag": "proof_accepted", "primitive": "zkp"}


def retrieval_proof(data: bytes, challenge):
    c = read_challenge(challenge, RETRIEVAL_KEYS, RETRIEVAL_DEFAULTS)
    start, end = c["start_byte"], c["end_byte"]
    ls = leaves(data)
    i = start // CHUNK
    assert start % CHUNK == 0 and end == min(start + CHUNK, len(data)) and len(ls) >= 2
    served = data[start:end]
    chunk_hash = h(served)
    root, path = root_and_path(list(ls), i)
    challenge_hash = proof_hash("retrieval-challenge", [c["challenge_id"], c["session_id"], c["contract_id"],
                                                        c["cid"], c["provider_id"], start, end, c["nonce"],
                                                        c["random_seed_hash"], c["opened_height"]])
    response_hash = proof_hash("retrieval-response", [c["response_id"], c["challenge_id"], c["session_id"],
                                                      c["contract_id"], c["cid"], c["provider_id"], start, end,
                                                      chunk_hash, c["served_height"]])
    possession = proof_hash("merkle-possession", [c["proof_id"], c["contract_id"], c["provider_id"], c["cid"],
                                                  c["replica_id"], i, ls[i], root, path_text(path), c["nonce"]])
    evidence = proof_hash("retrieval-proof", [c["verdict_id"], c["session_id"], c["receipt_id"], challenge_hash,
                                              response_hash, possession, c["worldview_id"]])
    return {
        "VerdictID": c["verdict_id"], "WorldviewID": c["worldview_id"], "Primitive": c["primitive"],
        "ChallengeHash": challenge_hash,
        "Response": {
            "ResponseID": c["response_id"], "ChallengeID": c["challenge_id"], "SessionID": c["session_id"],
            "ContractID": c["contract_id"], "CID": c["cid"], "ProviderID": c["provider_id"], "StartByte": start,
            "EndByte": end, "ChunkHash": chunk_hash, "ResponseHash": response_hash,
            "ServedHeight": c["served_height"], "WorldviewID": c["worldview_id"], "ReasonTag": c["reason_tag"],
        },
        "PossessionProof": {
            "ProofID": c["proof_id"], "ContractID": c["contract_id"], "ProviderID": c["provider_id"],
            "CID": c["cid"], "ReplicaID": c["replica_id"], "LeafIndex": i, "LeafHash": ls[i], "RootHash": root,
            "Path": path_json(path), "Nonce": c["nonce"], "WorldviewID": c["worldview_id"],
            "ReasonTag": c["reason_tag"], "LeafBytes": base64.b64encode(served).decode(),
        },
        "EvidenceHash": evidence,
    }


SIZES = [1025, 3000, 5 * 1024]
proof_blobs = [{"size": n, "cid": h(blob(n))} for n in SIZES]

storage = []
retrieval = []
for n in SIZES:
    data = blob(n)
    cid = h(data)
    base = {"verdict_id": "verdict-1", "contract_id": "contract-9", "provider_id": "wallet-00", "cid": cid,
            "replica_id": "replica|2", "archive_class": "cold", "proof_family": CRYPTO,
            "worldview_id": "worldview-\u00e9", "challenge_nonce": "abc", "proof_id": "proof-1",
            "reason_tag": "audit", "primitive": "merkle", "epoch": 12, "proof_size_bytes": 4096}
    required = {k: base[k] for k in STORAGE_KEYS[:9]}
    rows = [
        ("nonce abc", base),
        ("empty nonce", dict(base, challenge_nonce="")),
        ("empty nonce, empty texts", dict(base, challenge_nonce="", verdict_id="", archive_class="", proof_id="")),
        ("leaf index 7", dict(base, leaf_index=7)),
        ("leaf index 0", dict(base, challenge_nonce="", leaf_index=0)),
        ("leaf index null", dict(base, leaf_index=None)),
        ("largest leaf index", dict(base, leaf_index=18446744073709551615)),
        ("other family", dict(base, proof_family="replication")),
        ("family with a capital", dict(base, proof_family="Cryptographic_storage_proof")),
        ("family with a trailing space", dict(base, proof_family=CRYPTO + " ", leaf_index=1)),
        ("negative epoch and bounds", dict(base, epoch=-7, proof_size_bytes=9223372036854775807)),
        ("smallest epoch", dict(base, epoch=-9223372036854775808, proof_size_bytes=-1)),
        ("upper-case cid", dict(base, cid="SHA256:" + cid.upper())),
        ("prefixed cid, other family", dict(base, cid="sha256:" + cid, proof_family="")),
        ("required keys only", required),
        ("required keys only, other family", dict(required, proof_family="light")),
        ("verdict with a leading space", dict(base, verdict_id=" verdict-1")),
        ("unknown key", dict(base, extra={"x": 1})),
        ("array of nine", [required[k] for k in STORAGE_KEYS[:9]]),
        ("array of fifteen", [base[k] for k in STORAGE_KEYS[:14]] + [2]),
        ("array of fifteen, null leaf", [base[k] for k in STORAGE_KEYS[:14]] + [None]),
    ]
    for name, challenge in rows:
        proof, leaf = storage_proof(data, challenge)
        storage.append({"name": name, "size": n, "leaf": leaf, "challenge": challenge, "proof": canonical(proof)})

    rbase = {"verdict_id": "verdict-7", "challenge_id": "challenge-1", "session_id": "session|1",
             "receipt_id": "receipt-1", "response_id": "response-1", "contract_id": "contract-9", "cid": cid,
             "provider_id": "wallet-00", "replica_id": "replica-2", "worldview_id": "worldview-\u00e9",
             "nonce": "n-1", "random_seed_hash": "seed", "opened_height": 5, "served_height": 9,
             "proof_id": "proof-r", "reason_tag": "served", "primitive": "zkp-x"}
    leaf_count = (n + CHUNK - 1) // CHUNK
    for i in range(leaf_count):
        challenge = dict(rbase, start_byte=i * CHUNK, end_byte=min((i + 1) * CHUNK, n))
        retrieval.append({"name": "leaf %d" % i, "size": n, "challenge": challenge,
                          "proof": canonical(retrieval_proof(data, challenge))})
    if n == 3000:
        last = dict(rbase, start_byte=2048, end_byte=3000)
        required = {k: last[k] for k in RETRIEVAL_KEYS[:17]}
        extra = [
            ("required keys only", required),
            ("upper-case cid", dict(last, cid="SHA256:" + cid.upper())),
            ("verdict with a leading space", dict(last, verdict_id=" verdict-7")),
            ("equal heights at the top", dict(last, opened_height=9223372036854775807,
                                              served_height=9223372036854775807)),
            ("height zero", dict(last, opened_height=0, served_height=0)),
            ("unknown key", dict(last, unknown=None)),
            ("array of seventeen", [required[k] for k in RETRIEVAL_KEYS[:17]]),
            ("array of nineteen", [last[k] for k in RETRIEVAL_KEYS]),
        ]
        for name, challenge in extra:
            retrieval.append({"name": name, "size": n, "challenge": challenge,
                              "proof": canonical(retrieval_proof(data, challenge))})

with open(os.path.join(HERE, "proof_cases.json"), "w", encoding="utf-8") as out:
    out.write(json.dumps({"blobs": proof_blobs, "storage": storage, "retrieval": retrieval}, indent=1,
                         ensure_ascii=False) + "\n")
