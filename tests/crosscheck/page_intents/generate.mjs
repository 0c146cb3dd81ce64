// Writes page_intents.json: the intents the page must send for what a person enters in its forms,
// worked out from the intent field rules with published libraries and none of the page's code:
// @cosmjs/math turns whole units into base units, @cosmjs/encoding makes and checks the bech32
// addresses, and the time-out of an IBC transfer is counted here with BigInt. Each intent is
// written as the wallet prints a JSON object (keys in byte order, no white space), so the page's
// test compares text, not structure. It uses the packages of the Cosmos test peer (run
// `scripts/setup` first). Remake it from the repository root:
//
//   node tests/crosscheck/page_intents/generate.mjs
//
// web/test/intent_fixture.test.ts reads it.

import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, '..', '..', 'peers', 'cosmos', 'package.json'));
const { Decimal } = require('@cosmjs/math');
const { toBech32, fromBech32 } = require('@cosmjs/encoding');

const check = (cond, what) => { if (!cond) throw new Error('page intent cross-check: ' + what); };
const label = (text, size = 20) => createHash('sha256').update(text).digest().subarray(0, size);
const address = (prefix, text, size) => toBech32(prefix, label(text, size));
const U64_MAX = (1n << 64n) - 1n;
const U128_MAX = (1n << 128n) - 1n;

