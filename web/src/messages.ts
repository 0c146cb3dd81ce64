// Plain words for the error texts of the native side. The native side answers with short fixed
// texts written for developers ("address encoding failed"); the page shows what they mean where
// it knows them, with the original text kept as a detail. A text the page does not know is shown
// as it is. A person's own cancel is not an error: it is shown as a neutral note.

import type { SecureAction } from './native';
import { errorText } from './native';

// Where a text was answered: the same native text can mean different things in different places.
export type ErrorContext = SecureAction | 'lock' | 'safe' | 'accounts' | 'address' | 'general';

export interface Explained {
  // 'cancelled': the person cancelled a dialog; 'error': anything else that failed.
  tone: 'cancelled' | 'error';
  text: string;
  // The native text, when `text` says it in other words.
  detail: string | null;
}

export const CANCELLED_TEXT = 'Cancelled in native wallet dialog';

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
  'streaming recovery is still outstanding; this vault cannot be removed or replaced yet':
    'Some recovery records of this wallet are still unfinished; settle them before removing or replacing the wallet.',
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
};

// Whatever stopped the update check ("update check failed: ...", "bad manifest: ...", a missing
// command), the person learns that there was no answer, not that there is nothing new.
export const UPDATE_CHECK_FAILED = 'Could not check for updates (no connection, or the update site did not answer).';

export function isCancel(text: string): boolean {
  return text === CANCELLED_TEXT;
}

export function explain(reason: unknown, context: ErrorContext = 'general'): Explained {
  const original = errorText(reason);
  if (isCancel(original)) return { tone: 'cancelled', text: cancelledText(context), detail: null };
  const wording = Object.prototype.hasOwnProperty.call(WORDINGS, original) ? WORDINGS[original] : undefined;
  if (wording === undefined) return { tone: 'error', text: original, detail: null };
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
    default:
      return 'Cancelled.';
  }
}
