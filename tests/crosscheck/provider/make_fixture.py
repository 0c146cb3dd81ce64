#!/usr/bin/env python3
"""Writes merkle_cases.json: leaf hashes, roots and inclusion paths of chunked blobs, and
"|"-joined proof text hashes, computed from the rules with Python's hashlib alone.

Rules: a leaf is SHA-256 of 0x00 + chunk (1,024-byte chunks); an inner node is SHA-256 of
0x01 + left hex + "|" + right hex; an odd level's last node moves up unchanged with no path
step. Blob i of length n holds byte (k * 31 + 7) % 251 at position k.

Run by hand: python3 make_fixture.py > merkle_cases.json
"""
import hashlib
import json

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

print(json.dumps({"blobs": blobs, "possession": possession, "proof_texts": texts}, indent=1))
