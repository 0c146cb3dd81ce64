// Building the requests of the payment commands from what a person entered and what the page
// read. Every number in a request is a decimal text of base units, as the wallet reads it.

import { checkEthDestination, decodeBech32, trimUnicodeSpace } from './addresses';
import { ceilDiv, formatUnits, isBaseUnits, U64_MAX } from './amounts';
import { type CosmosChain, ETH_DECIMALS, ETH_SYMBOL } from './chains';
import type { Coin, CosmosAccount } from './cosmosRest';
import type { EthEstimateRequest, EthTxRequest, SignRequest, SimulateRequest, SweepLeg } from './generated/commands';
import type { EthAccountInfo } from './records';

export type SendIntent = { kind: 'send'; to: string; denom: string; amount: string };
export type DelegateIntent = { kind: 'delegate'; validator: string; denom: string; amount: string };
export type ClaimIntent = { kind: 'claim'; validators: string[] };
export type ClaimYieldIntent = { kind: 'claimyield'; denoms: string[] };
export type VoteIntent = { kind: 'governancevote' | 'axelargovernancevote'; proposal_id: string; option: string };
export type IbcTransferIntent = {
  kind: 'ibctransfer';
  source_channel: string;
  receiver: string;
  denom: string;
  amount: string;
  timeout_timestamp: string;
  packet_memo: string;
};
export type IcaWithdrawRewardIntent = {
  kind: 'icawithdrawreward';
  controller_port: string;
  channel_id: string;
  host_account: string;
  validator: string;
  denom: string;
};
// The staking chain supplies the controller port of a vote itself: the intent carries none.
export type IcaGovernanceVoteIntent = {
  kind: 'icagovernancevote';
  channel_id: string;
  host_account: string;
  denom: string;
  proposal_id: string;
  option: string;
};
export type IcaSendHomeIntent = {
  kind: 'icasendhome';
  controller_port: string;
  channel_id: string;
  host_account: string;
  denom: string;
  gross_amount: string;
};
// A single-asset join of an Osmosis pool by the staking chain's interchain account there.
export type VenueJoinIntent = {
  kind: 'venuejoin';
  channel_id: string;
  sender_ica: string;
  pool_id: string;
  token_in_denom: string;
  token_in_amount: string;
  share_out_min_amount: string;
  migration_legs: { denom: string; amount: string }[];
};
export type VenueMigrationIntent =
  | { kind: 'venuemigrationwithdraw'; channel_id: string; sender_ica: string; share_in_amount: string }
  | { kind: 'venuemigrationconvert'; channel_id: string; sender_ica: string; token_in_amount: string }
  | { kind: 'venuemigrationdeposit'; channel_id: string; sender_ica: string; legs: { denom: string; amount: string; share_out_min_amount: string }[] };
export type UserSwapIntent = { kind: 'userswap'; source_amount: string; target_asset: string; recipient: string; min_output: string };
export type CosmosIntent = SendIntent | DelegateIntent | ClaimIntent | ClaimYieldIntent | VoteIntent | IbcTransferIntent |
  IcaGovernanceVoteIntent | IcaWithdrawRewardIntent | IcaSendHomeIntent | UserSwapIntent | VenueJoinIntent |
  VenueMigrationIntent;

// The coins an intent moves out of the account, besides the fee.
export function spendOf(intent: CosmosIntent): { denom: string; amount: string } | null {
  switch (intent.kind) {
    case 'send':
    case 'delegate':
    case 'ibctransfer':
      return { denom: intent.denom, amount: intent.amount };
    case 'userswap':
      return { denom: 'uvelk', amount: intent.source_amount };
    default:
      return null;
  }
}

// ---- Cosmos -------------------------------------------------------------------------------------

export const COSMOS_RECIPIENT_TEXT =
  'Not a valid address: it should look like velk1… in lower case, with its checksum intact.';
export const VALIDATOR_TEXT = 'Not a valid validator address: it should look like velkvaloper1…, with its checksum intact.';

