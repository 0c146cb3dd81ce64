// Writes import_fixture.json: deposits made elsewhere, for the import of a bond or LP operation.
// Every transaction is built with cosmjs-types and signed with @cosmjs/proto-signing from the test
// phrase (account 0, m/44'/118'/0'/0/0) under its chain's prefix, never with the wallet's encoder;
// the refused forms are small hand edits of the same messages, signed as they stand. Also written:
// the approval text and the dialog message the wallet must show when it imports "sorvat_send"
// included at height "101" (the first block the node stand-in makes after a reset).
// Uses the packages of the Cosmos test peer (run scripts/setup first). Run by hand:
//   node tests/crosscheck/import/generate.mjs

import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const peer = createRequire(join(here, '../../peers/cosmos/package.json'));
const { DirectSecp256k1HdWallet, makeCosmoshubPath, makeSignDoc } = peer('@cosmjs/proto-signing');
const { toBase64, fromBase64, toHex } = peer('@cosmjs/encoding');
const { TxRaw, TxBody, AuthInfo } = peer('cosmjs-types/cosmos/tx/v1beta1/tx');
const { PubKey } = peer('cosmjs-types/cosmos/crypto/secp256k1/keys');
const { SignMode } = peer('cosmjs-types/cosmos/tx/signing/v1beta1/signing');
const { MsgSend } = peer('cosmjs-types/cosmos/bank/v1beta1/tx');
const { MsgTransfer } = peer('cosmjs-types/ibc/applications/transfer/v1/tx');

const kPhrase = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
const kAccountNumber = 7n;
// The deposit accounts the wallet is built with (app/settings/settings.cpp).
const kDepositAccounts = {
  sorvat: 'sorvat1rpt4mfxh46jy3ytuygfjr8phk9jtqhsv29t3nr',
  bridge: 'bridge17suf2mcq50e8rd6dxn29se5246jxyjsk544s5a',
  velk: 'velk18kjpykemc4q3eqmtvgjttwvs0v8ctamv9xphqr',
};
const kChains = {
  sorvat: { chainId: 'sorvat-1', prefix: 'sorvat', fee: 'usorvat' },
  bridge: { chainId: 'bridge-1', prefix: 'bridge', fee: 'ubridge' },
  velk: { chainId: 'velk', prefix: 'velk', fee: 'uvelk' },
};

// Keys in byte order, no white space (every key and text here is ASCII).
function canonical(value) {
  if (Array.isArray(value)) return '[' + value.map(canonical).join(',') + ']';
  if (value !== null && typeof value === 'object') {
    return '{' + Object.keys(value).sort().map((k) => JSON.stringify(k) + ':' + canonical(value[k])).join(',') + '}';
  }
  return JSON.stringify(value);
}
const sha256Hex = (text) => createHash('sha256').update(text).digest('hex');

const intake = JSON.parse(readFileSync(join(here, '../intake/intake_fixture.json'), 'utf8'));
function intent(name, source) {
  const copy = JSON.parse(JSON.stringify(intake.intents[name]));
  copy.message.packet.SourceChain = source;
  copy.message.packet.IngressChain = 'sorvat-1';
  copy.packetRoot = sha256Hex(canonical(copy.message.packet));
  copy.messageRoot = sha256Hex(canonical(copy.message));
  return copy;
}
function rootMemo(it, lp) {
  const p = it.message.packet;
  const memo = { type: lp ? 'sorvat_venue_lp_bond' : 'sorvat_native_yield_bond', message_root: it.messageRoot,
                 ica_port: p.ICAControllerPortID, ingress_chain: p.IngressChain };
  if (lp) memo.venue_id = p.VenueID;
  return memo;
}

const intents = {
  bond_sorvat: intent('bond/cosmoshub-4', 'sorvat'),
  bond_core: intent('bond/akashnet-2', 'core'),
  bond_core_hub: intent('bond/cosmoshub-4', 'core'),
  lp_sorvat: intent('lp/uatom', 'sorvat'),
  lp_bridge: intent('lp/uatom', 'bridge'),
  lp_core: intent('lp/uatom', 'core'),
};