// The wallet's printed form of a JSON value: object keys in byte order at every level, compact.
function printed(value) {
  if (Array.isArray(value)) return `[${value.map(printed).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    const keys = Object.keys(value).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
    return `{${keys.map((key) => `${JSON.stringify(key)}:${printed(value[key])}`).join(',')}}`;
  }
  check(typeof value === 'string', `every field is a text, not ${JSON.stringify(value)}`);
  return JSON.stringify(value);
}

// Whole units typed by a person (white space around them dropped) in base units; never zero.
function base(amount, decimals, max = U128_MAX) {
  const atomics = Decimal.fromUserInput(amount.trim(), decimals).atomics;
  check(BigInt(atomics) > 0n && BigInt(atomics) <= max, `amount ${amount} in range`);
  return atomics;
}

function bech32(text) {
  const value = text.trim();
  fromBech32(value, 256);
  check(value === value.toLowerCase(), `${value} in lower case`);
  return value;
}

function proposal(text) {
  const value = text.trim();
  check(/^[1-9][0-9]*$/.test(value) && BigInt(value) <= U64_MAX, `proposal ${text}`);
  return value;
}

function option(text) {
  check(['1', '2', '3', '4'].includes(text), `option ${text}`);
  return text;
}

const channel = (text) => { const value = text.trim(); check(/^channel-(0|[1-9][0-9]*)$/.test(value), `channel ${text}`); return value; };
const TIMEOUT_NS = 10n * 60n * 1_000_000_000n;

// What each form makes of its inputs, by the kinds' field tables.
const build = {
  send: (i) => ({ kind: 'send', to: bech32(i.to), denom: i.denom, amount: base(i.amount, i.decimals) }),
  delegate: (i) => ({ kind: 'delegate', validator: bech32(i.validator), denom: i.denom, amount: base(i.amount, i.decimals) }),
  claim: (i) => ({ kind: 'claim', validators: i.validators.map(bech32) }),
  claimyield: (i) => ({ kind: 'claimyield', denoms: i.denoms }),
  governancevote: (i) => ({ kind: 'governancevote', proposal_id: proposal(i.proposal), option: option(i.option) }),
  axelargovernancevote: (i) => ({ kind: 'axelargovernancevote', proposal_id: proposal(i.proposal), option: option(i.option) }),
  icagovernancevote: (i) => ({
    kind: 'icagovernancevote', channel_id: i.channel, host_account: i.host_account, denom: i.denom,
    proposal_id: proposal(i.proposal), option: option(i.option),
  }),
  ibctransfer: (i) => ({
    kind: 'ibctransfer', source_channel: channel(i.channel), receiver: bech32(i.receiver), denom: i.denom,
    amount: base(i.amount, i.decimals), timeout_timestamp: (BigInt(i.now_ms) * 1_000_000n + TIMEOUT_NS).toString(),
    packet_memo: i.memo.trim() === '' ? '' : i.memo,
  }),
  icawithdrawreward: (i) => ({
    kind: 'icawithdrawreward', controller_port: i.controller_port, channel_id: i.channel, host_account: i.host_account,
    validator: bech32(i.validator), denom: i.denom,
  }),
  icasendhome: (i) => ({
    kind: 'icasendhome', controller_port: i.controller_port, channel_id: i.channel, host_account: i.host_account,
    denom: i.denom, gross_amount: base(i.amount, i.decimals, U64_MAX),
  }),
  userswap: (i) => ({
    kind: 'userswap', source_amount: base(i.amount, 6), target_asset: i.target_asset, recipient: bech32(i.recipient),
    min_output: base(i.least, i.target_decimals),
  }),
};

const OWN_SORVAT = address('sorvat', 'page intents: own account');
const ICA = {
  controller_port: `icacontroller-${OWN_SORVAT}`,
  channel: 'channel-31',
  host_account: address('osmo', 'page intents: interchain account', 32),
};
const RECIPIENT = address('velk', 'page intents: recipient');
const VALIDATOR_A = address('velkvaloper', 'page intents: validator a');
const VALIDATOR_B = address('velkvaloper', 'page intents: validator b');
const OSMO_RECEIVER = address('osmo', 'page intents: osmosis receiver');
const OSMO_VALIDATOR = address('osmovaloper', 'page intents: osmosis validator');
const BRIDGE_RECIPIENT = address('bridge', 'page intents: bridge recipient');
// The wallet's bridge pool (its setting) and a bridge payment memo written by hand.
const BRIDGE_POOL = 'bridge1aaxczy2u6vfgv83gmk9jmcacnee7gdavjshngq';
const BRIDGE_MEMO = JSON.stringify({
  type: 'bridge_user_swap_payment', source_chain: 'velk', request_id: 'req-page-1', target_asset: 'ATOM',
  recipient: BRIDGE_RECIPIENT, min_output: '4500000',
});

const inputs = [
  ['send of 1.5 VELK', 'send', { to: RECIPIENT, amount: '1.5', decimals: 6, denom: 'uvelk' }],
  ['send of one base unit, typed with spaces around', 'send', { to: ` ${RECIPIENT} `, amount: ' 0.000001 ', decimals: 6, denom: 'uvelk' }],
  ['send of the largest 128-bit amount', 'send', { to: RECIPIENT, amount: '340282366920938463463374607431768.211455', decimals: 6, denom: 'uvelk' }],
  ['delegation of 2 VELK', 'delegate', { validator: VALIDATOR_A, amount: '2', decimals: 6, denom: 'uvelk' }],
  ['delegation with a fraction and trailing zeros', 'delegate', { validator: VALIDATOR_B, amount: '12.340000', decimals: 6, denom: 'uvelk' }],
  ['claim from one validator', 'claim', { validators: [VALIDATOR_A] }],
  ['claim from two validators, in list order', 'claim', { validators: [VALIDATOR_B, VALIDATOR_A] }],
  ['claim of native yield', 'claimyield', { denoms: [] }],
  ['vote yes on Akash', 'governancevote', { proposal: '7', option: '1' }],
  ['vote no with veto on Axelar, largest proposal number', 'axelargovernancevote', { proposal: '18446744073709551615', option: '4' }],
  ['interchain-account vote abstain', 'icagovernancevote', { ...ICA, denom: 'uosmo', proposal: ' 812 ', option: '2' }],
  ['IBC transfer without memo', 'ibctransfer', { channel: 'channel-0', receiver: OSMO_RECEIVER, amount: '1', decimals: 6, denom: 'uvelk', now_ms: '1700000000000', memo: '' }],
  // The one memo the wallet signs on a plain transfer: a bridge swap's payment, through the bridge
  // route of the home chain to the bridge pool.
  ['IBC transfer with a bridge payment memo', 'ibctransfer', { channel: ' channel-12 ', receiver: BRIDGE_POOL, amount: '0.25', decimals: 6, denom: 'uvelk', now_ms: '1766000000123', memo: BRIDGE_MEMO }],
  ['interchain-account reward withdrawal', 'icawithdrawreward', { ...ICA, validator: OSMO_VALIDATOR, denom: 'uosmo' }],
  ['interchain-account send home of 2.5 OSMO', 'icasendhome', { ...ICA, denom: 'uosmo', amount: '2.5', decimals: 6 }],
  ['interchain-account send home of the largest 64-bit amount', 'icasendhome', { ...ICA, denom: 'uosmo', amount: '18446744073709.551615', decimals: 6 }],
  ['swap from the home chain to ATOM', 'userswap', { amount: '10', target_asset: 'ATOM', target_decimals: 6, recipient: BRIDGE_RECIPIENT, least: '4.5' }],
  ['swap from the home chain to ETH, 18 decimals', 'userswap', { amount: '0.5', target_asset: 'ETH', target_decimals: 18, recipient: BRIDGE_RECIPIENT, least: '0.000000000000000001' }],
];

const cases = inputs.map(([name, kind, input]) => {
  const intent = build[kind](input);
  check(intent.kind === kind, name);
  return { name, kind, input, intent_json: printed(intent) };
});
check(new Set(cases.map((c) => c.kind)).size === Object.keys(build).length, 'every kind has a case');

writeFileSync(join(here, 'page_intents.json'), `${JSON.stringify({ cases }, null, 2)}\n`);
console.log(`wrote ${cases.length} cases`);