// What the wallet accepts as a recipient or validator: bech32 in lower case with a prefix of lower-case
// letters and digits, 1 to 255 data bytes. The page trims the text first and sends it trimmed.
export function checkCosmosRecipient(text: string, reason = COSMOS_RECIPIENT_TEXT):
  { ok: true; value: string } | { ok: false; reason: string } {
  const value = trimUnicodeSpace(text);
  const decoded = value === '' ? null : decodeBech32(value);
  const prefix = value.slice(0, Math.max(0, value.lastIndexOf('1')));
  if (!decoded || !/^[a-z0-9]+$/.test(prefix) || decoded.data.length === 0 || decoded.data.length > 255) {
    return { ok: false, reason };
  }
  return { ok: true, value };
}

export function sendIntent(to: string, denom: string, amount: string): SendIntent {
  return { kind: 'send', to, denom, amount };
}

export function delegateIntent(validator: string, denom: string, amount: string): DelegateIntent {
  return { kind: 'delegate', validator, denom, amount };
}

export function claimIntent(validators: string[]): ClaimIntent {
  return { kind: 'claim', validators };
}

export function claimYieldIntent(denoms: string[]): ClaimYieldIntent {
  return { kind: 'claimyield', denoms };
}

// The vote options as the chain numbers them.
export const VOTE_OPTIONS = [
  { option: '1', label: 'Yes' },
  { option: '2', label: 'Abstain' },
  { option: '3', label: 'No' },
  { option: '4', label: 'No with veto' },
] as const;

export const PROPOSAL_TEXT = 'A proposal number is a whole number from 1 up, as the chain shows it (for example 812).';

