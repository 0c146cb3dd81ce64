// Recovery: the transactions the wallet signed and saved, and the multi-step operations, with
// what their status and phase mean; a pending transaction can be abandoned after a typed
// confirmation in the wallet's own window.

import * as native from '../native';
import type { OperationPhase, OperationSummary, TransactionStatus, TransactionSummary } from '../records';
import type { Session } from '../session';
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

export function mountRecoveryView(container: HTMLElement, session: Session): () => void {
  const stateText = el('p', { class: 'muted', attrs: { 'data-testid': 'recovery-state' } });
  const feedback = new Feedback('recovery');
  const transactions = el('ul', { class: 'records', attrs: { 'data-testid': 'recovery-transactions' } });
  const operations = el('ul', { class: 'records', attrs: { 'data-testid': 'recovery-operations' } });
  const refresh = button('Refresh', () => load(), 'small secondary');
  refresh.setAttribute('data-testid', 'recovery-refresh');

  const transactionRow = (tx: TransactionSummary): HTMLElement => {
    const row = el('li', { class: 'record', attrs: { 'data-testid': `recovery-tx-${tx.id}`, 'data-status': tx.status } },
      el('div', { class: 'record-title' },
        el('strong', { text: tx.kind === 'evm' ? `Ethereum (chain ${tx.chain_id})` : `Cosmos (${tx.chain_id})` }),
        el('span', { class: 'badge', text: tx.status })),
      el('code', { class: 'mono small', text: tx.hash }),
      el('p', { class: 'muted small', text: STATUS_TEXT[tx.status] }),
      tx.outcome ? el('p', { class: 'muted small', text: `Block ${tx.outcome.height}, code ${tx.outcome.code}` }) : null);
    if (tx.status === 'pending') {
      const rowFeedback = new Feedback(`recovery-tx-${tx.id}`);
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
  const load = async (): Promise<void> => {
    const mine = ++generation;
    feedback.say('Reading the saved transactions…', 'progress');
    const failure = await runBusy(refresh, async () => {
      const [txs, ops] = await Promise.all([native.transactionList(), native.operationList()]);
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
    el('div', { class: 'toolbar' }, el('strong', { text: 'Saved transactions' }), refresh), feedback.node, transactions,
    el('h2', { text: 'Operations' }), operations);
  container.append(stateText, body);

  return followWallet(session, stateText, body, (snap) => [snap.address], (snap) => {
    transactions.replaceChildren();
    operations.replaceChildren();
    if (snap.state === 'unlocked') void load();
  });
}
