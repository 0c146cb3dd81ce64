// Writes bond_fixture.json: the exact bond transaction bytes and packet texts, and the pool-join
// quote request and answer, made with independent libraries: cosmjs-types (CosmosTx, Any, staking
// MsgDelegate), protobufjs on lava_dualstaking.proto (Lava's dual-staking MsgDelegate), osmojs
// (CalcJoinPoolShares). The packet text is JSON.stringify with the chain's five replacements. The
// top-level field lists (number, and the value of a varint or "bytes") come from `protoc --decode_raw`.
// Run by hand with `node generate.mjs`; the tests read the frozen file.
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import protobuf from 'protobufjs';

const require = createRequire(import.meta.url);
const { CosmosTx } = require('cosmjs-types/ibc/applications/interchain_accounts/v1/packet');
const { Any } = require('cosmjs-types/google/protobuf/any');
const { MsgDelegate } = require('cosmjs-types/cosmos/staking/v1beta1/tx');
const gamm = require('osmojs/osmosis/gamm/v1beta1/query.js');

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const b64 = (bytes) => Buffer.from(bytes).toString('base64');

// The validators and the Lava provider the wallet ships with.
const validators = {
  'celestia': ['utia', 'celestiavaloper1ssfcx86gj4qpfha4x3z2k37dwktpz32afkgwsm'],
  'osmosis-1': ['uosmo', 'osmovaloper13h0f8u6supv0mwds8npvf8jjyg8g2a4lud6n8c'],
  'akashnet-2': ['uakt', 'akashvaloper1xpw0mf2edts5j0gl29aw75w7gk92ug338tzp2r'],
  'cosmoshub-4': ['uatom', 'cosmosvaloper1mml6vlc7etzxddqd2k0yaw4360muvdvlc2nj82'],
  'axelar-dojo-1': ['uaxl', 'axelarvaloper1cuwt7sv58z8xepw7esru2tt3yvz504lsyaghqv'],
  'lava-mainnet-1': ['ulava', 'lava@valoper1s7a4mt8a892knc4pmqfdquwh3ywyw73jxj5vvy'],
};
const lavaProvider = 'lava@16t2fmjmv5e33xpa922yqhvw88lgvh4ty7ta5n5';

const root = await protobuf.load(new URL('./lava_dualstaking.proto', import.meta.url).pathname);
const LavaDelegate = root.lookupType('lavanet.lava.dualstaking.MsgDelegate');

function bondTx(host, account, amount) {
  const [denom, validator] = validators[host];
  let any;
  if (host === 'lava-mainnet-1') {
    const msg = LavaDelegate.create({ creator: account, provider: lavaProvider, chainID: '*',
                                      amount: { denom, amount }, validator });
    any = Any.fromPartial({ typeUrl: '/lavanet.lava.dualstaking.MsgDelegate', value: LavaDelegate.encode(msg).finish() });
  } else {
    const msg = MsgDelegate.fromPartial({ delegatorAddress: account, validatorAddress: validator, amount: { denom, amount } });
    any = Any.fromPartial({ typeUrl: '/cosmos.staking.v1beta1.MsgDelegate', value: MsgDelegate.encode(msg).finish() });
  }
  return CosmosTx.encode(CosmosTx.fromPartial({ messages: [any] })).finish();
}

// The chain's JSON: JSON.stringify, then <, >, &, U+2028, U+2029 as \u escapes.
function chainJson(value) {
  return JSON.stringify(value).replace(/</g, '\\u003c').replace(/>/g, '\\u003e').replace(/&/g, '\\u0026')
    .replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}
const sorted = (o) => Object.fromEntries(Object.keys(o).sort().map((k) => [k, o[k]]));
const memo = JSON.stringify(sorted({ sorvat_compensation: false, economic_role: 'user_principal',
                                     capital_owner: 'wallet', capital_mark: 'bonded_user_principal' }));

const bonds = [
  ['cosmoshub-4', 'cosmos1hostaccount0000000000000000000000abcd', '1000000'],
  ['osmosis-1', 'osmo1hostaccount', '5'],
  ['celestia', 'celestia1hostaccount', '340282366920938463463374607431768211455'],
  ['akashnet-2', 'akash1hostaccount', '42'],
  ['axelar-dojo-1', 'axelar1hostaccount', '7'],
  ['lava-mainnet-1', 'lava@1hostaccount', '123456789'],
].map(([host, account, amount]) => {
  const tx = bondTx(host, account, amount);
  const packet = `{"type":${chainJson('TYPE_EXECUTE_TX')},"data":${chainJson(b64(tx))},"memo":${chainJson(memo)}}`;
  return { host, host_account: account, validator: validators[host][1], amount, tx_hex: hex(tx), packet };
});

const joins = [[1n, 'uosmo', '5000'], [300n, 'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2', '1']]
  .map(([poolId, denom, amount]) => ({
    pool_id: poolId.toString(), denom, amount,
    request_hex: hex(gamm.QueryCalcJoinPoolSharesRequest.encode({ poolId, tokensIn: [{ denom, amount }] }).finish()),
  }));
const answers = [['10000', 'uosmo', '5000'], ['9000', 'uosmo', '5000']].map(([shares, denom, amount]) => ({
  shares, denom, amount,
  value: b64(gamm.QueryCalcJoinPoolSharesResponse.encode({ shareOutAmount: shares, tokensOut: [{ denom, amount }] }).finish()),
}));

// The top-level fields of a message as protoc --decode_raw lists them: lines without indent.
function fieldList(bytesHex) {
  const text = execFileSync('protoc', ['--decode_raw'], { input: Buffer.from(bytesHex, 'hex') }).toString();
  return text.split('\n').filter((line) => /^[0-9]/.test(line)).map((line) => {
    const nested = /^([0-9]+) \{$/.exec(line);
    if (nested) return [Number(nested[1]), 'bytes'];
    const [, number, value] = /^([0-9]+): (.*)$/.exec(line);
    return [Number(number), value.startsWith('"') ? 'bytes' : value];
  });
}
const messages = [bonds[0].tx_hex, bonds[5].tx_hex, '089601', '0a0268691203616263089601' + '1800' + '2a00' + 'f8ffffff0f05',
                  '08ffffffffffffffffff01' + '10' + '00', joins[0].request_hex, Buffer.from(answers[0].value, 'base64').toString('hex')];
const fieldLists = messages.map((h) => ({ hex: h, fields: fieldList(h) }));

writeFileSync(new URL('./bond_fixture.json', import.meta.url),
              JSON.stringify({ memo, lava_provider: lavaProvider, bonds, join_requests: joins, join_answers: answers,
                              field_lists: fieldLists }, null, 1) + '\n');
