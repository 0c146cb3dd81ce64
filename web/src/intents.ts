// The records a bond, a liquidity deposit and a pool join are made of, built by the page exactly as
// the wallet checks them before it signs: the intent (its message, packet and boundary, and the two
// SHA-256 roots of their canonical JSON), the root memo a deposit carries, the deposit itself and
// the operation context that travels with it. The wallet re-checks every field, so a value here
// that drifts from its rules is refused there rather than paid.

import { STAKING_CHAIN, type CosmosChain, HOST_CHAINS, type HostChain } from './chains';
import { BRIDGE_CHAIN } from './bridgeQuote';
import { BOND_VALIDATORS, type Context, DEPOSIT_ACCOUNTS } from './generated/commands';
import type { SendIntent, VenueJoinIntent } from './payments';
import { sha256Hex } from './sha256';

// ---- canonical JSON ---------------------------------------------------------------------------

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

// Keys in the order of their UTF-8 bytes, which is the order of their code points (JavaScript's own
// comparison is by UTF-16 units and differs above U+FFFF).
function byCodePoint(a: string, b: string): number {
  const x = Array.from(a), y = Array.from(b);
  for (let i = 0; i < Math.min(x.length, y.length); i++) {
    const d = x[i].codePointAt(0)! - y[i].codePointAt(0)!;
    if (d !== 0) return d;
  }
  return x.length - y.length;
}

// No white space, keys in byte order at every depth. Only whole numbers are written: a fraction
// could be printed differently by the wallet's writer and give another root.
export function canonicalJson(value: unknown): string {
  if (value === null || typeof value === 'boolean' || typeof value === 'string') return JSON.stringify(value);
  if (typeof value === 'number') {
    if (!Number.isSafeInteger(value)) throw new Error(`not a whole number the wallet reads the same: ${value}`);
    return String(value);
  }
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  if (typeof value === 'object') {
    const record = value as Record<string, unknown>;
    return `{${Object.keys(record).sort(byCodePoint).map((key) => `${JSON.stringify(key)}:${canonicalJson(record[key])}`).join(',')}}`;
  }
  throw new Error(`not a JSON value: ${typeof value}`);
}

export const canonicalSha256 = (value: unknown): string => sha256Hex(canonicalJson(value));

// ---- intents ------------------------------------------------------------------------------------

export const BOND_TYPE = 'sorvat.native_yield.v1.RecordBondIntentICAPacket';
export const LP_TYPE = 'sorvat.venue.v1.RecordVenueLPBondIntent';
export const BOND_REASON = 'native_yield_bond_intent_ica_packet';
export const LP_REASON = 'venue_lp_bond_intent_addtopoolnoswap';
export const TIMER_HOURS = 24;
export const INGRESS_CHAIN = STAKING_CHAIN.chainId;

// The validator a bond on each host chain goes to, from the wallet's settings (generated): the
// wallet refuses an intent naming any other.
export { BOND_VALIDATORS };

// Hosts whose bonds the staking chain's own validators take: they are funded on the bridge chain
// and never submitted to the intake service.
export const SELF_STAKE_HOSTS = ['axelar-dojo-1', 'akashnet-2'];

// The assets a liquidity deposit may bring, each with the route the staking chain forwards it on.
export interface LpAsset {
  denom: string;
  symbol: string;
  decimals: number;
  route: string;
}
export const LP_ASSETS: LpAsset[] = [
  { denom: 'uatom', symbol: 'ATOM', decimals: 6, route: 'cosmoshub-lp-route' },
  { denom: 'ulava', symbol: 'LAVA', decimals: 6, route: 'lava-lp-route' },
  { denom: 'uosmo', symbol: 'OSMO', decimals: 6, route: 'osmosis-lp-route' },
];
// The pools sit on Osmosis: the interchain account that joins them is the staking chain's account there.
export const LP_HOST = 'osmosis-1';

export const CLAIM_FLAGS = ['claims_settlement_truth', 'mutates_sorvat_balance', 'claims_core_worth',
  'claims_bridge_custody', 'claims_yield_guarantee', 'direct_core_route'];
const TRUE_FLAGS = ['GasFromBondingIntent', 'GasCoversHandshakeOnly', 'PacketDeployOnIntent', 'RenewalRequired',
  'AutoRenewUntilICAOpen', 'AutoReturnToSandbox'];
