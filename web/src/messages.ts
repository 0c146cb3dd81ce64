// Plain words for the error texts of the native side. The native side answers with short fixed
// texts written for developers ("address encoding failed"); the page shows what they mean where
// it knows them, with the original text kept as a detail. A text the page does not know is shown
// as it is. A person's own cancel is not an error: it is shown as a neutral note.

import { QUOTE_UNREACHABLE } from './bridgeQuote';
import { REST_UNREACHABLE } from './cosmosRest';
import { NETWORK_FAILURES, type NetworkPeer, SWAP_CLOSE_REFUSALS, UNREACHABLE_PEER_TEXTS } from './generated/commands';
import type { SecureAction } from './native';
import { CommandError, errorText } from './native';
import { unminableAdvice } from './swapStates';
import { unfinishedCounts, unfinishedText } from './unfinished';

// Where a text was answered: the same native text can mean different things in different places.
export type ErrorContext =
  | SecureAction
  | 'lock'
  | 'safe'
  | 'accounts'
  | 'address'
  | 'send'
  | 'sweep'
  | 'abandon'
  | 'operation_abandon'
  | 'operation'
  | 'import'
  | 'reconcile'
  | 'resend'
  | 'close'
  | 'general';

export interface Explained {
  // 'cancelled': the person cancelled a dialog; 'error': anything else that failed.
  tone: 'cancelled' | 'error';
  text: string;
  // The native text, when `text` says it in other words.
  detail: string | null;
}

export const CANCELLED_TEXT = 'Cancelled in native wallet dialog';

// A payment refused because an earlier transaction of the account on that chain has no result yet;
// the page says it too when it finds one before anything is signed.
export const EARLIER_UNRESOLVED =
  'An earlier transaction of this account on this chain has no known result yet. Check it under Recovery ' +
  'before making another payment, so that nothing is paid twice.';

type Wording = string | Partial<Record<ErrorContext, string>> & { other: string };

const PHRASE_INVALID =
  'This recovery phrase is not valid. Check that every word is spelt as you wrote it down, in the same order, ' +
  'and that none is missing (12, 15, 18, 21 or 24 words).';
const KEY_INVALID =
  'This private key is not valid: it must be 64 hexadecimal characters (0-9 and a-f), optionally after "0x".';
const DIALOG_FAILED = "The wallet's dialog window could not be shown. Nothing was changed; try again.";
const WALLET_CHANGED =
  'The wallet changed while the dialog was open (it was locked, unlocked or changed elsewhere). ' +
  'Nothing was done; try again.';

const VIEW_ONLY_SIGN =
  'This device can only view this wallet, so it cannot sign. Restore the wallet from its recovery phrase to sign here.';
const NON_STACK = "The wallet only sends transactions through the maker's own endpoints; this endpoint is not one.";
const ETH_UNREACHABLE = 'The Ethereum network could not be reached. Check the connection and try again.';
const NO_SAFE = 'No safe destination is set. Choose one under Safety first.';

