// Writes keys_fixture.json: expected values for the key, address, signature and transaction tests,
// computed with independent published implementations (ethers, @scure/bip39, @scure/bip32,
// @cosmjs, @noble/hashes, Node's own Ed25519, and Debian's python3-mnemonic as a second BIP-39
// opinion). Run once with `npm ci && npm run generate`; the JSON is committed and the C++ tests
// read it without network.
//
// The fixed texts below (requester label, evidence domain tag) must equal the wallet's own.

import { execFileSync } from 'node:child_process';
import { createHash, createPrivateKey, createPublicKey } from 'node:crypto';
import { entropyToMnemonic, mnemonicToSeedSync } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english';
import { HDKey } from '@scure/bip32';
import { rawSecp256k1PubkeyToRawAddress } from '@cosmjs/amino';
import { toBech32 } from '@cosmjs/encoding';
import { keccak_256 } from '@noble/hashes/sha3';
import { ethers } from 'ethers';

const REQUESTER_LABEL = 'velk.wallet.requester-ed25519-key.v1';
const EVIDENCE_DOMAIN_TAG = 'velk.wallet.evidence-signature.keccak-domain.1';
const PHRASE = 'legal winner thank year wave sausage worth useful legal winner thank yellow';

const hex = (u8) => Buffer.from(u8).toString('hex');
const unhex = (h) => Uint8Array.from(Buffer.from(h.replace(/^0x/, ''), 'hex'));
const check = (cond, what) => { if (!cond) throw new Error('cross-check disagreement: ' + what); };

// --- BIP-39: entropy -> words -> seed (empty passphrase), two implementations must agree
const entropies = [
  '00000000000000000000000000000000', '7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f', '80808080808080808080808080808080',
  'ffffffffffffffffffffffffffffffff', '000000000000000000000000000000000000000000000000',
  '7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f7f', '0000000000000000000000000000000000000000000000000000000000000000',
  'ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff', '9e885d952ad362caeb4efe34a8e91bd2',
  '6610b25967cdcca9d59875f5cb50b0ea75433311869e930b', '68a79eaca2324873eacc50cb9c6eca8cc68ea5d936f98787c60c7ebc74e6ce7c',
  'c0ba5a8e914111210f2bd131f3d5e08d', '23db8160a31d3e97e3e2f2a3fd8fb4e4ed02d8c9a8a7ea1e',
];
const pyScript = `
import sys, json
from mnemonic import Mnemonic
m = Mnemonic("english")
out = []
for e in json.loads(sys.argv[1]):
    words = m.to_mnemonic(bytes.fromhex(e))
    out.append([words, Mnemonic.to_seed(words, "").hex()])
print(json.dumps(out))
`;
const py = JSON.parse(execFileSync('/usr/bin/python3', ['-c', pyScript, JSON.stringify(entropies)]).toString());
const bip39 = entropies.map((entropy, i) => {
  const words = entropyToMnemonic(unhex(entropy), wordlist);
  const seed = hex(mnemonicToSeedSync(words, ''));
  check(py[i][0] === words && py[i][1] === seed, 'bip39 ' + entropy);
  return { entropy, words, seed };
});

// --- BIP-32 published test vectors 1 to 3 (seeds and paths), serialised by @scure/bip32
const bip32Vectors = [
  { seed: '000102030405060708090a0b0c0d0e0f',
    paths: ["m", "m/0'", "m/0'/1", "m/0'/1/2'", "m/0'/1/2'/2", "m/0'/1/2'/2/1000000000"] },
  { seed: 'fffcf9f6f3f0edeae7e4e1dedbd8d5d2cfccc9c6c3c0bdbab7b4b1aeaba8a5a29f9c999693908d8a8784817e7b7875726f6c696663605d5a5754514e4b484542',
    paths: ["m", "m/0", "m/0/2147483647'", "m/0/2147483647'/1", "m/0/2147483647'/1/2147483646'", "m/0/2147483647'/1/2147483646'/2"] },
  { seed: '4b381541583be4423346c643850da4b320e46a87ae3d2a4e6da11eba819cd4acba45d239319ac14f863b8d5ab5a0d0c64d2e8a1e7d1457df2e5a3c51c73235be',
    paths: ["m", "m/0'"] },
];
const bip32 = bip32Vectors.map(({ seed, paths }) => ({
  seed,
  keys: paths.map((path) => ({ path, xprv: HDKey.fromMasterSeed(unhex(seed)).derive(path).privateExtendedKey })),
}));