const FALSE_FLAGS = ['ExpirationAllowed', 'ClaimsSettlementTruth', 'MutatesSorvatBalance', 'ClaimsBridgeCustody',
  'ClaimsYieldGuarantee', 'DirectCoreRoute'];

export const bondHost = (hostId: string): HostChain | undefined =>
  BOND_VALIDATORS[hostId] === undefined ? undefined : HOST_CHAINS.find((host) => host.chainId === hostId);

// What a deposit moves, in base units of the source denomination: the principal the interchain
// account receives and the relayer gas on both legs. The gross deposit is their sum.
export interface DepositUnits {
  principal: number;
  enteringGas: number;
  sorvatGas: number;
}

// Relayer gas per deposit, in base units of the deposited coin. The wallet only checks that the
// parts add up; these are the page's own figures.
export const RELAYER_GAS = { entering: 60_000, sorvat: 40_000 };

// The identifiers that make one intent unique, and the one it names its connection by.
export interface IntentCommon {
  wallet: string;
  // Makes the packet, intent, escrow and timer identifiers of this intent unique.
  serial: string;
  createdAt: string;
  units: DepositUnits;
  sourceChain: string;
  connectionId: string;
}

export interface Intent {
  createdAt: string;
  message: { type: string; authority: string; packet: Record<string, Json>; boundary: Record<string, boolean> };
  messageRoot: string;
  packetRoot: string;
}

// The intent around a message, with both roots of its canonical JSON.
export function rootIntent(message: Intent['message'], createdAt: string): Intent {
  return { createdAt, message, messageRoot: canonicalSha256(message), packetRoot: canonicalSha256(message.packet) };
}

function commonPacket(common: IntentCommon, host: string, denom: string): Record<string, Json> {
  const { wallet, units } = common;
  const packet: Record<string, Json> = {
    SorvatWalletAddress: wallet,
    Owner: wallet,
    HostID: host,
    HandshakeGasDenom: denom,
    BondUnits: units.principal,
    HandshakeGasUnits: units.enteringGas,
    TimerDurationHours: TIMER_HOURS,
    ICAControllerPortID: `icacontroller-${wallet}`,
    ICAConnectionID: common.connectionId,
    WalletDerivationID: `${wallet}/${host}/0`,
    InterchainAccountID: `ica-${wallet}-${host}-0`,
    GrossDepositUnits: grossOf(units),
    ICAPrincipalUnits: units.principal,
    EnteringRelayerGasUnits: units.enteringGas,
    SorvatRelayerGasUnits: units.sorvatGas,
    SourceDenom: denom,
    SourceChain: common.sourceChain,
    IngressChain: INGRESS_CHAIN,
  };
  for (const flag of TRUE_FLAGS) packet[flag] = true;
  for (const flag of FALSE_FLAGS) packet[flag] = false;
  return packet;
}

const boundary = (): Record<string, boolean> => Object.fromEntries(CLAIM_FLAGS.map((flag) => [flag, false]));

export function grossOf(units: DepositUnits): number {
  const gross = units.principal + units.enteringGas + units.sorvatGas;
  if (!Number.isSafeInteger(gross) || units.principal <= 0) throw new Error('The amount is too large or not positive.');
  return gross;
}

// A bond of `units.principal` on `hostId` with the host table's denomination and validator.
export function bondIntent(common: IntentCommon, hostId: string): Intent {
  const host = bondHost(hostId);
  if (!host) throw new Error(`${hostId} is not a host a bond may go to`);
  const { serial } = common;
  const packet = commonPacket(common, hostId, host.denom);
  Object.assign(packet, {
    PacketID: `bond-packet-${hostId}-${serial}`,
    BondingIntentID: `bonding-intent-${hostId}-${serial}`,
    GasEscrowReceiptID: `gas-escrow-${hostId}-${serial}`,
    TimerActivationReceiptID: `timer-${hostId}-${serial}`,
    SorvatAtomDenom: host.denom,
    ValidatorAddress: BOND_VALIDATORS[hostId],
    ReasonTag: BOND_REASON,
  });
  return rootIntent({ type: BOND_TYPE, authority: common.wallet, packet, boundary: boundary() }, common.createdAt);
}

