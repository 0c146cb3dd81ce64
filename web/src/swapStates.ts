// What the page heard of each vault swap while it runs: the last answer of the wallet's reconcile
// per payment (its state, its text and the record's status). A prepared swap's record does not say
// whether its payment was sent, or found to be one the chain cannot mine as it stands; the answers
// do. The Vault swaps rows, Recovery and the vault panel say a swap's state from this, and the
// refusals that name a swap say what can free it.

import { SWAP_GAP_HELD } from './generated/commands';

export interface HeardSwap {
  state: string;
  // The wallet's text of that answer, or null.
  error: string | null;
  // The record's status in that answer.
  status: string | null;
}

const heard = new Map<string, HeardSwap>();

// Notes an answer for `payTx`; true when it says something other than the last one heard (a new
// state, or the same state with other words), so that the views showing the swap draw it again.
export function noteReconcileState(payTx: string, state: string, error: string | null = null, status: string | null = null): boolean {
  if (payTx === '') return false;
  const before = heard.get(payTx);
  heard.set(payTx, { state, error, status });
  return before === undefined || before.state !== state || before.error !== error || before.status !== status;
}

export function heardSwap(payTx: string): HeardSwap | null {
  return heard.get(payTx) ?? null;
}

export function forgetReconcileStates(): void {
  heard.clear();
}

// A nonce gap whose payment a node holds: it is mined once the missing nonces are used, and the
// wallet refuses to close it meanwhile.
export function gapHeld(swap: Pick<HeardSwap, 'state' | 'error'> | null): boolean {
  return swap !== null && swap.state === 'nonce_gap' && (swap.error ?? '').trimEnd().endsWith(SWAP_GAP_HELD);
}

// Where every action on a swap is.
export const UNDER_VAULT_SWAPS = 'on its row under Vault swaps';

// What frees the account's payments from a swap the chain cannot mine as it stands, when the page
// heard so; null for any other swap ("Send payment" is the way on there).
export function unminableAdvice(payTx: string): string | null {
  const swap = heardSwap(payTx);
  if (swap === null || (swap.status !== null && swap.status !== 'prepared')) return null;
  if (swap.state === 'never_minable') {
    return `Two nodes count its nonce as used and neither knows its payment: close it with "Close swap" ${UNDER_VAULT_SWAPS}.`;
  }
  if (swap.state !== 'nonce_gap') return null;
  if (gapHeld(swap)) {
    return "Its nonce is above the chain's count and a node holds its payment: it is mined once the missing nonces " +
      "are used, from a wallet that holds this account's key. It cannot be closed while a node holds it.";
  }
  return "Its nonce is above the chain's count: use the missing nonces from a wallet that holds this account's key, " +
    `or close it with "Close swap" ${UNDER_VAULT_SWAPS}.`;
}