// The exact texts the native side answers with, as the page's views can meet them.
const WORDINGS: Record<string, Wording> = {
  // native dialogs
  'another native review is already open':
    'Another wallet dialog is already open (it may be behind this window). Finish or cancel it first.',
  'Windows could not open the secure wallet dialog': DIALOG_FAILED,
  'could not open native review': DIALOG_FAILED,
  'native review closed without an outcome': DIALOG_FAILED,
  'native review task failed': DIALOG_FAILED,
  'native review content exceeds its bounds': {
    safe: 'The destinations are too long to be shown for confirmation. Check what you entered.',
    other: "There is too much to show in the wallet's dialog window.",
  },
  // vault_secure and set_safe_address
  'could not read current vault safely': 'The wallet file on this device could not be read safely, so nothing was done.',
  'Recovery backup was not confirmed':
    'The recovery words were not confirmed: after writing them down, type SAVED in capital letters and nothing else.',
  'native custody input is incomplete': 'The dialog did not return every field. Nothing was changed; try again.',
  'new passwords must match and contain at least 12 characters':
    'The new password must have at least 12 characters and be typed the same way twice.',
  'wallet changed while native recovery was open; try again': WALLET_CHANGED,
  'wallet changed during native review': WALLET_CHANGED,
  'missing native phrase': 'The new recovery phrase was lost before the wallet was made. Start again.',
  'type FORGET exactly to authorize vault deletion':
    'To remove the wallet, type FORGET in capital letters. Nothing was removed.',
  'native password input unavailable': 'No password came back from the dialog. Nothing was saved; try again.',
  // vault errors
  'invalid recovery phrase': {
    create: 'A new recovery phrase has 12 or 24 words.',
    import: PHRASE_INVALID,
    restore: PHRASE_INVALID,
    key: KEY_INVALID,
    restore_key: KEY_INVALID,
    other: 'The recovery phrase or private key is not valid.',
  },
  'a vault already exists on this device': 'There is already a wallet on this device.',
  'key derivation failed': "The wallet's keys could not be worked out from this recovery material.",
  'address encoding failed': {
    restore:
      'This recovery phrase belongs to another wallet, not to the one on this device. Nothing was changed.',
    restore_key: 'This private key belongs to another wallet, not to the one on this device. Nothing was changed.',
    safe: 'A destination is not a valid address.',
    other: "The account's address could not be worked out.",
  },
  'could not build or sign the transaction': 'The transaction could not be built or signed.',
  'this vault holds a single imported private key, which has no further accounts to derive':
    'This wallet holds one imported private key, so it has no further accounts to add.',
  'the safe address must not be one of your own accounts':
    "A safe destination must be an address outside this wallet, not one of the wallet's own accounts.",
  'vault lifecycle recovery is pending; restart the wallet before changing it':
    'An earlier change to the wallet was interrupted. Restart the wallet to finish it, then try again.',
  'timed out waiting for the streaming recovery store lock':
    'Another change to the wallet is still running (perhaps in another wallet window). Try again in a moment.',
  'no vault on this device': 'There is no wallet on this device.',
  'vault file is corrupt': 'The wallet file on this device is damaged and cannot be read.',
  'the device key cannot be opened by this Windows user and machine':
    "This wallet's files are bound to another user account or computer and cannot be opened here. " +
    'Restore the wallet from its recovery phrase to use it on this device.',
  'vault io error':
    "The wallet's files could not be read or written. Check the free disk space and the wallet's folder.",
  // the session and the accounts
  'vault is locked': 'The wallet is locked. Unlock it and try again.',
  'adding an account needs a signing-capable device \u2014 machine identity is uncertain (view-only).':
    'This device can only view this wallet, so it cannot add accounts. Restore the wallet from its recovery ' +
    'phrase to use it fully here.',
  // payments on both chains
  'signing is disabled on this device \u2014 machine identity is uncertain (view-only). Re-import from your recovery phrase to sign here.':
    VIEW_ONLY_SIGN,
  'signing is disabled on this device \u2014 machine identity is uncertain (view-only).': VIEW_ONLY_SIGN,
  'view-only on this device \u2014 machine identity is uncertain': VIEW_ONLY_SIGN,
  'refusing to simulate against a non-stack endpoint': NON_STACK,
  'refusing to broadcast to a non-stack endpoint': NON_STACK,
  'another signed transaction requires reconciliation before a new transaction on this account and chain':
    EARLIER_UNRESOLVED,
  'transaction contains misleading directional text':
    'The transaction contains text that could be shown misleadingly (direction control characters). Remove them.',
  'This saved transaction was abandoned and cannot be resent':
    'This transaction was abandoned earlier and cannot be sent again. Start a new payment.',
  'This retained transaction reverted; no new transaction was sent':
    'The same transaction was already sent and reverted on chain; nothing new was sent.',
  'native approval expired or the wallet/transaction changed; review again':
    'The approval was given too late (after a minute) or the wallet changed meanwhile. Nothing was sent; try again.',
  'broadcast rejected by the node': 'The chain refused the transaction. Nothing was spent.',
  'invalid calldata hex': 'The transaction data is not valid hexadecimal.',
  'eth rpc unreachable': ETH_UNREACHABLE,
  'refusing to reach a non-allowlisted ETH/EVM RPC host': 'The wallet does not use this Ethereum endpoint.',
  // emergency sweeps
  'no safe address is set': NO_SAFE,
  'no safe cosmos address is set': 'No safe VELK destination is set. Choose one under Safety first.',
  'no safe ETH address is set': 'No safe Ethereum destination is set. Choose one under Safety first.',
  'the stored safe address is invalid': 'The stored safe destination is not a valid address. Set it again under Safety.',
  'the stored safe address is not a standard account':
    'The stored safe destination is not an ordinary account address. Set another one under Safety.',
  'nothing to sweep after the fee reserve': 'There is nothing left to sweep once the fee is paid.',
  'nothing to sweep after the gas reserve': 'There is nothing left to sweep once the network fee is paid.',
  'fee too high relative to the swept amount \u2014 refusing to burn the balance as fees':
    'The fee would be more than a third of what is swept, so this balance was not swept.',
  'balance/params exceed the single-tx sweep cap (~18.4 ETH) \u2014 sweep manually':
    'The balance is above what one sweep transaction can carry (about 18.4 ETH). Send it in several payments instead.',
  // saved transactions
  'transaction not found for this account': 'This saved transaction belongs to another account, or no longer exists.',
  'transaction was not found for this account':
    'This saved transaction belongs to another account, or no longer exists.',
  'This transaction was abandoned and will not be resent. Its chain outcome remains unknown.':
    'This transaction was abandoned earlier, so it is not sent again. Whether it reached the chain is still unknown.',
  'operation preflight expired': 'The approval came too late for this deposit. Nothing was sent; try again.',
  'invalid saved transaction': 'This saved transaction is damaged and cannot be checked or sent again.',
  'RPC returned a different transaction hash':
    'The network answered with another transaction than the one saved. Nothing is known about the saved one yet.',
  'Abandonment was not confirmed; the transaction remains pending':
    'Not abandoned: the word STOP was not typed. The transaction is still tracked.',
  'wallet session changed; review again': WALLET_CHANGED,
  // saved operations
  'operation abandonment was not confirmed':
    'Not abandoned: the word STOP was not typed. The wallet still follows this operation.',
  'saved operation not found': 'This operation belongs to another account, or no longer exists.',
  'saved operation changed': 'The operation changed meanwhile. Look at the list again.',
  'abandoned operation cannot be submitted': 'This operation was abandoned, so the wallet does not continue it.',
  'wallet changed during host verification':
    'The wallet was locked or switched to another account while the outcome was looked up. Nothing was recorded; ' +
    'continue again.',
  'wallet changed during confirmation':
    'The wallet was locked or switched to another account while the dialog was open. Nothing was changed.',
  'enter the full 64-character deposit transaction hash':
    'Enter the deposit transaction hash in full: 64 characters 0-9 and A-F, without "0x". Or leave it empty to ' +
    'let the wallet search for the deposit.',
  // operation deposits and intents
  'Operation preflight expired; review again': 'The approval came too late for this deposit. Nothing was sent; review it again.',
  "bond admission requires this exact root's native included code-0 funding receipt":
    'The bond\'s deposit is not in a block yet, so the staking service cannot take the bond. Continue it under ' +
    'Recovery once the deposit is in.',
  'this operation already has a signed deposit; reconcile its exact saved transaction':
    'This operation already has a deposit waiting for its result. Check that one under Recovery; nothing was paid again.',
  'this operation already has verified funding; another deposit is refused': 'This operation is already paid. Nothing was paid again.',
  'LP deposit requires its native retained admission receipt':
    'The staking service has not accepted this liquidity deposit yet, so it was not paid. Submit it first.',
  'Native self-stake deposits continue through their Bridge dispatcher, not Sorvat ICA admission':
    'Bonds to Akash and Axelar are taken through the bridge chain, not by the staking service. Nothing was submitted.',
  'join quote expired or is from the future; review again': 'The quote ran out before the approval. Get a new quote; nothing was sent.',
  'chain-owned venue account or channel changed':
    "The staking chain's account on Osmosis is not the one quoted. Get a new quote; nothing was sent.",
  'operation recipient, exact gross amount, denom or root memo changed':
    'The deposit does not match its operation. Nothing was sent; review it again.',
  'legacy join import is not a funding deposit': 'A pool join cannot be imported: only bond and liquidity deposits.',
  'funding search unavailable; provide the deposit transaction hash':
    'The chain could not be searched for the deposit. Enter its transaction hash instead.',
  'this funding hash belongs to another saved transaction':
    'This deposit belongs to another saved transaction of the wallet, not to this operation.',
  'funding chain reader is unavailable or on the wrong chain':
    'The chain of the deposit could not be read (no answer, still catching up, or another chain). Try again later.',
  'transaction changed during review; check its status again':
    'The transaction changed while the dialog was open. Check its status and try again.',
  'transaction changed': 'The transaction changed meanwhile. Check its status and try again.',
  'transaction outcome conflicts with retained chain evidence':
    'What the chain says about this transaction does not match what the wallet saved earlier, so nothing was ' +
    'recorded or sent. Check it under Recovery.',
  'a different signed transaction already owns this account sequence or nonce':
    'An earlier payment of this account on this chain is still waiting for its result, and this one would take its ' +
    'place. Nothing new was sent. Check the earlier one under Recovery first.',
  // vault swaps
  'invalid EVM vault-swap binding':
    'The wallet refused the swap: a field does not follow its rules (rail, route, amounts, recipient or pool). Nothing was signed.',
  'EVM vault-swap recovery record was not found': 'The wallet has no saved swap with this payment.',
  'EVM vault-swap recovery record belongs to a different wallet owner':
    'This swap belongs to another account of the wallet. Switch to that account to follow it.',
  'another authenticated EVM vault swap already owns this chain nonce':
    'An earlier swap of this account waits with the same transaction number. Follow it to its end first; nothing was signed.',
  'wrong password':
    "The password was not accepted. Either it is mistyped, or this device's key for the wallet is missing (for " +
    'example after the wallet files were copied from another computer or user). If you are sure of the password, ' +
    'restore the wallet from its recovery phrase.',
};

