// Vault swaps: a swap paid with one contract call on Ethereum or Polygon and delivered by the
// bridge. The form builds the swap's review (from the journal's rail table and pool address, which
// reach the page through the generated command types) and the payment; the wallet shows both in
// its own window, signs and journals the payment as "prepared". The list shows every swap of the
// active account, read when the view is shown, a part of the history at a time; a prepared or paid
// swap is carried on by asking the wallet to reconcile it again and again, with growing pauses,
// until it is delivered or needs manual handling.
// Page choices: the amount is typed in whole ETH or POL, the least output in base units of the
// target (the page does not know every target's decimals); following a swap stops after ten
// minutes so that an unattended window does not poll for ever, and the person can start it again.

import { formatUnits, isBaseUnits, parseUnits } from '../amounts';
import { BRIDGE_ASSETS, bridgeAsset } from '../bridgeQuote';
import { ETH_DECIMALS } from '../chains';
import type { EthTxRequest, EvmVaultSwapReview, SwapRail } from '../generated/commands';
import { NETWORK_FAILURES, SWAP_ENDPOINT_COULD_NOT_ANSWER, SWAP_POOL_ADDRESS, SWAP_RAILS, UNREACHABLE_PEER_TEXTS } from '../generated/commands';
import * as native from '../native';
import { checkEthRecipient, ethFeeText, ethFieldsInRange, ethGasLimitFor, ethMaxCost } from '../payments';
import type { EthAccountInfo, EvmVaultSwapListItem, EvmVaultSwapListRow, EvmVaultSwapReconcileState, EvmVaultSwapRecordView, EvmVaultSwapStage } from '../records';
import { savedChanged } from '../saved';
import { gapHeld, type HeardSwap, heardSwap, noteReconcileState, UNDER_VAULT_SWAPS } from '../swapStates';
import type { Session, SessionSnapshot } from '../session';
import { button, copyField, el, Feedback, NOTE_CLEAR_MS, runBusy, VIEW_SHOWN_EVENT } from '../ui';
import { amountView, clearFields, facts, type Field, field, followWallet, form, hinted } from './forms';

// ---- the payment's call data ---------------------------------------------------------------------

export const VAULT_CALL_SELECTOR = 'f4c6d9e0';
export const UINT256_MAX = (1n << 256n) - 1n;

// Digits only, no leading zero, more than zero: the only amount texts the wallet binds.
export function isCanonicalAmount(text: string): boolean {
  return /^[1-9][0-9]*$/.test(text);
}

// The vault call: the selector, twelve zero bytes and the pool's 20 bytes, the amount as a 32-byte
// big-endian word, and 32 zero bytes where the wallet writes the digest of the swap's binding.
// Null for an amount the call cannot carry (not canonical, zero, or 2^256 or more).
export function vaultCallData(pool: string, amountBase: string): string | null {
  if (!/^0x[0-9a-f]{40}$/.test(pool) || !isCanonicalAmount(amountBase)) return null;
  const amount = BigInt(amountBase);
  if (amount > UINT256_MAX) return null;
  return `0x${VAULT_CALL_SELECTOR}${'0'.repeat(24)}${pool.slice(2)}${amount.toString(16).padStart(64, '0')}${'0'.repeat(64)}`;
}

// ---- the review ---------------------------------------------------------------------------------

export const RAIL_NAMES: Record<string, string> = {
  'eth-cosmos': 'Ethereum ETH to a Cosmos chain',
  'pol-cosmos': 'Polygon POL to a Cosmos chain',
  'eth-pol': 'Ethereum ETH to Polygon POL',
  'pol-eth': 'Polygon POL to Ethereum ETH',
};

export const PAY_SYMBOL: Record<string, string> = { ueth: 'ETH', upol: 'POL' };
// ETH and POL both count in wei (10^-18), whatever the bridge calls the denomination.
export const PAY_BASE_UNIT: Record<string, string> = { ueth: 'wei', upol: 'wei' };
export const CHAIN_NAMES: Record<string, string> = { '1': 'Ethereum', '137': 'Polygon' };

export function railOf(rail: string): SwapRail | undefined {
  return SWAP_RAILS.find((row) => row.rail === rail);
}

// Only A to Z change case, as the wallet's journal does.
export function asciiUpper(text: string): string {
  return text.replace(/[a-z]/g, (c) => c.toUpperCase());
}

export function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

export function routeId(rail: SwapRail, targetAsset: string): string {
  return `${rail.route_prefix}${asciiLower(targetAsset)}-opening`;
}

// What the person enters; the rest of the review comes from the rail table and the wallet.
export interface SwapForm {
  rail: string;
  amountBase: string;
  targetAsset: string;
  targetDenom: string;
  recipient: string;
  minOutputBase: string;
  accountId: string;
  to: string;
}

// The review of a swap as the wallet binds it: the owner in lower case, the target asset in upper
// case, and on the rails with a fixed target that target whatever was typed.
export function buildReview(owner: string, input: SwapForm): EvmVaultSwapReview | null {
  const rail = railOf(input.rail);
  if (!rail) return null;
  const targetAsset = rail.target_asset || asciiUpper(input.targetAsset);
  return {
    owner: asciiLower(owner),
    source_amount_base_units: input.amountBase,
    rail: rail.rail,
    route_id: routeId(rail, targetAsset),
    target_asset: targetAsset,
    target_denom: rail.target_asset ? rail.target_denom : input.targetDenom,
    recipient: input.recipient,
    min_output_base: input.minOutputBase,
    pool: SWAP_POOL_ADDRESS,
    account_id: input.accountId,
    pay_denom: rail.pay_denom,
  };
}

const EVIDENCE_WHITE_SPACE = ['\t', '\n', '\v', '\f', '\r', ' '];

// The wallet's rule for every free text of a swap: not empty, ASCII only, no white space at either
// end, no line break and no "=".
export function isSafeSwapText(text: string): boolean {
  if (text === '' || EVIDENCE_WHITE_SPACE.includes(text[0]) || EVIDENCE_WHITE_SPACE.includes(text[text.length - 1])) return false;
  return !/[^\x00-\x7f]|[\r\n=]/.test(text);
}

export const SWAP_TEXT_RULE = 'Use ASCII characters only, without "=", line breaks or spaces at either end.';

export type ReviewProblems = Partial<Record<keyof EvmVaultSwapReview, string>>;

