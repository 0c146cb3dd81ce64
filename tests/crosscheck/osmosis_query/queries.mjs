// Writes queries.json: the two Osmosis queries the page asks through "/abci_query" (the pool
// join quote, CalcJoinPoolShares, and a bank balance), their request bytes and answers, encoded
// by osmojs and cosmjs-types rather than the page's own writer and reader.
// Run by hand with `node tests/crosscheck/osmosis_query/queries.mjs` (packages of tests/peers/cosmos,
// so run scripts/setup first); web/test reads the frozen file.
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';

const require = createRequire(new URL('../../peers/cosmos/package.json', import.meta.url));
const gamm = require('osmojs/osmosis/gamm/v1beta1/query.js');
const bank = require('cosmjs-types/cosmos/bank/v1beta1/query');

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

const joins = [
  ['1', 'uosmo', '1'],
  ['7', 'uosmo', '1000000'],
  ['1464', 'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2', '123456789012345678901234567890'],
  ['18446744073709551615', 'uosmo', '5'],
].map(([poolId, denom, amount], i) => ({
  poolId, denom, amount,
  request: hex(gamm.QueryCalcJoinPoolSharesRequest.encode({ poolId: BigInt(poolId), tokensIn: [{ denom, amount }] }).finish()),
  shares: String(1000 + i * 997),
  answer: b64(gamm.QueryCalcJoinPoolSharesResponse.encode({ shareOutAmount: String(1000 + i * 997), tokensOut: [{ denom, amount }] }).finish()),
}));

const balances = [
  ['osmo1ica', 'gamm/pool/7', '42'],
  ['osmo1ica', 'gamm/pool/3492', null],
  ['osmo1qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq', 'uosmo', '0'],
].map(([address, denom, amount]) => ({
  address, denom, amount: amount ?? '0',
  request: hex(bank.QueryBalanceRequest.encode({ address, denom }).finish()),
  answer: b64(bank.QueryBalanceResponse.encode(amount === null ? {} : { balance: { denom, amount } }).finish()),
}));

writeFileSync(new URL('./queries.json', import.meta.url), JSON.stringify({ joins, balances }, null, 1) + '\n');
