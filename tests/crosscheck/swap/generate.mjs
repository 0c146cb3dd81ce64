// Writes swap_fixture.json: whole EVM vault-swap state files for accounts 0 and 1 of the journal
// tests' phrase, with their payments signed and their references and evidence signatures
// computed here with independent implementations (ethers for keys, transactions, the call data
// and signature recovery; @noble/hashes for SHA-256 and Keccak-256). The record texts are written
// by this script's own compact writer, so the wallet's reader and writer meet an independent one.
// Run once with `npm ci && npm run generate`; CI reads the committed JSON.
// `node generate.mjs --delivered N DIR` instead writes N "delivered" swaps of account 0 (nonces
// 1000 and up) into DIR as their "settled" state files, for the swap journal's benchmark.
//
// Records: v3 in the four statuses (deliveries of accounts 0 and 1 on chain 1 and of account 0 on
// chain 137), a delivery without the assigned-vault fields (refused by the record check), a v2
// "delivered" record whose delivery signature does not verify, v1 "prepared" and "completed"
// records; for each v3 record the page's view. Each swap also lists its texts apart: the binding
// text and its reference, the 100-byte call data, the outcome, delivery and completion texts with
// their references and signatures.

import { ethers } from 'ethers';
import { sha256 } from '@noble/hashes/sha256';
import { keccak_256 } from '@noble/hashes/sha3';

const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const EVIDENCE_DOMAIN_TAG = 'velk.wallet.evidence-signature.keccak-domain.1';
const OUTCOME_LABEL = 'wallet.evm_vault_swap.source_outcome.signature.v1';
const DELIVERY_LABEL = 'wallet.evm_vault_swap.delivery.signature.v1';
const POOL = '0x3445b025977ca236335563117b4a69789d0889a4';
const INTAKE_CHAIN_1 = '0x2538874800a5e1aa50b4be9a3d776a2f9dcf2b43';
const INTAKE_CHAIN_137 = '0xf6fec4b80cb2f767e0eff026f7cd97febdd7d654';
const BRIDGE_ORIGIN = 'https://bridge.uvelk.io';
const VAULT = '0x7e5f4552091a69125d5dfcb7b8c2659029395bdf';  // the payment's destination
const SELECTOR = 'f4c6d9e0';

const hex = (u8) => Buffer.from(u8).toString('hex');
const sha256Ref = (text) => '0x' + hex(sha256(Buffer.from(text, 'utf8')));
const str = (s) => JSON.stringify(s);

// The compact writer: members in the given order, absent members (undefined) left out.
const object = (members) =>
  '{' +
  members
    .filter(([, v]) => v !== undefined)
    .map(([k, v]) => `${str(k)}:${v}`)
    .join(',') +
  '}';
const text = (v) => (v === undefined ? undefined : str(v));
const num = (v) => String(v);

// key=value evidence texts: a first line, then key=value lines, each ending in LF.
const evidenceText = (first, pairs) => first + '\n' + pairs.map(([k, v]) => `${k}=${v ?? ''}\n`).join('');

const evidenceDigest = (label, payload) => {
  const l = Buffer.from(label, 'ascii');
  const p = Buffer.from(payload, 'utf8');
  const lenL = Buffer.alloc(2); lenL.writeUInt16BE(l.length);
  const lenP = Buffer.alloc(8); lenP.writeBigUInt64BE(BigInt(p.length));
  return keccak_256(Buffer.concat([Buffer.from(EVIDENCE_DOMAIN_TAG, 'ascii'), Buffer.from([0]), lenL, l, lenP, p]));
};

const account = (n) => {
  const wallet = ethers.HDNodeWallet.fromPhrase(PHRASE, undefined, `m/44'/60'/${n}'/0/0`);
  const address = wallet.address.toLowerCase();
  const key = new ethers.SigningKey(wallet.privateKey);
  const sign = (label, payload) => {
    const digest = evidenceDigest(label, payload);
    const sig = key.sign(digest);
    if (ethers.recoverAddress(digest, sig).toLowerCase() !== address) throw new Error('cross-check disagreement');
    return '0x' + sig.r.slice(2) + sig.s.slice(2) + (sig.v - 27).toString(16).padStart(2, '0');
  };
  return { n, wallet, address, sign };
};

