// Writes cosmos_fixture.json: expected bytes for the Cosmos message and transaction tests,
// computed with independent published implementations: cosmjs-types for the standard Cosmos SDK
// messages, @cosmjs/proto-signing for whole SIGN_MODE_DIRECT transactions, @noble/curves as a
// second signer, and Debian's protoc (package protobuf-compiler) for the chain-specific messages,
// encoded from chain_messages.proto. Run once by hand with
//   npm ci && node generate.mjs > cosmos_fixture.json
// (the Cosmos node stand-in's packages serve as well: link tests/peers/cosmos/node_modules here).
// The JSON is committed; the C++ tests read it without network, npm or protoc.
//
// Intents are written the way the page sends them (every number a decimal string), so the test
// reads them through the wallet's own intent reader before building.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

import { encodeSecp256k1Pubkey } from '@cosmjs/amino';
import { Bip39, EnglishMnemonic, Slip10, Slip10Curve, stringToPath } from '@cosmjs/crypto';
import { toBech32 } from '@cosmjs/encoding';
import {
  DirectSecp256k1HdWallet, DirectSecp256k1Wallet, decodeTxRaw, encodePubkey, makeAuthInfoBytes, makeSignBytes,
  makeSignDoc,
} from '@cosmjs/proto-signing';
import { secp256k1 } from '@noble/curves/secp256k1.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { ripemd160 } from '@noble/hashes/legacy.js';
import { MsgSend } from 'cosmjs-types/cosmos/bank/v1beta1/tx';
import { MsgDelegate } from 'cosmjs-types/cosmos/staking/v1beta1/tx';
import { MsgWithdrawDelegatorReward } from 'cosmjs-types/cosmos/distribution/v1beta1/tx';
import { MsgVote } from 'cosmjs-types/cosmos/gov/v1/tx';
import { MsgTransfer } from 'cosmjs-types/ibc/applications/transfer/v1/tx';
import { AuthInfo, TxBody, TxRaw } from 'cosmjs-types/cosmos/tx/v1beta1/tx';

const here = dirname(fileURLToPath(import.meta.url));
const hex = (u8) => Buffer.from(u8).toString('hex');
const utf8 = (s) => new TextEncoder().encode(s);
const check = (cond, what) => { if (!cond) throw new Error('cross-check disagreement: ' + what); };
const sameBytes = (a, b) => hex(a) === hex(b);

// ---- Fixed inputs --------------------------------------------------------------------------------

// One imported private key; the wallet uses it as account 0.
const PRIVATE_KEY = sha256(utf8('velk cosmos cross-check imported key'));
const PUBLIC_KEY = secp256k1.getPublicKey(PRIVATE_KEY, true);
const ACCOUNT_ID = ripemd160(sha256(PUBLIC_KEY));
const address = (prefix) => toBech32(prefix, ACCOUNT_ID);

// A recovery phrase from fixed entropy; the wallet derives account n at m/44'/118'/n'/0/0.
const MNEMONIC = Bip39.encode(sha256(utf8('velk cosmos cross-check recovery phrase'))).toString();
const SEED = await Bip39.mnemonicToSeed(new EnglishMnemonic(MNEMONIC));
const hdPath = (n) => `m/44'/118'/${n}'/0/0`;
function phraseAccount(n) {
  const { privkey } = Slip10.derivePath(Slip10Curve.Secp256k1, SEED, stringToPath(hdPath(n)));
  const publicKey = secp256k1.getPublicKey(privkey, true);
  const id = ripemd160(sha256(publicKey));
  return { n, privateKey: privkey, publicKey, address: (prefix) => toBech32(prefix, id) };
}
const IMPORTED = { n: 0, privateKey: PRIVATE_KEY, publicKey: PUBLIC_KEY, address };

// Other parties: 20 bytes made from a label, under any prefix.
const other = (prefix, label) => toBech32(prefix, sha256(utf8(label)).slice(0, 20));

// The wall clock the tests set (nanoseconds since 1970); IBC time-outs lie within the next hour.
const NOW = 1_700_000_000_000_000_000n;
const HOUR = 3_600_000_000_000n;
const BRIDGE_POOL = other('bridge', 'bridge pool');
check(BRIDGE_POOL.length === 45, 'bridge pool address length');