// The commands that may have sent something by the time they stop waiting.
const SENDING_COMMANDS = ['sign_and_broadcast', 'eth_sign_and_send', 'emergency_sweep', 'emergency_sweep_eth', 'transaction_reconcile'];

export const TIMEOUT_SENT =
  'The wallet stopped waiting for the network. The transaction is saved and may still go through: check it under ' +
  'Recovery before sending again.';
export const TIMEOUT_READ = 'The network did not answer in time. Nothing was sent; try again.';

function isTimeout(text: string): boolean {
  return /timed? ?out/i.test(text);
}

// The intake service did not take a submitted intent; the wallet kept the exact request.
export const INTAKE_KEPT =
  'The staking service did not take the request. The wallet kept it: Continue the operation under Recovery later.';

// A peer that could not be reached, in the words of the view that reads it; the native text (the
// connection library's own, "Failed to connect to ... port 443 ...") goes under Details. The
// beginnings of those texts come from the native side's table (generated/commands.ts).
export const UNREACHABLE_TEXT: Record<NetworkPeer, string> = {
  chain: `${REST_UNREACHABLE} Nothing was changed.`,
  ethereum: ETH_UNREACHABLE,
  intake: INTAKE_KEPT,
  bridge: QUOTE_UNREACHABLE,
};

