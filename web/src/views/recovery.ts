// Recovery: the transactions the active account signed and saved, and the multi-step operations,
// with what their status and phase mean. Opening it asks the chain again about every pending
// transaction; each pending one can be checked again, sent again (its exact saved bytes, after a
// new approval) or abandoned after a typed confirmation in the wallet's own window.

import * as native from '../native';
import type { OperationPhase, OperationSummary, TransactionStatus, TransactionSummary } from '../records';
import { describeSaved, onSavedChanged, savedChanged, settlePending } from '../saved';
import type { Session, SessionSnapshot } from '../session';
import { button, el, Feedback, NOTE_CLEAR_MS, runBusy } from '../ui';
import { followWallet } from './forms';

export const STATUS_TEXT: Record<TransactionStatus, string> = {
  pending:
    'No result recorded yet: it may still go through. Before the next payment on this chain the wallet checks it ' +
    'again, and refuses that payment while this one is still unresolved.',
  included: 'In a block: done.',
  failed: 'In a block, but it failed: nothing was transferred except the fee.',
  abandoned: 'Abandoned: no longer tracked. The signed transaction may still go through.',
};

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

export const KIND_TEXT: Record<OperationSummary['kind'], string> = {
  bond: 'Bond',
  lp: 'Liquidity deposit',
  lp_join: 'Pool join',
};

export const ABANDON_EXPLAINED =
  'Abandoning stops the wallet from waiting for this transaction, so that new payments on its chain are allowed ' +
  'again. It does not cancel it: if it reaches the chain later, it still pays. Sending the same payment again ' +
  'could pay twice. The wallet asks you to type STOP in its own window to confirm.';

export const RESEND_EXPLAINED =
  'Sends the very transaction that was signed and saved, byte for byte, once more: nothing new is signed and ' +
  'it cannot pay twice, because the chain accepts it at most once. Use it when the transaction seems lost. ' +
  "The wallet asks for your approval in its own window first.";

export const CHECK_TEXT = {
  checking: 'Asking the chain about this transaction…',
  resending: "Check the transaction in the wallet's window and approve sending it again…",
  still: 'Still no result on the chain. It may still go through.',
  resent: 'Sent again. Check its status in a moment.',
};

// Whose list is shown: the active account's label and address.
export function ownerText(snap: SessionSnapshot): string {
  const active = snap.accounts.find((account) => account.active);
  const name = active ? (active.label || `Account ${active.index + 1}`) : 'this account';
  return snap.address ? `Saved transactions of ${name} (${snap.address})` : `Saved transactions of ${name}`;
}

