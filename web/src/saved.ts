// The saved transactions as the payment views and Recovery share them: what a row says in words a
// person recognises (read from the saved request), settling the pending ones by asking the chain
// again, and a signal that the list has changed so that Recovery shows it without a refresh.

import { withPrefix } from './addresses';
import { formatUnits, isBaseUnits } from './amounts';
import { assetOf } from './assets';
import { BRIDGE_CHAIN } from './bridgeQuote';
import { ETH_DECIMALS, ETH_SYMBOL, HOME_CHAIN, HOST_CHAINS, STAKING_CHAIN } from './chains';
import * as native from './native';
import { hostName } from './operations';
import { VOTE_OPTIONS } from './payments';
import type { SafeAddress, TransactionSummary } from './records';

// An amount in whole units where the page knows the denomination, else as the chain counts it.
export function coinText(amount: string, denom: string): string {
  const asset = assetOf(denom);
  if (asset.decimals === null || !isBaseUnits(amount)) return `${amount} ${denom}`;
  return `${formatUnits(amount, asset.decimals)} ${asset.name}`;
}

export interface SavedView {
  what: string;
  amount: string | null;
  recipient: string | null;
  chain: string;
}

const KIND_WORDS: Record<string, string> = {
  send: 'Send',
  delegate: 'Delegation',
  claim: 'Reward claim',
  claimyield: 'Native yield claim',
  ibctransfer: 'IBC transfer',
  governancevote: 'Governance vote',
  axelargovernancevote: 'Governance vote',
  icagovernancevote: 'Governance vote',
  userswap: 'Bridge swap',
  icawithdrawreward: 'Reward claim (interchain account)',
  icasendhome: 'Send home (interchain account)',
  venuejoin: 'Pool join',
  venuemigrationwithdraw: 'Venue migration: withdrawal',
  venuemigrationconvert: 'Venue migration: conversion',
  venuemigrationdeposit: 'Venue migration: deposit',
};

function textAt(value: unknown, key: string): string | null {
  if (typeof value !== 'object' || value === null) return null;
  const item = (value as Record<string, unknown>)[key];
  return typeof item === 'string' ? item : null;
}

function objectAt(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>)[key] : undefined;
}

export const SWEEP_WORDS = 'Emergency sweep';

// True when `to` is the safe destination of its side: the Ethereum one for a payment, the Cosmos
// one (under any chain's prefix, as a sweep sends to it) for a send.
function toSafe(to: string | null, kind: TransactionSummary['kind'], safe: SafeAddress | null): boolean {
  if (to === null || safe === null) return false;
  if (kind === 'evm') return safe.eth !== null && safe.eth.toLowerCase() === to.toLowerCase();
  const separator = to.lastIndexOf('1');
  return safe.cosmos !== null && separator > 0 && withPrefix(safe.cosmos, to.slice(0, separator)) === to;
}

// A row's words, from the request the wallet saved with the transaction. What the request does not
// carry is left out rather than guessed. With the safe destinations, a payment of everything to
// one of them (what an emergency sweep signs) is named as the sweep.
export function describeSaved(tx: TransactionSummary, safe: SafeAddress | null = null): SavedView {
  if (tx.kind === 'evm') {
    const value = textAt(tx.request, 'value');
    const chain = tx.chain_id === '1' ? 'Ethereum' : `EVM chain ${tx.chain_id}`;
    return {
      what: toSafe(textAt(tx.request, 'to'), 'evm', safe) ? SWEEP_WORDS : 'Ethereum payment',
      amount: value !== null && isBaseUnits(value) ? `${formatUnits(value, ETH_DECIMALS)} ${ETH_SYMBOL}` : null,
      recipient: textAt(tx.request, 'to'),
      chain,
    };
  }
  const intent = objectAt(tx.request, 'intent');
  const kind = textAt(intent, 'kind');
  const denom = textAt(intent, 'denom');
  const chain = [HOME_CHAIN, STAKING_CHAIN, BRIDGE_CHAIN].find((item) => item.chainId === tx.chain_id);
  const proposal = textAt(intent, 'proposal_id');
  const option = VOTE_OPTIONS.find((item) => item.option === textAt(intent, 'option'));
  const sweep = kind === 'send' && toSafe(textAt(intent, 'to'), 'cosmos', safe);
  const words = sweep ? SWEEP_WORDS : kind === null ? 'Cosmos transaction' : KIND_WORDS[kind] ?? kind;
  return {
    what: proposal !== null ? `${words} on proposal #${proposal}${option ? ` (${option.label})` : ''}` : words,
    amount: savedAmount(kind, intent, denom),
    recipient: textAt(intent, 'to') ?? textAt(intent, 'validator') ?? textAt(intent, 'receiver') ?? textAt(intent, 'recipient'),
    chain: chain ? chain.name : hostName(tx.chain_id),
  };
}

// "1.5 VELK (1500000 uvelk)": whole units where the page knows the coin, with the base units
// beside them, as the operations show their amounts.
function savedCoin(amount: string, denom: string): string {
  const whole = coinText(amount, denom);
  return whole === `${amount} ${denom}` ? whole : `${whole} (${amount} ${denom})`;
}

// The amount a saved intent moves.
function savedAmount(kind: string | null, intent: unknown, denom: string | null): string | null {
  if (kind === 'userswap') {
    const source = textAt(intent, 'source_amount');
    return source !== null ? savedCoin(source, HOME_CHAIN.denom) : null;
  }
  if (kind === 'icasendhome') {
    const gross = textAt(intent, 'gross_amount');
    const host = HOST_CHAINS.find((item) => item.denom === denom);
    if (gross === null || denom === null) return null;
    return host && isBaseUnits(gross) ? `${formatUnits(gross, host.decimals)} ${host.symbol} (${gross} ${denom})` : `${gross} ${denom}`;
  }
  const amount = textAt(intent, 'amount');
  return amount !== null && denom !== null ? savedCoin(amount, denom) : null;
}

// ---- the change signal -----------------------------------------------------------------------

const changes = new EventTarget();

export function savedChanged(): void {
  changes.dispatchEvent(new Event('changed'));
}

export function onSavedChanged(listener: () => void): () => void {
  changes.addEventListener('changed', listener);
  return () => changes.removeEventListener('changed', listener);
}

// ---- settling --------------------------------------------------------------------------------

// Asks the chain again for each pending saved transaction that `which` selects, one at a time
// (nothing is resent), and signals a change unless `quiet` (Recovery's own reading). A transaction
// whose status could not be read stays as it was; the list is returned as it stands afterwards.
export async function settlePending(
  which: (tx: TransactionSummary) => boolean = () => true,
  quiet = false,
): Promise<TransactionSummary[]> {
  const listed = await native.transactionList();
  const settled: TransactionSummary[] = [];
  let changed = false;
  for (const tx of listed) {
    if (tx.status !== 'pending' || !which(tx)) {
      settled.push(tx);
      continue;
    }
    try {
      const fresh = await native.transactionReconcile(tx.id, false);
      changed ||= fresh.status !== tx.status;
      settled.push(fresh);
    } catch {
      settled.push(tx);
    }
  }
  if (changed && !quiet) savedChanged();
  return settled;
}

// The first pending saved transaction of one kind on one chain, after asking the chain again.
export async function pendingOn(kind: TransactionSummary['kind'], chainId: string): Promise<TransactionSummary | null> {
  const same = (tx: TransactionSummary): boolean => tx.kind === kind && tx.chain_id === chainId;
  const settled = await settlePending(same);
  return settled.find((tx) => same(tx) && tx.status === 'pending') ?? null;
}