// Texts that carry a variable part: a fixed beginning or ending and what the native side added.
const RETAINED_SUFFIX = ' is retained; check Recovery before another payment.';
const PATTERNS: { test: (text: string) => boolean; text: string }[] = [
  {
    test: (text) => text.endsWith(RETAINED_SUFFIX) && text.includes('. Signed transaction '),
    text:
      'The transaction was signed and saved, but sending it failed or its result is unknown. It may still go ' +
      'through. Check it under Recovery before making another payment.',
  },
  { test: (text) => text.startsWith('eth rpc returned '), text: ETH_UNREACHABLE },
  { test: (text) => text.startsWith('bad eth rpc response: '), text: 'The Ethereum endpoint sent an answer the wallet cannot read.' },
  ...NETWORK_FAILURES.map((entry) => ({ test: (text: string) => text.startsWith(entry.prefix), text: UNREACHABLE_TEXT[entry.peer] })),
  // The HTTP client's text alone, as the commands that read a chain's receipts answer it.
  { test: (text) => UNREACHABLE_PEER_TEXTS.some((peer) => text === peer || text.endsWith(`: ${peer}`)), text: UNREACHABLE_TEXT.chain },
  { test: (text) => text.startsWith('Sorvat intake returned '), text: INTAKE_KEPT },
  // The intake's reply could not be read (empty, not JSON, too large, a redirect): the request stays kept.
  { test: (text) => text.startsWith('Sorvat intake response '), text: INTAKE_KEPT },
  { test: (text) => text.startsWith('invalid amount: '), text: 'An amount is not a whole number of base units.' },
  { test: (text) => text.startsWith('gas limit out of range: '), text: 'The gas limit of a sweep is out of range.' },
];