// A proposal number as the chains count them: 1 up to the largest 64-bit number, no leading zero.
export function checkProposalId(text: string): { ok: true; value: string } | { ok: false; reason: string } {
  const value = trimUnicodeSpace(text).replace(/^#/, '');
  if (!/^[1-9][0-9]{0,19}$/.test(value) || BigInt(value) > U64_MAX) return { ok: false, reason: PROPOSAL_TEXT };
  return { ok: true, value };
}

export function voteIntent(proposalId: string, option: string, kind: VoteIntent['kind'] = 'governancevote'): VoteIntent {
  return { kind, proposal_id: proposalId, option };
}

// How long an IBC transfer may take to be received before it times out and is refunded.
export const IBC_TIMEOUT_MS = 10 * 60 * 1000;

// The time-out in nanoseconds since 1970, `IBC_TIMEOUT_MS` after `nowMs`.
export function ibcTimeout(nowMs: number): string {
  return ((BigInt(Math.floor(nowMs)) + BigInt(IBC_TIMEOUT_MS)) * 1_000_000n).toString();
}

export function ibcTransferIntent(
  sourceChannel: string, receiver: string, denom: string, amount: string, nowMs: number, memo = '',
): IbcTransferIntent {
  return {
    kind: 'ibctransfer',
    source_channel: sourceChannel,
    receiver,
    denom,
    amount,
    timeout_timestamp: ibcTimeout(nowMs),
    packet_memo: memo,
  };
}

// The interchain account the staking chain keeps for this wallet on one host chain.
export interface InterchainAccount {
  controllerPort: string;
  channel: string;
  hostAccount: string;
}

export function icaWithdrawRewardIntent(ica: InterchainAccount, validator: string, denom: string): IcaWithdrawRewardIntent {
  return { kind: 'icawithdrawreward', controller_port: ica.controllerPort, channel_id: ica.channel, host_account: ica.hostAccount, validator, denom };
}

export function icaGovernanceVoteIntent(ica: InterchainAccount, denom: string, proposalId: string, option: string):
  IcaGovernanceVoteIntent {
  return { kind: 'icagovernancevote', channel_id: ica.channel, host_account: ica.hostAccount, denom, proposal_id: proposalId, option };
}

export function icaSendHomeIntent(ica: InterchainAccount, denom: string, grossAmount: string): IcaSendHomeIntent {
  return { kind: 'icasendhome', controller_port: ica.controllerPort, channel_id: ica.channel, host_account: ica.hostAccount, denom, gross_amount: grossAmount };
}

// Pays the home chain's coin into the swap module; the bridge credits the output on its chain.
export function userSwapIntent(sourceAmount: string, targetAsset: string, recipient: string, minOutput: string): UserSwapIntent {
  return { kind: 'userswap', source_amount: sourceAmount, target_asset: targetAsset, recipient, min_output: minOutput };
}

export const CHANNEL_TEXT = 'A channel looks like channel-0: "channel-" and a number.';

export function checkChannel(text: string): { ok: true; value: string } | { ok: false; reason: string } {
  const value = trimUnicodeSpace(text);
  return /^channel-(0|[1-9][0-9]*)$/.test(value) ? { ok: true, value } : { ok: false, reason: CHANNEL_TEXT };
}

export const NEW_ACCOUNT_TEXT =
  'This account has not received anything on this chain yet, so it cannot send. Receive some funds first.';

// The account number a transaction needs; an account the chain does not know cannot sign yet.
function accountNumberOf(account: CosmosAccount): string {
  if (account.accountNumber === null) throw new Error(NEW_ACCOUNT_TEXT);
  return account.accountNumber;
}

export function simulateRequest(chain: CosmosChain, account: CosmosAccount, intent: CosmosIntent): SimulateRequest {
  return {
    prefix: chain.prefix,
    rest: chain.rest,
    chain_id: chain.chainId,
    account_number: accountNumberOf(account),
    sequence: account.sequence,
    fee_denom: chain.denom,
    intent,
  };
}

// The gas limit for a simulated use: a third more, so that a small change of state between the
// simulation and the block does not run the transaction out of gas.
export const GAS_MARGIN = { num: 13n, den: 10n };
export const MIN_GAS_LIMIT = 50_000n;

export function gasLimitFor(gasUsed: string): string {
  if (!isBaseUnits(gasUsed)) throw new Error(`unexpected gas figure: ${gasUsed}`);
  const limit = ceilDiv(BigInt(gasUsed) * GAS_MARGIN.num, GAS_MARGIN.den);
  return (limit < MIN_GAS_LIMIT ? MIN_GAS_LIMIT : limit).toString();
}

export function feeFor(chain: CosmosChain, gasLimit: string): string {
  return ceilDiv(BigInt(gasLimit) * chain.gasPrice.num, chain.gasPrice.den).toString();
}

export function signRequest(
  chain: CosmosChain,
  account: CosmosAccount,
  intent: CosmosIntent,
  gasUsed: string,
  memo = '',
): SignRequest {
  const gasLimit = gasLimitFor(gasUsed);
  // What was simulated, with the fee and the gas limit the simulation gave.
  return {
    ...simulateRequest(chain, account, intent),
    fee_amount: feeFor(chain, gasLimit),
    gas_limit: gasLimit,
    memo,
  };
}

export function balanceOf(balances: Coin[], denom: string): bigint {
  const coin = balances.find((item) => item.denom === denom);
  return coin ? BigInt(coin.amount) : 0n;
}

// Whether the balance covers what the intent spends (when it is in the fee denomination) and the fee.
export function coversSpend(chain: CosmosChain, balances: Coin[], intent: CosmosIntent, feeAmount: string): boolean {
  const spend = spendOf(intent) ?? { denom: chain.denom, amount: '0' };
  const need = (spend.denom === chain.denom ? BigInt(spend.amount) : 0n) + BigInt(feeAmount);
  return balanceOf(balances, chain.denom) >= need &&
    (spend.denom === chain.denom || balanceOf(balances, spend.denom) >= BigInt(spend.amount));
}

// The emergency sweep: one send of the whole balance of each denomination that can pay its own
// fee, each with the next sequence. The wallet asks for the fee in the swept denomination and
// refuses a fee above a third of the amount; such a balance is left out here and said so.
export const SWEEP_GAS_LIMIT = '200000';

export interface SweepPlan {
  legs: SweepLeg[];
  skipped: { denom: string; amount: string; reason: string }[];
}

export const SWEEP_TOO_SMALL = 'too small to pay its own fee';

export function sweepPlan(chain: CosmosChain, account: CosmosAccount): SweepPlan {
  const plan: SweepPlan = { legs: [], skipped: [] };
  if (account.accountNumber === null) return plan;
  let sequence = BigInt(account.sequence);
  const fee = BigInt(feeFor(chain, SWEEP_GAS_LIMIT));
  for (const coin of account.balances) {
    const balance = BigInt(coin.amount);
    if (balance === 0n) continue;
    const amount = balance - fee;
    if (amount <= 0n || fee > amount / 3n) {
      plan.skipped.push({ denom: coin.denom, amount: coin.amount, reason: SWEEP_TOO_SMALL });
      continue;
    }
    plan.legs.push({
      prefix: chain.prefix,
      rest: chain.rest,
      chain_id: chain.chainId,
      account_number: account.accountNumber,
      sequence: sequence.toString(),
      denom: coin.denom,
      amount: amount.toString(),
      fee_denom: coin.denom,
      fee_amount: fee.toString(),
      gas_limit: SWEEP_GAS_LIMIT,
    });
    sequence += 1n;
  }
  return plan;
}

// ---- Ethereum -----------------------------------------------------------------------------------

export const ETH_RECIPIENT_TEXT = 'Not a valid Ethereum address: it should be 0x followed by 40 hexadecimal characters.';

export function checkEthRecipient(text: string): { ok: true; value: string } | { ok: false; reason: string } {
  const checked = checkEthDestination(text);
  if (!checked.ok || checked.value === null) return { ok: false, reason: ETH_RECIPIENT_TEXT };
  return { ok: true, value: checked.value };
}

export function ethEstimateRequest(from: string, to: string, valueWei: string): EthEstimateRequest {
  return { from, to, value: valueWei, data: '0x' };
}

// A fifth more than the estimate; never below a plain transfer's 21,000.
export function ethGasLimitFor(estimate: string): string {
  if (!isBaseUnits(estimate)) throw new Error(`unexpected gas figure: ${estimate}`);
  const limit = ceilDiv(BigInt(estimate) * 6n, 5n);
  return (limit < 21_000n ? 21_000n : limit).toString();
}

// The fee cap: twice the current base fee plus the tip, so that the transaction stays valid while
// the base fee rises for a few blocks.
export function ethTxRequest(info: EthAccountInfo, to: string, valueWei: string, gasEstimate: string): EthTxRequest {
  const priority = BigInt(info.max_priority_wei);
  const maxFee = BigInt(info.base_fee_wei) * 2n + priority;
  return {
    chain_id: info.chain_id,
    nonce: info.nonce,
    max_priority_fee_per_gas: priority.toString(),
    max_fee_per_gas: maxFee.toString(),
    gas_limit: ethGasLimitFor(gasEstimate),
    to,
    value: valueWei,
    data: '0x',
  };
}

// The most the transaction can cost: its value and its gas at the fee cap.
export function ethMaxCost(tx: EthTxRequest): bigint {
  return BigInt(tx.value) + BigInt(tx.gas_limit) * BigInt(tx.max_fee_per_gas);
}

// The most the network fee of a payment can come to (every unit of gas at the highest fee), as
// the approval window shows it, in whole units with the wei beside them.
export function ethFeeText(tx: EthTxRequest, symbol = ETH_SYMBOL): string {
  const fee = BigInt(tx.gas_limit) * BigInt(tx.max_fee_per_gas);
  return `Network fee at most ${formatUnits(fee, ETH_DECIMALS)} ${symbol} (${fee} wei) for up to ${tx.gas_limit} gas.`;
}

export function ethFieldsInRange(tx: EthTxRequest): boolean {
  return [tx.nonce, tx.max_priority_fee_per_gas, tx.max_fee_per_gas, tx.gas_limit, tx.value]
    .every((text) => BigInt(text) <= U64_MAX);
}
