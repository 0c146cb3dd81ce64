// Writes lp_join_fixture.json: an LP delivery on Osmosis and an Osmosis pool join through an
// interchain account, as the chains record them, and what the two outcome searches must make of
// them, from independent tools.
// - The LP delivery is a bank send signed with cosmjs (DirectSecp256k1Wallet, SIGN_MODE_DIRECT,
//   deterministic signatures), so its hash is known before the test's stand-in broadcasts it.
// - The join packet is osmojs's MsgJoinSwapExternAmountIn in a cosmjs-types CosmosTx; the
//   controller and host transactions are TxRaw bytes made with cosmjs-types.
// - The search targets are Node's URLSearchParams; the block time is written as CometBFT writes
//   it (RFC 3339, UTC, the fraction without trailing zeros); the evidence records are Python's
//   json.dumps with sorted keys and no spaces.
// Run by hand with `node fixture.mjs` (packages of tests/peers/cosmos); the tests read the frozen file.
import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';

const require = createRequire(new URL('../../peers/cosmos/package.json', import.meta.url));
const { DirectSecp256k1Wallet, Registry, makeAuthInfoBytes, makeSignDoc, encodePubkey } = require('@cosmjs/proto-signing');
const { toBech32 } = require('@cosmjs/encoding');
const { TxRaw, TxBody } = require('cosmjs-types/cosmos/tx/v1beta1/tx');
const { MsgSend } = require('cosmjs-types/cosmos/bank/v1beta1/tx');
const { TxMsgData } = require('cosmjs-types/cosmos/base/abci/v1beta1/abci');
const { CosmosTx } = require('cosmjs-types/ibc/applications/interchain_accounts/v1/packet');
const { MsgSendTx } = require('cosmjs-types/ibc/applications/interchain_accounts/controller/v1/tx');
const { MsgRecvPacket } = require('cosmjs-types/ibc/core/channel/v1/tx');
const { MsgUpdateClient } = require('cosmjs-types/ibc/core/client/v1/tx');
const gamm = require('osmojs/osmosis/gamm/v1beta1/tx.js');

const sha = (bytes) => createHash('sha256').update(bytes).digest();
const hex = (bytes) => Buffer.from(bytes).toString('hex');
const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const txHash = (bytes) => hex(sha(bytes)).toUpperCase();
const dumps = (value) => execFileSync('python3', ['-c',
  'import json,sys; sys.stdout.write(json.dumps(json.load(sys.stdin), sort_keys=True, separators=(",", ":")))'],
  { input: JSON.stringify(value) }).toString();
const attributes = (pairs) => pairs.map(([key, value]) => ({ key, value }));
// A time as CometBFT writes it.
const cometTime = (nanos) => {
  const seconds = nanos / 1000000000n;
  const fraction = nanos % 1000000000n;
  const text = new Date(Number(seconds) * 1000).toISOString().slice(0, 19);
  return `${text}${fraction === 0n ? '' : '.' + fraction.toString().padStart(9, '0').replace(/0+$/, '')}Z`;
};

const wallet = 'sorvat1wallet0000000000000000000000000000qq';

// ---- LP delivery ------------------------------------------------------------------------------

const keyOf = (label) => hex(sha(Buffer.from(label)));
const lpRoot = hex(sha(Buffer.from('velk lp operation root')));
const senderKey = keyOf('velk lp delivery sender key');
const fillerKey = keyOf('velk lp block filler key');
const otherKey = keyOf('velk lp other sender key');
const hostAccount = toBech32('osmo', sha(Buffer.from('velk lp host account')));
const asset = 'uatom';
const denom = 'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2';
const amount = '1000000';
const authorized = 1714564000n;
const observed = 1714564200n;
const blockTimeNs = (observed + 30n) * 1000000000n + 500000000n;
const blockHash = txHash(Buffer.from('osmosis block 101'));

