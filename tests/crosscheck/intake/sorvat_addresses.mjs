// Writes sorvat_addresses.json: the Sorvat addresses of accounts 0 and 1 of
// ../keys/keys_fixture.json, their Cosmos address bytes re-encoded under the prefix "sorvat" by
// @cosmjs/encoding (the copy installed for the Cosmos test peer). Run by hand:
//   node tests/crosscheck/intake/sorvat_addresses.mjs
// make_fixture.py reads the result.

import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const peer = createRequire(join(here, '../../peers/cosmos/package.json'));
const { fromBech32, toBech32, fromHex, toHex } = peer('@cosmjs/encoding');

const keys = JSON.parse(readFileSync(join(here, '../keys/keys_fixture.json'), 'utf8'));
const accounts = [0, 1].map((index) => {
  const account = keys.accounts.find((a) => a.index === index);
  const { prefix, data } = fromBech32(account.velk_address, 90);
  if (prefix !== 'velk' || toHex(data) !== account.account_id) throw new Error('account ' + index + ' disagrees');
  return { index, velk_address: account.velk_address, sorvat_address: toBech32('sorvat', fromHex(account.account_id)) };
});
writeFileSync(join(here, 'sorvat_addresses.json'), JSON.stringify({ accounts }, null, 1) + '\n');