const VENUE_ASSETS = [
  'ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378',
  'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2',
  'ibc/698350B8A61D575025F3ED13E9AC9C0F45C89DEFE92F76D5838F1D3C1A7FF7C9',
  'ibc/794C7D7F3B857713878A3A1927251FA6AC1EEE520424C1F6FAFE9BA26D476138',
  'ibc/C140AFD542AE77BD7DCC83F13FDD8C5E5BB8C4929785E6EC2F4C636F98F17901',
  'ibc/D79E7D83AB399BFFF93433E54FAA480C191248FC556924A2A8351AE2638B3877',
  'ibc/EA1D43981D5C9A1C4AAEA9C23BB1D4FA126BA9BC7020A25E0AE4AA841EA25DC5',
  'uosmo',
];
const CONVERT_TOKEN_IN = 'ibc/498A0751C798A0D9A389AA3691123DADA57DAA4FE165D5C75894505B876BA6E4';
const CONVERT_TOKEN_OUT = VENUE_ASSETS[3];
// The venue assets in an order that is not the sorted one, so the legs keep the caller's order.
const SCRAMBLED = [5, 0, 7, 2, 6, 1, 4, 3].map((i) => VENUE_ASSETS[i]);

const BRIDGE_MEMO = JSON.stringify({
  type: 'bridge_user_swap_payment',
  source_chain: 'velk',
  request_id: 'req-7f3a',
  target_asset: 'ETH',
  recipient: other('bridge', 'bridge recipient'),
  min_output: '990000',
});
check(utf8(BRIDGE_MEMO).length <= 256, 'bridge memo length');

// ---- Standard messages, encoded with cosmjs-types -------------------------------------------------

const U128_MAX = (2n ** 128n - 1n).toString();

function transferBytes({ sourceChannel, denom, amount, sender, receiver, timeout, memo }) {
  const msg = MsgTransfer.fromPartial({
    sourcePort: 'transfer', sourceChannel, token: { denom, amount }, sender, receiver,
    timeoutTimestamp: timeout, memo,
  });
  // fromPartial fills in an empty timeout height, which encodes as field 6 with no content
  // (0x32 0x00). The wallet sends no timeout height at all (time-outs are by timestamp only), so
  // the field must be absent; dropping it here gives the encoding of an unset timeout height.
  msg.timeoutHeight = undefined;
  return MsgTransfer.encode(msg).finish();
}

// Each case: the intent, who signs, on which chain, and the expected Any list.
function standardMessages() {
  const cases = [];
  const add = (name, intent, prefix, chainId, messages) =>
    cases.push({ name, intent, signer: address(prefix), chain_id: chainId, messages });
  const any = (typeUrl, bytes) => ({ type_url: typeUrl, value: hex(bytes) });

  // The chain decides about a zero amount and an empty denomination; the coin keeps amount "0".
  for (const [name, prefix, chainId, denom, amount] of [
    ['send', 'velk', 'velk', 'uvelk', '1250000'],
    ['send of the largest amount', 'osmo', 'osmosis-1',
      'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2', U128_MAX],
    ['send of zero with no denomination', 'velk', 'velk', '', '0'],
  ]) {
    const to = other(prefix, 'recipient');
    add(name, { kind: 'send', to, denom, amount }, prefix, chainId, [
      any('/cosmos.bank.v1beta1.MsgSend', MsgSend.encode(MsgSend.fromPartial({
        fromAddress: address(prefix), toAddress: to, amount: [{ denom, amount }],
      })).finish())]);
  }
  {
    const validator = other('sorvatvaloper', 'validator a');
    add('delegate', { kind: 'delegate', validator, denom: 'usorvat', amount: '42' }, 'sorvat', 'sorvat-1', [
      any('/cosmos.staking.v1beta1.MsgDelegate', MsgDelegate.encode(MsgDelegate.fromPartial({
        delegatorAddress: address('sorvat'), validatorAddress: validator, amount: { denom: 'usorvat', amount: '42' },
      })).finish())]);
  }
  {
    const validators = [other('velkvaloper', 'validator a'), other('velkvaloper', 'validator b')];
    add('claim from two validators', { kind: 'claim', validators }, 'velk', 'velk',
      validators.map((v) => any('/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward',
        MsgWithdrawDelegatorReward.encode(MsgWithdrawDelegatorReward.fromPartial({
          delegatorAddress: address('velk'), validatorAddress: v,
        })).finish())));
    add('claim from no validator', { kind: 'claim', validators: [] }, 'velk', 'velk', []);
  }
  for (const [name, kind, prefix, chainId, proposal, option] of [
    ['governance vote', 'governancevote', 'akash', 'akashnet-2', 300n, 4],
    ['governance vote with a one-byte proposal id', 'governancevote', 'akash', 'akashnet-2', 7n, 1],
    ['axelar governance vote', 'axelargovernancevote', 'axelar', 'axelar-dojo-1', 2n ** 64n - 1n, 2],
  ]) {
    add(name, { kind, proposal_id: proposal.toString(), option: String(option) }, prefix, chainId, [
      any('/cosmos.gov.v1.MsgVote', MsgVote.encode(MsgVote.fromPartial({
        proposalId: proposal, voter: address(prefix), option,
      })).finish())]);
  }
  // The last instant the wallet accepts (one hour ahead), and a receiver under "lava@", the one
  // prefix that is not lower-case alphanumeric.
  for (const [name, channel, receiver, denom, amount, timeout, memo] of [
    ['ibc transfer without memo', 'channel-141', other('osmo', 'ibc receiver'), 'uvelk', '5000000',
      NOW + 600_000_000_000n, ''],
    ['ibc transfer with a bridge memo', 'channel-12', BRIDGE_POOL, 'uvelk', '1000000', NOW + HOUR, BRIDGE_MEMO],
    ['ibc transfer to a lava@ receiver', 'channel-0', other('lava@', 'lava receiver'), 'ulava', '1', NOW + 1n, ''],
  ]) {
    add(name,
      { kind: 'ibctransfer', source_channel: channel, receiver, denom, amount, timeout_timestamp: timeout.toString(),
        packet_memo: memo }, 'velk', 'velk', [
        any('/ibc.applications.transfer.v1.MsgTransfer', transferBytes({
          sourceChannel: channel, denom, amount, sender: address('velk'), receiver, timeout, memo }))]);
  }
  return cases;
}