export function mountRecoveryView(container: HTMLElement, session: Session): () => void {
  const stateText = el('p', { class: 'muted', attrs: { 'data-testid': 'recovery-state' } });
  const feedback = new Feedback('recovery');
  const transactions = el('ul', { class: 'records', attrs: { 'data-testid': 'recovery-transactions' } });
  const operations = el('ul', { class: 'records', attrs: { 'data-testid': 'recovery-operations' } });
  const owner = el('strong', { class: 'wrap', attrs: { 'data-testid': 'recovery-owner' } });
  const refresh = button('Refresh', () => load(), 'small secondary');
  refresh.setAttribute('data-testid', 'recovery-refresh');

  const transactionRow = (tx: TransactionSummary): HTMLElement => {
    const seen = describeSaved(tx);
    const row = el('li', { class: 'record', attrs: { 'data-testid': `recovery-tx-${tx.id}`, 'data-status': tx.status } },
      el('div', { class: 'record-title' },
        el('strong', { text: `${seen.what} on ${seen.chain}` }),
        el('span', { class: 'badge', text: tx.status, attrs: { 'data-testid': `recovery-status-${tx.id}` } })),
      seen.amount ? el('p', { class: 'mono', text: seen.amount }) : null,
      seen.recipient ? el('p', { class: 'mono small wrap', text: `To ${seen.recipient}` }) : null,
      el('code', { class: 'mono small wrap', text: tx.hash }),
      el('p', { class: 'muted small', text: STATUS_TEXT[tx.status] }),
      tx.outcome ? el('p', { class: 'muted small', text: `Block ${tx.outcome.height}, code ${tx.outcome.code}` }) : null);
    if (tx.status === 'pending') {
      const rowFeedback = new Feedback(`recovery-tx-${tx.id}`);
      // Asks the chain again (or, with `resend`, sends the saved bytes again); a settled
      // transaction reloads the list, an unsettled one says so on its row.
      const reconcileButton = (label: string, resend: boolean, testId: string): HTMLButtonElement => {
        const node = button(label, async () => {
          rowFeedback.say(resend ? CHECK_TEXT.resending : CHECK_TEXT.checking, 'progress');
          let status: TransactionStatus | null = null;
          const failure = await runBusy(node, async () => { status = (await native.transactionReconcile(tx.id, resend)).status; });
          if (failure !== null) rowFeedback.fail(failure, resend ? 'resend' : 'reconcile');
          else if (status !== 'pending') savedChanged();
          else if (resend) rowFeedback.say(CHECK_TEXT.resent, 'success', NOTE_CLEAR_MS);
          else rowFeedback.say(CHECK_TEXT.still, 'info', NOTE_CLEAR_MS);
        }, 'small secondary');
        node.setAttribute('data-testid', `${testId}-${tx.id}`);
        return node;
      };
      const check = reconcileButton('Check status', false, 'recovery-check');
      const resend = reconcileButton('Send the same transaction again', true, 'recovery-resend');
      row.append(el('div', { class: 'toolbar wrap' }, check, resend),
        el('p', { class: 'muted small', text: RESEND_EXPLAINED }));
      const abandon = button('Abandon…', async () => {
        rowFeedback.say("Type STOP in the wallet's window to confirm, or cancel there…", 'progress');
        const failure = await runBusy(abandon, () => native.transactionAbandon(tx.id));
        if (failure !== null) {
          rowFeedback.fail(failure, 'abandon');
          return;
        }
        await load();
        feedback.say('Abandoned. The transaction is no longer tracked.', 'success', NOTE_CLEAR_MS);
      }, 'small danger');
      abandon.setAttribute('data-testid', `recovery-abandon-${tx.id}`);
      row.append(el('details', {}, el('summary', { text: 'Stop waiting for this transaction' }),
        el('p', { class: 'small', text: ABANDON_EXPLAINED }), abandon), rowFeedback.node);
    }
    return row;
  };

  const operationRow = (op: OperationSummary): HTMLElement =>
    el('li', { class: 'record', attrs: { 'data-testid': `recovery-op-${op.id}`, 'data-phase': op.phase } },
      el('div', { class: 'record-title' }, el('strong', { text: KIND_TEXT[op.kind] ?? op.kind }), el('span', { class: 'badge', text: op.phase })),
      el('code', { class: 'mono small', text: op.id }),
      el('p', { class: 'muted small', text: PHASE_TEXT[op.phase] ?? op.phase }));

  let generation = 0;
  let loading = false;
  let again = false;
  const load = async (): Promise<void> => {
    // A change signalled while the list is being read is read once more afterwards.
    if (loading) {
      again = true;
      return;
    }
    loading = true;
    try {
      await loadOnce();
    } finally {
      loading = false;
    }
    if (again) {
      again = false;
      void load();
    }
  };
  const loadOnce = async (): Promise<void> => {
    const mine = ++generation;
    feedback.say('Reading the saved transactions…', 'progress');
    const failure = await runBusy(refresh, async () => {
      // The chain is asked again about every pending transaction first, so that one that was
      // included meanwhile shows as such.
      const txs = await settlePending(() => true, true);
      const ops = await native.operationList();
      if (mine !== generation) return;
      transactions.replaceChildren(...(txs.length
        ? txs.map(transactionRow)
        : [el('li', { class: 'muted', text: 'No saved transactions.', attrs: { 'data-testid': 'recovery-no-transactions' } })]));
      operations.replaceChildren(...(ops.length
        ? ops.map(operationRow)
        : [el('li', { class: 'muted', text: 'No saved operations.' })]));
    });
    if (mine !== generation) return;
    if (failure !== null) feedback.fail(failure);
    else if (feedback.note.dataset.tone === 'progress') feedback.clear();
  };

  const body = el('div', { class: 'stack' },
    el('div', { class: 'toolbar' }, owner, refresh), feedback.node, transactions,
    el('h2', { text: 'Operations' }), operations);
  container.append(stateText, body);

  // Another view settled or sent a transaction: show the list as it now stands.
  const stopListening = onSavedChanged(() => {
    if (shownState === 'unlocked' && container.isConnected) void load();
  });
  let shownState: SessionSnapshot['state'] | null = null;
  const stopFollowing = followWallet(session, stateText, body, (snap) => [snap.address, ownerText(snap)], (snap) => {
    shownState = snap.state;
    owner.textContent = ownerText(snap);
    transactions.replaceChildren();
    operations.replaceChildren();
    if (snap.state === 'unlocked') void load();
  });
  return () => {
    stopListening();
    stopFollowing();
  };
}
