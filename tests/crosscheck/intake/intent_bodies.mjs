// Writes intent_bodies.json: the request bodies that accounts 0 and 1 of ../keys/keys_fixture.json
// post for bond and LP intents of intake_fixture.json, made here without the wallet's code: the key
// at m/44'/118'/n'/0/0 (@scure/bip39, @scure/bip32), the Sorvat address (bech32 under "sorvat",
// @scure/base), the payload text "domain|address|messageRoot|createdAt", an RFC 6979 low-S
// secp256k1 signature over its SHA-256 (@noble/curves). The body is {"intent", "wallet_signature"}
// as compact JSON with every object's keys in byte order. Run by hand after `npm ci` in ../keys
// (whose lock pins these packages):
//   node tests/crosscheck/intake/intent_bodies.mjs

import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const keysRequire = createRequire(join(here, '../keys/package.json'));
const { mnemonicToSeedSync } = keysRequire('@scure/bip39');
const { HDKey } = keysRequire('@scure/bip32');
const { secp256k1 } = keysRequire('@noble/curves/secp256k1');
const { sha256 } = keysRequire('@noble/hashes/sha256');
const { ripemd160 } = keysRequire('@noble/hashes/ripemd160');
const { bech32, base64 } = keysRequire('@scure/base');

const keys = JSON.parse(readFileSync(join(here, '../keys/keys_fixture.json'), 'utf8'));
const known = JSON.parse(readFileSync(join(here, 'sorvat_addresses.json'), 'utf8'));
const fixture = JSON.parse(readFileSync(join(here, 'intake_fixture.json'), 'utf8'));
const seed = mnemonicToSeedSync(keys.phrase, '');

const domains = { bond: 'sorvat/native-yield-bond-intent/v1', lp: 'sorvat/venue-lp-intent/v1' };

// Compact JSON with the keys of every object in byte order (these texts are ASCII, so code unit
// order is byte order).
function sortedJson(value) {
  if (Array.isArray(value)) return '[' + value.map(sortedJson).join(',') + ']';
  if (value !== null && typeof value === 'object') {
    return '{' + Object.keys(value).sort().map((k) => JSON.stringify(k) + ':' + sortedJson(value[k])).join(',') + '}';
  }
  return JSON.stringify(value);
}

function body(account, name) {
  const kind = name.split('/')[0];
  const intent = fixture.intents[name];
  if (!intent) throw new Error(`no intent ${name}`);
  const key = HDKey.fromMasterSeed(seed).derive(`m/44'/118'/${account}'/0/0`);
  const pubkey = secp256k1.getPublicKey(key.privateKey, true);
  const wallet = bech32.encode('sorvat', bech32.toWords(ripemd160(sha256(pubkey))));
  const expected = known.accounts.find((a) => a.index === account).sorvat_address;
  if (wallet !== expected) throw new Error(`account ${account}: ${wallet} != ${expected}`);
  if (intent.message.authority !== wallet) throw new Error(`${name} is not account ${account}'s`);
  const domain = domains[kind];
  const payload = [domain, wallet, intent.messageRoot.trim(), intent.createdAt.trim()].join('|');
  const signature = secp256k1.sign(sha256(new TextEncoder().encode(payload)), key.privateKey, { lowS: true });
  const envelope = {
    domain, sorvat_wallet_address: wallet, payload,
    signature: base64.encode(signature.toCompactRawBytes()), pubkey: base64.encode(pubkey),
  };
  return { account, intent: name, kind, sorvat_wallet: wallet, payload,
    body: sortedJson({ intent, wallet_signature: envelope }) };
}

const rows = [
  body(0, 'bond/celestia'),
  body(0, 'bond/cosmoshub-4'),
  body(0, 'lp/uatom'),
  body(0, 'lp/uosmo'),
  body(1, 'bond/celestia/account1'),
  body(1, 'lp/uosmo/account1'),
];
writeFileSync(join(here, 'intent_bodies.json'), JSON.stringify({ rows }, null, 1) + '\n');