// What a native refusal the page has no words for says, its own text going under Details.
export const UNKNOWN_NATIVE_TEXT = "The wallet could not do this. Its own words are under Details.";

// Whatever stopped the update check ("update check failed: ...", "bad manifest: ...", a missing
// command), the person learns that there was no answer, not that there is nothing new.
export const UPDATE_CHECK_FAILED = 'Could not check for updates (no connection, or the update site did not answer).';

export function isCancel(text: string): boolean {
  return text === CANCELLED_TEXT;
}

// The journal's refusal of a payment whose account or nonce a vault swap holds: after its fixed
// text the wallet names the swap, its state and the step that frees the account's payments.
const SLOT_TAKEN = 'a different signed transaction already owns this account sequence or nonce';
const SWAP_HOLDER_LEAD = `${SLOT_TAKEN}. The vault swap `;

// The vault swap's refusals that the wallet writes for the person, naming the swap, its nonce and
// what to do: shown as they stand.
const WRITTEN_FOR_THE_PERSON = [
  'Nonce ',
  'Saved transaction ',
  'Another transaction of this account is waiting in the network',
  'Could not ask chain ',
  'Nothing was closed: ',
  'Nothing was left: ',
];

function writtenForThePerson(text: string): boolean {
  return WRITTEN_FOR_THE_PERSON.some((lead) => text.startsWith(lead)) || SWAP_CLOSE_REFUSALS.includes(text);
}

