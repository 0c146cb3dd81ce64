// Recovery: the transactions the active account signed and saved, and the multi-step operations,
// with what their status and phase mean. Opening it asks the chain again about every pending
// transaction; each pending one can be checked again, sent again (its exact saved bytes, after a
// new approval) or abandoned after a typed confirmation in the wallet's own window.
// An unfinished operation can be continued (asked again with growing pauses while its outcome is
// not on the chain yet) or abandoned; a deposit made elsewhere can be imported as an operation.
// Page choices: "Continue" keeps asking only for a few minutes and then leaves it to the person,
// so that an unattended window does not poll a chain for ever; a failed operation is offered only
// abandon, because the wallet cannot carry it further.

import type { ErrorContext } from '../messages';
import * as native from '../native';
import { awaitingDeposit, followOperation, member, operationFinished, operationTerms, operationTime, phaseBadge, PHASE_TEXT, RESUME_TEXT, unpaidText } from '../operations';
import { IBC_TIMEOUT_MS } from '../payments';
import type { OperationPhase, OperationSummary, SafeAddress, TransactionStatus, TransactionSummary } from '../records';
import { describeSaved, onSavedChanged, savedChanged, settlePending } from '../saved';
import type { Session, SessionSnapshot } from '../session';
import { announce as sayAloud, button, el, Feedback, focusFirst, NOTE_CLEAR_MS, openView, runBusy } from '../ui';
import { DepositActions } from './deposit';
import { followWallet } from './forms';
import { RAIL_NAMES, readSwapRows, type SwapRow, swapNextStep, swapUnfinished } from './vaultSwaps';

// The status in a few words, for the row's badge.
export const STATUS_BADGE: Record<TransactionStatus, string> = {
  pending: 'Waiting for a result',
  included: 'Done',
  failed: 'Failed',
  abandoned: 'Abandoned',
};

export const STATUS_TEXT: Record<TransactionStatus, string> = {
  pending:
    'No result recorded yet: it may still go through. Before the next payment on this chain the wallet checks it ' +
    'again, and refuses that payment while this one is still unresolved.',
  included: 'In a block: done.',
  failed: 'In a block, but it failed: nothing was transferred except the fee.',
  abandoned:
    'Abandoned: no longer tracked. The signed transaction may still go through; Check status again asks the ' +
    'chain whether it did.',
};

// What happens next, for an operation that is not finished.
export const NEXT_TEXT: Record<OperationPhase, string> = {
  prepared: 'Continue submits it to the service; the wallet asks for your approval in its own window.',
  admission_pending: 'Continue asks the service again whether it accepted it.',
  admitted: 'Continue checks the funding deposit and looks for the outcome on the destination chain.',
  included: 'Continue looks for the outcome on the destination chain.',
  deposit_outcome_unknown: 'Continue asks the chain again about the funding deposit.',
  failed: 'It cannot continue. Abandon it and start a new operation if you still want one.',
  abandoned: 'The wallet no longer follows it. Anything already sent may still have its effect on chain.',
  host_confirmed: 'Nothing more to do.',
};

// A bond whose deposit transaction was abandoned, with no deposit in a block: Continue could only
// be refused until the deposit's own status is known.
export const DEPOSIT_ABANDONED_TEXT =
  'Its deposit transaction was abandoned: the wallet no longer waits for it. If it never reaches the chain, ' +
  'nothing was paid and this bond can be abandoned too. If it does, check the deposit\'s status first (Check ' +
  'status again on its transaction above); the bond goes on from there.';

export function depositAbandoned(op: OperationSummary): boolean {
  return op.kind === 'bond' && op.terminal_receipt === null && op.funding.some((entry) => entry.abandoned && entry.outcome === null)
    && !op.funding.some((entry) => entry.outcome !== null && entry.outcome.code === 0);
}

export const OPERATION_ABANDON_EXPLAINED =
  'Abandoning stops the wallet from following this operation. Nothing on chain is undone: a deposit, an accepted ' +
  'request or the operation on the destination chain may still go through, and starting another operation may ' +
  "move the same funds again. The history stays saved. The wallet asks you to type STOP in its own window.";