const registry = new Registry([['/cosmos.bank.v1beta1.MsgSend', MsgSend]]);
// A bank send signed as the stand-in's sign_and_broadcast signs it: fee 5000uosmo, gas 200000.
async function signedSend(key, accountNumber, sequence, to, coins) {
  const signer = await DirectSecp256k1Wallet.fromKey(Buffer.from(key, 'hex'), 'osmo');
  const [account] = await signer.getAccounts();
  const bodyBytes = registry.encode({ typeUrl: '/cosmos.tx.v1beta1.TxBody', value: {
    messages: [{ typeUrl: '/cosmos.bank.v1beta1.MsgSend', value: { fromAddress: account.address, toAddress: to, amount: coins } }],
    memo: '' } });
  const pubkey = encodePubkey({ type: 'tendermint/PubKeySecp256k1', value: b64(account.pubkey) });
  const authInfoBytes = makeAuthInfoBytes([{ pubkey, sequence: BigInt(sequence) }], [{ denom: 'uosmo', amount: '5000' }], 200000);
  const doc = makeSignDoc(bodyBytes, authInfoBytes, 'osmosis-1', BigInt(accountNumber));
  const { signature } = await signer.signDirect(account.address, doc);
  const bytes = TxRaw.encode({ bodyBytes, authInfoBytes, signatures: [Buffer.from(signature.signature, 'base64')] }).finish();
  return { address: account.address, bytes };
}

const delivery = await signedSend(senderKey, 41, 0, hostAccount, [{ denom, amount }]);
const addressOf = async (key) => (await (await DirectSecp256k1Wallet.fromKey(Buffer.from(key, 'hex'), 'osmo')).getAccounts())[0].address;
const sender = delivery.address;
const locator = {
  status: 'located', operation_root: lpRoot, host_account: hostAccount, sender, amount, denom, asset,
  authorized_at_unix: String(authorized), observed_at_unix: String(observed),
};
const lpQuery = `transfer.recipient='${hostAccount}' AND transfer.sender='${sender}' AND transfer.amount='${amount}${denom}'`;
const lpSearch = new URLSearchParams({ query: `"${lpQuery}"`, per_page: '20', page: '1', order_by: '"desc"' });
const lpEvidence = {
  schema: 'velk.wallet.lpFundingReceiptEvidence.v1', operationRoot: lpRoot, hostVerdict: 'success',
  hostTxHash: txHash(delivery.bytes), hostHeight: '101', hostBlockHash: blockHash, hostBlockTime: cometTime(blockTimeNs),
  hostAccount, denom, amount, authorizedAtUnix: String(authorized), observedAtUnix: String(observed),
};

// ---- pool join ----------------------------------------------------------------------------------

const joinRoot = hex(sha(Buffer.from('velk join operation root')));
const senderIca = toBech32('osmo', sha(Buffer.from('velk join interchain account')));
const join = {
  schema: 'velk.wallet.osmosisJoinOperation.v1', controllerPort: `icacontroller-${wallet}`, controllerChannelId: 'channel-3',
  senderIca, poolId: '1', tokenInDenom: 'uosmo', tokenInAmount: '250000', poolShareDenom: 'gamm/pool/1',
  minShareOutAmount: '1234567890123456',
};
const joinMessage = gamm.MsgJoinSwapExternAmountIn.encode({
  sender: senderIca, poolId: 1n, tokenIn: { denom: join.tokenInDenom, amount: join.tokenInAmount },
  shareOutMinAmount: join.minShareOutAmount,
}).finish();
const cosmosTx = CosmosTx.encode({ messages: [{ typeUrl: gamm.MsgJoinSwapExternAmountIn.typeUrl, value: joinMessage }] }).finish();
const packetText = JSON.stringify({ type: 'TYPE_EXECUTE_TX', data: b64(cosmosTx), memo: '' });
const route = { sequence: '7', sourcePort: join.controllerPort, sourceChannel: 'channel-3', destinationPort: 'icahost',
                destinationChannel: 'channel-9' };
const packetPairs = (index) => [
  ['packet_sequence', route.sequence], ['packet_src_port', route.sourcePort], ['packet_src_channel', route.sourceChannel],
  ['packet_dst_port', route.destinationPort], ['packet_dst_channel', route.destinationChannel],
  ['packet_connection', 'connection-2'], ['msg_index', String(index)],
];
const dataPairs = [['packet_data', packetText], ['packet_data_hex', hex(Buffer.from(packetText))],
                   ['packet_timeout_timestamp', '1714565400000000000']];

