// Writes withdraw_bodies.json (the rows of account 0 first): the withdraw request bodies that accounts 0 and 1 of
// ../keys/keys_fixture.json send for a few hosts at created_at 1700000000, made here without the
// wallet's code: the key at m/44'/118'/n'/0/0 (@scure/bip39, @scure/bip32), the Sorvat address
// (RIPEMD-160 of SHA-256 of the compressed key, bech32 under "sorvat", @scure/base), and an
// RFC 6979 low-S secp256k1 signature over the SHA-256 of the payload text (@noble/curves). The
// body is compact JSON with every object's keys in byte order. Run by hand after
// `npm ci` in ../keys (whose lock pins these packages):
//   node tests/crosscheck/intake/withdraw_bodies.mjs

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
const seed = mnemonicToSeedSync(keys.phrase, '');

const domain = 'sorvat/native-yield-withdraw-request/v1';
const createdAt = 1700000000;
const flags = ['claims_amount', 'claims_bridge_custody', 'claims_core_worth', 'claims_settlement_truth',
  'claims_yield_guarantee', 'direct_core_route', 'moves_value_by_itself', 'mutates_sorvat_balance'];

// Compact JSON with the keys of every object in byte order (these texts are ASCII, so code unit
// order is byte order).
function sortedJson(value) {
  if (Array.isArray(value)) return '[' + value.map(sortedJson).join(',') + ']';
  if (value !== null && typeof value === 'object') {
    return '{' + Object.keys(value).sort().map((k) => JSON.stringify(k) + ':' + sortedJson(value[k])).join(',') + '}';
  }
  return JSON.stringify(value);
}

function body(account, hostId, hostAccount) {
  const key = HDKey.fromMasterSeed(seed).derive(`m/44'/118'/${account}'/0/0`);
  const pubkey = secp256k1.getPublicKey(key.privateKey, true);
  const wallet = bech32.encode('sorvat', bech32.toWords(ripemd160(sha256(pubkey))));
  const expected = known.accounts.find((a) => a.index === account).sorvat_address;
  if (wallet !== expected) throw new Error(`account ${account}: ${wallet} != ${expected}`);
  const payload = [domain, wallet, hostId, hostAccount, String(createdAt)].join('|');
  const signature = secp256k1.sign(sha256(new TextEncoder().encode(payload)), key.privateKey, { lowS: true });
  const boundary = Object.fromEntries(flags.map((f) => [f, false]));
  const request = {
    boundary, created_at: createdAt, host_account: hostAccount, host_id: hostId,
    reason_tag: 'sorvat_native_yield_private_withdraw_request_intake', sorvat_wallet: wallet,
  };
  const envelope = {
    domain, sorvat_wallet_address: wallet, payload,
    signature: base64.encode(signature.toCompactRawBytes()), pubkey: base64.encode(pubkey),
  };
  return { account, host_id: hostId, host_account: hostAccount, created_at: createdAt, sorvat_wallet: wallet, payload,
    body: sortedJson({ request, wallet_signature: envelope }) };
}

const rows = [
  body(0, 'celestia', 'celestia1x'),
  body(0, 'cosmoshub-4', 'cosmos1x'),
  body(1, 'celestia', 'celestia1x'),
  body(1, 'cosmoshub-4', 'cosmos1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu'),
];
writeFileSync(join(here, 'withdraw_bodies.json'), JSON.stringify({ rows }, null, 1) + '\n');
