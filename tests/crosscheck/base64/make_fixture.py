#!/usr/bin/env python3
"""Writes base64_cases.json: texts and whether they are canonical base64, by Python's strict
decoder (base64.b64decode with validate=True) and re-encoding to the same text; the bytes in
hexadecimal where they are. Run by hand; the tests read the frozen file."""
import base64
import binascii
import json
import os

TEXTS = ["", "aGk=", "aGk", "aGl=", "aGk==", "aA==", "aB==", "aGVsbG8=", "aGVsbG8", "aGVs bG8=", "aGVs\nbG8=",
         "aG==aGk=", "=aGk", "aGk=aGk=", "////", "++++", "-_-_", "AAAA", "AA=A", "A===", "AB==", "YWJj", "YWJjZA==",
         "YWJjZA=", "YWJjZB==", "YWJjZGU=", "YWJjZGV=", "bXNnX2luZGV4", "MQ==", "MQ", "MR==", "\u00e9AAA"]

cases = []
for text in TEXTS:
    try:
        raw = base64.b64decode(text, validate=True)
        canonical = base64.b64encode(raw).decode() == text
    except (binascii.Error, ValueError):
        raw, canonical = None, False
    cases.append({"text": text, "canonical": canonical, "hex": raw.hex() if canonical else None})

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "base64_cases.json"), "w") as out:
    json.dump(cases, out, indent=1, ensure_ascii=False)
    out.write("\n")
