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
import { SWAP_POOL_ADDRESS, SWAP_RAILS } from '../generated/commands';
import * as native from '../native';
import { checkEthRecipient, ethFeeText, ethFieldsInRange, ethGasLimitFor, ethMaxCost } from '../payments';
import type { EthAccountInfo, EvmVaultSwapListItem, EvmVaultSwapListRow, EvmVaultSwapRecordView } from '../records';
import { savedChanged } from '../saved';
import type { Session, SessionSnapshot } from '../session';
import { button, copyField, el, Feedback, NOTE_CLEAR_MS, runBusy, VIEW_SHOWN_EVENT } from '../ui';
import { amountView, clearFields, facts, type Field, field, followWallet, form } from './forms';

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

export const STATUS_WORDS: Record<string, string> = {
  prepared: 'Signed, not sent yet',
  source_succeeded: 'paid, waiting for delivery',
  source_reverted_manual: 'payment reverted: needs manual handling',
  delivered: 'delivered',
  closed_never_mined: 'closed: two nodes showed its payment could not be mined',
};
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
    words: STATUS_WORDS[item.status],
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
export const SWAP_FINISHED_STATUSES = ['delivered', 'source_reverted_manual', 'closed_never_mined'];

export function swapUnfinished(row: Pick<SwapRow, 'status'>): boolean {
  return !SWAP_FINISHED_STATUSES.includes(row.status);
}

// The last reconcile state this page heard for each payment while it runs: a prepared swap may be
// sent already, or found to be never payable, which its record does not say.
const heardStates = new Map<string, string>();

export function noteReconcileState(payTx: string, state: string): void {
  if (payTx !== '') heardStates.set(payTx, state);
}

export function forgetReconcileStates(): void {
  heardStates.clear();
}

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

// Where every action on a swap is.
const UNDER_VAULT_SWAPS = 'on its row under Vault swaps';

// A swap's state in plain words and the one action that moves it on, with where that action is.
export function swapNextStep(row: SwapRow): { state: string; action: string } {
  const heard = heardStates.get(row.payTx);
  switch (row.status) {
    case 'prepared':
      if (heard === 'never_minable') {
        return {
          state: 'Two nodes count its nonce as used and neither knows its payment',
          action: `Close it: "Close swap" ${UNDER_VAULT_SWAPS}.`,
        };
      }
      if (heard === 'nonce_gap') {
        return {
          state: 'Its nonce is above the chain\'s count: the nonces between are unused',
          action: `Use the missing nonces from a wallet that holds this account's key, or close it: "Close swap" ${UNDER_VAULT_SWAPS}.`,
        };
      }
      if (heard === 'accepted' || heard === 'pending') {
        return { state: 'Sent, not final yet', action: `Wait until it is final: "Send payment" ${UNDER_VAULT_SWAPS} follows it.` };
      }
      return { state: 'Signed, not sent yet', action: `Send its payment: "Send payment" ${UNDER_VAULT_SWAPS}.` };
    case 'source_succeeded':
      return { state: 'Paid, waiting for delivery', action: `Wait for its delivery: "Check delivery" ${UNDER_VAULT_SWAPS} follows it.` };
    default:
      return { state: row.words, action: 'Look at it under Vault swaps: its row says what the wallet found.' };
  }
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

// States after which following stops: the two final ones of a paid swap, a payment that cannot be
// mined as the chain stands (its nonce used elsewhere, or above the chain's count: the person
// decides), and a closed swap whose payment no node has shown mined.
export const FINAL_STATES = ['delivered', 'source_reverted_manual', 'never_minable', 'nonce_gap', 'closed_never_mined'];
export const PROGRESS_STATES = ['pending', 'accepted', 'source_succeeded', 'outcome_unknown'];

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
  fallback: 'The chain cannot mine this payment as it stands: its nonce is not the next one, and no node the wallet asked knows the payment.',
  offer: 'You may close this swap. The wallet asks two nodes again and you type STOP in its own window; the swap keeps its record and stops holding up new payments on this chain. Should a node show its payment mined later, checking the swap opens it again.',
  closed: 'Closed: the swap keeps its record; new payments of this account on this chain can go through.',
};

// The words for a swap whose payment the chain cannot mine as it stands (its nonce used by another
// transaction, or above the chain's count), and whether to offer closing it: only for a reply
// that says so of a prepared swap with no outcome and no delivery (never for a swap with any sign
// of payment). Null for every other reply.
export function neverMinable(reply: SwapReconcileReply): { text: string; offerClose: boolean } | null {
  if (reply.reconcile_state !== 'never_minable' && reply.reconcile_state !== 'nonce_gap') return null;
  const record = reply.record as Partial<EvmVaultSwapRecordView> | null | undefined;
  const unpaid = !!record && record.status === 'prepared' && !record.source_outcome && !record.delivery;
  return { text: reconcileError(reply) ?? NEVER_MINABLE_TEXT.fallback, offerClose: unpaid };
}