export const IMPORT_EXPLAINED =
  'For a bond or liquidity deposit that was paid outside this wallet: paste the operation (its intent, as JSON) ' +
  'and, if you have it, the deposit transaction hash. The wallet finds and checks the deposit on chain and asks ' +
  'you to confirm in its own window. Nothing is paid or sent.';

export { operationFinished, PHASE_TEXT, RESUME_PAUSES_MS, RESUME_TEXT } from '../operations';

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

// Where a transaction ended: its block, and its code only when it failed.
export function outcomeText(outcome: NonNullable<TransactionSummary['outcome']>): string {
  return outcome.code === 0 ? `In block ${outcome.height}` : `In block ${outcome.height}, failed with code ${outcome.code}`;
}

// When a saved transaction was made: the time the wallet saved it; for one saved before the
// wallet kept that time, where its request tells: a deposit by its operation's creation time, an
// IBC transfer by its time-out (set a fixed time after it was made); null for the others.
export function transactionTime(tx: Pick<TransactionSummary, 'kind' | 'request'> & Partial<Pick<TransactionSummary, 'created_at_ms'>>): number | null {
  if (typeof tx.created_at_ms === 'number' && Number.isSafeInteger(tx.created_at_ms) && tx.created_at_ms > 0) return tx.created_at_ms;
  if (tx.kind !== 'cosmos') return null;
  const context = member(tx.request, 'operation_context');
  const kind = member(context, 'kind');
  if (kind === 'bond' || kind === 'lp' || kind === 'lp_join') {
    const at = operationTime({ kind, intent: member(context, 'intent') });
    if (at !== null) return at;
  }
  const intent = member(tx.request, 'intent');
  const timeout = member(intent, 'timeout_timestamp');
  if (member(intent, 'kind') === 'ibctransfer' && typeof timeout === 'string' && /^[1-9][0-9]{0,30}$/.test(timeout)) {
    const ms = Number(BigInt(timeout) / 1_000_000n) - IBC_TIMEOUT_MS;
    return Number.isSafeInteger(ms) && ms > 0 ? ms : null;
  }
  return null;
}

// A time as the person's own settings write a date and a time.
export function whenText(ms: number): string {
  return new Date(ms).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' });
}

function whenLine(ms: number | null, testId: string): HTMLElement | null {
  return ms === null ? null : el('p', { class: 'muted small' },
    el('time', { text: whenText(ms), attrs: { datetime: new Date(ms).toISOString(), 'data-testid': testId } }));
}

// Newest first where the time is known (rows without one after those with), unresolved ones
// above the rest; a chain's rows without a time by block, the latest first.
export function orderTransactions(txs: TransactionSummary[]): TransactionSummary[] {
  const keyed = txs.map((tx, at) => ({ tx, at, time: transactionTime(tx), chain: describeSaved(tx).chain }));
  const height = (tx: TransactionSummary): bigint => (tx.outcome && /^[0-9]+$/.test(tx.outcome.height) ? BigInt(tx.outcome.height) : -1n);
  keyed.sort((a, b) => {
    const open = Number(b.tx.status === 'pending') - Number(a.tx.status === 'pending');
    if (open !== 0) return open;
    if (a.time !== null || b.time !== null) {
      if (a.time === null) return 1;
      if (b.time === null) return -1;
      if (a.time !== b.time) return b.time - a.time;
    }
    if (a.chain !== b.chain) return a.chain < b.chain ? -1 : 1;
    const ha = height(a.tx);
    const hb = height(b.tx);
    if (ha !== hb) return hb > ha ? 1 : -1;
    return a.at - b.at;
  });
  return keyed.map((entry) => entry.tx);
}

// Unfinished operations first, each part newest first.
export function orderOperations(ops: OperationSummary[]): OperationSummary[] {
  const keyed = ops.map((op, at) => ({ op, at, time: operationTime(op), open: !operationFinished(op) }));
  keyed.sort((a, b) => {
    if (a.open !== b.open) return a.open ? -1 : 1;
    if (a.time !== b.time) return (b.time ?? -1) - (a.time ?? -1);
    return a.at - b.at;
  });
  return keyed.map((entry) => entry.op);
}

