// Writes bond_outcome_fixture.json: a bond's chain records on Sorvat and what the outcome search
// must make of them, from independent tools. The controller transaction (an ICA controller
// MsgSendTx carrying the bond packet of bond_fixture.json) and the relayer transactions
// (MsgUpdateClient, then MsgAcknowledgement of another packet and of the bond's, at message 2)
// are TxRaw bytes made with cosmjs-types; the search target is Node's URLSearchParams; the
// evidence records are Python's json.dumps with sorted keys and no spaces.
// Run by hand with `node outcome.mjs` (cosmjs-types from tests/peers/cosmos); the tests read the
// frozen file.
import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';

const require = createRequire(new URL('../../peers/cosmos/package.json', import.meta.url));
const { TxRaw, TxBody } = require('cosmjs-types/cosmos/tx/v1beta1/tx');
const { MsgSendTx } = require('cosmjs-types/ibc/applications/interchain_accounts/controller/v1/tx');
const { MsgAcknowledgement } = require('cosmjs-types/ibc/core/channel/v1/tx');
const { MsgUpdateClient } = require('cosmjs-types/ibc/core/client/v1/tx');

const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const hash = (bytes) => createHash('sha256').update(bytes).digest('hex').toUpperCase();

const bond = JSON.parse(readFileSync(new URL('bond_fixture.json', import.meta.url))).bonds.find((b) => b.host === 'cosmoshub-4');
const wallet = 'sorvat1wallet0000000000000000000000000000qq';
const root = '5e0f2a61c1b7d1a5a8c47e4bd3c0b1f8e2d9a7c6b5a4f3e2d1c0b9a8f7e6d5c4';
const route = {
  sequence: 7n, sourcePort: `icacontroller-${wallet}`, sourceChannel: 'channel-3',
  destinationPort: 'icahost', destinationChannel: 'channel-9',
};
const packetData = Buffer.from(bond.packet, 'utf8');

const txRaw = (messages) => TxRaw.encode(TxRaw.fromPartial({
  bodyBytes: TxBody.encode(TxBody.fromPartial({ messages })).finish(),
  authInfoBytes: Buffer.from('auth'),
  signatures: [Buffer.from('signature')],
})).finish();

const controllerTx = txRaw([{
  typeUrl: '/ibc.applications.interchain_accounts.controller.v1.MsgSendTx',
  value: MsgSendTx.encode(MsgSendTx.fromPartial({
    owner: wallet, connectionId: 'connection-2', relativeTimeout: 600000000000n,
    packetData: { type: 1, data: Buffer.from(JSON.parse(bond.packet).data, 'base64'), memo: JSON.parse(bond.packet).memo },
  })).finish(),
}]);

const attributes = (pairs) => pairs.map(([key, value]) => ({ key, value }));
const packetAttributes = (r, index) => attributes([
  ['packet_sequence', String(r.sequence)], ['packet_src_port', r.sourcePort], ['packet_src_channel', r.sourceChannel],
  ['packet_dst_port', r.destinationPort], ['packet_dst_channel', r.destinationChannel],
  ['packet_connection', 'connection-2'], ['msg_index', String(index)],
]);
const sendPacket = {
  type: 'send_packet',
  attributes: [...attributes([['packet_data', bond.packet], ['packet_data_hex', packetData.toString('hex')],
                              ['packet_timeout_timestamp', '1714565400000000000']]),
               ...packetAttributes(route, 0)],
};

const other = { ...route, sequence: 6n };
const acknowledgement = (r, data, ack) => ({
  typeUrl: '/ibc.core.channel.v1.MsgAcknowledgement',
  value: MsgAcknowledgement.encode(MsgAcknowledgement.fromPartial({
    packet: { ...r, data, timeoutTimestamp: 1714565400000000000n },
    acknowledgement: Buffer.from(ack, 'utf8'), proofAcked: Buffer.from('proof'), signer: 'sorvat1relayer',
  })).finish(),
});
const relayer = (ack) => {
  const tx = txRaw([
    { typeUrl: '/ibc.core.client.v1.MsgUpdateClient', value: MsgUpdateClient.encode(MsgUpdateClient.fromPartial({ clientId: '07-tendermint-1' })).finish() },
    acknowledgement(other, Buffer.from('other'), '{"result":"AQ=="}'),
    acknowledgement(route, packetData, ack),
  ]);
  return {
    tx: b64(tx), hash: hash(tx), height: 130, ack,
    events: [{ type: 'update_client', attributes: attributes([['client_id', '07-tendermint-1']]) },
             { type: 'acknowledge_packet', attributes: packetAttributes(other, 1) },
             { type: 'acknowledge_packet', attributes: packetAttributes(route, 2) }],
  };
};
const acks = { success: relayer('{"result":"AQ=="}'), error: relayer('{"error":"ABCI code: 5: error handling packet: see events for details"}') };

const query = ['packet_sequence', 'packet_src_port', 'packet_src_channel', 'packet_dst_port', 'packet_dst_channel']
  .map((name) => `acknowledge_packet.${name}='${sendPacket.attributes.find((a) => a.key === name).value}'`).join(' AND ');
const search = new URLSearchParams({ query: `"${query}"`, prove: 'false', page: '1', per_page: '2' });

// The send_packet attributes the proofs keep.
const kept = new Set(['packet_data', 'packet_data_hex', 'packet_sequence', 'packet_src_port', 'packet_src_channel',
                      'packet_dst_port', 'packet_dst_channel', 'msg_index']);
const evidence = (verdict, r) => ({
  schema: 'velk.wallet.bondReceiptEvidence.v1', operationRoot: root, controllerTxHash: hash(controllerTx),
  controllerHeight: '120', acknowledgementTxHash: r.hash, acknowledgementHeight: String(r.height),
  hostVerdict: verdict, acknowledgementHex: Buffer.from(r.ack, 'utf8').toString('hex'),
  packetDataHex: packetData.toString('hex'),
  packet: Object.fromEntries(sendPacket.attributes.filter((a) => kept.has(a.key)).map((a) => [a.key, a.value])),
  hostId: bond.host, hostAccount: bond.host_account, amount: bond.amount, validator: bond.validator,
});
const dumps = (value) => execFileSync('python3', ['-c',
  'import json,sys; sys.stdout.write(json.dumps(json.load(sys.stdin), sort_keys=True, separators=(",", ":")))'],
  { input: JSON.stringify(value) }).toString();

const fixture = {
  wallet, root, host: bond.host, amount: bond.amount, host_account: bond.host_account, validator: bond.validator,
  controller: { tx: b64(controllerTx), hash: hash(controllerTx), height: 120, events: [sendPacket] },
  relayer: acks,
  search_target: `/rpc/tx_search?${search.toString()}`,
  evidence: { success: dumps(evidence('success', acks.success)), error: dumps(evidence('error', acks.error)) },
};
writeFileSync(new URL('bond_outcome_fixture.json', import.meta.url), JSON.stringify(fixture, null, 1) + '\n');