const wallets = {};
const addresses = {};
for (const [name, chain] of Object.entries(kChains)) {
  wallets[name] = await DirectSecp256k1HdWallet.fromMnemonic(kPhrase, { prefix: chain.prefix, hdPaths: [makeCosmoshubPath(0)] });
  const [account] = await wallets[name].getAccounts();
  addresses[name] = account;
}

function coinOf(it) {
  return { denom: it.message.packet.SourceDenom, amount: String(it.message.packet.GrossDepositUnits) };
}
function send(chain, it, extra = {}) {
  return MsgSend.encode(MsgSend.fromPartial({ fromAddress: addresses[chain].address, toAddress: kDepositAccounts[chain],
                                              amount: [coinOf(it)], ...extra })).finish();
}
const any = (typeUrl, value) => ({ typeUrl, value });
const sendAny = (value) => any('/cosmos.bank.v1beta1.MsgSend', value);
function transfer(it) {
  return any('/ibc.applications.transfer.v1.MsgTransfer', MsgTransfer.encode(MsgTransfer.fromPartial({
    sourcePort: 'transfer', sourceChannel: 'channel-12', token: coinOf(it), sender: addresses.velk.address,
    receiver: kDepositAccounts.bridge, timeoutHeight: { revisionNumber: 4n, revisionHeight: 123456n },
    timeoutTimestamp: 1700000600000000000n, memo: JSON.stringify(rootMemo(it, false)) })).finish());
}

// Signs body bytes for `chain` at `sequence`; the signed TxRaw in base64 and its hash.
async function sign(chain, sequence, bodyBytes) {
  const account = addresses[chain];
  const authInfoBytes = AuthInfo.encode(AuthInfo.fromPartial({
    signerInfos: [{ publicKey: { typeUrl: '/cosmos.crypto.secp256k1.PubKey', value: PubKey.encode({ key: account.pubkey }).finish() },
                    modeInfo: { single: { mode: SignMode.SIGN_MODE_DIRECT } }, sequence: BigInt(sequence) }],
    fee: { amount: [{ denom: kChains[chain].fee, amount: '500' }], gasLimit: 200000n },
  })).finish();
  const doc = makeSignDoc(bodyBytes, authInfoBytes, kChains[chain].chainId, kAccountNumber);
  const { signature } = await wallets[chain].signDirect(account.address, doc);
  const raw = TxRaw.encode({ bodyBytes, authInfoBytes, signatures: [fromBase64(signature.signature)] }).finish();
  return { chain, sequence, tx: toBase64(raw), hash: sha256Hex(raw).toUpperCase() };
}
const body = (messages, memo) => TxBody.encode(TxBody.fromPartial({ messages, memo })).finish();

const reordered = (() => {
  const m = rootMemo(intents.bond_sorvat, false);
  return `  {"ingress_chain" : ${JSON.stringify(m.ingress_chain)},  "type":${JSON.stringify(m.type)},\n` +
         ` "ica_port": ${JSON.stringify(m.ica_port)} , "message_root":  ${JSON.stringify(m.message_root)} } `;
})();
const bondMemo = JSON.stringify(rootMemo(intents.bond_sorvat, false));
const deposits = {};
deposits.sorvat_send = await sign('sorvat', 0, body([sendAny(send('sorvat', intents.bond_sorvat))], reordered));
deposits.sorvat_send_again = await sign('sorvat', 1, body([sendAny(send('sorvat', intents.bond_sorvat))], bondMemo));
deposits.sorvat_send_twice = await sign('sorvat', 2, body([sendAny(send('sorvat', intents.bond_sorvat)),
                                                           sendAny(send('sorvat', intents.bond_sorvat))], bondMemo));
deposits.sorvat_send_and_other = await sign('sorvat', 3, body([
  sendAny(send('sorvat', intents.bond_sorvat)),
  sendAny(MsgSend.encode(MsgSend.fromPartial({ fromAddress: addresses.sorvat.address, toAddress: addresses.sorvat.address,
                                                amount: [{ denom: 'usorvat', amount: '1' }] })).finish())], bondMemo));