const txRaw = (messages) => TxRaw.encode(TxRaw.fromPartial({
  bodyBytes: TxBody.encode(TxBody.fromPartial({ messages })).finish(),
  authInfoBytes: Buffer.from('auth'),
  signatures: [Buffer.from('signature')],
})).finish();
const controllerTx = txRaw([{
  typeUrl: '/ibc.applications.interchain_accounts.controller.v1.MsgSendTx',
  value: MsgSendTx.encode(MsgSendTx.fromPartial({
    owner: wallet, connectionId: 'connection-2', relativeTimeout: 600000000000n,
    packetData: { type: 1, data: cosmosTx, memo: '' },
  })).finish(),
}]);
const controller = {
  tx: b64(controllerTx), raw_hex: hex(controllerTx), hash: txHash(controllerTx), height: 120,
  events: [{ type: 'send_packet', attributes: attributes([...dataPairs, ...packetPairs(0)]) }],
};

const shareOut = gamm.MsgJoinSwapExternAmountInResponse.encode({ shareOutAmount: '1250000000000000' }).finish();
const successAck = JSON.stringify({ result: b64(TxMsgData.encode(TxMsgData.fromPartial({ msgResponses: [
  { typeUrl: gamm.MsgJoinSwapExternAmountInResponse.typeUrl, value: shareOut }] })).finish()) });
const errorAck = JSON.stringify({ error: 'ABCI code: 7: error handling packet: see events for details' });

const hostTx = (ack, height) => {
  const tx = txRaw([
    { typeUrl: '/ibc.core.client.v1.MsgUpdateClient', value: MsgUpdateClient.encode(MsgUpdateClient.fromPartial({ clientId: '07-tendermint-4' })).finish() },
    { typeUrl: '/ibc.core.channel.v1.MsgRecvPacket', value: MsgRecvPacket.encode(MsgRecvPacket.fromPartial({
      packet: { sequence: 7n, sourcePort: route.sourcePort, sourceChannel: route.sourceChannel,
                destinationPort: route.destinationPort, destinationChannel: route.destinationChannel,
                data: Buffer.from(packetText), timeoutTimestamp: 1714565400000000000n },
      proofCommitment: Buffer.from(`proof at ${height}`), signer: 'osmo1relayer' })).finish() },
  ]);
  const success = ack === successAck;
  const callback = success
    ? { type: 'ics27_packet', attributes: attributes([['module', 'interchainaccounts'], ['host_channel_id', 'channel-9'],
                                                      ['success', 'true'], ['msg_index', '1']]) }
    : { type: 'ibccallbackerror-ics27_packet', attributes: attributes([
        ['ibccallbackerror-module', 'interchainaccounts'], ['ibccallbackerror-host_channel_id', 'channel-9'],
        ['ibccallbackerror-success', 'false'],
        ['ibccallbackerror-error', 'failed to execute message; message index: 0: insufficient funds'], ['msg_index', '1']]) };
  return {
    tx: b64(tx), hash: txHash(tx), height, ack,
    events: [
      { type: 'update_client', attributes: attributes([['client_id', '07-tendermint-4'], ['msg_index', '0']]) },
      { type: 'recv_packet', attributes: attributes([...dataPairs, ...packetPairs(1)]) },
      callback,
      { type: 'write_acknowledgement', attributes: attributes([...dataPairs, ...packetPairs(1),
        ['packet_ack', ack], ['packet_ack_hex', hex(Buffer.from(ack))]]) },
    ],
  };
};
const hosts = { success: hostTx(successAck, 5000), error: hostTx(errorAck, 5001) };
const recvQuery = ['packet_sequence', 'packet_src_port', 'packet_src_channel', 'packet_dst_port', 'packet_dst_channel']
  .map((name) => `recv_packet.${name}='${packetPairs(0).find(([key]) => key === name)[1]}'`).join(' AND ');
const hostSearch = new URLSearchParams({ query: recvQuery, limit: '2', order_by: 'ORDER_BY_DESC' });

