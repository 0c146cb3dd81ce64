// The vault panel: what the session state is, the vault actions that state offers with what each
// will ask, work in progress while the native dialogs are open and the vault is sealed or
// opened, and the outcome of the last action. Removing the wallet is kept apart from the other
// actions and marked as destructive.

import { explain } from '../messages';
import * as native from '../native';
import type { SecureAction, WordCount } from '../native';
import type { OperationSummary, TransactionSummary } from '../records';
import { describeSaved } from '../saved';
import { actionsFor, AUTO_LOCK_TEXT, type FinishedAction, type Session, type SessionSnapshot, type VaultState } from '../session';
import { button, el, Feedback, focusFirst, focusLost, NOTE_CLEAR_MS, openView } from '../ui';
import { SWAP_FILES_TEXT, UNFINISHED_REFUSAL, type UnfinishedCounts, unfinishedCounts } from '../unfinished';
import { KIND_TEXT, PHASE_TEXT, STATUS_TEXT } from './recovery';
import { readSwapRows, type SwapRow, swapNextStep, swapUnfinished } from './vaultSwaps';

export { UNFINISHED_REFUSAL };

export const ACTION_LABELS: Record<SecureAction, string> = {
  create: 'Create wallet',
  import: 'Import recovery phrase',
  key: 'Import private key',
  unlock: 'Unlock',
  restore: 'Restore from recovery phrase',
  restore_key: 'Restore from private key',
  forget: 'Remove from this device',
};

const STATE_TEXT: Record<VaultState, string> = {
  checking: 'Checking the wallet on this device…',
  absent: 'There is no wallet on this device yet.',
  'view-only': 'View only: this device cannot sign for this wallet. Restore it to sign here.',
  locked: 'The wallet is locked.',
  unlocked: 'The wallet is unlocked.',
};

// What the native side asks for, said before the person starts, so that no rule comes as a
// surprise halfway through.
export const CREATE_STEPS = [
  'Write down the recovery words shown, in order, then type SAVED in capital letters to confirm.',
  'Choose a password of at least 12 characters and type it twice.',
];
export const DIALOG_KEYS_NOTE =
  'In these windows Enter cancels: use the buttons. If a step is cancelled or refused, no wallet is made and the ' +
  'words shown are not used; starting again shows new words.';
export const IMPORT_NOTE =
  'Importing asks, in a window of the wallet, for the recovery phrase (or the private key) and a new password of ' +
  'at least 12 characters. Enter in that window cancels.';
export const UNLOCK_NOTE =
  "Unlocking asks for this device's vault password in a window of the wallet. Enter in that window cancels: " +
  'click "Unlock" there.';
export const FORGET_NOTE =
  "This erases the wallet's files from this device. Only the recovery phrase (or private key) brings the " +
  'wallet back: make sure you have it first. You will be asked for the vault password and to type FORGET.';

export const PROGRESS_TEXT: Record<SecureAction | 'lock', string> = {
  create: "Creating the wallet: follow the steps in the wallet's windows. Sealing the vault takes a few seconds after the last one.",
  import: "Importing: complete the wallet's window. Sealing the vault takes a few seconds after you confirm.",
  key: "Importing the private key: complete the wallet's window. Sealing the vault takes a few seconds after you confirm.",
  unlock: "Unlocking: enter the password in the wallet's window. Opening the vault takes a few seconds after you confirm.",
  restore: "Restoring: complete the wallet's window. Sealing the vault takes a few seconds after you confirm.",
  restore_key: "Restoring: complete the wallet's window. Sealing the vault takes a few seconds after you confirm.",
  forget: "Removing the wallet: confirm in the wallet's window.",
  lock: 'Locking…',
};

export const DONE_TEXT: Record<SecureAction | 'lock', string | null> = {
  create: 'Wallet created and unlocked. Keep the recovery words you wrote down safe and offline: they are the only ' +
    'way to restore this wallet.',
  import: 'Wallet imported and unlocked.',
  key: 'Private key imported; the wallet is unlocked.',
  unlock: 'Unlocked.',
  restore: 'Wallet restored on this device and unlocked.',
  restore_key: 'Wallet restored on this device and unlocked.',
  forget: 'The wallet was removed from this device.',
  lock: null,
};

// Unlocking cancelled in the wallet's window: most often Enter, which cancels there.
export const UNLOCK_CANCELLED = 'Not unlocked. Enter cancels this window; press Unlock to confirm.';

export const CREATE_NOT_MADE = 'No wallet was created; the recovery words shown will not be used.';