// The wallet's binding rules, checked before anything is sent so that the person learns which field
// is wrong (the wallet itself only says that the swap is not valid). The wallet stays the judge.
export function reviewProblems(review: EvmVaultSwapReview): ReviewProblems {
  const problems: ReviewProblems = {};
  const rail = railOf(review.rail);
  if (!rail) problems.rail = 'Choose one of the four rails.';
  if (!isCanonicalAmount(review.source_amount_base_units)) {
    problems.source_amount_base_units = 'The amount must be a whole number of base units above zero, without leading zeros.';
  } else if (BigInt(review.source_amount_base_units) > UINT256_MAX) {
    problems.source_amount_base_units = 'The amount is larger than the vault call can carry.';
  }
  if (!isCanonicalAmount(review.min_output_base)) {
    problems.min_output_base = 'The least output must be a whole number of base units above zero, without leading zeros.';
  }
  if (!isSafeSwapText(review.target_asset) || /[a-z]/.test(review.target_asset)) problems.target_asset = `Target asset: ${SWAP_TEXT_RULE}`;
  if (!isSafeSwapText(review.target_denom)) problems.target_denom = `Target denomination: ${SWAP_TEXT_RULE}`;
  if (!isSafeSwapText(review.recipient)) problems.recipient = `Recipient: ${SWAP_TEXT_RULE}`;
  if (!isSafeSwapText(review.account_id)) problems.account_id = `Account id: ${SWAP_TEXT_RULE}`;
  if (!isSafeSwapText(review.route_id)) problems.route_id = `The route made from the target asset is not valid. ${SWAP_TEXT_RULE}`;
  if (!/^0x[0-9a-f]{40}$/.test(review.owner)) problems.owner = 'The active account has no Ethereum address.';
  if (review.pool !== SWAP_POOL_ADDRESS) problems.pool = 'The pool is not the bridge pool.';
  if (rail) {
    if (review.pay_denom !== rail.pay_denom) problems.pay_denom = 'The paid denomination does not belong to this rail.';
    if (review.route_id !== routeId(rail, review.target_asset)) problems.route_id = 'The route does not belong to this rail.';
    if (rail.target_asset && (review.target_asset !== rail.target_asset || review.target_denom !== rail.target_denom)) {
      problems.target_asset = `This rail delivers ${rail.target_asset} (${rail.target_denom}) only.`;
    }
  }
  return problems;
}

// The payment: chain id from the rail, nonce and fees from the account, the gas limit from the
// estimate, nothing paid as value, and the vault call as data. The nonce is the next one the chain
// will mine (the latest count): a swap is prepared only on it, never behind another transaction of
// the account that waits in the network.
export function swapTxRequest(rail: SwapRail, info: EthAccountInfo, to: string, data: string, gasEstimate: string): EthTxRequest {
  const priority = BigInt(info.max_priority_wei);
  return {
    chain_id: rail.chain_id,
    nonce: info.latest_nonce ?? info.nonce,
    max_priority_fee_per_gas: priority.toString(),
    max_fee_per_gas: (BigInt(info.base_fee_wei) * 2n + priority).toString(),
    gas_limit: ethGasLimitFor(gasEstimate),
    to,
    value: '0',
    data,
  };
}

// ---- the list -----------------------------------------------------------------------------------

// A listed swap's state by its record's status alone (what the wallet lists, generated).
export const STATUS_WORDS: Record<EvmVaultSwapStage, string> = {
  prepared: 'Signed, not seen on chain yet',
  source_succeeded: 'Paid, waiting for delivery',
  source_reverted_manual: 'Payment reverted: needs manual handling',
  delivered: 'Delivered',
  closed_never_mined: 'Closed: two nodes showed its payment could not be mined',
  left_receipt_gone: 'Left: two nodes no longer showed its paid payment',
};
export function stageWords(status: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(STATUS_WORDS, status) ? STATUS_WORDS[status as EvmVaultSwapStage] : undefined;
}

export const NEEDS_RECONCILE_WORDS = 'needs attention: the wallet cannot show this swap';
export const UNKNOWN_STATUS_WORDS = 'needs attention: the wallet reported a state this page does not know';

export interface SwapRow {
  status: string;
  words: string;
  payTx: string;
  detail: string | null;
  // What the wallet's list says of the swap: null for an item that shows no record.
  swap: EvmVaultSwapListRow | null;
  // Reconcile can carry it further.
  open: boolean;
}

function textMember(value: unknown, key: string): string {
  if (typeof value !== 'object' || value === null) return '';
  const item = (value as Record<string, unknown>)[key];
  return typeof item === 'string' ? item : '';
}

// One list item as a row. An item the page cannot read is shown as needing attention, never
// dropped and never shown as something it is not; a "needs_reconcile" item has no record.
export function swapRow(raw: unknown): SwapRow {
  let item: EvmVaultSwapListItem | null = null;
  try {
    item = native.evmVaultSwapListItem('evm_vault_swap_list', raw);
  } catch {
    item = null;
  }
  if (item === null) {
    const status = textMember(raw, 'status');
    const payTx = textMember(raw, 'pay_tx');
    return { status: status || 'unknown', words: UNKNOWN_STATUS_WORDS, payTx, detail: status ? `status "${status}"` : null, swap: null, open: false };
  }
  if (item.status === 'needs_reconcile') {
    return { status: item.status, words: NEEDS_RECONCILE_WORDS, payTx: item.pay_tx, detail: item.detail, swap: null, open: false };
  }
  return {
    status: item.status,
    words: stageWords(item.status) ?? UNKNOWN_STATUS_WORDS,
    payTx: item.pay_tx,
    detail: null,
    swap: item,
    // A closed swap is asked again whether its payment was mined after all.
    open: item.status === 'prepared' || item.status === 'source_succeeded' || item.status === 'closed_never_mined',
  };
}

// ---- what is left to do -------------------------------------------------------------------------

// The statuses after which nothing is left to do with a swap. Every other status, those of today
// and any the wallet adds later, is unfinished: Recovery lists it and counts it.
export const SWAP_FINISHED_STATUSES = ['delivered', 'source_reverted_manual', 'closed_never_mined', 'left_receipt_gone'];

export function swapUnfinished(row: Pick<SwapRow, 'status'>): boolean {
  return !SWAP_FINISHED_STATUSES.includes(row.status);
}

export { forgetReconcileStates, noteReconcileState } from '../swapStates';

// The active account's swaps as rows, in the wallet's order; with `unfinished`, only those with
// something left to do (Recovery's light question: no row for a finished swap).
export async function readSwapRows(unfinished = false): Promise<SwapRow[]> {
  const raw = await (unfinished ? native.invoke('evm_vault_swap_list', { unfinished: true }) : native.invoke('evm_vault_swap_list'));
  if (!Array.isArray(raw)) throw new native.CommandError('evm_vault_swap_list', 'unexpected reply from evm_vault_swap_list: expected a list');
  return (raw as unknown[]).map(swapRow);
}