const BINDING_KEYS = ['chain_id', 'nonce', 'owner', 'source_amount_base_units', 'rail', 'route_id', 'target_asset',
  'target_denom', 'recipient', 'min_output_base', 'pool', 'tx_to', 'account_id', 'pay_denom'];
const bindingJson = (b) => object(BINDING_KEYS.map((k) => [k, text(b[k])]));
const bindingText = (b) => evidenceText('wallet.evm_vault_swap.authorization.v1', BINDING_KEYS.map((k) => [k, b[k]]));

// The two rails of the fixture and what they fix.
const RAILS = {
  'eth-cosmos': { chainId: 1, route: 'ethereum-eth-atom-opening', asset: 'ATOM', denom: 'uatom', pay: 'ueth',
    recipient: 'cosmos1qypqxpq9qcrsszg2pvxq6rs0zqg3yyc5lzv7xu', path: '/eth-vault-swap-to-cosmos',
    kind: 'deliver_eth_to_cosmos', intake: INTAKE_CHAIN_1 },
  'pol-eth': { chainId: 137, route: 'polygon-pol-eth-opening', asset: 'ETH', denom: 'ueth', pay: 'upol',
    recipient: 'eth recipient 0x1111', path: '/pol-vault-swap-to-eth', kind: 'deliver_pol_to_eth',
    intake: INTAKE_CHAIN_137 },
};

// A prepared swap: the binding, the signed payment and the authorization.
const prepare = async (acct, nonce, amount, railName = 'eth-cosmos') => {
  const rail = RAILS[railName];
  const binding = {
    chain_id: String(rail.chainId), nonce: String(nonce), owner: acct.address,
    source_amount_base_units: String(amount), rail: railName, route_id: rail.route, target_asset: rail.asset,
    target_denom: rail.denom, recipient: rail.recipient, min_output_base: '990000', pool: POOL, tx_to: VAULT,
    account_id: `account-${acct.n}`, pay_denom: rail.pay,
  };
  const evidenceRef = sha256Ref(bindingText(binding));
  const data = '0x' + SELECTOR + ethers.AbiCoder.defaultAbiCoder()
    .encode(['address', 'uint256', 'bytes32'], [POOL, amount, evidenceRef]).slice(2);
  const tx = {
    type: 2, chainId: rail.chainId, nonce, maxPriorityFeePerGas: 1500000000n, maxFeePerGas: 40000000000n, gasLimit: 180000n,
    to: VAULT, value: 0n, data, accessList: [],
  };
  const raw = await acct.wallet.signTransaction(tx);
  const rawBytes = Buffer.from(raw.slice(2), 'hex');
  const payTx = '0x' + hex(keccak_256(rawBytes));
  if (ethers.Transaction.from(raw).hash !== payTx) throw new Error('cross-check disagreement: hash');
  if (ethers.Transaction.from(raw).from.toLowerCase() !== acct.address) throw new Error('cross-check disagreement: signer');
  const stored = {
    chain_id: String(rail.chainId), nonce: String(nonce), max_priority_fee_per_gas: '1500000000', max_fee_per_gas: '40000000000',
    gas_limit: '180000', to: VAULT, value: '0', data: data.toLowerCase(),
  };
  const authorization = {
    schema: 'wallet.evm_vault_swap.authorization.v1', proof_kind: 'eip1559_user_withdraw_evidence_v1',
    pay_tx: payTx, evidence_ref: evidenceRef, binding,
  };
  const texts = { binding_text: bindingText(binding), evidence_ref: evidenceRef, call_data: data.toLowerCase() };
  return { acct, rail, binding, stored, authorization, raw: raw.toLowerCase(), payTx, rawSha: sha256Ref(rawBytes), texts };
};

const storedJson = (t) => object(['chain_id', 'nonce', 'max_priority_fee_per_gas', 'max_fee_per_gas', 'gas_limit', 'to',
  'value', 'data'].map((k) => [k, text(t[k])]));
const authorizationJson = (a) => object([['schema', text(a.schema)], ['proof_kind', text(a.proof_kind)],
  ['pay_tx', text(a.pay_tx)], ['evidence_ref', text(a.evidence_ref)], ['binding', bindingJson(a.binding)]]);