// What Recovery's tab counts: the transactions without a result, the operations not finished and
// the vault swaps not finished.
export function unfinishedCount(txs: TransactionSummary[], ops: OperationSummary[], swaps: SwapRow[] = []): number {
  return txs.filter((tx) => tx.status === 'pending').length + ops.filter((op) => !operationFinished(op)).length +
    swaps.filter(swapUnfinished).length;
}

// ---- vault swaps ---------------------------------------------------------------------------------

export const SWAPS_EXPLAINED =
  'A vault swap is sent, followed and closed under Vault swaps. Each unfinished one is listed here with what it needs.';

// The active account's unfinished swaps, or none when they cannot be read (the Vault swaps view
// says why). Only the unfinished ones are asked for: a long history of finished swaps is not read
// for them.
async function swapRowsOrNone(): Promise<SwapRow[]> {
  try {
    return await readSwapRows(true);
  } catch {
    return [];
  }
}

// One unfinished swap: its plain state, the one action that moves it on, and the way there.
export function swapRecoveryRow(row: SwapRow, index: number, open: (id: string) => void): HTMLElement {
  const id = row.payTx || `item-${index}`;
  const step = swapNextStep(row);
  const binding = row.swap;
  const go = button('Open Vault swaps', () => open(id), 'small secondary');
  go.setAttribute('data-testid', `recovery-swap-open-${id}`);
  const created = row.swap?.created_at_unix_ms;
  return el('li', { class: 'record', attrs: { 'data-testid': `recovery-swap-${id}`, 'data-status': row.status, tabindex: '-1' } },
    el('div', { class: 'record-title' },
      el('strong', { text: binding ? `Vault swap: ${RAIL_NAMES[binding.rail] ?? binding.rail}` : 'Vault swap' }),
      el('span', { class: 'badge', text: step.state, attrs: { 'data-testid': `recovery-swap-state-${id}` } })),
    whenLine(typeof created === 'number' && created > 0 ? created : null, `recovery-swap-time-${id}`),
    row.payTx ? el('code', { class: 'mono small wrap', text: row.payTx }) : null,
    row.detail ? el('p', { class: 'muted small wrap', text: row.detail }) : null,
    el('p', { class: 'small', text: step.action, attrs: { 'data-testid': `recovery-swap-action-${id}` } }),
    el('div', { class: 'toolbar wrap' }, go));
}

// The unfinished swaps as rows, or the line that says there are none.
export function swapRecoveryRows(rows: SwapRow[], open: (id: string) => void): HTMLElement[] {
  const unfinished = rows.filter(swapUnfinished);
  return unfinished.length
    ? unfinished.map((row, index) => swapRecoveryRow(row, index, open))
    : [el('li', { class: 'muted', text: 'No unfinished vault swaps.', attrs: { 'data-testid': 'recovery-no-swaps' } })];
}

// What the lists hold, so that a text about them can go once they change.
function listsKey(txs: TransactionSummary[], ops: OperationSummary[], swaps: SwapRow[]): string {
  return [...txs.map((tx) => `t ${tx.id} ${tx.status}`), ...ops.map((op) => `o ${op.id} ${op.phase}`),
    ...swaps.map((row) => `s ${row.payTx} ${row.status}`)].join('\n');
}

// The count as this view last read it (it settles pending transactions quietly, without the
// change signal that the other views follow).
const counted = new EventTarget();

// Calls `show` with that count now and whenever the saved records or the wallet change; 0 while
// the wallet is not unlocked or the lists cannot be read.
export function followUnfinished(session: Session, show: (count: number) => void): () => void {
  let generation = 0;
  const readHere = (event: Event): void => {
    ++generation;
    show((event as CustomEvent<number>).detail);
  };
  counted.addEventListener('count', readHere);
  const read = async (): Promise<void> => {
    const mine = ++generation;
    if (session.snapshot.state !== 'unlocked') {
      show(0);
      return;
    }
    let count = 0;
    try {
      count = unfinishedCount(await native.transactionList(), await native.operationList(), await swapRowsOrNone());
    } catch {
      count = 0;
    }
    if (mine === generation) show(count);
  };
  let seen: string | null = null;
  const stopSession = session.subscribe((snap) => {
    const now = `${snap.state} ${snap.address ?? ''}`;
    if (now === seen) return;
    seen = now;
    void read();
  });
  const stopSaved = onSavedChanged(() => void read());
  return () => {
    counted.removeEventListener('count', readHere);
    stopSession();
    stopSaved();
  };
}

