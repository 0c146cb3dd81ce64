// What a person recognises an operation by: where it goes and how much it moves, read from its
// stored intent. The intent came from outside the page, so a missing or mistyped field gives null
// rather than a guess. Also the one schedule by which the page follows an unfinished operation.

import { formatUnits } from './amounts';
import { HOST_CHAINS } from './chains';
import { LP_ASSETS, LP_HOST } from './intents';
import type { OperationPhase, OperationSummary } from './records';

export interface OperationTerms {
  host: string | null;
  // Whole units with the base units beside them, e.g. "5 ATOM (5000000 uatom)"; base units alone
  // for a denomination the page does not know.
  amount: string | null;
  venue: string | null;
}

// A key of a JSON object read from outside; undefined for anything else.
export function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>)[key] : undefined;
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

// The decimals and symbol of a denomination a bond or LP deposit can move.
export function unitOf(denom: string): { symbol: string; decimals: number } | null {
  return HOST_CHAINS.find((host) => host.denom === denom) ?? LP_ASSETS.find((asset) => asset.denom === denom) ?? null;
}

export function wholeAmountText(base: string, denom: string): string {
  const unit = unitOf(denom);
  return unit === null ? `${base} ${denom}` : `${formatUnits(base, unit.decimals)} ${unit.symbol} (${base} ${denom})`;
}

// A host chain by the name the rest of the page gives it; its id where the page does not know it.
export function hostName(chainId: string): string {
  return HOST_CHAINS.find((host) => host.chainId === chainId)?.name ?? chainId;
}

// When the operation was made, in milliseconds since 1970, from its own intent: a bond's or
// liquidity deposit's "createdAt", a pool join's signing quote. Null when the intent has none.
export function operationTime(op: Pick<OperationSummary, 'kind' | 'intent'>): number | null {
  if (op.kind === 'lp_join') {
    const observed = member(member(member(op.intent, 'join'), 'signingQuote'), 'observedAtMs');
    return typeof observed === 'number' && Number.isSafeInteger(observed) && observed > 0 ? observed : null;
  }
  const created = text(member(op.intent, 'createdAt'));
  const ms = created === null ? NaN : Date.parse(created);
  return Number.isFinite(ms) && ms > 0 ? ms : null;
}

export function operationTerms(op: Pick<OperationSummary, 'kind' | 'intent'>): OperationTerms {
  if (op.kind === 'lp_join') {
    // A pool join's record: the coin it pays in and the pool, always on Osmosis.
    const join = member(op.intent, 'join');
    const amount = text(member(join, 'tokenInAmount'));
    const denom = text(member(join, 'tokenInDenom'));
    const pool = text(member(join, 'poolId'));
    return {
      host: join === undefined ? null : hostName(LP_HOST),
      amount: amount !== null && /^[1-9][0-9]*$/.test(amount) && denom !== null ? wholeAmountText(amount, denom) : null,
      venue: pool === null ? null : `pool ${pool}`,
    };
  }
  const packet = member(member(op.intent, 'message'), 'packet');
  const units = member(packet, 'BondUnits');
  const denom = text(member(packet, op.kind === 'bond' ? 'SorvatAtomDenom' : 'AssetDenom'));
  const base = typeof units === 'number' && Number.isSafeInteger(units) && units > 0 ? String(units) : null;
  const host = text(member(packet, 'HostID'));
  return {
    host: host === null ? null : hostName(host),
    amount: base !== null && denom !== null ? wholeAmountText(base, denom) : null,
    venue: op.kind === 'bond' ? null : text(member(packet, 'VenueID')),
  };
}

// The phase in a few words, for the row's badge.
export const PHASE_BADGE: Record<OperationPhase, string> = {
  prepared: 'Not sent yet',
  admission_pending: 'Waiting for the service',
  admitted: 'Accepted by the service',
  included: 'Waiting for the outcome',
  deposit_outcome_unknown: "Waiting for the deposit's result",
  failed: 'Failed',
  abandoned: 'Abandoned',
  host_confirmed: 'Done',
};

// The badge of an operation's row: its phase in a few words, or that it waits for its deposit.
export function phaseBadge(op: OperationSummary): string {
  return awaitingDeposit(op) ? 'Waiting for its deposit' : PHASE_BADGE[op.phase] ?? op.phase;
}