const OUTCOME_TEXT_KEYS = ['verification', 'chain_id', 'pay_tx', 'outcome', 'finalized_block_number',
  'finalized_block_hash', 'finality_method', 'finalized_head_number', 'finality_confirmations', 'observed_at_unix_ms',
  'native_signer'];
// Chain 1 finalizes by the tag, chain 137 by twelve confirmations under the head.
const sourceOutcome = (swap, word) => {
  const byTag = swap.rail.chainId === 1;
  const o = {
    schema: 'wallet.evm_vault_swap.source_outcome.v2', verification: 'native_rpc_exact_finalized_receipt_signed_v2',
    chain_id: swap.binding.chain_id, pay_tx: swap.payTx, outcome: word, finalized_block_number: '19000000',
    finalized_block_hash: '0x' + hex(keccak_256(Buffer.from(`block ${swap.payTx}`))),
    finality_method: byTag ? 'canonical_finalized_block_tag_v1' : 'canonical_head_confirmations_v1',
    finalized_head_number: byTag ? '19000031' : '19000011', finality_confirmations: byTag ? 32 : 12,
    observed_at_unix_ms: 1765000100000, native_signer: swap.acct.address,
  };
  const t = evidenceText(o.schema, OUTCOME_TEXT_KEYS.map((k) => [k, String(o[k])]));
  o.outcome_ref = sha256Ref(t);
  o.native_signature = swap.acct.sign(OUTCOME_LABEL, t);
  Object.assign(swap.texts, { outcome_text: t, outcome_ref: o.outcome_ref, outcome_signature: o.native_signature });
  return o;
};
const outcomeJson = (o) => object([
  ['schema', text(o.schema)], ['verification', text(o.verification)], ['chain_id', text(o.chain_id)],
  ['pay_tx', text(o.pay_tx)], ['outcome', text(o.outcome)], ['finalized_block_number', text(o.finalized_block_number)],
  ['finalized_block_hash', text(o.finalized_block_hash)], ['finality_method', text(o.finality_method)],
  ['finalized_head_number', text(o.finalized_head_number)], ['finality_confirmations', num(o.finality_confirmations)],
  ['observed_at_unix_ms', num(o.observed_at_unix_ms)], ['outcome_ref', text(o.outcome_ref)],
  ['native_signer', text(o.native_signer)], ['native_signature', text(o.native_signature)]]);

const DELIVERY_TEXT_KEYS = ['verification', 'bridge_origin', 'endpoint_path', 'pay_tx', 'authorization_evidence_ref',
  'target_asset', 'target_denom', 'recipient', 'source_amount_base_units', 'min_output_base', 'assigned_vault',
  'assigned_vault_account_ref', 'assigned_vault_intake', 'assigned_vault_query_block', 'delivery_denom', 'output_base',
  'delivery_ref', 'proof_kind', 'bridge_response_sha256', 'fetched_at_unix_ms', 'native_signer'];