export function mountVaultPanel(container: HTMLElement, session: Session): () => void {
  const status = el('p', { class: 'state-text', attrs: { 'data-testid': 'state-text' } });
  const hint = el('div', { class: 'hint', attrs: { 'data-testid': 'vault-hint' } });
  const actions = el('div', { class: 'actions' });
  const danger = el('div', { class: 'danger-slot' });
  const feedback = new Feedback('vault');
  const panel = el('section', { class: 'panel vault', attrs: { 'aria-label': 'Wallet' } },
    status, hint, actions, feedback.node, danger);
  container.append(panel);

  let words: WordCount = 24;
  let shownState: VaultState | null = null;
  let shownBusy: SessionSnapshot['busy'] = null;
  let shownFinished: FinishedAction | null = null;

  let shownAutoLock: SessionSnapshot['autoLocked'] = null;
  // The test id of the action pressed last, until it has ended. The buttons are drawn anew on every
  // change, which drops the focus to the page's top: it goes back to that action's button, or to
  // the first action in its place once the button is gone (Unlock, once unlocked).
  let acted: string | null = null;
  const render = (snap: SessionSnapshot): void => {
    panel.dataset.state = snap.state;
    status.textContent = STATE_TEXT[snap.state];
    if (snap.autoLocked !== shownAutoLock) {
      shownAutoLock = snap.autoLocked;
      if (snap.autoLocked !== null) feedback.say(AUTO_LOCK_TEXT[snap.autoLocked], 'info');
    }
    if (snap.busy !== shownBusy && snap.busy !== null) feedback.say(PROGRESS_TEXT[snap.busy], 'progress');
    if (snap.finished !== shownFinished) {
      shownFinished = snap.finished;
      if (snap.finished) report(snap.finished, snap.state);
    }
    if (snap.state === shownState && snap.busy === shownBusy) return;
    shownState = snap.state;
    shownBusy = snap.busy;
    actions.replaceChildren();
    danger.replaceChildren();
    hint.replaceChildren(...hintFor(snap.state));
    for (const action of actionsFor(snap.state)) {
      if (action === 'forget') {
        danger.append(dangerZone(actionButton(action, snap)));
        continue;
      }
      if (action === 'create') actions.append(wordChoice());
      actions.append(actionButton(action, snap));
    }
    if (snap.state === 'checking' && snap.busy === null) {
      const retry = button('Check again', () => session.refresh(), 'secondary');
      retry.setAttribute('data-testid', 'action-retry');
      actions.append(retry);
    }
    if (snap.state === 'unlocked') {
      const lock = button('Lock', () => {
        acted = 'action-lock';
        return session.lock();
      }, 'secondary');
      lock.setAttribute('data-testid', 'action-lock');
      markBusy(lock, snap, 'lock');
      actions.append(lock);
    }
    if (acted !== null && focusLost()) {
      focusFirst(actions.querySelector<HTMLElement>(`[data-testid="${acted}"]`),
        ...Array.from(actions.querySelectorAll<HTMLElement>('button, select')));
    }
    if (snap.busy === null) acted = null;
  };

  // The outcome of an action that has ended; the state has been read again by now.
  const report = (finished: FinishedAction, state: VaultState): void => {
    unfinished.replaceChildren();
    const createFailed = finished.action === 'create' && state === 'absent';
    if (finished.error === null) {
      const done = DONE_TEXT[finished.action];
      if (done) feedback.say(done, 'success', NOTE_CLEAR_MS);
      else feedback.clear();
      return;
    }
    const explained = explain(finished.error, finished.action);
    if (explained.tone === 'cancelled') {
      const text = createFailed ? `Cancelled. ${CREATE_NOT_MADE}` : finished.action === 'unlock' ? UNLOCK_CANCELLED : explained.text;
      feedback.say(text, 'info', NOTE_CLEAR_MS);
      return;
    }
    feedback.showError(createFailed ? `${explained.text} ${CREATE_NOT_MADE}` : explained.text, explained.detail);
    const counts = unfinishedCounts(finished.error);
    if (counts !== null) void showUnfinished(counts, state);
  };

  // The wallet refused to be removed or replaced while records are unfinished: name them with
  // their state when the wallet can read them (an open, view-only wallet), and open Recovery,
  // where they are settled. A locked wallet cannot read them: the refusal says to unlock it first,
  // and Recovery is not opened on a view that could show nothing.
  const unfinished = el('ul', { class: 'plain small', attrs: { 'data-testid': 'vault-unfinished' } });
  feedback.node.append(unfinished);
  const showUnfinished = async (counts: UnfinishedCounts, state: VaultState): Promise<void> => {
    unfinished.replaceChildren();
    if (state !== 'view-only' && state !== 'unlocked') return;
    const found = await readUnfinished();
    unfinished.replaceChildren(...unfinishedItems(found, counts));
    openView(panel, 'recovery');
  };
  const actionButton = (action: SecureAction, snap: SessionSnapshot): HTMLButtonElement => {
    const primary = action === 'create' || action === 'unlock';
    const style = action === 'forget' ? 'danger' : primary ? '' : 'secondary';
    const node = button(ACTION_LABELS[action], () => {
      acted = `action-${action}`;
      return session.secure(action, words);
    }, style);
    node.setAttribute('data-testid', `action-${action}`);
    markBusy(node, snap, action);
    return node;
  };

  const wordChoice = (): HTMLElement => {
    const select = el('select', { attrs: { 'data-testid': 'word-count', 'aria-label': 'Recovery phrase length' } });
    for (const count of [24, 12] as const) {
      const option = el('option', { text: `${count} words`, attrs: { value: String(count) } });
      option.selected = count === words;
      select.append(option);
    }
    select.addEventListener('change', () => {
      words = select.value === '12' ? 12 : 24;
    });
    return el('label', { class: 'inline' }, el('span', { text: 'Recovery phrase' }), select);
  };

  return session.subscribe(render);
}