// A liquidity deposit of `asset` into `venueId`: the pool is joined without a swap, so it names no
// validator.
export function lpIntent(common: IntentCommon, asset: LpAsset, venueId: string): Intent {
  const { serial } = common;
  const packet = commonPacket(common, LP_HOST, asset.denom);
  Object.assign(packet, {
    PacketID: `lp-packet-${asset.denom}-${serial}`,
    BondingIntentID: `lp-intent-${asset.denom}-${serial}`,
    GasEscrowReceiptID: `gas-escrow-${asset.denom}-${serial}`,
    TimerActivationReceiptID: `timer-${asset.denom}-${serial}`,
    AddToPoolNoSwap: true,
    VenueID: venueId,
    AssetDenom: asset.denom,
    CoreForwardRouteID: asset.route,
    ReasonTag: LP_REASON,
  });
  return rootIntent({ type: LP_TYPE, authority: common.wallet, packet, boundary: boundary() }, common.createdAt);
}

// The creation time as the intake service reads it: UTC to the second.
export const createdAtText = (nowMs: number): string => new Date(Math.floor(nowMs / 1000) * 1000).toISOString().replace('.000Z', 'Z');

// A fresh serial: 16 random hexadecimal digits.
export function newSerial(): string {
  const bytes = new Uint8Array(8);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// ---- deposits -----------------------------------------------------------------------------------

// The deposit accounts the wallet accepts, one per funding chain, from its settings (generated).
export const SORVAT_DEPOSIT_ACCOUNT = DEPOSIT_ACCOUNTS.sorvat;
export const BRIDGE_DEPOSIT_ACCOUNT = DEPOSIT_ACCOUNTS.bridge;

// Page choice: every deposit is a plain bank send, on the staking chain, or on the bridge chain for
// the self-staked hosts, which accept nothing else from there. A bank send needs no chain lookup
// before the approval and the wallet can check all of it.
export const sourceChainFor = (kind: 'bond' | 'lp', hostId: string): 'sorvat' | 'bridge' =>
  kind === 'bond' && SELF_STAKE_HOSTS.includes(hostId) ? 'bridge' : 'sorvat';

export const FUNDING_CHAINS: Record<string, { chain: CosmosChain; account: string }> = {
  sorvat: { chain: STAKING_CHAIN, account: SORVAT_DEPOSIT_ACCOUNT },
  bridge: { chain: BRIDGE_CHAIN, account: BRIDGE_DEPOSIT_ACCOUNT },
};

// The memo that binds a deposit to its operation.
export function rootMemo(kind: 'bond' | 'lp', intent: Intent): Record<string, string> {
  const packet = intent.message.packet;
  const memo: Record<string, string> = {
    type: kind === 'lp' ? 'sorvat_venue_lp_bond' : 'sorvat_native_yield_bond',
    message_root: intent.messageRoot,
    ica_port: String(packet.ICAControllerPortID),
    ingress_chain: String(packet.IngressChain),
  };
  if (kind === 'lp') memo.venue_id = String(packet.VenueID);
  return memo;
}

export interface Deposit {
  chain: CosmosChain;
  send: SendIntent;
  memo: string;
  context: Context;
}

// The funding deposit of an intent: the gross amount of its source denomination to the deposit
// account of its source chain, with the root memo and the operation context.
export function depositOf(kind: 'bond' | 'lp', intent: Intent): Deposit {
  const packet = intent.message.packet;
  const funding = FUNDING_CHAINS[String(packet.SourceChain)];
  if (!funding) throw new Error(`no deposit route from ${String(packet.SourceChain)}`);
  return {
    chain: funding.chain,
    send: { kind: 'send', to: funding.account, denom: String(packet.SourceDenom), amount: String(packet.GrossDepositUnits) },
    memo: canonicalJson(rootMemo(kind, intent)),
    context: { kind, intent },
  };
}

// ---- the Osmosis pool join ----------------------------------------------------------------------

export const JOIN_QUOTE_SCHEMA = 'velk.wallet.osmosisJoinQuote.v1';
export const JOIN_OPERATION_SCHEMA = 'velk.wallet.osmosisJoinOperation.v1';
export const JOIN_QUERY_PATH = '/osmosis.gamm.v1beta1.Query/CalcJoinPoolShares';
// A quote is good for this long after it was received; the wallet refuses it afterwards.
export const QUOTE_LIFETIME_MS = 30_000;
export const STAKING_RPC = 'https://sorvat.uvelk.io/rpc';

// What one join asks the pool: decimal texts, as the wallet reads them.
export interface JoinTerms {
  poolId: string;
  tokenInDenom: string;
  tokenInAmount: string;
  senderIca: string;
}

export interface JoinQuote extends JoinTerms {
  schema: string;
  queryPath: string;
  slippageBps: number;
  shareOutAmount: string;
  minShareOutAmount: string;
  tokensOut: { amount: string; denom: string }[];
  responseHeight: string;
  observedAtMs: number;
  expiresAtMs: number;
}

// The least number of shares the join accepts: the quote less the slippage, rounded down.
export function minShares(shareOut: string, slippageBps: number): string {
  if (!Number.isInteger(slippageBps) || slippageBps < 1 || slippageBps > 1000) throw new Error('The slippage must be 0.01% to 10%.');
  const min = (BigInt(shareOut) * BigInt(10_000 - slippageBps)) / 10_000n;
  if (min <= 0n) throw new Error('The quote is too small for this slippage: the pool would promise no shares.');
  return min.toString();
}

export function joinQuote(terms: JoinTerms, answer: { shareOutAmount: string; responseHeight: string },
  slippageBps: number, observedAtMs: number): JoinQuote {
  return {
    schema: JOIN_QUOTE_SCHEMA,
    queryPath: JOIN_QUERY_PATH,
    poolId: terms.poolId,
    tokenInDenom: terms.tokenInDenom,
    tokenInAmount: terms.tokenInAmount,
    senderIca: terms.senderIca,
    slippageBps,
    shareOutAmount: answer.shareOutAmount,
    minShareOutAmount: minShares(answer.shareOutAmount, slippageBps),
    tokensOut: [{ amount: terms.tokenInAmount, denom: terms.tokenInDenom }],
    responseHeight: answer.responseHeight,
    observedAtMs,
    expiresAtMs: observedAtMs + QUOTE_LIFETIME_MS,
  };
}

// Seconds a quote still has (0 once it ran out, and for a quote from the future).
export function quoteSecondsLeft(quote: Pick<JoinQuote, 'observedAtMs' | 'expiresAtMs'>, nowMs: number): number {
  if (nowMs < quote.observedAtMs || nowMs >= quote.expiresAtMs) return 0;
  return Math.ceil((quote.expiresAtMs - nowMs) / 1000);
}

export interface JoinVenue {
  venueId: string;
  wallet: string;
  controllerChannelId: string;
  baselinePoolShareAmount: string;
}

// Why a signing quote cannot go with the reviewed one; null when it can.
export function signingQuoteProblem(reviewed: JoinQuote, signing: JoinQuote): string | null {
  if (signing.slippageBps !== reviewed.slippageBps) return 'The slippage changed since the review.';
  if (signing.observedAtMs < reviewed.observedAtMs || BigInt(signing.responseHeight) < BigInt(reviewed.responseHeight)) {
    return 'The new quote is older than the reviewed one.';
  }
  if (BigInt(signing.shareOutAmount) < BigInt(reviewed.minShareOutAmount)) {
    return 'The pool now gives fewer shares than the least you reviewed. Review a new quote.';
  }
  return null;
}

export function joinOperation(venue: JoinVenue, reviewed: JoinQuote, signing: JoinQuote): Record<string, Json> {
  return {
    schema: JOIN_OPERATION_SCHEMA,
    venueId: venue.venueId,
    controllerPort: `icacontroller-${venue.wallet}`,
    controllerChannelId: venue.controllerChannelId,
    senderIca: reviewed.senderIca,
    poolId: reviewed.poolId,
    tokenInDenom: reviewed.tokenInDenom,
    tokenInAmount: reviewed.tokenInAmount,
    poolShareDenom: `gamm/pool/${reviewed.poolId}`,
    baselinePoolShareAmount: venue.baselinePoolShareAmount,
    minShareOutAmount: reviewed.minShareOutAmount,
    reviewedQuote: reviewed as unknown as Json,
    signingQuote: signing as unknown as Json,
  };
}

// The join's deposit on the staking chain: its memo is the operation root, and the signed join
// repeats the operation's figures character for character.
export function joinDeposit(join: Record<string, Json>): { context: Context; memo: string; rpc: string; intent: VenueJoinIntent } {
  const messageRoot = canonicalSha256(join);
  return {
    context: { kind: 'lp_join', intent: { messageRoot, join } },
    memo: messageRoot,
    rpc: STAKING_RPC,
    intent: {
      kind: 'venuejoin',
      channel_id: String(join.controllerChannelId),
      sender_ica: String(join.senderIca),
      pool_id: String(join.poolId),
      token_in_denom: String(join.tokenInDenom),
      token_in_amount: String(join.tokenInAmount),
      share_out_min_amount: String(join.minShareOutAmount),
      migration_legs: [],
    },
  };
}