const delivery = (swap, withOptional, label = DELIVERY_LABEL) => {
  const b = swap.binding;
  const deliveryRef = hex(sha256(Buffer.from(`delivery ${swap.payTx}`)));
  const assigned = withOptional
    ? { assigned_vault: VAULT, assigned_vault_account_ref: '0x' + hex(sha256(Buffer.from(`account ${b.owner}`))),
        assigned_vault_intake: swap.rail.intake, assigned_vault_query_block: '0x121eac0' }
    : { assigned_vault: VAULT };
  // The bridge's reply as received: indented, with members of its own at both levels and a quoted
  // note, so that its escapes show.
  const reply = JSON.stringify({
    status: 'delivered', receipt_schema: 'wallet_swap_delivery.v1', source: swap.rail.kind, pay_tx: swap.payTx,
    paid_wei: b.source_amount_base_units, eth_owner: b.owner, recipient: b.recipient, target_asset: b.target_asset,
    target_denom: b.target_denom, min_output_base: b.min_output_base, broadcast_requested: true,
    source_authorization: {
      schema: 'wallet.evm_vault_swap.authorization.v1', proof_kind: 'eip1559_user_withdraw_evidence_v1',
      pay_tx: swap.payTx, evidence_ref: swap.authorization.evidence_ref, route_id: b.route_id,
      authorization_verified: true, ...assigned, checked_at: 1765000150,
    },
    delivery_denom: b.target_denom, output_base: '995000', delivery_ref: deliveryRef,
    delivery_proof_kind: 'bridge_user_swap_delivery', note: 'delivered to "cosmos" \\ recipient',
  }, null, 2);
  const e = {
    schema: 'wallet.evm_vault_swap.delivery.v2', verification: 'native_https_exact_bridge_receipt_signed_v2',
    bridge_origin: BRIDGE_ORIGIN, endpoint_path: swap.rail.path, pay_tx: swap.payTx,
    authorization_evidence_ref: swap.authorization.evidence_ref, target_asset: b.target_asset,
    target_denom: b.target_denom, recipient: b.recipient, source_amount_base_units: b.source_amount_base_units,
    min_output_base: b.min_output_base, ...assigned, delivery_denom: b.target_denom, output_base: '995000',
    delivery_ref: deliveryRef, proof_kind: 'bridge_user_swap_delivery', bridge_response_json: reply,
    bridge_response_sha256: sha256Ref(reply), fetched_at_unix_ms: 1765000200000, native_signer: swap.acct.address,
  };
  const t = evidenceText(e.schema, DELIVERY_TEXT_KEYS.map((k) => [k, e[k] === undefined ? '' : String(e[k])]));
  e.delivery_evidence_ref = sha256Ref(t);
  e.native_signature = swap.acct.sign(label, t);
  Object.assign(swap.texts, { delivery_text: t, delivery_evidence_ref: e.delivery_evidence_ref,
    delivery_signature: e.native_signature });
  return e;
};
const deliveryJson = (e) => object([
  ...['schema', 'verification', 'bridge_origin', 'endpoint_path', 'pay_tx', 'authorization_evidence_ref',
    'target_asset', 'target_denom', 'recipient', 'source_amount_base_units', 'min_output_base', 'assigned_vault',
    'assigned_vault_account_ref', 'assigned_vault_intake', 'assigned_vault_query_block', 'delivery_denom',
    'output_base', 'delivery_ref', 'proof_kind', 'bridge_response_json', 'bridge_response_sha256']
    .map((k) => [k, text(e[k])]),
  ['fetched_at_unix_ms', num(e.fetched_at_unix_ms)], ['delivery_evidence_ref', text(e.delivery_evidence_ref)],
  ['native_signer', text(e.native_signer)], ['native_signature', text(e.native_signature)]]);

const recordMembers = (swap, status, outcome, del) => [
  ['status', text(status)], ['created_at_unix_ms', num(1765000000000 + swap.acct.n)], ['pay_tx', text(swap.payTx)],
  ['raw_tx', text(swap.raw)], ['raw_tx_sha256', text(swap.rawSha)], ['tx', storedJson(swap.stored)],
  ['binding', bindingJson(swap.binding)], ['authorization', authorizationJson(swap.authorization)],
  ['source_outcome', outcome && outcomeJson(outcome)], ['delivery', del && deliveryJson(del)]];
const record = (schema, swap, status, outcome, del) =>
  object([['schema', text(schema)], ...recordMembers(swap, status, outcome, del)]);
const view = (swap, status, outcome, del) =>
  object(recordMembers(swap, status, outcome, del).filter(([k]) => k !== 'raw_tx'));

const COMPLETION_TEXT_KEYS = ['verification', 'pay_tx', 'authorization_evidence_ref', 'delivery_ref',
  'accounting_outcome', 'recorded_at_unix_ms'];
const completion = (swap) => {
  const c = {
    schema: 'wallet.evm_vault_swap.completion.v1', verification: 'caller_asserted_unverified', pay_tx: swap.payTx,
    authorization_evidence_ref: swap.authorization.evidence_ref,
    delivery_ref: hex(sha256(Buffer.from(`completion ${swap.payTx}`))), accounting_outcome: 'delivered',
    recorded_at_unix_ms: 1765000300000,
  };
  const t = evidenceText(c.schema, COMPLETION_TEXT_KEYS.map((k) => [k, String(c[k])]));
  c.completion_ref = sha256Ref(t);
  Object.assign(swap.texts, { completion_text: t, completion_ref: c.completion_ref });
  return c;
};
const completionJson = (c) => object([...['schema', 'verification', 'pay_tx', 'authorization_evidence_ref',
  'delivery_ref', 'accounting_outcome'].map((k) => [k, text(c[k])]), ['recorded_at_unix_ms', num(c.recorded_at_unix_ms)],
  ['completion_ref', text(c.completion_ref)]]);