// ---- Chain-specific messages, encoded with protoc ------------------------------------------------

const protoDir = here;
const protoFile = 'chain_messages.proto';

// protoc text format of one flat message: {field: string | bigint | number | array | object}.
function textFormat(fields) {
  const lines = [];
  for (const [name, value] of Object.entries(fields)) {
    const values = Array.isArray(value) ? value : [value];
    for (const v of values) {
      if (typeof v === 'object' && typeof v !== 'bigint') lines.push(`${name} { ${textFormat(v)} }`);
      else if (typeof v === 'string') lines.push(`${name}: ${JSON.stringify(v)}`);
      else lines.push(`${name}: ${v.toString()}`);
    }
  }
  return lines.join(' ');
}

function protoc(messageName, fields) {
  const bytes = execFileSync('protoc', [`--proto_path=${protoDir}`, `--encode=crosscheck.${messageName}`, protoFile],
    { input: textFormat(fields) });
  const decoded = execFileSync('protoc', ['--decode_raw'], { input: bytes }).toString();
  return { bytes, decoded };
}

function chainMessages() {
  const cases = [];
  const add = (name, intent, prefix, chainId, typeUrl, messageName, fields) => {
    const { bytes, decoded } = protoc(messageName, fields);
    cases.push({ name, intent, signer: address(prefix), chain_id: chainId,
      messages: [{ type_url: typeUrl, value: hex(bytes) }], decode_raw: decoded });
  };
  const signer = address('sorvat');
  const port = 'icacontroller-' + signer;
  const hostAccount = other('akash', 'ica host account');

  add('ica governance vote',
    { kind: 'icagovernancevote', channel_id: 'channel-88', host_account: hostAccount, denom: 'uakt',
      proposal_id: '1234567', option: '3' }, 'sorvat', 'sorvat-1',
    '/sorvat.nativeyield.v1.MsgSendICAGovernanceVote', 'MsgSendICAGovernanceVote',
    { signer, controller_port: port, channel_id: 'channel-88', voter: signer, host_account: hostAccount,
      denom: 'uakt', proposal_id: 1234567n, option: 3n });

  const validator = other('akashvaloper', 'host validator');
  add('ica withdraw reward',
    { kind: 'icawithdrawreward', controller_port: 'icacontroller-custom', channel_id: 'channel-88',
      host_account: hostAccount, validator, denom: 'uakt' }, 'sorvat', 'sorvat-1',
    '/sorvat.nativeyield.v1.MsgSendICAWithdrawReward', 'MsgSendICAWithdrawReward',
    { signer, controller_port: 'icacontroller-custom', channel_id: 'channel-88', owner: signer,
      host_account: hostAccount, validator, denom: 'uakt' });

  add('ica send home of the largest amount',
    { kind: 'icasendhome', controller_port: port, channel_id: 'channel-88', host_account: hostAccount,
      denom: 'uakt', gross_amount: (2n ** 64n - 1n).toString() }, 'sorvat', 'sorvat-1',
    '/sorvat.nativeyield.v1.MsgSendICASendHome', 'MsgSendICASendHome',
    { signer, controller_port: port, channel_id: 'channel-88', owner: signer, host_account: hostAccount,
      denom: 'uakt', gross_amount: 2n ** 64n - 1n });

  const senderIca = other('osmo', 'venue ica');
  add('venue join without migration',
    { kind: 'venuejoin', channel_id: 'channel-5', sender_ica: senderIca, pool_id: '1', token_in_denom: 'uosmo',
      token_in_amount: '2500000', share_out_min_amount: '1000', migration_legs: [] }, 'sorvat', 'sorvat-1',
    '/sorvat.venue.v1.MsgVenueJoin', 'MsgVenueJoin',
    { signer, controller_port: port, channel_id: 'channel-5', sender_ica: senderIca, pool_id: 1n,
      token_in_denom: 'uosmo', token_in_amount: '2500000', share_out_min_amount: '1000' });

  const migrationLegs = SCRAMBLED.map((denom, i) => ({ denom, amount: String(1000 + 111 * i) }));
  add('venue join migrating pool shares',
    { kind: 'venuejoin', channel_id: 'channel-5', sender_ica: senderIca, pool_id: '3586',
      token_in_denom: 'gamm/pool/3492', token_in_amount: '500000000000000000', share_out_min_amount: '17',
      migration_legs: migrationLegs }, 'sorvat', 'sorvat-1',
    '/sorvat.venue.v1.MsgVenueJoin', 'MsgVenueJoin',
    { signer, controller_port: port, channel_id: 'channel-5', sender_ica: senderIca, pool_id: 3586n,
      token_in_denom: 'gamm/pool/3492', token_in_amount: '500000000000000000', share_out_min_amount: '17',
      legs: migrationLegs.map((l) => ({ denom: l.denom, amount: l.amount, share_out_min_amount: '1' })) });

  const depositLegs = SCRAMBLED.map((denom, i) => ({ denom, amount: String(90000 + i), share_out_min_amount: String(7 + i) }));
  add('venue migration deposit',
    { kind: 'venuemigrationdeposit', channel_id: 'channel-5', sender_ica: senderIca, legs: depositLegs },
    'sorvat', 'sorvat-1', '/sorvat.venue.v1.MsgVenueJoin', 'MsgVenueJoin',
    { signer, controller_port: port, channel_id: 'channel-5', sender_ica: senderIca, pool_id: 3586n,
      legs: depositLegs });

  add('venue migration withdraw',
    { kind: 'venuemigrationwithdraw', channel_id: 'channel-5', sender_ica: senderIca,
      share_in_amount: '123456789012345678901234567890' }, 'sorvat', 'sorvat-1',
    '/sorvat.venue.v1.MsgVenueExit', 'MsgVenueExit',
    { signer, controller_port: port, channel_id: 'channel-5', sender_ica: senderIca, pool_id: 3492n,
      share_in_amount: '123456789012345678901234567890' });

  add('venue migration convert',
    { kind: 'venuemigrationconvert', channel_id: 'channel-5', sender_ica: senderIca, token_in_amount: '777' },
    'sorvat', 'sorvat-1', '/sorvat.venue.v1.MsgVenueSwap', 'MsgVenueSwap',
    { signer, controller_port: port, channel_id: 'channel-5', sender_ica: senderIca,
      token_in_denom: CONVERT_TOKEN_IN, token_in_amount: '777', pool_id: 3497n, token_out_denom: CONVERT_TOKEN_OUT,
      token_out_min_amount: '777' });

  const recipient = '0x' + hex(sha256(utf8('evm recipient')).slice(0, 20));
  add('user swap',
    { kind: 'userswap', source_amount: U128_MAX, target_asset: 'ETH', recipient, min_output: '1' }, 'velk', 'velk',
    '/velk.swap.v1.MsgSwapToBridge', 'MsgSwapToBridge',
    { signer: address('velk'), source_amount: U128_MAX, target_asset: 'ETH', recipient, min_output: '1' });

  add('claim yield',
    { kind: 'claimyield', denoms: ['uvelk', 'ibc/C140AFD542AE77BD7DCC83F13FDD8C5E5BB8C4929785E6EC2F4C636F98F17901'] },
    'velk', 'velk', '/velk.distributor.v1.MsgClaimRewards', 'MsgClaimRewards',
    { signer: address('velk'),
      denoms: ['uvelk', 'ibc/C140AFD542AE77BD7DCC83F13FDD8C5E5BB8C4929785E6EC2F4C636F98F17901'] });

  add('claim yield of no denomination', { kind: 'claimyield', denoms: [] }, 'velk', 'velk',
    '/velk.distributor.v1.MsgClaimRewards', 'MsgClaimRewards', { signer: address('velk') });

  return cases;
}