// How many rows of the list are drawn before the page's other work runs.
export const ROWS_PER_BATCH = 200;

function nextTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// How many swaps one answer of the history holds: the wallet reads only those, the window carries
// a short text and the page reads it between its other work.
export const SWAPS_PER_PART = 500;

// One part of the active account's history: the swaps after the payment hash `after` (from the
// first when null), SWAPS_PER_PART at most; fewer when it is the last part.
export async function readSwapPart(after: string | null): Promise<SwapRow[]> {
  const raw = await native.invoke('evm_vault_swap_list', after === null ? { limit: SWAPS_PER_PART } : { limit: SWAPS_PER_PART, after });
  if (!Array.isArray(raw)) throw new native.CommandError('evm_vault_swap_list', 'unexpected reply from evm_vault_swap_list: expected a list');
  return (raw as unknown[]).map(swapRow);
}

// A swap as it stands: what is true in a few words (the row's badge), the one action that moves
// it on with where it is, the row's button (null where no call can move it on) and whether the
// wallet would accept closing it.
export interface SwapStep {
  state: string;
  action: string;
  button: string | null;
  close: boolean;
}

// The row's buttons: a signed payment is sent (or followed, once sent) by them; a paid swap is
// followed to its delivery; a closed one is asked again whether its payment was mined after all.
export const ROW_BUTTON = {
  send: 'Send payment',
  follow: 'Follow payment',
  delivery: 'Check delivery',
  again: 'Check again',
} as const;

function step(state: string, action: string, button: string | null, close = false): SwapStep {
  return { state, action, button, close };
}

// A swap by its record's status alone (nothing heard of it, or an answer that moved the record).
function statusStep(row: Pick<SwapRow, 'status' | 'words'>): SwapStep {
  switch (row.status) {
    case 'prepared':
      return step(STATUS_WORDS.prepared, `Send or follow its payment: "${ROW_BUTTON.send}" ${UNDER_VAULT_SWAPS}.`, ROW_BUTTON.send);
    case 'source_succeeded':
      return step(STATUS_WORDS.source_succeeded,
        `Wait for its delivery: "${ROW_BUTTON.delivery}" ${UNDER_VAULT_SWAPS} asks the bridge and follows it.`, ROW_BUTTON.delivery);
    case 'delivered':
      return step(STATUS_WORDS.delivered, 'Nothing more to do: the delivery is verified and recorded.', null);
    case 'source_reverted_manual':
      return step(STATUS_WORDS.source_reverted_manual,
        'The wallet cannot carry it further: nothing was delivered, and its record is kept.', null);
    case 'closed_never_mined':
      return step(STATUS_WORDS.closed_never_mined,
        `Nothing to do. Should its payment be mined after all, "${ROW_BUTTON.again}" ${UNDER_VAULT_SWAPS} opens it again.`, ROW_BUTTON.again);
    case 'left_receipt_gone':
      return step(STATUS_WORDS.left_receipt_gone,
        'Nothing more to do: the wallet no longer asks the bridge for its delivery, and its record is kept.', null);
    default:
      return step(row.words, 'Look at it under Vault swaps: its row says what the wallet found.', null);
  }
}

// True when one of the two Ethereum nodes the wallet asks could not answer.
function oneNodeSilent(error: string | null): boolean {
  return error !== null && error.includes(SWAP_ENDPOINT_COULD_NOT_ANSWER);
}

// What each state the wallet's reconcile answers says of a swap whose record has `status`: every
// state has its words here (the type lists them all, from the wallet's own list).
const HEARD_STEPS: Record<EvmVaultSwapReconcileState, (status: string, heard: HeardSwap, row: Pick<SwapRow, 'status' | 'words'>) => SwapStep> = {
  pending: (status, heard) => status === 'source_succeeded'
    ? step('Paid, not final yet', `Wait for its delivery: "${ROW_BUTTON.delivery}" ${UNDER_VAULT_SWAPS} follows it.`, ROW_BUTTON.delivery)
    : step(heard.error !== null ? 'In a block, not final yet' : 'Sent: a node holds it, not in a block yet',
      `Wait until it is final: "${ROW_BUTTON.follow}" ${UNDER_VAULT_SWAPS} follows it.`, ROW_BUTTON.follow),
  accepted: () => step('Sent to the network again, not in a block yet',
    `Wait until it is final: "${ROW_BUTTON.follow}" ${UNDER_VAULT_SWAPS} follows it.`, ROW_BUTTON.follow),
  source_succeeded: (_status, heard, row) => heard.error !== null
    ? step('Paid and final; the bridge has not delivered yet',
      `Ask again later: "${ROW_BUTTON.delivery}" ${UNDER_VAULT_SWAPS} asks the bridge for its delivery.`, ROW_BUTTON.delivery)
    : statusStep(row),
  source_reverted_manual: (_status, _heard, row) => statusStep(row),
  delivered: (_status, _heard, row) => statusStep(row),
  outcome_unknown: (status, heard) => {
    const button = status === 'source_succeeded' ? ROW_BUTTON.delivery : ROW_BUTTON.send;
    const state = oneNodeSilent(heard.error)
      ? 'One of the two nodes could not answer: whether it can still be mined is not known'
      : status === 'source_succeeded' ? 'Paid; its payment could not be checked this time' : 'Its payment could not be looked up this time';
    return step(state, `Ask again later: "${button}" ${UNDER_VAULT_SWAPS}.`, button);
  },
  never_minable: () => step('Two nodes count its nonce as used and neither knows its payment',
    `Close it: "Close swap" ${UNDER_VAULT_SWAPS}.`, ROW_BUTTON.again, true),
  closed_never_mined: (_status, _heard, row) => statusStep(row),
  nonce_gap: (_status, heard) => gapHeld(heard)
    ? step("Its nonce is above the chain's count, and a node holds its payment",
      "Use the missing nonces from a wallet that holds this account's key: the node then mines this payment. " +
      'It cannot be closed while a node holds it.', ROW_BUTTON.again)
    : step("Its nonce is above the chain's count: the nonces between are unused",
      `Use the missing nonces from a wallet that holds this account's key, or close it: "Close swap" ${UNDER_VAULT_SWAPS}.`,
      ROW_BUTTON.again, true),
  receipt_gone: () => step('Paid, but two nodes no longer show its payment',
    `Ask again later: "${ROW_BUTTON.delivery}" ${UNDER_VAULT_SWAPS}; or, if the bridge never delivered it, leave it: "${LEAVE_BUTTON}" ${UNDER_VAULT_SWAPS}.`,
    ROW_BUTTON.delivery, true),
  left_receipt_gone: (_status, _heard, row) => statusStep(row),
};