const legacy = (swap, status, c) => object([['schema', text('wallet.evm_vault_swap.journal.v1')],
  ...recordMembers(swap, status).slice(0, 8), ['completion', c && completionJson(c)]]);

const a0 = account(0);
const a1 = account(1);
const files = [];

if (process.argv[2] === '--delivered') {
  const { writeFileSync } = await import('node:fs');
  const count = Number(process.argv[3]);
  for (let i = 0; i < count; ++i) {
    const s = await prepare(a0, 1000 + i, 1000000000000000n + BigInt(i));
    const file = record('wallet.evm_vault_swap.journal.v3', s, 'delivered', sourceOutcome(s, 'success'), delivery(s, true));
    writeFileSync(`${process.argv[4]}/${s.payTx.slice(2)}.settled`, file, { mode: 0o600 });
  }
  process.exit(0);
}
const current = (name, swap, status, outcome, del, valid = true) => files.push({
  name, account: swap.acct.n, owner: swap.acct.address, pay_tx: swap.payTx, schema: 'v3', valid,
  file: record('wallet.evm_vault_swap.journal.v3', swap, status, outcome, del), view: view(swap, status, outcome, del),
  texts: swap.texts,
});
const older = (name, swap, schema, file) => files.push({
  name, account: swap.acct.n, owner: swap.acct.address, pay_tx: swap.payTx, schema, valid: true, file,
  texts: swap.texts,
});

{
  const s = await prepare(a0, 5, 1000000000000000n);
  current('v3_prepared', s, 'prepared');
}
{
  const s = await prepare(a1, 0, 2500000000000000n);
  current('v3_source_succeeded', s, 'source_succeeded', sourceOutcome(s, 'success'));
}
{
  const s = await prepare(a0, 6, 3000000000000000n);
  current('v3_source_reverted_manual', s, 'source_reverted_manual', sourceOutcome(s, 'reverted'));
}
{
  const s = await prepare(a1, 1, 4000000000000000n);
  current('v3_delivered_with_optional', s, 'delivered', sourceOutcome(s, 'success'), delivery(s, true));
}
{
  const s = await prepare(a0, 7, 5000000000000000n);
  current('v3_delivered', s, 'delivered', sourceOutcome(s, 'success'), delivery(s, true));
}
{
  // Without the assigned-vault fields: it reads, but the record check refuses it.
  const s = await prepare(a0, 10, 5500000000000000n);
  current('v3_delivered_without_optional', s, 'delivered', sourceOutcome(s, 'success'), delivery(s, false), false);
}
{
  const s = await prepare(a0, 9, 9000000000000000n, 'pol-eth');
  current('v3_delivered_pol_eth', s, 'delivered', sourceOutcome(s, 'success'), delivery(s, true));
}
{
  // Signed under the outcome's label, so the delivery signature does not verify.
  const s = await prepare(a1, 2, 6000000000000000n);
  older('v2_delivered_bad_signature', s, 'v2', record('wallet.evm_vault_swap.journal.v2', s, 'delivered',
    sourceOutcome(s, 'success'), delivery(s, true, OUTCOME_LABEL)));
}
{
  const s = await prepare(a0, 8, 7000000000000000n);
  older('v1_prepared', s, 'v1', legacy(s, 'prepared'));
}
{
  const s = await prepare(a1, 3, 8000000000000000n);
  older('v1_completed', s, 'v1', legacy(s, 'completed', completion(s)));
}

process.stdout.write(JSON.stringify({
  phrase: PHRASE, pool: POOL, vault: VAULT, outcome_label: OUTCOME_LABEL, delivery_label: DELIVERY_LABEL,
  accounts: [a0.address, a1.address], files,
}, null, 2) + '\n');