// Whose list is shown: the active account's label and address.
export function ownerText(snap: SessionSnapshot): string {
  const active = snap.accounts.find((account) => account.active);
  const name = active ? (active.label || `Account ${active.index + 1}`) : 'this account';
  return snap.address ? `Saved transactions of ${name} (${snap.address})` : `Saved transactions of ${name}`;
}

export function mountRecoveryView(container: HTMLElement, session: Session): () => void {
  const stateText = el('p', { class: 'muted', attrs: { 'data-testid': 'recovery-state' } });
  const feedback = new Feedback('recovery');
  const transactions = el('ul', { class: 'records', attrs: { 'data-testid': 'recovery-transactions', tabindex: '-1' } });
  const operations = el('ul', { class: 'records', attrs: { 'data-testid': 'recovery-operations', tabindex: '-1' } });
  const swaps = el('ul', { class: 'records', attrs: { 'data-testid': 'recovery-swaps', tabindex: '-1' } });
  // The Vault swaps view, with the focus on the swap's row there.
  const openSwaps = (id: string): void => openView(container, 'vault-swaps', `vswap-row-${id}`);
  let shownLists: string | null = null;
  // A result the list drawn anew shows, said to assistive technology as well.
  const say = sayAloud;
  const owner = el('strong', { class: 'wrap', attrs: { 'data-testid': 'recovery-owner' } });
  const refresh = button('Refresh', () => load(), 'small secondary');
  refresh.setAttribute('data-testid', 'recovery-refresh');

  // "Abandon…" behind a fold with what it means; STOP is typed in the wallet's own window.
  const abandonSection = (what: {
    testId: string; summary: string; explained: string; context: ErrorContext; done: string;
    run: () => Promise<unknown>; rowFeedback: Feedback; rowId: string;
  }): HTMLElement => {
    const abandon = button('Abandon…', async () => {
      what.rowFeedback.say("Type STOP in the wallet's window to confirm, or cancel there…", 'progress');
      const failure = await runBusy(abandon, what.run);
      if (failure !== null) {
        what.rowFeedback.fail(failure, what.context);
        return;
      }
      await load();
      announce();
      keepFocus(what.rowId, null);
      feedback.say(what.done, 'success', NOTE_CLEAR_MS);
    }, 'small danger');
    abandon.setAttribute('data-testid', what.testId);
    return el('details', {}, el('summary', { text: what.summary }), el('p', { class: 'small', text: what.explained }), abandon);
  };

  // After an action has read the list again, focus goes back where it was: the same control
  // in the row drawn anew, the row itself when that control is gone, or its list when the row is.
  const keepFocus = (rowId: string, controlId: string | null): void => {
    const row = container.querySelector<HTMLElement>(`[data-testid="${rowId}"]`);
    const control = controlId === null ? null : row?.querySelector<HTMLButtonElement>(`[data-testid="${controlId}"]`);
    focusFirst(control, row, rowId.startsWith('recovery-op-') ? operations : transactions);
  };

  // The safe destinations as last read, which name a sweep's rows.
  let safeShown: SafeAddress | null = null;
  const transactionRow = (tx: TransactionSummary): HTMLElement => {
    const seen = describeSaved(tx, safeShown);
    const rowId = `recovery-tx-${tx.id}`;
    const row = el('li', { class: 'record', attrs: { 'data-testid': rowId, 'data-status': tx.status, tabindex: '-1' } },
      el('div', { class: 'record-title' },
        el('strong', { text: `${seen.what} on ${seen.chain}` }),
        el('span', { class: 'badge', text: STATUS_BADGE[tx.status] ?? tx.status, attrs: { 'data-testid': `recovery-status-${tx.id}` } })),
      whenLine(transactionTime(tx), `recovery-tx-time-${tx.id}`),
      seen.amount ? el('p', { class: 'mono', text: seen.amount }) : null,
      seen.recipient ? el('p', { class: 'mono small wrap', text: `To ${seen.recipient}` }) : null,
      el('code', { class: 'mono small wrap', text: tx.hash }),
      el('p', { class: 'muted small', text: STATUS_TEXT[tx.status] }),
      tx.outcome ? el('p', { class: 'muted small', text: outcomeText(tx.outcome), attrs: { 'data-testid': `recovery-outcome-${tx.id}` } }) : null);
    if (tx.status === 'pending' || tx.status === 'abandoned') {
      const rowFeedback = new Feedback(rowId);
      // Asks the chain again (or, with `resend`, sends the saved bytes again); a settled
      // transaction reloads the list, an unsettled one says so on its row.
      const reconcileButton = (label: string, resend: boolean, testId: string): HTMLButtonElement => {
        const node = button(label, async () => {
          rowFeedback.say(resend ? CHECK_TEXT.resending : CHECK_TEXT.checking, 'progress');
          let status: TransactionStatus | null = null;
          const failure = await runBusy(node, async () => { status = (await native.transactionReconcile(tx.id, resend)).status; });
          if (failure !== null) rowFeedback.fail(failure, resend ? 'resend' : 'reconcile');
          else if (status !== tx.status) {
            const now = (status as TransactionStatus | null) ?? tx.status;
            await load();
            announce();
            keepFocus(rowId, `${testId}-${tx.id}`);
            say(`${STATUS_BADGE[now]}. ${STATUS_TEXT[now]}`);
          } else if (resend) rowFeedback.say(CHECK_TEXT.resent, 'success', NOTE_CLEAR_MS);
          else rowFeedback.say(CHECK_TEXT.still, 'info', NOTE_CLEAR_MS);
        }, 'small secondary');
        node.setAttribute('data-testid', `${testId}-${tx.id}`);
        return node;
      };
      if (tx.status === 'abandoned') {
        // Abandoning kept the signed bytes and promised that its status can still be asked for.
        row.append(el('div', { class: 'toolbar wrap' }, reconcileButton('Check status again', false, 'recovery-check')), rowFeedback.node);
        return row;
      }
      const check = reconcileButton('Check status', false, 'recovery-check');
      const resend = reconcileButton('Send the same transaction again', true, 'recovery-resend');
      row.append(el('div', { class: 'toolbar wrap' }, check, resend),
        el('p', { class: 'muted small', text: RESEND_EXPLAINED }));
      row.append(abandonSection({
        testId: `recovery-abandon-${tx.id}`, summary: 'Stop waiting for this transaction', explained: ABANDON_EXPLAINED,
        context: 'abandon', done: 'Abandoned. The transaction is no longer tracked.',
        run: () => native.transactionAbandon(tx.id), rowFeedback, rowId,
      }), rowFeedback.node);
    }
    return row;
  };

  const termsLine = (op: OperationSummary): HTMLElement | null => {
    const terms = operationTerms(op);
    const parts = [terms.amount, terms.host ? `to ${terms.host}` : null, terms.venue ? `venue ${terms.venue}` : null]
      .filter((part): part is string => part !== null);
    return parts.length ? el('p', { class: 'mono small', text: parts.join(', '), attrs: { 'data-testid': `recovery-op-terms-${op.id}` } }) : null;
  };

  // Tells the other views (Bond, Liquidity) that the operations changed here; this view, which
  // has just read them, does not read them again.
  let announcing = false;
  const announce = (): void => {
    announcing = true;
    try {
      savedChanged();
    } finally {
      announcing = false;
    }
  };

  let disposed = false;
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const pause = (ms: number): Promise<void> => new Promise((resolve) => {
    const timer = setTimeout(() => {
      timers.delete(timer);
      resolve();
    }, ms);
    timers.add(timer);
  });

  // The deposit of an operation that waits for it; Continue is not offered there, since there is
  // no outcome to wait for before it is made.
  const deposits = new DepositActions('recovery-op', () => session.snapshot.address || null, () => disposed,
    () => load().then(announce));

  const operationRow = (op: OperationSummary): HTMLElement => {
    const rowFeedback = new Feedback(`recovery-op-${op.id}`);
    const unpaid = awaitingDeposit(op);
    const abandonedDeposit = depositAbandoned(op);
    const row = el('li', { class: 'record', attrs: { 'data-testid': `recovery-op-${op.id}`, 'data-phase': op.phase, tabindex: '-1' } },
      el('div', { class: 'record-title' }, el('strong', { text: KIND_TEXT[op.kind] ?? op.kind }),
        el('span', { class: 'badge', text: phaseBadge(op),
          attrs: { 'data-testid': `recovery-op-phase-${op.id}` } })),
      whenLine(operationTime(op), `recovery-op-time-${op.id}`),
      termsLine(op),
      el('code', { class: 'mono small wrap', text: op.root || op.id }),
      el('p', { class: 'muted small', attrs: { 'data-testid': `recovery-op-state-${op.id}` },
        text: unpaid ? unpaidText(op) : PHASE_TEXT[op.phase] ?? op.phase }),
      unpaid ? null : el('p', { class: 'small', attrs: { 'data-testid': `recovery-op-next-${op.id}` },
        text: abandonedDeposit ? DEPOSIT_ABANDONED_TEXT : NEXT_TEXT[op.phase] ?? '' }));
    if (op.funding.length) {
      row.append(el('ul', { class: 'small' }, ...op.funding.map((entry) => el('li', { class: 'mono wrap',
        text: `Deposit ${typeof entry.hash === 'string' ? entry.hash : entry.id}: ${entry.abandoned ? 'abandoned' : entry.outcome === null
          ? 'no result yet' : entry.outcome.code === 0 ? 'in a block' : `failed with code ${entry.outcome.code}`}` }))));
    }
    const deposit = deposits.block(op);
    if (deposit !== null) row.append(deposit);
    if (operationFinished(op)) return row;
    const tools = el('div', { class: 'toolbar wrap' });
    if (op.phase !== 'failed' && !unpaid && !abandonedDeposit) {
      // Continue, then again after each pause while the answer is still unfinished.
      // The button stays busy for the whole run, so that a second press starts no second run.
      const follow = async (): Promise<void> => {
        const ended = await followOperation(op.id, op.phase, {
          resume: native.operationResume,
          pause,
          stopped: () => disposed || !row.isConnected,
          say: (text) => rowFeedback.say(text, 'progress'),
        });
        if (ended.end === 'waiting') rowFeedback.say(RESUME_TEXT.gaveUp, 'info');
        if (ended.end !== 'moved') return;
        await load();
        announce();
        keepFocus(`recovery-op-${op.id}`, `recovery-op-resume-${op.id}`);
        if (ended.op.phase === 'host_confirmed') feedback.say(RESUME_TEXT.done, 'success', NOTE_CLEAR_MS);
        else if (ended.op.phase === 'failed') feedback.say(RESUME_TEXT.failed, 'info', NOTE_CLEAR_MS);
        else say(PHASE_TEXT[ended.op.phase] ?? ended.op.phase);
      };
      const resume = button('Continue', async () => {
        const failure = await runBusy(resume, follow);
        if (failure !== null && !disposed) rowFeedback.fail(failure, 'operation');
      }, 'small');
      resume.setAttribute('data-testid', `recovery-op-resume-${op.id}`);
      tools.append(resume);
    }
    row.append(tools, abandonSection({
      testId: `recovery-op-abandon-${op.id}`, summary: 'Stop following this operation', explained: OPERATION_ABANDON_EXPLAINED,
      context: 'operation_abandon', done: 'Abandoned. The wallet no longer follows this operation.',
      run: () => native.operationAbandon(op.id), rowFeedback, rowId: `recovery-op-${op.id}`,
    }), rowFeedback.node);
    return row;
  };

  // Import of a deposit made elsewhere.
  const importFeedback = new Feedback('recovery-import');
  const importKind = el('select', { attrs: { 'data-testid': 'recovery-import-kind' } },
    el('option', { text: 'Bond', attrs: { value: 'bond' } }), el('option', { text: 'Liquidity deposit', attrs: { value: 'lp' } }));
  const importIntent = el('textarea', { class: 'mono', attrs: { rows: '6', 'data-testid': 'recovery-import-intent', spellcheck: 'false' } });
  const importHash = el('input', { class: 'mono', attrs: { 'data-testid': 'recovery-import-hash', placeholder: 'Deposit transaction hash (optional)', spellcheck: 'false' } });
  const importButton = button('Import the deposit', async () => {
    const intent = parseIntent(importIntent.value);
    if (typeof intent === 'string') {
      importFeedback.showError(intent);
      return;
    }
    importFeedback.say("Looking for the deposit on chain; confirm in the wallet's window…", 'progress');
    let imported: OperationSummary | null = null;
    const failure = await runBusy(importButton, async () => {
      imported = await native.operationImport(importKind.value === 'lp' ? 'lp' : 'bond', intent.value, importHash.value);
    });
    if (failure !== null) {
      importFeedback.fail(failure, 'import');
      return;
    }
    importIntent.value = '';
    importHash.value = '';
    await load();
    announce();
    const op = imported as unknown as OperationSummary;
    importFeedback.say(`Imported: ${PHASE_TEXT[op.phase] ?? op.phase} ${NEXT_TEXT[op.phase] ?? ''}`.trim(), 'success', NOTE_CLEAR_MS);
  }, 'small');
  importButton.setAttribute('data-testid', 'recovery-import');
  const importForm = el('details', { attrs: { 'data-testid': 'recovery-import-form' } },
    el('summary', { text: 'Import a deposit made elsewhere' }),
    el('p', { class: 'small', text: IMPORT_EXPLAINED }),
    el('label', { class: 'stack' }, el('span', { text: 'Kind' }), importKind),
    el('label', { class: 'stack' }, el('span', { text: 'Operation intent (JSON)' }), importIntent),
    el('label', { class: 'stack' }, el('span', { text: 'Deposit transaction hash' }), importHash),
    el('div', { class: 'toolbar' }, importButton), importFeedback.node);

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
      const swapRows = await swapRowsOrNone();
      // The safe destinations name the sweeps among the rows; without them a row says what it pays.
      const safe = await native.getSafeAddress().catch(() => null);
      if (mine !== generation) return;
      safeShown = safe;
      // A text about the lists as they were goes once they change.
      const key = listsKey(txs, ops, swapRows);
      if (shownLists !== null && key !== shownLists && !feedback.error.hidden) feedback.clear();
      shownLists = key;
      swaps.replaceChildren(...swapRecoveryRows(swapRows, openSwaps));
      transactions.replaceChildren(...(txs.length
        ? orderTransactions(txs).map(transactionRow)
        : [el('li', { class: 'muted', text: 'No saved transactions.', attrs: { 'data-testid': 'recovery-no-transactions' } })]));
      counted.dispatchEvent(new CustomEvent('count', { detail: unfinishedCount(txs, ops, swapRows) }));
      operations.replaceChildren(...(ops.length
        ? orderOperations(ops).map(operationRow)
        : [el('li', { class: 'muted', text: 'No saved operations.', attrs: { 'data-testid': 'recovery-no-operations' } })]));
    });
    if (mine !== generation) return;
    if (failure !== null) feedback.fail(failure);
    else if (feedback.note.dataset.tone === 'progress') feedback.clear();
  };

  const body = el('div', { class: 'stack' },
    el('div', { class: 'toolbar' }, owner, refresh), feedback.node, transactions,
    el('h2', { text: 'Operations' }), operations, importForm,
    el('h2', { text: 'Vault swaps' }), el('p', { class: 'muted small', text: SWAPS_EXPLAINED }), swaps);
  container.append(stateText, body);

  // Another view settled or sent a transaction: show the list as it now stands.
  const stopListening = onSavedChanged(() => {
    if (!announcing && shownState === 'unlocked' && container.isConnected) void load();
  });
  let shownState: SessionSnapshot['state'] | null = null;
  const stopFollowing = followWallet(session, stateText, body, (snap) => [snap.address, ownerText(snap)], (snap) => {
    shownState = snap.state;
    owner.textContent = ownerText(snap);
    transactions.replaceChildren();
    operations.replaceChildren();
    swaps.replaceChildren();
    shownLists = null;
    if (snap.state === 'unlocked') void load();
  });
  return () => {
    disposed = true;
    for (const timer of timers) clearTimeout(timer);
    timers.clear();
    stopListening();
    stopFollowing();
  };
}

// The pasted intent: a JSON object, or the reason it is not one.
export function parseIntent(text: string): { value: Record<string, unknown> } | string {
  if (text.trim() === '') return 'Paste the operation intent (a JSON object).';
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return 'The operation intent is not valid JSON.';
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return 'The operation intent must be a JSON object.';
  return { value: value as Record<string, unknown> };
}