// A swap's state in plain words and the one action that moves it on, from the last answer this
// page heard of it (while that answer is about the record as listed) or else its record's status.
// Closing is offered only for a prepared swap with no sign of payment, and leaving only for a paid
// one whose payment two nodes no longer show, as the wallet requires.
export function swapNextStep(row: Pick<SwapRow, 'status' | 'words' | 'payTx'>): SwapStep {
  const heard = heardSwap(row.payTx);
  const current = heard !== null && (heard.status === null || heard.status === row.status) ? heard : null;
  const words = current === null ? undefined : HEARD_STEPS[current.state as EvmVaultSwapReconcileState];
  if (current === null || words === undefined) return statusStep(row);
  const found = words(row.status, current, row);
  // A prepared record holds no outcome and no delivery, a paid one no delivery: the status says it.
  const unpaid = row.status === 'prepared';
  const gone = row.status === 'source_succeeded' && current.state === 'receipt_gone';
  return { ...found, close: found.close && (unpaid || gone) };
}

// ---- reconcile ----------------------------------------------------------------------------------

// The wallet's answer to one reconcile call: the record at the end of the call, what the call
// established, and why it stopped short of a final state ("error" absent or null: no reason).
export interface SwapReconcileReply {
  record: EvmVaultSwapRecordView;
  reconcile_state: string;
  error?: string | null;
}

// The reconcile command, given to the view by its caller; with `close` it closes a swap whose
// payment can never be made, after the person types STOP in the wallet's window.
export type SwapReconcileCall = (payTx: string, rpc: string | null, close?: boolean) => Promise<SwapReconcileReply>;

// Where following stops after each state: 'final' for the two final ones of a paid swap, a payment
// that cannot be mined as the chain stands (its nonce used elsewhere, or above the chain's count:
// the person decides) and a closed swap whose payment no node has shown mined; 'progress' where
// the page asks again.
const STATE_KIND: Record<EvmVaultSwapReconcileState, 'final' | 'progress'> = {
  pending: 'progress',
  accepted: 'progress',
  source_succeeded: 'progress',
  source_reverted_manual: 'final',
  delivered: 'final',
  outcome_unknown: 'progress',
  never_minable: 'final',
  closed_never_mined: 'final',
  nonce_gap: 'final',
  receipt_gone: 'final',
  left_receipt_gone: 'final',
};
const statesOfKind = (kind: 'final' | 'progress'): string[] =>
  Object.entries(STATE_KIND).filter(([, of]) => of === kind).map(([state]) => state);
export const FINAL_STATES: readonly string[] = statesOfKind('final');
export const PROGRESS_STATES: readonly string[] = statesOfKind('progress');

export const RECONCILE_FIRST_PAUSE_MS = 5_000;
export const RECONCILE_LAST_PAUSE_MS = 60_000;
export const RECONCILE_STOP_MS = 10 * 60_000;

// The pause after the n-th call (from 0): 5 s, doubling, at most 60 s.
export function reconcilePause(attempt: number): number {
  return Math.min(RECONCILE_LAST_PAUSE_MS, RECONCILE_FIRST_PAUSE_MS * 2 ** Math.min(attempt, 10));
}

export const RECONCILE_PROGRESS: Record<string, string> = {
  pending: 'The payment is not final yet.',
  accepted: 'The payment was sent to the network again.',
  source_succeeded: 'Paid and final; waiting for the delivery.',
  outcome_unknown: 'The payment could not be looked up this time.',
};

// Reads "error" absent or null alike; any other non-text is no reason either.
export function reconcileError(reply: SwapReconcileReply): string | null {
  return typeof reply.error === 'string' && reply.error !== '' ? reply.error : null;
}

export type FollowEnd =
  | { end: 'final'; state: string; reply: SwapReconcileReply }
  | { end: 'failed'; reason: unknown; last: SwapReconcileReply | null }
  | { end: 'unknown_state'; reply: SwapReconcileReply }
  | { end: 'timed_out'; last: SwapReconcileReply | null }
  | { end: 'stopped'; last: SwapReconcileReply | null };