// What each phase means, in words.
export const PHASE_TEXT: Record<OperationPhase, string> = {
  prepared: 'Prepared, nothing sent yet.',
  admission_pending: 'Waiting for the service to accept it.',
  admitted: 'Accepted by the service; the funding transaction comes next.',
  included: 'Funding transaction in a block; waiting for the outcome.',
  deposit_outcome_unknown: 'Funding sent; its outcome could not be proven yet.',
  failed: 'Failed.',
  abandoned: 'Abandoned.',
  host_confirmed: 'Done: confirmed on the destination chain.',
};

// Finished for the page: nothing left that Continue could change.
export function operationFinished(op: OperationSummary): boolean {
  return op.terminal_receipt !== null || op.phase === 'abandoned' || op.phase === 'host_confirmed';
}

// An operation that waits for its deposit: nothing has been paid into it (no deposit was made, or
// each one failed on the chain, which lets a new one through), and the wallet would take a deposit
// for it now: a liquidity deposit once the service accepted it, a bond before it goes to the
// service. Continue has no outcome to wait for here; only the deposit moves it on.
export function awaitingDeposit(op: OperationSummary): boolean {
  if (op.terminal_receipt !== null || (op.kind !== 'bond' && op.kind !== 'lp')) return false;
  if (!op.funding.every((entry) => entry.outcome !== null && entry.outcome.code !== 0)) return false;
  // Failed without a receipt: every deposit made failed on the chain.
  const depositsFailed = op.phase === 'failed' && op.funding.length > 0;
  if (op.kind === 'lp') return op.phase === 'admitted' || (depositsFailed && op.receipt_root !== null);
  return op.phase === 'prepared' || depositsFailed;
}

export const UNPAID_TEXT = {
  lp: 'Accepted by the service; nothing has been paid yet.',
  bond: 'Nothing has been paid yet; the bond goes to the service once its deposit is in a block.',
  failedBefore: 'Its earlier deposit failed on the chain: only its fee was paid.',
  next: "Make the deposit builds the deposit this operation expects and asks for your approval in the wallet's window; nothing happens without it.",
};

// What an operation waiting for its deposit is, in words.
export function unpaidText(op: OperationSummary): string {
  const first = op.kind === 'lp' ? UNPAID_TEXT.lp : UNPAID_TEXT.bond;
  return op.funding.length ? `${first} ${UNPAID_TEXT.failedBefore}` : first;
}

// Pauses between automatic "Continue" calls while no outcome is found yet; after the last one
// the person presses Continue again.
export const RESUME_PAUSES_MS = [5_000, 10_000, 20_000, 40_000, 60_000];

export const RESUME_TEXT = {
  working: "Continuing… (the wallet's window may ask for your approval)",
  waiting: (seconds: number) => `No outcome on the chain yet; asking again in ${seconds} s.`,
  gaveUp: 'No outcome on the chain yet. Press Continue again later.',
  done: 'Done: the outcome is proven on the destination chain.',
  failed: 'The operation failed. See its receipt for the reason.',
};

export interface FollowHooks {
  resume: (id: string) => Promise<OperationSummary>;
  pause: (ms: number) => Promise<void>;
  // True once the view that follows is gone: no further call is made.
  stopped: () => boolean;
  say: (text: string) => void;
}

// How following ended: the operation moved to another phase (or finished), the schedule ran out
// while nothing moved, or the view went away.
export type FollowEnd = { end: 'moved'; op: OperationSummary } | { end: 'waiting'; op: OperationSummary } | { end: 'stopped' };

// Continue, then again after each pause while the answer is unchanged. Without `toTheEnd` the
// first change of phase ends it; with it, a change starts the pauses over until the operation is
// finished or failed.
export async function followOperation(id: string, phase: OperationPhase, hooks: FollowHooks, toTheEnd = false): Promise<FollowEnd> {
  let seen = phase;
  for (let attempt = 0; ; attempt++) {
    hooks.say(RESUME_TEXT.working);
    const now = await hooks.resume(id);
    if (hooks.stopped()) return { end: 'stopped' };
    // Waiting for its deposit, there is no outcome to ask for: that is said, not polled.
    if (operationFinished(now) || now.phase === 'failed' || awaitingDeposit(now) || (now.phase !== seen && !toTheEnd)) {
      return { end: 'moved', op: now };
    }
    if (now.phase !== seen) {
      seen = now.phase;
      attempt = 0;
    }
    if (attempt >= RESUME_PAUSES_MS.length) return { end: 'waiting', op: now };
    hooks.say(RESUME_TEXT.waiting(RESUME_PAUSES_MS[attempt] / 1000));
    await hooks.pause(RESUME_PAUSES_MS[attempt]);
    if (hooks.stopped()) return { end: 'stopped' };
  }
}
