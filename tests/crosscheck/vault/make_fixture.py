#!/usr/bin/python3
"""Independent check of the sealed vault file and the device pepper.

Run with Debian's interpreter and packages (python3-argon2, python3-cryptography):
    /usr/bin/python3 tests/crosscheck/vault/make_fixture.py
It writes vault_fixture.json beside itself, which the C++ tests read:
  - "pepper": the device pepper of a 32-byte device key and a machine identity text, from HKDF;
  - "legacy": a "v" 1 vault file made here (Argon2id without a secret input);
  - "bound": a "v" 2 vault file made here (Argon2id with the pepper as secret input);
  - "ours": our own device-bound file (ours.json, written by make_ours.cpp) opened here with the
    pepper derived here; the decrypted secret is recorded.
Salts and nonces are fixed so that the output is reproducible.
"""

import hashlib
import json
import os

from argon2.low_level import ffi, lib
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

HERE = os.path.dirname(os.path.abspath(__file__))

# Fixed labels of the wallet (must equal vault/crypto/labels.hpp).
MACHINE_LABEL = b"velk.machine-id.v1"
PEPPER_LABEL = b"velk.wallet.pepper.1"
assert len(MACHINE_LABEL) == 18 and len(PEPPER_LABEL) == 20

MEMORY_KIB, PASSES, LANES = 19456, 2, 1


def argon2id(password: bytes, salt: bytes, secret: bytes) -> bytes:
    """Argon2id v0x13 through libargon2's context call, which takes the secret input."""
    out = ffi.new("uint8_t[]", 32)
    keep = [ffi.new("uint8_t[]", password or b"\0"), ffi.new("uint8_t[]", salt), ffi.new("uint8_t[]", secret or b"\0")]
    ctx = ffi.new("argon2_context *", dict(
        out=out, outlen=32,
        pwd=keep[0], pwdlen=len(password),
        salt=keep[1], saltlen=len(salt),
        secret=keep[2] if secret else ffi.NULL, secretlen=len(secret),
        ad=ffi.NULL, adlen=0,
        t_cost=PASSES, m_cost=MEMORY_KIB, lanes=LANES, threads=LANES,
        version=lib.ARGON2_VERSION_13,
        allocate_cbk=ffi.NULL, free_cbk=ffi.NULL, flags=lib.ARGON2_DEFAULT_FLAGS))
    rc = lib.argon2_ctx(ctx, lib.Argon2_id)
    assert rc == lib.ARGON2_OK, rc
    return bytes(ffi.buffer(out, 32))


def hkdf(salt, ikm: bytes, info: bytes) -> bytes:
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt, info=info).derive(ikm)


def machine_identity(text: str) -> bytes:
    return bytes(b for b in text.encode() if b not in b"\t\n\x0c\r ")


def pepper_of(device_key: bytes, machine_id_text: str) -> bytes:
    machine_key = hkdf(None, machine_identity(machine_id_text), MACHINE_LABEL)
    return hkdf(machine_key, device_key, PEPPER_LABEL)


def vault_text(v, salt, nonce, ct, machine, addr, generation):
    record = {"v": v, "salt": salt.hex(), "nonce": nonce.hex(), "ct": ct.hex()}
    if machine is not None:
        record["machine"] = machine
    if addr is not None:
        record["addr"] = addr
    record["vault_generation"] = generation
    return json.dumps(record, separators=(",", ":"))


def main():
    with open(os.path.join(HERE, "ours.json"), encoding="utf-8") as f:
        ours = json.load(f)
    machine_id_text = ours["machine_id_text"]
    device_key = bytes.fromhex(ours["device_key_hex"])
    password = ours["password"].encode("utf-8")
    identity = machine_identity(machine_id_text)
    fingerprint = hashlib.sha256(identity).hexdigest() if identity else ""
    pepper = pepper_of(device_key, machine_id_text)

    # Our file, opened here.
    sealed = json.loads(ours["vault_text"])
    assert sealed["v"] == 2 and sealed["machine"] == fingerprint
    key = argon2id(password, bytes.fromhex(sealed["salt"]), pepper)
    ours_secret = AESGCM(key).decrypt(bytes.fromhex(sealed["nonce"]), bytes.fromhex(sealed["ct"]), None)
    assert ours_secret.hex() == ours["secret_hex"]

    # A legacy file: an imported key, no device pepper, "addr" and "machine" absent.
    legacy_secret = bytes(range(1, 33))
    salt, nonce = bytes(range(16)), bytes(range(100, 112))
    legacy_ct = AESGCM(argon2id(password, salt, b"")).encrypt(nonce, legacy_secret, None)
    legacy = vault_text(1, salt, nonce, legacy_ct, None, None, None)

    # A device-bound file made here, upper-case hexadecimal in "salt".
    bound_secret = hashlib.sha512(b"velk crosscheck seed").digest()
    salt, nonce = bytes(range(16, 32)), bytes(range(200, 212))
    bound_ct = AESGCM(argon2id(password, salt, pepper)).encrypt(nonce, bound_secret, None)
    bound = vault_text(2, salt, nonce, bound_ct, fingerprint, "00" * 20, "11" * 32)
    bound = bound.replace(salt.hex(), salt.hex().upper())

    fixture = {
        "machine_id_text": machine_id_text,
        "device_key_hex": device_key.hex(),
        "password": ours["password"],
        "machine_fingerprint": fingerprint,
        "pepper_hex": pepper.hex(),
        "legacy": {"vault_text": legacy, "secret_hex": legacy_secret.hex()},
        "bound": {"vault_text": bound, "secret_hex": bound_secret.hex()},
        "ours": {"vault_text": ours["vault_text"], "decrypted_secret_hex": ours_secret.hex()},
    }
    with open(os.path.join(HERE, "vault_fixture.json"), "w", encoding="utf-8") as f:
        json.dump(fixture, f, indent=2, sort_keys=True, ensure_ascii=False)
        f.write("\n")


if __name__ == "__main__":
    main()