const joinEvidence = (verdict) => {
  const host = hosts[verdict];
  const record = {
    schema: 'velk.wallet.osmosisJoinReceiptEvidence.v1', operationRoot: joinRoot, controllerTxHash: controller.hash,
    controllerHeight: String(controller.height), hostTxHash: host.hash.toLowerCase(), hostHeight: String(host.height),
    messageIndex: '1', hostVerdict: verdict, acknowledgementHex: hex(Buffer.from(host.ack)),
    acknowledgementCommitmentHex: hex(sha(Buffer.from(host.ack))),
    packet: { sequence: route.sequence, sourcePort: route.sourcePort, sourceChannel: route.sourceChannel,
              destinationPort: 'icahost', destinationChannel: route.destinationChannel },
    packetDataHex: hex(Buffer.from(packetText)),
    poolShareMinimum: { address: senderIca, denom: join.poolShareDenom, amount: join.minShareOutAmount },
  };
  if (verdict === 'error') record.hostError = JSON.parse(host.ack).error;
  return dumps(record);
};

// ---- the join deposit that sign_and_broadcast signs in tests/cosmos_net ------------------------

// Its join record's values (the quotes and the controller port are the test's own); the host
// transaction and the host half of the evidence, which the test completes with what it journaled.
const e2eJoin = { senderIca: 'osmo1ica', poolId: '300', tokenInDenom: denom, tokenInAmount: '5000',
                  poolShareDenom: 'gamm/pool/300', minShareOutAmount: '9000' };
const e2eCosmosTx = CosmosTx.encode({ messages: [{
  typeUrl: gamm.MsgJoinSwapExternAmountIn.typeUrl,
  value: gamm.MsgJoinSwapExternAmountIn.encode({ sender: e2eJoin.senderIca, poolId: 300n,
    tokenIn: { denom: e2eJoin.tokenInDenom, amount: e2eJoin.tokenInAmount }, shareOutMinAmount: e2eJoin.minShareOutAmount }).finish(),
}] }).finish();
const e2ePacketText = JSON.stringify({ type: 'TYPE_EXECUTE_TX', data: b64(e2eCosmosTx), memo: '' });
const e2eHost = hostTx(successAck, 6000);
const e2e = {
  join: e2eJoin, packet_data: e2ePacketText, ack: successAck, host_tx: e2eHost.tx, host_height: 6000,
  evidence_host_half: dumps({
    hostTxHash: e2eHost.hash.toLowerCase(), hostHeight: '6000', messageIndex: '1', hostVerdict: 'success',
    acknowledgementHex: hex(Buffer.from(successAck)), acknowledgementCommitmentHex: hex(sha(Buffer.from(successAck))),
    packetDataHex: hex(Buffer.from(e2ePacketText)),
    poolShareMinimum: { address: e2eJoin.senderIca, denom: e2eJoin.poolShareDenom, amount: e2eJoin.minShareOutAmount },
  }),
};

const fixture = {
  wallet,
  lp: {
    root: lpRoot, sender_key: senderKey, filler_key: fillerKey, other_key: otherKey, sender, host_account: hostAccount,
    filler: await addressOf(fillerKey), other: await addressOf(otherKey),
    asset, denom, amount, locator, block_time_ns: String(blockTimeNs), block_hash: blockHash, height: 101,
    delivery: { tx: b64(delivery.bytes), hash: txHash(delivery.bytes) },
    search_target: `/tx_search?${lpSearch.toString()}`,
    evidence: dumps(lpEvidence),
  },
  join: {
    root: joinRoot, record: join, packet_data: packetText, controller, hosts,
    search_target: `/cosmos/tx/v1beta1/txs?${hostSearch.toString()}`,
    acks_path: `/ibc/core/channel/v1/channels/${route.destinationChannel}/ports/icahost/packet_acks/${route.sequence}`,
    evidence: { success: joinEvidence('success'), error: joinEvidence('error') },
  },
  e2e,
};
writeFileSync(new URL('lp_join_fixture.json', import.meta.url), JSON.stringify(fixture, null, 1) + '\n');