function hintFor(state: VaultState): Node[] {
  switch (state) {
    case 'absent':
      return [
        el('p', { text: 'Create wallet opens windows of the wallet, one after the other:' }),
        el('ol', { class: 'steps', attrs: { 'data-testid': 'create-steps' } }, ...CREATE_STEPS.map((step) => el('li', { text: step }))),
        el('p', { text: DIALOG_KEYS_NOTE }),
        el('p', { class: 'muted', text: IMPORT_NOTE }),
      ];
    case 'locked':
      return [el('p', { class: 'muted', text: UNLOCK_NOTE })];
    default:
      return [];
  }
}

// The unfinished records the active account can read; a list that cannot be read is left out
// (null), the refusal's counts still say how many there are.
export interface FoundUnfinished {
  transactions: TransactionSummary[] | null;
  operations: OperationSummary[] | null;
  swaps: SwapRow[] | null;
}

async function readUnfinished(): Promise<FoundUnfinished> {
  const read = async <T>(list: () => Promise<T[]>): Promise<T[] | null> => {
    try {
      return await list();
    } catch {
      return null;
    }
  };
  const [transactions, operations, swaps] = await Promise.all([
    read(native.transactionList),
    read(native.operationList),
    read(() => readSwapRows(true)),
  ]);
  return {
    transactions: transactions && transactions.filter((tx) => tx.status === 'pending'),
    // As the wallet counts them: neither abandoned nor with a terminal receipt.
    operations: operations && operations.filter((op) => op.phase !== 'abandoned' && op.terminal_receipt === null),
    swaps: swaps && swaps.filter(swapUnfinished),
  };
}

// One line per unfinished record with its plain state, and a last line for those the active
// account does not show (they belong to another account of this wallet, or could not be read).
export function unfinishedItems(found: FoundUnfinished, counts: UnfinishedCounts): HTMLElement[] {
  const line = (kind: string, text: string): HTMLElement =>
    el('li', { class: 'mono wrap', text, attrs: { 'data-kind': kind } });
  const items: HTMLElement[] = [];
  for (const tx of found.transactions ?? []) {
    const seen = describeSaved(tx);
    const what = [`Saved transaction: ${seen.what} on ${seen.chain}`, seen.amount, seen.recipient ? `to ${seen.recipient}` : null, tx.hash];
    items.push(line('transaction', `${what.filter(Boolean).join(', ')}. ${STATUS_TEXT[tx.status]}`));
  }
  for (const op of found.operations ?? []) {
    items.push(line('operation', `Operation: ${KIND_TEXT[op.kind]} ${op.root}. ${PHASE_TEXT[op.phase] ?? op.phase}`));
  }
  for (const row of found.swaps ?? []) {
    const step = swapNextStep(row);
    items.push(line('swap', `EVM vault swap ${row.payTx || '(no payment hash)'}: ${step.state}. ${step.action}`));
  }
  if (counts.swapFiles > 0) items.push(line('swap-files', SWAP_FILES_TEXT(counts.swapFiles)));
  const shown = (found.transactions?.length ?? 0) + (found.operations?.length ?? 0) + (found.swaps?.length ?? 0);
  const unseen = counts.transactions + counts.operations + counts.swaps + counts.records - shown;
  if (unseen > 0) {
    items.push(el('li', {
      class: 'muted',
      text: `${unseen} more ${unseen === 1 ? 'is' : 'are'} not shown here: ${unseen === 1 ? 'it belongs' : 'they belong'} to ` +
        'another account of this wallet (select it under Accounts to see it under Recovery), or could not be read.',
      attrs: { 'data-kind': 'unseen' },
    }));
  }
  return items;
}

// The destructive action, behind a disclosure of its own, below and apart from the others.
function dangerZone(action: HTMLButtonElement): HTMLElement {
  const text = el('p', { text: FORGET_NOTE, attrs: { id: 'forget-note' } });
  action.setAttribute('aria-describedby', 'forget-note');
  return el('details', { class: 'danger-zone', attrs: { 'data-testid': 'danger-zone' } },
    el('summary', { text: 'Remove this wallet from this device…' }), text, action);
}

function markBusy(node: HTMLButtonElement, snap: SessionSnapshot, own: SessionSnapshot['busy']): void {
  if (snap.busy === null) return;
  node.disabled = true;
  if (snap.busy === own) {
    node.setAttribute('aria-busy', 'true');
    node.classList.add('busy');
  }
}
