// Writes onboard_cases.json: the provider onboarding material of accounts 0 and 1 of the test
// phrase for several timestamps, computed with @cosmjs (the address bytes with
// rawSecp256k1PubkeyToRawAddress, the RFC 6979 low-S signature with Secp256k1.createSignature
// over SHA-256 of the statement) from the private keys in ../keys/keys_fixture.json.
// Run by hand: node onboard.mjs > onboard_cases.json (uses the Cosmos stand-in's node_modules).

import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '../../peers/cosmos/package.json'));
const { rawSecp256k1PubkeyToRawAddress } = require('@cosmjs/amino');
const { Secp256k1, sha256 } = require('@cosmjs/crypto');

const hex = (u8) => Buffer.from(u8).toString('hex');
const keys = JSON.parse(readFileSync(join(here, '../keys/keys_fixture.json'), 'utf8'));

const cases = [];
for (const index of [0, 1]) {
  const account = keys.accounts.find((a) => a.index === index);
  const priv = Uint8Array.from(Buffer.from(account.cosmos_private_key, 'hex'));
  const { pubkey } = await Secp256k1.makeKeypair(priv);
  const compressed = Secp256k1.compressPubkey(pubkey);
  const providerId = 'wallet-' + hex(rawSecp256k1PubkeyToRawAddress(compressed));
  for (const ts of ['0', '-5', '1700000000', '-9223372036854775808']) {
    const statement = 'dovek-provider-onboard:' + providerId + ':' + ts;
    const sig = await Secp256k1.createSignature(sha256(Buffer.from(statement, 'utf8')), priv);
    cases.push({ account: index, ts, statement, provider_id: providerId, pubkey: hex(compressed),
                 sig: hex(Buffer.concat([sig.r(32), sig.s(32)])) });
  }
}
process.stdout.write(JSON.stringify({ cases }, null, 1) + '\n');