// The swap a refusal names as holding the account's payments or a nonce.
const HOLDING_SWAP = /vault swap (0x[0-9a-f]{64}) \(/;

// A refusal that sends the person to "Send payment" of a swap this page heard cannot be mined as
// the chain stands: sending cannot help there, so what can free the account's payments is said
// instead.
function unminableHolderText(text: string): string | null {
  const found = HOLDING_SWAP.exec(text);
  if (found === null || !text.includes('"Send payment"')) return null;
  const advice = unminableAdvice(found[1]);
  if (advice === null) return null;
  if (text.startsWith(SWAP_HOLDER_LEAD)) {
    return `The vault swap ${found[1]} holds this account's payments on this chain. ${advice} Nothing new was sent.`;
  }
  // The swap's own refusal: its first sentence names the nonce and the swap, the advice follows.
  const named = text.indexOf(').', found.index + found[0].length);
  return named < 0 ? null : `${text.slice(0, named + 2)} ${advice} Nothing was signed.`;
}

function swapHolderText(text: string): string | null {
  if (!text.startsWith(SWAP_HOLDER_LEAD)) return null;
  return `${text.slice(SLOT_TAKEN.length + 2)} Nothing new was sent.`;
}

// True for a payment the wallet refused because a vault swap held the account's payments: a
// refusal that holds only until the swaps move on.
export function heldBySwap(reason: unknown): boolean {
  return swapHolderText(errorText(reason)) !== null;
}

export function explain(reason: unknown, context: ErrorContext = 'general'): Explained {
  const original = errorText(reason);
  // A failure the page found itself may carry what lies behind it (the network's own reason).
  const own = reason instanceof Error && 'detail' in reason ? (reason as { detail: unknown }).detail : null;
  if (typeof own === 'string' && own !== '') return { tone: 'error', text: original, detail: own };
  if (isCancel(original)) return { tone: 'cancelled', text: cancelledText(context), detail: null };
  // A vault change refused for unfinished records: the counts after the fixed text are read back.
  const unfinished = unfinishedCounts(original);
  if (unfinished !== null) return { tone: 'error', text: unfinishedText(unfinished, context), detail: original };
  const unminableHolder = unminableHolderText(original);
  if (unminableHolder !== null) return { tone: 'error', text: unminableHolder, detail: original };
  const heldBySwap = swapHolderText(original);
  if (heldBySwap !== null) return { tone: 'error', text: heldBySwap, detail: original };
  const wording = Object.prototype.hasOwnProperty.call(WORDINGS, original) ? WORDINGS[original] : undefined;
  if (wording === undefined && isTimeout(original) && reason instanceof CommandError) {
    return { tone: 'error', text: SENDING_COMMANDS.includes(reason.command) ? TIMEOUT_SENT : TIMEOUT_READ, detail: original };
  }
  if (wording === undefined) {
    const pattern = PATTERNS.find((entry) => entry.test(original));
    if (pattern) return { tone: 'error', text: pattern.text, detail: original };
    // A native text the page has no words for is never shown alone: a plain sentence leads, and
    // the text itself goes under Details.
    if (reason instanceof CommandError && !writtenForThePerson(original)) {
      return { tone: 'error', text: UNKNOWN_NATIVE_TEXT, detail: original };
    }
    return { tone: 'error', text: original, detail: null };
  }
  const text = typeof wording === 'string' ? wording : wording[context] ?? wording.other;
  return { tone: 'error', text, detail: original };
}

function cancelledText(context: ErrorContext): string {
  switch (context) {
    case 'create':
      return 'Cancelled. No wallet was created.';
    case 'safe':
      return 'Cancelled. The safe destinations were not changed.';
    case 'forget':
      return 'Cancelled. The wallet was not removed.';
    case 'send':
      return 'Cancelled. Nothing was signed or sent.';
    case 'sweep':
      return 'Cancelled. Nothing was swept.';
    case 'abandon':
      return 'Cancelled. The transaction is still tracked.';
    case 'operation_abandon':
      return 'Cancelled. The wallet still follows this operation.';
    case 'operation':
      return 'Cancelled. Nothing was submitted.';
    case 'import':
      return 'Cancelled. Nothing was imported.';
    case 'resend':
      return 'Cancelled. Nothing was sent again.';
    case 'close':
      return 'Cancelled. The swap stays open.';
    default:
      return 'Cancelled.';
  }
}