// --- Accounts 0, 1 and 5 of a fixed phrase: Cosmos key, id and address; EVM address; requester key
const seed = mnemonicToSeedSync(PHRASE, '');
const root = HDKey.fromMasterSeed(seed);
const ed25519Public = (seed32) => {
  const der = Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), Buffer.from(seed32)]);
  const jwk = createPublicKey(createPrivateKey({ key: der, format: 'der', type: 'pkcs8' })).export({ format: 'jwk' });
  return Buffer.from(jwk.x, 'base64url').toString('hex');
};
const requesterOf = (secret) =>
  ed25519Public(createHash('sha256').update(Buffer.concat([Buffer.from(REQUESTER_LABEL, 'ascii'), Buffer.from(secret)])).digest());
const accounts = [0, 1, 5].map((n) => {
  const cosmos = root.derive(`m/44'/118'/${n}'/0/0`);
  const id = rawSecp256k1PubkeyToRawAddress(cosmos.publicKey);
  const evm = ethers.HDNodeWallet.fromPhrase(PHRASE, '', `m/44'/60'/${n}'/0/0`);
  const evmScure = root.derive(`m/44'/60'/${n}'/0/0`);
  check(hex(evmScure.privateKey) === evm.privateKey.slice(2), 'evm key ' + n);
  return {
    index: n,
    cosmos_private_key: hex(cosmos.privateKey),
    cosmos_public_key: hex(cosmos.publicKey),
    account_id: hex(id),
    velk_address: toBech32('velk', id),
    osmo_address: toBech32('osmo', id),
    eth_private_key: evm.privateKey.slice(2),
    eth_address: evm.address,
  };
});
const importedKey = '4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318';
const imported = {
  secret: importedKey,
  account_id: hex(rawSecp256k1PubkeyToRawAddress(ethers.SigningKey.computePublicKey('0x' + importedKey, true).slice(2)
    .match(/../g).map((b) => parseInt(b, 16)))),
  eth_address: new ethers.Wallet('0x' + importedKey).address,
  requester_public_key: requesterOf(unhex(importedKey)),
};
const requester = { seed_requester_public_key: requesterOf(seed) };

// --- EIP-55 of random addresses
const eip55 = [];
for (let i = 0; i < 12; i++) {
  const lower = '0x' + hex(keccak_256(new TextEncoder().encode('eip55-' + i))).slice(0, 40);
  eip55.push({ lower, checksummed: ethers.getAddress(lower) });
}

// --- Keccak-256 around the 136-byte rate
const keccak = [0, 1, 135, 136, 137, 271, 272, 273, 1000].map((len) => {
  const data = Uint8Array.from({ length: len }, (_, i) => (i * 31 + 7) & 0xff);
  return { len, digest: hex(keccak_256(data)) };
});

