// The refusal of a vault change (restore, removal, a new wallet) while records of this wallet are
// unfinished. The native side answers with its fixed text and, after it, a sentence that counts
// what it found: "... replaced yet. Unfinished: 1 saved transaction, 2 operations." The page reads
// the counts back and says in plain words what blocks the change, what to do about it, and what
// is true for a person who cannot unlock the wallet.

import type { ErrorContext } from './messages';

export const UNFINISHED_REFUSAL = 'streaming recovery is still outstanding; this vault cannot be removed or replaced yet';

export interface UnfinishedCounts {
  transactions: number;
  operations: number;
  swaps: number;
  // Entries of the vault-swap folder that name no swap: a file an interrupted write left, a stray file.
  swapFiles: number;
  // Records of the wallet's streaming-recovery store; nothing of this version writes them.
  records: number;
}

const KIND_NAMES: Array<[keyof UnfinishedCounts, string, string]> = [
  ['transactions', 'saved transaction', 'saved transactions'],
  ['operations', 'operation', 'operations'],
  ['swaps', 'EVM vault swap', 'EVM vault swaps'],
  ['swapFiles', 'other file in the EVM vault-swap folder', 'other files in the EVM vault-swap folder'],
  ['records', 'streaming recovery record', 'streaming recovery records'],
];

// The counts of a refusal, all zero when it names none; null for any other text.
export function unfinishedCounts(text: string): UnfinishedCounts | null {
  if (!text.startsWith(UNFINISHED_REFUSAL)) return null;
  const rest = text.slice(UNFINISHED_REFUSAL.length);
  if (rest !== '' && !rest.startsWith('. Unfinished: ')) return null;
  const counts: UnfinishedCounts = { transactions: 0, operations: 0, swaps: 0, swapFiles: 0, records: 0 };
  for (const [key, one, many] of KIND_NAMES) {
    const found = new RegExp(`(?:: |, )(\\d+) (?:${many}|${one})(?=[,.])`).exec(rest);
    if (found) counts[key] = Number(found[1]);
  }
  return counts;
}

export function unfinishedTotal(counts: UnfinishedCounts): number {
  return counts.transactions + counts.operations + counts.swaps + counts.swapFiles + counts.records;
}

// "1 saved transaction and 2 operations"; empty when nothing is counted.
export function unfinishedNames(counts: UnfinishedCounts): string {
  const parts = KIND_NAMES.filter(([key]) => counts[key] > 0)
    .map(([key, one, many]) => `${counts[key]} ${counts[key] === 1 ? one : many}`);
  if (parts.length <= 1) return parts.join('');
  return `${parts.slice(0, -1).join(', ')} and ${parts[parts.length - 1]}`;
}

// What to do about files of the vault-swap folder that name no swap: they are no swap to settle.
export const SWAP_FILES_TEXT = (count: number): string =>
  `${count === 1 ? 'One file' : `${count} files`} in the wallet's vault-swap folder ("vault.evm-vault-swaps" beside ` +
  'its other files) name no swap. Opening Vault swaps removes what an interrupted write left there; move any other ' +
  'file out of that folder.';

export const UNFINISHED_NOT_LOST =
  'If you cannot unlock this wallet, your funds are not lost: its recovery phrase restores the wallet on another ' +
  'device or in another user account ("Import recovery phrase" there).';

// What the refused change was, as the sentence says it.
function refusedChange(context: ErrorContext): string {
  switch (context) {
    case 'restore':
      return 'restored from its recovery phrase on this device';
    case 'restore_key':
      return 'restored from its private key on this device';
    case 'forget':
      return 'removed from this device';
    default:
      return 'removed or replaced';
  }
}

export function unfinishedText(counts: UnfinishedCounts, context: ErrorContext): string {
  const names = unfinishedNames(counts);
  const what = names === ''
    ? 'Some records of this wallet (saved transactions, operations or EVM vault swaps) have no final result yet.'
    : `This wallet still has unfinished records: ${names}.`;
  if (context === 'create' || context === 'import' || context === 'key') {
    return `${what} They belong to the wallet that made them, so no new wallet can be made on this device while ` +
      'they are kept. Nothing was changed.';
  }
  const files = counts.swapFiles > 0 ? ` ${SWAP_FILES_TEXT(counts.swapFiles)}` : '';
  return `${what} They belong to this wallet on this device, so it cannot be ${refusedChange(context)} until each ` +
    'one is settled under Recovery (check its status, continue it, or abandon it). That can be done only after ' +
    `unlocking this wallet.${files} Nothing was changed. ${UNFINISHED_NOT_LOST}`;
}