deposits.sorvat_two_coins = await sign('sorvat', 4, body([sendAny(send('sorvat', intents.bond_sorvat, {
  amount: [coinOf(intents.bond_sorvat), { denom: 'usorvat', amount: '1' }] }))], bondMemo));
// The coin written with its amount (field 2) before its denomination (field 1).
const amountFirst = (() => {
  const c = coinOf(intents.bond_sorvat);
  const field = (key, text) => [key, Buffer.byteLength(text), ...Buffer.from(text)];
  const coin = [...field(0x12, c.amount), ...field(0x0a, c.denom)];
  return Uint8Array.from([...field(0x0a, addresses.sorvat.address), ...field(0x12, kDepositAccounts.sorvat),
                          0x1a, coin.length, ...coin]);
})();
deposits.sorvat_amount_first = await sign('sorvat', 5, body([sendAny(amountFirst)], bondMemo));
deposits.sorvat_no_memo = await sign('sorvat', 6, body([sendAny(send('sorvat', intents.bond_sorvat))], ''));
// The memo field present with no bytes (an encoder leaves an empty text out; added by hand).
deposits.sorvat_empty_memo = await sign('sorvat', 7, Uint8Array.from([
  ...body([sendAny(send('sorvat', intents.bond_sorvat))], ''), 0x12, 0x00]));
deposits.sorvat_extra_key = await sign('sorvat', 8, body([sendAny(send('sorvat', intents.bond_sorvat))],
                                                         JSON.stringify({ ...rootMemo(intents.bond_sorvat, false), note: 'x' })));
deposits.sorvat_lp_without_venue = await sign('sorvat', 9, body([sendAny(send('sorvat', intents.lp_sorvat))],
                                                                JSON.stringify(rootMemo(intents.lp_sorvat, false))));
deposits.core_transfer = await sign('velk', 0, body([transfer(intents.bond_core)], ''));
deposits.core_transfer_lp = await sign('velk', 1, body([transfer(intents.lp_core)], ''));
deposits.core_transfer_hub = await sign('velk', 2, body([transfer(intents.bond_core_hub)], ''));
deposits.bridge_lp_send = await sign('bridge', 0, body([sendAny(send('bridge', intents.lp_bridge))],
                                                       JSON.stringify(rootMemo(intents.lp_bridge, true))));

// What importing "sorvat_send" for "bond_sorvat" at height "101" must show and approve.
const d = deposits.sorvat_send;
const receipt = { chainId: 'sorvat-1', code: 0, hash: d.hash, height: '101', operationRoot: intents.bond_sorvat.messageRoot,
                  rawHex: toHex(fromBase64(d.tx)), schema: 'velk.wallet.legacyFundingReceipt.v1',
                  sender: addresses.sorvat.address };
const approvalText = '[{"kind":"bond","intent":' + canonical(intents.bond_sorvat) + '},' + canonical(receipt) + ']';
const message = ['Recover an existing funded request', '', `Root: ${intents.bond_sorvat.messageRoot}`, '',
                 `Deposit: ${JSON.stringify(d.hash)}`, `Included height: ${JSON.stringify('101')}`, '',
                 'This retains the original request and verified deposit. It does not send another deposit. ' +
                 'Continue admission separately from Policy.'].join('\n');

const out = {
  comment: 'Made by generate.mjs with cosmjs; do not edit by hand.',
  account_number: Number(kAccountNumber),
  addresses: Object.fromEntries(Object.entries(addresses).map(([k, v]) => [k, v.address])),
  deposit_accounts: kDepositAccounts,
  intents,
  deposits,
  golden: { deposit: 'sorvat_send', intent: 'bond_sorvat', height: '101', receipt, approval_text: approvalText,
            approval_sha256: sha256Hex(approvalText), message },
};
writeFileSync(join(here, 'import_fixture.json'), JSON.stringify(out, null, 1) + '\n');