// --- Signed EIP-1559 transactions (account keys from above)
const walletOf = (n) => new ethers.Wallet('0x' + accounts.find((a) => a.index === n).eth_private_key);
const baseTxs = [
  { name: 'transfer', account: 0, tx: { chainId: 1, nonce: 0, maxPriorityFeePerGas: 1500000000, maxFeePerGas: 30000000000,
      gasLimit: 21000, to: '0x3535353535353535353535353535353535353535', value: 1000000000000000000n, data: '0x' } },
  { name: 'zero value transfer', account: 1, tx: { chainId: 1, nonce: 7, maxPriorityFeePerGas: 0, maxFeePerGas: 1,
      gasLimit: 21000, to: '0x0000000000000000000000000000000000000001', value: 0, data: '0x' } },
  { name: 'contract call', account: 0, tx: { chainId: 1, nonce: 42, maxPriorityFeePerGas: 2000000000, maxFeePerGas: 80000000000,
      gasLimit: 65000, to: '0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48', value: 0,
      data: '0xa9059cbb000000000000000000000000d8da6bf26964af9d7eed9e03e53415d37aa9604500000000000000000000000000000000000000000000000000000000000f4240' } },
  { name: 'contract creation', account: 5, tx: { chainId: 1, nonce: 3, maxPriorityFeePerGas: 1000000000, maxFeePerGas: 50000000000,
      gasLimit: 1200000, to: null, value: 0, data: '0x6080604052348015600f57600080fd5b50603f80601d6000396000f3fe6080604052600080fdfea164736f6c6343000813000a' } },
  { name: 'polygon transfer', account: 1, tx: { chainId: 137, nonce: 255, maxPriorityFeePerGas: 30000000000, maxFeePerGas: 250000000000,
      gasLimit: 21000, to: '0x7ceb23fd6bc0add59e62ac25578270cff1b9f619', value: 123456789012345678n, data: '0x' } },
  { name: 'large fields', account: 0, tx: { chainId: 18446744073709551615n, nonce: 9007199254740991,
      maxPriorityFeePerGas: 18446744073709551615n, maxFeePerGas: 18446744073709551615n, gasLimit: 18446744073709551615n,
      to: '0xffffffffffffffffffffffffffffffffffffffff', value: 18446744073709551615n, data: '0x00' } },
];
const txOut = async (name, account, tx) => {
  const wallet = walletOf(account);
  const raw = await wallet.signTransaction({ type: 2, accessList: [], ...tx });
  const parsed = ethers.Transaction.from(raw);
  return {
    name, account,
    chain_id: BigInt(tx.chainId).toString(), nonce: BigInt(tx.nonce).toString(),
    max_priority_fee_per_gas: BigInt(tx.maxPriorityFeePerGas).toString(), max_fee_per_gas: BigInt(tx.maxFeePerGas).toString(),
    gas_limit: BigInt(tx.gasLimit).toString(), to: tx.to, value: BigInt(tx.value).toString(), data: tx.data.slice(2),
    signing_hash: parsed.unsignedHash.slice(2), raw: raw.slice(2), hash: ethers.keccak256(raw).slice(2),
    y_parity: parsed.signature.yParity, r: parsed.signature.r.slice(2), s: parsed.signature.s.slice(2),
    from: wallet.address.toLowerCase(),
  };
};
const transactions = [];
for (const t of baseTxs) transactions.push(await txOut(t.name, t.account, t.tx));
// The first nonces whose signature has r, then s, starting with a zero byte; and one of each parity.
const findCase = async (name, pred) => {
  for (let nonce = 0; nonce < 5000; nonce++) {
    const t = await txOut(name, 0, { chainId: 1, nonce, maxPriorityFeePerGas: 1, maxFeePerGas: 2, gasLimit: 21000,
      to: '0x3535353535353535353535353535353535353535', value: 1, data: '0x' });
    if (pred(t)) return t;
  }
  throw new Error('no case for ' + name);
};
transactions.push(await findCase('short r', (t) => t.r.startsWith('00')));
transactions.push(await findCase('short s', (t) => t.s.startsWith('00')));
transactions.push(await findCase('y parity 0', (t) => t.y_parity === 0));
transactions.push(await findCase('y parity 1', (t) => t.y_parity === 1));

// --- Evidence digests and signatures (digest layout: tag, 0x00, u16 label length, label, u64 payload length, payload)
const evidenceDigest = (label, payload) => {
  const l = Buffer.from(label, 'ascii');
  const p = Buffer.from(payload);
  const lenL = Buffer.alloc(2); lenL.writeUInt16BE(l.length);
  const lenP = Buffer.alloc(8); lenP.writeBigUInt64BE(BigInt(p.length));
  return keccak_256(Buffer.concat([Buffer.from(EVIDENCE_DOMAIN_TAG, 'ascii'), Buffer.from([0]), lenL, l, lenP, p]));
};
const evidence = [
  { account: 0, label: 'velk.wallet.transaction-journal.v1', payload: '{"kind":"evm","nonce":"1"}' },
  { account: 1, label: 'wallet.evm_vault_swap.delivery.signature.v1', payload: 'delivery text' },
  { account: 5, label: 'wallet.evm_vault_swap.source_outcome.signature.v1', payload: 'x'.repeat(1000) },
  { account: 0, label: 'L', payload: 'p' },
].map((e) => {
  const digest = evidenceDigest(e.label, Buffer.from(e.payload, 'utf8'));
  const sig = new ethers.SigningKey('0x' + accounts.find((a) => a.index === e.account).eth_private_key).sign(digest);
  return { ...e, digest: hex(digest), signature: '0x' + sig.r.slice(2) + sig.s.slice(2) + (sig.v - 27).toString(16).padStart(2, '0'),
    address: accounts.find((a) => a.index === e.account).eth_address.toLowerCase() };
});

const fixture = { phrase: PHRASE, seed: hex(seed), bip39, bip32, accounts, imported, requester, eip55, keccak, transactions, evidence };
process.stdout.write(JSON.stringify(fixture, null, 1) + '\n');