export function progressText(reply: SwapReconcileReply, pauseMs: number | null): string {
  const words = RECONCILE_PROGRESS[reply.reconcile_state] ?? reply.reconcile_state;
  return pauseMs === null ? words : `${words} Asking again in ${Math.round(pauseMs / 1000)} s.`;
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

// The row's button: a signed payment is sent by it; a paid swap is followed to its delivery.
export const ROW_ACTION: Record<string, string> = { prepared: 'Send payment', source_succeeded: 'Check delivery' };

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

// A line under a field's input that says what the field is; read with the field.
function hinted(item: Field, text: string): Field {
  const id = `${item.input.getAttribute('data-testid') ?? ''}-hint`;
  const hint = el('p', { class: 'muted small field-hint', text, attrs: { id, 'data-testid': id } });
  item.input.closest('label')?.after(hint);
  item.input.setAttribute('aria-describedby', `${id} ${item.input.getAttribute('aria-describedby') ?? ''}`.trim());
  return item;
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
      ['Status', STATUS_WORDS[shown.status] ?? shown.status],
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

  const rowNode = (row: SwapRow, index: number): HTMLElement => {
    const id = row.payTx || `item-${index}`;
    const node = el('li', { class: 'record', attrs: { 'data-testid': `vswap-row-${id}`, 'data-status': row.status } },
      el('div', { class: 'record-title' },
        el('strong', { text: row.swap ? (RAIL_NAMES[row.swap.rail] ?? row.swap.rail) : 'Vault swap' }),
        el('span', { class: 'badge', text: row.words, attrs: { 'data-testid': `vswap-status-${id}` } })),
      amountOf(row.swap, `vswap-amount-${id}`),
      row.swap ? el('p', { class: 'mono small wrap', text: `To ${row.swap.recipient} (${row.swap.target_asset})` }) : null,
      row.payTx ? el('code', { class: 'mono small wrap', text: row.payTx, attrs: { 'data-testid': `vswap-paytx-${id}` } }) : null,
      row.detail ? el('p', { class: 'muted small wrap', text: row.detail, attrs: { 'data-testid': `vswap-detail-${id}` } }) : null);
    if (!row.open) return node;
    const rowFeedback = new Feedback(`vswap-row-${id}`);
    if (reconcile === null) {
      node.append(el('p', { class: 'muted small', text: SWAP_NO_RECONCILE }));
      return node;
    }
    const go = button(ROW_ACTION[row.status] ?? 'Check again', async () => {
      if (following.has(row.payTx)) return;
      following.add(row.payTx);
      rowFeedback.say(FOLLOW_TEXT.starting, 'progress');
      let ended: FollowEnd | null = null;
      const failure = await runBusy(go, async () => {
        ended = await followSwap(row.payTx, null, reconcile, (reply, pauseMs) => {
          noteReconcileState(row.payTx, reply.reconcile_state);
          const error = reconcileError(reply);
          rowFeedback.say(progressText(reply, pauseMs), 'progress');
          if (error !== null) rowFeedback.note.append(el('span', { class: 'mono small wrap', text: ` (${error})` }));
        }, clock, () => disposed || !node.isConnected);
      });
      following.delete(row.payTx);
      if (disposed) return;
      if (failure !== null) {
        rowFeedback.fail(failure, 'reconcile');
        return;
      }
      const end = ended as FollowEnd | null;
      if (end === null) return;
      if (end.end === 'failed') rowFeedback.fail(end.reason, 'reconcile');
      else if (end.end === 'final' && (end.state === 'never_minable' || end.state === 'nonce_gap')) {
        offerClose(end.reply);
      } else if (end.end === 'final') {
        await load();
        const words = end.state === 'delivered' ? FOLLOW_TEXT.delivered
          : end.state === 'closed_never_mined' ? NEVER_MINABLE_TEXT.closed : FOLLOW_TEXT.reverted;
        listFeedback.say(words, end.state === 'delivered' ? 'success' : 'info', NOTE_CLEAR_MS);
      } else if (end.end === 'timed_out') rowFeedback.say(FOLLOW_TEXT.timedOut, 'info');
      else if (end.end === 'unknown_state') rowFeedback.showError(FOLLOW_TEXT.unknown, end.reply.reconcile_state);
    }, 'small');
    go.setAttribute('data-testid', `vswap-reconcile-${id}`);
    // A payment that can never be made: said in words, and closing offered only then.
    const closeArea = el('div', { class: 'stack', attrs: { 'data-testid': `vswap-never-${id}` } });
    const offerClose = (reply: SwapReconcileReply): void => {
      const state = neverMinable(reply);
      closeArea.replaceChildren();
      rowFeedback.clear();
      if (state === null) return;
      closeArea.append(el('p', { class: 'wrap', text: state.text, attrs: { 'data-testid': `vswap-never-text-${id}` } }));
      if (!state.offerClose) return;
      const close = button('Close swap', async () => {
        rowFeedback.say("The wallet's window is open: type STOP there to close the swap, or cancel…", 'progress');
        const failure = await runBusy(close, async () => {
          await reconcile(row.payTx, null, true);
        });
        if (disposed) return;
        if (failure !== null) {
          rowFeedback.fail(failure, 'reconcile');
          return;
        }
        await load();
        listFeedback.say(NEVER_MINABLE_TEXT.closed, 'info', NOTE_CLEAR_MS);
      }, 'small danger');
      close.setAttribute('data-testid', `vswap-close-${id}`);
      closeArea.append(el('p', { class: 'muted small wrap', text: NEVER_MINABLE_TEXT.offer }), el('div', { class: 'toolbar wrap' }, close));
    };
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
