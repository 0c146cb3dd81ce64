// Writes journal_fixture.json: whole journal record files whose ids, hashes and evidence
// signatures are computed here with independent implementations (ethers for the key, the
// signature and its recovery; @noble/hashes for SHA-256 and Keccak-256), for the wallet's journal
// tests to read back, verify and re-sign. Run once with `npm ci && npm run generate`; CI reads the
// committed JSON.
//
// The record texts follow the journal's file form: members in field order, no white space, absent
// optionals as null (the operation's two receipts left out), "native_signature" last; the signed
// payload is the same text with "native_signature":"".

import { ethers } from 'ethers';
import { sha256 } from '@noble/hashes/sha256';
import { keccak_256 } from '@noble/hashes/sha3';

const EVIDENCE_DOMAIN_TAG = 'velk.wallet.evidence-signature.keccak-domain.1';
const PHRASE = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
const hex = (u8) => Buffer.from(u8).toString('hex');

const evidenceDigest = (label, payload) => {
  const l = Buffer.from(label, 'ascii');
  const p = Buffer.from(payload, 'utf8');
  const lenL = Buffer.alloc(2); lenL.writeUInt16BE(l.length);
  const lenP = Buffer.alloc(8); lenP.writeBigUInt64BE(BigInt(p.length));
  return keccak_256(Buffer.concat([Buffer.from(EVIDENCE_DOMAIN_TAG, 'ascii'), Buffer.from([0]), lenL, l, lenP, p]));
};

const wallet = ethers.HDNodeWallet.fromPhrase(PHRASE, undefined, "m/44'/60'/0'/0/0");
const signer = wallet.address.toLowerCase();
const key = new ethers.SigningKey(wallet.privateKey);

const sign = (label, payload) => {
  const digest = evidenceDigest(label, payload);
  const sig = key.sign(digest);
  const text = '0x' + sig.r.slice(2) + sig.s.slice(2) + (sig.v - 27).toString(16).padStart(2, '0');
  const recovered = ethers.recoverAddress(digest, sig).toLowerCase();
  if (recovered !== signer) throw new Error('cross-check disagreement: recovery');
  return text;
};

const idOf = (array) => hex(sha256(Buffer.from(JSON.stringify(array), 'utf8')));
const str = (s) => JSON.stringify(s);

// Transaction records: one Cosmos (upper-case SHA-256 hash), one EVM ("0x" Keccak-256), with an
// outcome and an abandonment mark.
const TX_LABEL = 'velk.wallet.transaction-journal.v1';
const transaction = ({ kind, chain, sequence, rawHex, request, outcome, abandoned }) => {
  const bytes = Buffer.from(rawHex, 'hex');
  const hash = kind === 'cosmos' ? hex(sha256(bytes)).toUpperCase() : '0x' + hex(keccak_256(bytes));
  const id = idOf([TX_LABEL, kind, signer, chain, sequence, hash]);
  const body = (signature) =>
    `{"version":1,"id":${str(id)},"kind":${str(kind)},"native_signer":${str(signer)},"chain_id":${str(chain)},` +
    `"sequence":${str(sequence)},"request":${request},"raw_hex":${str(rawHex)},"hash":${str(hash)},` +
    `"outcome":${outcome},"abandoned_at_ms":${abandoned},"native_signature":${str(signature)}}`;
  const payload = body('');
  return { label: TX_LABEL, id, hash, signing_bytes: payload, file: body(sign(TX_LABEL, payload)), signer };
};

// Operation records: one bare, one with admission and a funding receipt.
const OP_LABEL = 'velk.wallet.operation-journal.v1';
const operation = ({ kind, root, intent, admission, funding }) => {
  const id = idOf([OP_LABEL, signer, root]);
  const body = (signature) =>
    `{"version":1,"id":${str(id)},"native_signer":${str(signer)},"kind":${str(kind)},"root":${str(root)},` +
    `"intent":${intent},"admission_request":${admission ?? 'null'},"admission_response":null,` +
    `"abandoned_at_ms":null${funding ? `,"funding_receipt":${funding}` : ''},"native_signature":${str(signature)}}`;
  const payload = body('');
  return { label: OP_LABEL, id, signing_bytes: payload, file: body(sign(OP_LABEL, payload)), signer };
};

const root = 'c'.repeat(64);
const fundingRaw = Buffer.from('0a0b0c', 'hex');
const fixture = {
  phrase: PHRASE,
  signer,
  transactions: [
    transaction({ kind: 'cosmos', chain: 'velk-1', sequence: '0', rawHex: '0a02080112001a40' + 'ab'.repeat(64),
      request: '{"chain_id":"velk-1","memo":"tab\\tquote\\"","rest":"https://rest.test"}', outcome: 'null', abandoned: 'null' }),
    transaction({ kind: 'evm', chain: '137', sequence: '18446744073709551615', rawHex: '02f86c8189',
      request: '{"nonce":"18446744073709551615","value":1.5,"x":-0.0}',
      outcome: `{"code":4294967295,"height":"123","block_hash":${str('AB'.repeat(32))}}`, abandoned: '1700000000000' }),
  ],
  operations: [
    operation({ kind: 'lp_join', root, intent: `{"amount":1,"messageRoot":${str(root)}}` }),
    operation({ kind: 'bond', root: 'd'.repeat(64), intent: `{"messageRoot":${str('d'.repeat(64))}}`,
      admission: `{"intent":{"messageRoot":${str('d'.repeat(64))}},"nonce":"n"}`,
      funding: `{"code":0,"hash":${str(hex(sha256(fundingRaw)).toUpperCase())},"height":"+7","operationRoot":${str('d'.repeat(64))},` +
        `"rawHex":"0a0b0c","schema":"velk.wallet.legacyFundingReceipt.v1"}` }),
  ],
};
process.stdout.write(JSON.stringify(fixture, null, 2) + '\n');