export interface FollowClock {
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const realClock: FollowClock = {
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

// Asks again and again until a final state, a failed call, a state this page does not know, ten
// minutes, or `stopped()`. `progress` hears every answer and the pause that follows it.
export async function followSwap(
  payTx: string,
  rpc: string | null,
  call: SwapReconcileCall,
  progress: (reply: SwapReconcileReply, pauseMs: number | null) => void,
  clock: FollowClock = realClock,
  stopped: () => boolean = () => false,
): Promise<FollowEnd> {
  const start = clock.now();
  let last: SwapReconcileReply | null = null;
  for (let attempt = 0; ; attempt++) {
    if (stopped()) return { end: 'stopped', last };
    try {
      last = await call(payTx, rpc);
    } catch (reason) {
      return { end: 'failed', reason, last };
    }
    if (FINAL_STATES.includes(last.reconcile_state)) {
      progress(last, null);
      return { end: 'final', state: last.reconcile_state, reply: last };
    }
    if (!PROGRESS_STATES.includes(last.reconcile_state)) return { end: 'unknown_state', reply: last };
    const pause = reconcilePause(attempt);
    if (clock.now() - start + pause > RECONCILE_STOP_MS) {
      progress(last, null);
      return { end: 'timed_out', last };
    }
    progress(last, pause);
    await clock.sleep(pause);
  }
}

export const FOLLOW_TEXT = {
  starting: 'Asking the wallet about this swap…',
  delivered: 'Delivered: the bridge delivery is verified and recorded.',
  reverted: 'The payment reverted on chain. The swap needs manual handling; nothing was delivered.',
  timedOut: 'No final state after ten minutes. The swap is saved; press the button again later.',
  unknown: 'The wallet answered with a state this page does not know. The swap is saved; look at it again later.',
  stopped: 'Stopped following this swap. Press the button again to go on.',
};

export const NEVER_MINABLE_TEXT = {
  stillClosed: 'Still closed: no node the wallet asked shows its payment mined.',
  fallback: 'The chain cannot mine this payment as it stands: its nonce is not the next one, and no node the wallet asked knows the payment.',
  offer: 'You may close this swap. The wallet asks two nodes again and you type STOP in its own window; the swap keeps its record and stops holding up new payments on this chain. Should a node show its payment mined later, checking the swap opens it again.',
  closed: 'Closed: the swap keeps its record; new payments of this account on this chain can go through.',
};

// The states in which the chain cannot mine the payment as it stands; the wallet's own words say
// why and what the person may do.
export function unminableState(state: string): boolean {
  return state === 'never_minable' || state === 'nonce_gap';
}

// A paid swap whose payment two nodes no longer show: the person may leave it.
export const LEAVE_BUTTON = 'Leave swap';
export const RECEIPT_GONE_TEXT = {
  fallback: 'This payment was signed as paid, but two nodes no longer show it.',
  offer: 'If the bridge never delivered this swap, you may leave it. The wallet asks two nodes again and you type STOP in ' +
    'its own window; the swap keeps its record, the wallet no longer asks the bridge for its delivery, and the swap ' +
    'stops holding up new payments on this chain.',
  left: 'Left: the swap keeps its record; the wallet no longer asks the bridge for its delivery, and new payments of ' +
    'this account on this chain can go through.',
};

// The states at which following stops for the person to decide, the wallet's own words saying why.
function personDecides(state: string): boolean {
  return unminableState(state) || state === 'receipt_gone';
}

// Plain words for what kept a call from going further; the wallet's or the network's own text goes
// under Details. Null where the state's own words say enough.
export const FOLLOW_REASONS = {
  oneNodeSilent: 'One of the two Ethereum nodes the wallet asks could not answer, so whether this payment can still ' +
    'be mined is not known yet. Nothing was sent or closed.',
  ethereum: 'The Ethereum node could not be reached this time. Nothing was sent.',
  bridge: 'Paid and final, but the bridge could not be reached to ask for the delivery.',
  bridgeNotYet: 'Paid and final; the bridge has not delivered yet.',
  nonce: "A node would not take the payment: it does not count this payment's nonce as the next one. Nothing new was sent.",
  notFinal: 'In a block, not final yet.',
  closedNotAsked: 'The swap stays closed: whether its payment was mined after all could not be asked this time.',
};

function peerOf(text: string): string | null {
  const found = NETWORK_FAILURES.find((entry) => text.startsWith(entry.prefix));
  if (found) return found.peer;
  if (text.startsWith('eth rpc returned ') || text === 'eth rpc unreachable') return 'ethereum';
  return UNREACHABLE_PEER_TEXTS.some((peer) => text === peer || text.endsWith(`: ${peer}`)) ? 'ethereum' : null;
}

function plainReason(state: string, error: string): string | null {
  if (personDecides(state)) return null;
  if (state === 'closed_never_mined') return FOLLOW_REASONS.closedNotAsked;
  if (error.includes(SWAP_ENDPOINT_COULD_NOT_ANSWER)) return FOLLOW_REASONS.oneNodeSilent;
  const peer = peerOf(error);
  if (peer === 'bridge' || error.startsWith('Bridge delivery client: ')) return FOLLOW_REASONS.bridge;
  if (state === 'source_succeeded') return FOLLOW_REASONS.bridgeNotYet;
  if (peer !== null) return FOLLOW_REASONS.ethereum;
  if (state === 'pending') return FOLLOW_REASONS.notFinal;
  if (/\bnonce\b/i.test(error)) return FOLLOW_REASONS.nonce;
  return null;
}

// The note under a swap's row after one answer: plain words (with the pause before the next call),
// and the wallet's own text, when there is one, for Details.
export function followNote(reply: SwapReconcileReply, pauseMs: number | null): { text: string; detail: string | null } {
  const error = reconcileError(reply);
  const plain = error === null ? null : plainReason(reply.reconcile_state, error);
  const words = plain ?? RECONCILE_PROGRESS[reply.reconcile_state] ?? reply.reconcile_state;
  return { text: pauseMs === null ? words : `${words} Asking again in ${Math.round(pauseMs / 1000)} s.`, detail: error };
}

// ---- links ---------------------------------------------------------------------------------------

const EXPLORERS: Record<string, string> = { '1': 'https://etherscan.io', '137': 'https://polygonscan.com' };

// A block explorer's page of an address or a transaction; the value is percent-encoded.
export function explorerUrl(chainId: string, kind: 'address' | 'tx', value: string): string | null {
  const base = EXPLORERS[chainId];
  return base ? `${base}/${kind}/${encodeURIComponent(value)}` : null;
}

// ---- the view -----------------------------------------------------------------------------------

export const SWAP_STEPS = {
  reading: 'Reading the paying account…',
  estimating: 'Estimating the gas…',
  approving: "The wallet's window is open: check the swap and its payment there and approve or cancel it…",
  prepared: 'Signed, not sent yet: the payment is saved. Press "Send payment" on its row below to send it and follow the swap.',
};
export const SWAP_FIELDS_REFUSED = 'Check the fields marked above. Nothing was sent.';
export const SWAP_WRONG_CHAIN = (rail: string, node: string): string =>
  `The Ethereum endpoint answers for chain ${node}, but this rail pays on chain ${rail}. Nothing was sent.`;
export const SWAP_NOT_ENOUGH = 'The balance does not cover the highest possible network fee of the payment.';
export const SWAP_NO_RECONCILE = 'Following a swap is not available in this version of the page.';

function amountOf(binding: Pick<EvmVaultSwapListRow, 'source_amount_base_units' | 'pay_denom'> | null | undefined, testId: string): HTMLElement | null {
  if (!binding || typeof binding.pay_denom !== 'string' || !isBaseUnits(binding.source_amount_base_units)) return null;
  const symbol = PAY_SYMBOL[binding.pay_denom] ?? binding.pay_denom;
  return amountView(binding.source_amount_base_units, ETH_DECIMALS, symbol, PAY_BASE_UNIT[binding.pay_denom] ?? binding.pay_denom, testId);
}

// What each field of the form is, under its label.
export const SWAP_FIELD_HINTS = {
  amount: 'What you pay, in whole units; the network fee comes on top.',
  targetAsset: 'The asset the bridge delivers, such as ATOM. Set by the rail where it has only one.',
  targetDenom: 'Filled in for the assets the bridge lists; change it only if the bridge told you another.',
  recipient: 'Where the bridge delivers: an address on the target chain.',
  minOutput: 'The least the bridge may deliver, in base units of the target; it refuses to deliver less.',
  accountId: 'Names this swap for your records. Filled in with the active account.',
  vault: 'The bridge vault contract that takes the payment (0x and 40 hexadecimal digits), as the bridge gives it.',
};

// The target denomination the page fills in for a target asset the bridge lists.
export function targetDenomFor(asset: string): string | null {
  return bridgeAsset(asset.trim())?.denom ?? null;
}

export function mountVaultSwapsView(
  container: HTMLElement,
  session: Session,
  reconcile: SwapReconcileCall | null = null,
  clock: FollowClock = realClock,
): () => void {
  const stateText = el('p', { class: 'muted', attrs: { 'data-testid': 'vswap-state' } });
  let disposed = false;
  let generation = 0;
  let ethOfActive: string | null = null;
  let activeAccountId: string | null = null;

  // The form.
  const railSelect = el('select', { attrs: { 'data-testid': 'vswap-rail' } },
    ...SWAP_RAILS.map((row) => el('option', { text: RAIL_NAMES[row.rail] ?? row.rail, attrs: { value: row.rail } })));
  const amount = hinted(field('Amount paid', 'vswap-amount', { inputmode: 'decimal' }), SWAP_FIELD_HINTS.amount);
  const targetAsset = hinted(field('Target asset', 'vswap-target-asset'), SWAP_FIELD_HINTS.targetAsset);
  const targetDenom = hinted(field('Target denomination', 'vswap-target-denom'), SWAP_FIELD_HINTS.targetDenom);
  const recipient = hinted(field('Recipient', 'vswap-recipient'), SWAP_FIELD_HINTS.recipient);
  const minOutput = hinted(field('Least output (base units of the target)', 'vswap-min-output', { inputmode: 'numeric' }), SWAP_FIELD_HINTS.minOutput);
  const accountId = hinted(field('Account id', 'vswap-account-id'), SWAP_FIELD_HINTS.accountId);
  const vault = hinted(field('Vault address to pay', 'vswap-to'), SWAP_FIELD_HINTS.vault);
  // The bridge's assets as suggestions for the target asset; choosing one fills its denomination
  // unless the person has typed one of their own.
  const assetList = el('datalist', { attrs: { id: 'vswap-assets' } }, ...BRIDGE_ASSETS.map((asset) => el('option', { attrs: { value: asset.symbol } })));
  targetAsset.input.setAttribute('list', 'vswap-assets');
  targetAsset.node.append(assetList);
  let denomFilled = '';
  const fillDenom = (): void => {
    if (targetAsset.input.disabled) return;
    const known = targetDenomFor(targetAsset.input.value);
    if (targetDenom.input.value !== '' && targetDenom.input.value !== denomFilled) return;
    denomFilled = known ?? '';
    targetDenom.input.value = denomFilled;
  };
  targetAsset.input.addEventListener('input', fillDenom);
  let accountFilled = '';
  const fillAccount = (active: string | null): void => {
    if (accountId.input.value !== '' && accountId.input.value !== accountFilled) return;
    accountFilled = active ?? '';
    accountId.input.value = accountFilled;
  };
  const railNote = el('p', { class: 'muted small', attrs: { 'data-testid': 'vswap-rail-note' } });
  const showRail = (): void => {
    const rail = railOf(railSelect.value);
    if (!rail) return;
    const fixed = rail.target_asset !== '';
    for (const item of [targetAsset, targetDenom]) item.input.disabled = fixed;
    if (fixed) {
      targetAsset.input.value = rail.target_asset;
      targetDenom.input.value = rail.target_denom;
    }
    const symbol = PAY_SYMBOL[rail.pay_denom] ?? rail.pay_denom;
    amount.node.querySelector('span')!.textContent = `Amount paid (${symbol})`;
    railNote.textContent = `Pays ${symbol} on ${CHAIN_NAMES[rail.chain_id] ?? `chain ${rail.chain_id}`} (chain ${rail.chain_id}) ` +
      `to the bridge pool ${SWAP_POOL_ADDRESS}.`;
  };
  railSelect.addEventListener('change', () => {
    const rail = railOf(railSelect.value);
    if (rail && rail.target_asset === '') {
      targetAsset.input.value = '';
      targetDenom.input.value = '';
      denomFilled = '';
    }
    showRail();
  });
  showRail();

  const formFeedback = new Feedback('vswap-form');
  const prepared = el('div', { attrs: { 'data-testid': 'vswap-prepared' } });

  const readForm = (owner: string): { review: EvmVaultSwapReview; to: string; data: string } | null => {
    const rail = railOf(railSelect.value);
    const paid = parseUnits(amount.input.value, ETH_DECIMALS, UINT256_MAX);
    const dest = checkEthRecipient(vault.input.value);
    const review = buildReview(owner, {
      rail: railSelect.value,
      amountBase: paid.ok ? paid.base : '',
      targetAsset: targetAsset.input.value,
      targetDenom: targetDenom.input.value,
      recipient: recipient.input.value,
      minOutputBase: minOutput.input.value.trim(),
      accountId: accountId.input.value,
      to: dest.ok ? dest.value : '',
    });
    const problems = review ? reviewProblems(review) : { rail: 'Choose one of the four rails.' };
    const results = [
      amount.judge(paid.ok ? problems.source_amount_base_units ?? null : paid.reason),
      targetAsset.judge(problems.target_asset ?? problems.route_id ?? null),
      targetDenom.judge(problems.target_denom ?? null),
      recipient.judge(problems.recipient ?? null),
      minOutput.judge(problems.min_output_base ?? null),
      accountId.judge(problems.account_id ?? null),
      vault.judge(dest.ok ? null : dest.reason),
    ];
    if (!rail || !review || results.includes(false) || Object.keys(problems).length > 0 || !dest.ok) {
      formFeedback.showError(problems.owner ?? SWAP_FIELDS_REFUSED);
      return null;
    }
    const data = vaultCallData(SWAP_POOL_ADDRESS, review.source_amount_base_units);
    if (data === null) {
      formFeedback.showError(SWAP_FIELDS_REFUSED);
      return null;
    }
    return { review, to: asciiLower(dest.value), data };
  };

  const prepare = button('Review and prepare', async () => {
    prepared.replaceChildren();
    const mine = generation;
    let record: EvmVaultSwapRecordView | null = null;
    const failure = await runBusy(prepare, async () => {
      const owner = asciiLower(ethOfActive ?? (await native.ethAddress()));
      const read = readForm(owner);
      if (read === null) return;
      const rail = railOf(read.review.rail)!;
      formFeedback.say(SWAP_STEPS.reading, 'progress');
      const info = await native.ethAccountInfo(owner);
      if (info.chain_id !== rail.chain_id) throw new Error(SWAP_WRONG_CHAIN(rail.chain_id, info.chain_id));
      formFeedback.say(SWAP_STEPS.estimating, 'progress');
      const gas = await native.ethEstimateGas({ from: owner, to: read.to, value: '0', data: read.data });
      const tx = swapTxRequest(rail, info, read.to, read.data, gas);
      if (!ethFieldsInRange(tx)) throw new Error('The fees are out of the range this wallet can sign.');
      if (ethMaxCost(tx) > BigInt(info.balance_wei)) throw new Error(SWAP_NOT_ENOUGH);
      formFeedback.say(`${SWAP_STEPS.approving}\n${ethFeeText(tx, PAY_SYMBOL[rail.pay_denom] ?? rail.pay_denom)}`, 'progress');
      record = await native.evmVaultSwapPrepare(tx, read.review);
    });
    if (disposed || mine !== generation) return;
    if (failure !== null) {
      formFeedback.fail(failure, 'send');
      return;
    }
    if (record === null) return;
    const shown = record as EvmVaultSwapRecordView;
    // A second press must not open a second approval: the form starts again, with what the wallet
    // knows filled in.
    clearFields(amount, recipient, minOutput);
    if (!targetAsset.input.disabled) clearFields(targetAsset, targetDenom);
    denomFilled = '';
    fillAccount(activeAccountId);
    formFeedback.say(SWAP_STEPS.prepared, 'success');
    prepared.replaceChildren(facts([
      ['Status', stageWords(shown.status) ?? shown.status],
      ['Amount', amountOf(shown.binding, 'vswap-prepared-amount') ?? ''],
      ['Rail', shown.binding?.rail ?? ''],
      ['Recipient', shown.binding?.recipient ?? ''],
    ]), copyField('Payment transaction', shown.pay_tx, 'vswap-prepared-paytx'));
    // Where to look for the payment once it is sent, for copying into a browser.
    const link = explorerUrl(shown.binding?.chain_id ?? '', 'tx', shown.pay_tx);
    if (link !== null) prepared.append(copyField('Explorer link (once sent)', link, 'vswap-prepared-link'));
    void load();
  });
  prepare.setAttribute('data-testid', 'vswap-prepare');
  const swapForm = form('New vault swap', el('label', { class: 'stack' }, el('span', { text: 'Rail' }), railSelect), railNote,
    amount.node, targetAsset.node, targetDenom.node, recipient.node, minOutput.node, accountId.node, vault.node,
    prepare, formFeedback.node, prepared);

  // The list.
  const listFeedback = new Feedback('vswap-list');
  const list = el('ul', { class: 'records', attrs: { 'data-testid': 'vswap-list' } });
  const refresh = button('Refresh', () => load(), 'small secondary');
  refresh.setAttribute('data-testid', 'vswap-refresh');
  const following = new Set<string>();

  const rowNode = (listed: SwapRow, index: number): HTMLElement => {
    let row = listed;
    const id = row.payTx || `item-${index}`;
    const badge = el('span', { class: 'badge', attrs: { 'data-testid': `vswap-status-${id}` } });
    const stepLine = el('p', { class: 'small wrap', attrs: { 'data-testid': `vswap-step-${id}` } });
    const node = el('li', { class: 'record', attrs: { 'data-testid': `vswap-row-${id}`, 'data-status': row.status } },
      el('div', { class: 'record-title' },
        el('strong', { text: row.swap ? (RAIL_NAMES[row.swap.rail] ?? row.swap.rail) : 'Vault swap' }),
        badge),
      amountOf(row.swap, `vswap-amount-${id}`),
      row.swap ? el('p', { class: 'mono small wrap', text: `To ${row.swap.recipient} (${row.swap.target_asset})` }) : null,
      row.payTx ? el('code', { class: 'mono small wrap', text: row.payTx, attrs: { 'data-testid': `vswap-paytx-${id}` } }) : null,
      row.detail ? el('p', { class: 'muted small wrap', text: row.detail, attrs: { 'data-testid': `vswap-detail-${id}` } }) : null,
      stepLine);
    const paintStep = (): SwapStep => {
      const now = swapNextStep(row);
      badge.textContent = now.state;
      // On the row itself the action needs no saying where it is.
      stepLine.textContent = now.action.replace(` ${UNDER_VAULT_SWAPS}`, '');
      node.setAttribute('data-status', row.status);
      return now;
    };
    if (!row.open) {
      paintStep();
      return node;
    }
    const rowFeedback = new Feedback(`vswap-row-${id}`);
    if (reconcile === null) {
      paintStep();
      node.append(el('p', { class: 'muted small', text: SWAP_NO_RECONCILE }));
      return node;
    }
    // A payment that cannot be mined as the chain stands: the wallet's own words, and closing
    // offered only where the wallet would accept it.
    const closeArea = el('div', { class: 'stack', attrs: { 'data-testid': `vswap-never-${id}` } });
    const go = button(ROW_BUTTON.send, async () => {
      if (following.has(row.payTx)) return;
      following.add(row.payTx);
      rowFeedback.say(FOLLOW_TEXT.starting, 'progress');
      let ended: FollowEnd | null = null;
      const failure = await runBusy(go, async () => {
        ended = await followSwap(row.payTx, null, reconcile, (reply, pauseMs) => {
          hear(reply);
          if (personDecides(reply.reconcile_state)) {
            rowFeedback.clear();
            return;
          }
          const note = followNote(reply, pauseMs);
          rowFeedback.say(note.text, 'progress', null, note.detail);
        }, clock, () => disposed || !node.isConnected);
      });
      following.delete(row.payTx);
      if (disposed) return;
      paint();
      if (failure !== null) {
        rowFeedback.fail(failure, 'reconcile');
        return;
      }
      const end = ended as FollowEnd | null;
      if (end === null) return;
      if (end.end === 'failed') rowFeedback.fail(end.reason, 'reconcile');
      else if (end.end === 'final' && personDecides(end.state)) rowFeedback.clear();
      else if (end.end === 'final') {
        await load();
        // A closed swap whose payment could not be asked about stays closed; the note says so.
        const unasked = end.state === 'closed_never_mined' ? reconcileError(end.reply) : null;
        const words = end.state === 'delivered' ? FOLLOW_TEXT.delivered
          : end.state === 'closed_never_mined' ? (unasked === null ? NEVER_MINABLE_TEXT.stillClosed : FOLLOW_REASONS.closedNotAsked)
          : end.state === 'left_receipt_gone' ? STATUS_WORDS.left_receipt_gone
          : FOLLOW_TEXT.reverted;
        listFeedback.say(words, end.state === 'delivered' ? 'success' : 'info', NOTE_CLEAR_MS, unasked);
      } else if (end.end === 'timed_out') rowFeedback.say(FOLLOW_TEXT.timedOut, 'info');
      else if (end.end === 'unknown_state') rowFeedback.showError(FOLLOW_TEXT.unknown, end.reply.reconcile_state);
    }, 'small');
    go.setAttribute('data-testid', `vswap-reconcile-${id}`);
    // Closing a payment that cannot be mined and leaving a paid one whose payment nodes no longer
    // show are the same call; the button and the words say which.
    const leaving = (): boolean => row.status === 'source_succeeded';
    const close = button('Close swap', async () => {
      rowFeedback.say(leaving() ? "The wallet's window is open: type STOP there to leave the swap, or cancel…"
        : "The wallet's window is open: type STOP there to close the swap, or cancel…", 'progress');
      const left = leaving();
      let closed: SwapReconcileReply | null = null;
      const failure = await runBusy(close, async () => {
        closed = await reconcile(row.payTx, null, true);
      });
      if (disposed) return;
      if (failure !== null) {
        rowFeedback.fail(failure, 'close');
        return;
      }
      if (closed !== null) hear(closed);
      await load();
      listFeedback.say(left ? RECEIPT_GONE_TEXT.left : NEVER_MINABLE_TEXT.closed, 'info', NOTE_CLEAR_MS);
    }, 'small danger');
    close.setAttribute('data-testid', `vswap-close-${id}`);

    // The row as the last answer heard leaves it: its words, its one action and, for a payment
    // that cannot be mined, the wallet's words with closing where the wallet would accept it.
    const paint = (): void => {
      const now = paintStep();
      go.textContent = now.button ?? ROW_BUTTON.again;
      go.hidden = now.button === null;
      const heard = heardSwap(row.payTx);
      const unminable = row.status === 'prepared' && heard !== null && unminableState(heard.state);
      const gone = row.status === 'source_succeeded' && heard !== null && heard.state === 'receipt_gone';
      if (!unminable && !gone) {
        closeArea.replaceChildren();
        return;
      }
      const words = gone ? RECEIPT_GONE_TEXT : NEVER_MINABLE_TEXT;
      const text = heard.error ?? words.fallback;
      close.textContent = gone ? LEAVE_BUTTON : 'Close swap';
      closeArea.replaceChildren(el('p', { class: 'wrap', text, attrs: { 'data-testid': `vswap-never-text-${id}` } }));
      if (now.close) {
        closeArea.append(el('p', { class: 'muted small wrap', text: words.offer }), el('div', { class: 'toolbar wrap' }, close));
      }
    };
    // One answer: what it says is noted for every view, the row drawn again, and the other views
    // told when it says something new.
    const hear = (reply: SwapReconcileReply): void => {
      const status = typeof reply.record?.status === 'string' ? reply.record.status : null;
      const changed = noteReconcileState(row.payTx, reply.reconcile_state, reconcileError(reply), status);
      if (status !== null && status !== row.status && stageWords(status) !== undefined) {
        row = { ...row, status, words: stageWords(status)!, swap: row.swap === null ? null : { ...row.swap, status: status as EvmVaultSwapStage } };
      }
      paint();
      if (changed) savedChanged();
    };
    paint();
    node.append(el('div', { class: 'toolbar wrap' }, go), closeArea, rowFeedback.node);
    return node;
  };

  // The list as last shown ("hash status" per row); null before the first list of an account.
  let shownList: string | null = null;
  // A refusal of the form speaks of the swaps as they were: once the list changes it no longer
  // holds, and Recovery, which counts the swaps, reads them again.
  const listChanged = (rows: SwapRow[]): void => {
    const now = rows.map((row) => `${row.payTx} ${row.status}`).join('\n');
    const changed = shownList !== null && now !== shownList;
    shownList = now;
    if (!changed) return;
    if (!formFeedback.error.hidden) formFeedback.clear();
    savedChanged();
  };

  const load = async (): Promise<void> => {
    const mine = ++generation;
    listFeedback.say('Reading the vault swaps…', 'progress');
    const failure = await runBusy(refresh, async () => {
      // A long history comes in parts and is drawn a batch at a time: the window and the page's
      // other work (a Lock pressed) run between them.
      const rows: SwapRow[] = [];
      let drawn = 0;
      let after: string | null = null;
      for (;;) {
        const part = await readSwapPart(after);
        if (mine !== generation || disposed) return;
        rows.push(...part);
        while (drawn < rows.length) {
          if (drawn > 0) await nextTask();
          if (mine !== generation || disposed) return;
          const from = drawn;
          const batch = rows.slice(from, from + ROWS_PER_BATCH).map((row, i) => rowNode(row, from + i));
          if (from === 0) list.replaceChildren(...batch);
          else list.append(...batch);
          drawn = from + batch.length;
        }
        after = part.length === SWAPS_PER_PART ? part[part.length - 1].payTx : null;
        if (after === null || after === '') break;
      }
      listChanged(rows);
      if (!rows.length) {
        list.replaceChildren(el('li', { class: 'muted', text: 'No vault swaps yet.', attrs: { 'data-testid': 'vswap-none' } }));
      }
    });
    if (mine !== generation || disposed) return;
    if (failure !== null) listFeedback.fail(failure);
    else if (listFeedback.note.dataset.tone === 'progress') listFeedback.clear();
  };

  const body = el('div', { class: 'stack' }, swapForm,
    el('div', { class: 'toolbar' }, el('h2', { text: 'Vault swaps' }), refresh), listFeedback.node, list);
  container.append(stateText, body);

  // The history is read when the view is shown (a long one costs the wallet and the window real
  // work): at once when it shows, else the next time the page shows its panel.
  let unread = false;
  let unlocked = false;
  const loadIfShown = (): void => {
    if (!unread || !unlocked || container.hidden) return;
    unread = false;
    void load();
  };
  container.addEventListener(VIEW_SHOWN_EVENT, loadIfShown);

  const stopFollowing = followWallet(session, stateText, body, (snap: SessionSnapshot) => {
    const active = snap.accounts.find((account) => account.active);
    return [active?.index, active?.eth_address, snap.address];
  }, (snap) => {
    generation++;
    shownList = null;
    ethOfActive = snap.accounts.find((account) => account.active)?.eth_address ?? null;
    activeAccountId = snap.address;
    fillAccount(activeAccountId);
    list.replaceChildren();
    prepared.replaceChildren();
    formFeedback.clear();
    unlocked = snap.state === 'unlocked';
    unread = unlocked;
    loadIfShown();
  });
  return () => {
    disposed = true;
    container.removeEventListener(VIEW_SHOWN_EVENT, loadIfShown);
    stopFollowing();
  };
}