// ---- Whole transactions, built and signed with @cosmjs/proto-signing -----------------------------

// The messages of a transaction come from the standard cases above (same intent, same bytes), or
// for the accounts of the recovery phrase from a send built here for that signer.
async function transactions(standard) {
  const byName = Object.fromEntries(standard.map((c) => [c.name, c]));
  const out = [];

  async function add(name, messageCase, prefix, params, { simulation = false, key = IMPORTED } = {}) {
    const pubkeyAny = encodePubkey(encodeSecp256k1Pubkey(key.publicKey));
    const messages = messageCase.messages.map((m) => ({ typeUrl: m.type_url, value: Buffer.from(m.value, 'hex') }));
    const fee = simulation ? [{ denom: params.fee_denom, amount: '0' }] : [{ denom: params.fee_denom, amount: params.fee_amount }];
    const gas = simulation ? 0 : Number(params.gas_limit);
    const memo = simulation ? '' : params.memo;
    const granter = simulation ? undefined : (params.fee_granter || undefined);
    const bodyBytes = TxBody.encode(TxBody.fromPartial({ messages, memo })).finish();
    const authInfoBytes = makeAuthInfoBytes([{ pubkey: pubkeyAny, sequence: BigInt(params.sequence) }], fee, gas,
      granter, undefined);
    const signDoc = makeSignDoc(bodyBytes, authInfoBytes, params.chain_id, BigInt(params.account_number));
    // The imported key signs through cosmjs's key wallet, an account of the phrase through its HD
    // wallet, which derives the key itself from the phrase.
    const wallet = key === IMPORTED
      ? await DirectSecp256k1Wallet.fromKey(key.privateKey, prefix)
      : await DirectSecp256k1HdWallet.fromMnemonic(MNEMONIC, { hdPaths: [stringToPath(hdPath(key.n))], prefix });
    const [{ address: signerAddress, pubkey }] = await wallet.getAccounts();
    check(signerAddress === key.address(prefix), 'signer address ' + name);
    check(sameBytes(pubkey, key.publicKey), 'public key ' + name);
    const { signature } = await wallet.signDirect(signerAddress, signDoc);
    const sig = Buffer.from(signature.signature, 'base64');
    const txBytes = TxRaw.encode(TxRaw.fromPartial({ bodyBytes, authInfoBytes, signatures: [sig] })).finish();

    // A second signer over the same SignDoc must give the same deterministic low-S signature.
    const signBytes = makeSignBytes(signDoc);
    const noble = secp256k1.sign(sha256(signBytes), key.privateKey, { prehash: false, lowS: true });
    check(sameBytes(noble, sig), 'signature ' + name);
    check(secp256k1.verify(sig, sha256(signBytes), key.publicKey, { prehash: false, lowS: true }), 'verify ' + name);
    // Decoding and encoding again gives the same bytes: the encoding is canonical.
    const decoded = decodeTxRaw(txBytes);
    const again = TxRaw.encode(TxRaw.fromPartial({
      bodyBytes: TxBody.encode(decoded.body).finish(), authInfoBytes: AuthInfo.encode(decoded.authInfo).finish(),
      signatures: decoded.signatures,
    })).finish();
    check(sameBytes(again, txBytes), 'round trip ' + name);

    const row = {
      name, intent: messageCase.intent, prefix, simulation, params,
      body: hex(bodyBytes), auth_info: hex(authInfoBytes), sign_doc: hex(signBytes), signature: hex(sig),
      tx: hex(txBytes),
    };
    if (key !== IMPORTED) row.account = key.n;
    out.push(row);
  }

  // A send from the signer of `key`, its MsgSend written by cosmjs-types.
  const sendFrom = (key, prefix) => {
    const to = other(prefix, 'recipient');
    const intent = { kind: 'send', to, denom: 'uvelk', amount: '1250000' };
    const bytes = MsgSend.encode(MsgSend.fromPartial({
      fromAddress: key.address(prefix), toAddress: to, amount: [{ denom: 'uvelk', amount: '1250000' }],
    })).finish();
    return { intent, messages: [{ type_url: '/cosmos.bank.v1beta1.MsgSend', value: hex(bytes) }] };
  };

  const U64_MAX = (2n ** 64n - 1n).toString();
  const base = { chain_id: 'velk', account_number: '0', sequence: '0', fee_denom: 'uvelk', fee_amount: '5000',
    gas_limit: '200000', memo: '', fee_granter: null };
  await add('send at account 0, sequence 0', byName['send'], 'velk', base);
  await add('send with a fee granter and a memo', byName['send'], 'velk',
    { ...base, account_number: '48213', sequence: '17', memo: 'rent for March', fee_granter: other('velk', 'granter') });
  await add('send with a multi-byte sequence', byName['send'], 'velk',
    { ...base, sequence: '300', fee_amount: '340282366920938463463374607431768211455', gas_limit: '9007199254740991' });
  await add('send with the largest account number and sequence', byName['send'], 'velk',
    { ...base, account_number: U64_MAX, sequence: U64_MAX });
  // 300 bytes: past the one-byte length of a protobuf field, with multi-byte UTF-8 inside.
  const longMemo = 'invoice \u00e9t\u00e9 2026 ' + 'x'.repeat(300 - utf8('invoice \u00e9t\u00e9 2026 ').length);
  check(utf8(longMemo).length === 300, 'memo length');
  await add('send with a 300-byte memo', byName['send'], 'velk', { ...base, sequence: '4', memo: longMemo });
  await add('ibc bridge payment', byName['ibc transfer with a bridge memo'], 'velk',
    { ...base, account_number: '9', sequence: '3', gas_limit: '250000' });
  await add('governance vote', byName['governance vote'], 'akash',
    { chain_id: 'akashnet-2', account_number: '112233', sequence: '5', fee_denom: 'uakt', fee_amount: '7500',
      gas_limit: '150000', memo: '', fee_granter: null });
  await add('delegation', byName['delegate'], 'sorvat',
    { chain_id: 'sorvat-1', account_number: '77', sequence: '1', fee_denom: 'usorvat', fee_amount: '2000',
      gas_limit: '300000', memo: '', fee_granter: null });
  await add('claim from two validators', byName['claim from two validators'], 'velk',
    { ...base, account_number: '5', sequence: '2' });
  await add('claim from no validator', byName['claim from no validator'], 'velk', { ...base, sequence: '2' });
  await add('simulation of a send', byName['send'], 'velk',
    { ...base, account_number: '48213', sequence: '17', memo: 'ignored by simulation', fee_granter: other('velk', 'granter') },
    { simulation: true });
  for (const n of [1, 2]) {
    const key = phraseAccount(n);
    await add(`send from account ${n} of a recovery phrase`, sendFrom(key, 'velk'), 'velk',
      { ...base, account_number: String(1000 + n), sequence: String(n) }, { key });
  }
  return out;
}

// ---- A message signed with the account key --------------------------------------------------------

function messageSignature() {
  const message = utf8('abc');
  const compact = secp256k1.sign(sha256(message), PRIVATE_KEY, { prehash: false, lowS: true });
  check(secp256k1.verify(compact, sha256(message), PUBLIC_KEY, { prehash: false, lowS: true }), 'message signature');
  return { message: hex(message), signature: hex(compact), public_key: hex(PUBLIC_KEY) };
}

const standard = standardMessages();
const fixture = {
  private_key: hex(PRIVATE_KEY),
  public_key: hex(PUBLIC_KEY),
  now_unix_nanos: NOW.toString(),
  bridge_pool_address: BRIDGE_POOL,
  recovery_phrase: MNEMONIC,
  recovery_seed: hex(SEED),
  standard_messages: standard,
  chain_messages: chainMessages(),
  transactions: await transactions(standard),
  message_signature: messageSignature(),
};
process.stdout.write(JSON.stringify(fixture, null, 2) + '\n');
