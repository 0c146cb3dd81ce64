// The cost basis of the active account: the person records what they paid for an asset (or what
// a sale brought), and the page sums it per asset. These are the person's own figures; the page
// fetches no prices. The record is kept through the native side with a copy in local storage.

import { parseUnits } from '../amounts';
import { ETH_DECIMALS, ETH_SYMBOL, HOME_CHAIN, HOST_CHAINS, STAKING_CHAIN } from '../chains';
import {
  type BasisEvent, type BasisKind, type BasisLoad, basisTotals, KIND_WORDS, loadBasis, newestFirst, readBasis, saveBasis, writeBasis,
} from '../costBasis';
import type { Session, SessionSnapshot } from '../session';
import { button, el, Feedback, focusFirst, NOTE_CLEAR_MS, runBusy } from '../ui';
import { field, form } from './forms';

export interface BasisAsset {
  denom: string;
  symbol: string;
  decimals: number;
}

// The assets a person can record: the wallet's own chains' coins, the host chains' and ether.
export const BASIS_ASSETS: BasisAsset[] = [
  { denom: HOME_CHAIN.denom, symbol: HOME_CHAIN.symbol, decimals: HOME_CHAIN.decimals },
  { denom: STAKING_CHAIN.denom, symbol: STAKING_CHAIN.symbol, decimals: STAKING_CHAIN.decimals },
  ...HOST_CHAINS.map((chain) => ({ denom: chain.denom, symbol: chain.symbol, decimals: chain.decimals })),
  { denom: 'wei', symbol: ETH_SYMBOL, decimals: ETH_DECIMALS },
];

export function assetName(denom: string): string {
  return BASIS_ASSETS.find((asset) => asset.denom === denom)?.symbol ?? denom;
}

export const BASIS_TEXT = {
  none: 'No events yet. Record what you paid for an asset, or what a sale brought, to see its cost per unit.',
  unreadable: 'The saved cost basis of this account cannot be read',
  kept: 'It is kept as it is: nothing is written over it unless you choose to start a new record.',
  replace: 'Start a new record',
  replaceConfirm: 'Replace the unreadable record',
  differ: "The cost basis in the wallet's file and the copy this page keeps differ, and not both can be read",
  keptBoth: 'Both are kept as they are: nothing is written over either unless you choose.',
  fileCopy: "The wallet's file",
  localCopy: "This page's copy",
  readableCopy: (count: number): string => `readable, ${count} event${count === 1 ? '' : 's'}`,
  keep: 'Keep the readable copy',
  keepConfirm: 'Write the readable copy over the other',
  saved: 'Saved.',
  deleted: 'Event deleted.',
  noAccount: 'Choose an account to keep its cost basis.',
  usd: 'Enter dollars such as 12.50, with digits and at most one decimal point.',
  date: 'Enter the date as YYYY-MM-DD.',
};

const USD_FORM = /^[0-9]+(\.[0-9]{1,12})?$/;

// Reads the form into an event, or gives the problem of each field.
export function eventFromForm(input: {
  denom: string; amount: string; usd: string; date: string; kind: BasisKind; note: string;
}): { ok: true; event: BasisEvent } | { ok: false; problems: Partial<Record<'amount' | 'usd' | 'date', string>> } {
  const asset = BASIS_ASSETS.find((item) => item.denom === input.denom) ?? BASIS_ASSETS[0];
  const problems: Partial<Record<'amount' | 'usd' | 'date', string>> = {};
  const amount = parseUnits(input.amount, asset.decimals);
  if (!amount.ok) problems.amount = amount.reason;
  const usd = input.usd.trim();
  if (!USD_FORM.test(usd)) problems.usd = BASIS_TEXT.usd;
  const day = /^\d{4}-\d{2}-\d{2}$/.test(input.date.trim()) ? Date.parse(`${input.date.trim()}T00:00:00Z`) : NaN;
  if (!Number.isFinite(day)) problems.date = BASIS_TEXT.date;
  if (!amount.ok || Object.keys(problems).length > 0) return { ok: false, problems };
  const event: BasisEvent = {
    denom: asset.denom,
    amount: input.amount.trim().replace(/^\./, '0.').replace(/\.$/, ''),
    amountBaseUnits: amount.base,
    amountDecimals: asset.decimals,
    costUsd: input.kind === 'sell' ? '0' : usd,
    ts: day,
    kind: input.kind,
  };
  if (input.kind === 'sell') event.proceedsUsd = usd;
  if (input.note.trim() !== '') event.ref = input.note.trim();
  return { ok: true, event };
}

const dayText = (ts: number): string => new Date(ts).toISOString().slice(0, 10);

export function mountBasisPanel(container: HTMLElement, session: Session): () => void {
  const feedback = new Feedback('basis');
  const asset = el('select', { attrs: { 'data-testid': 'basis-asset', 'aria-label': 'Asset' } });
  for (const item of BASIS_ASSETS) asset.append(el('option', { text: item.symbol, attrs: { value: item.denom } }));
  const kind = el('select', { attrs: { 'data-testid': 'basis-kind', 'aria-label': 'What happened' } });
  for (const [value, words] of Object.entries(KIND_WORDS)) kind.append(el('option', { text: words, attrs: { value } }));
  const amount = field('Amount (whole units)', 'basis-amount', { inputmode: 'decimal' });
  const usd = field('Cost in US dollars', 'basis-usd', { inputmode: 'decimal' });
  const date = field('Date (YYYY-MM-DD)', 'basis-date', { inputmode: 'numeric' });
  const note = field('Note (optional)', 'basis-ref');
  const add = button('Add event', () => void submit());
  add.setAttribute('data-testid', 'basis-add');
  const cancelEdit = button('Cancel editing', () => resetForm(), 'secondary');
  cancelEdit.setAttribute('data-testid', 'basis-cancel-edit');
  const body = form('Cost basis',
    el('p', { class: 'muted small', text: 'Your own figures of what this account\'s assets cost. The wallet fetches no prices.' }),
    el('label', { class: 'stack' }, el('span', { text: 'What happened' }), kind),
    el('label', { class: 'stack' }, el('span', { text: 'Asset' }), asset),
    amount.node, usd.node, date.node, note.node,
    el('div', { class: 'toolbar' }, add, cancelEdit));
  const totals = el('table', { class: 'basis-totals', attrs: { 'data-testid': 'basis-totals' } });
  const list = el('ul', { class: 'basis-events', attrs: { 'data-testid': 'basis-events' } });
  const unreadable = el('div', { class: 'warnings', attrs: { role: 'alert', 'data-testid': 'basis-unreadable' } });
  unreadable.hidden = true;
  const empty = el('p', { class: 'muted', attrs: { 'data-testid': 'basis-empty' } });
  const section = el('section', { class: 'stack basis', attrs: { 'aria-label': 'Cost basis' } },
    body, feedback.node, unreadable, totals, list, empty);
  container.append(section);

  let address: string | null = null;
  let events: BasisEvent[] = [];
  let readable = true;
  let editing: number | null = null;
  let generation = 0;

  const setUsdLabel = (): void => {
    const label = usd.node.querySelector('span');
    if (label) label.textContent = kind.value === 'sell' ? 'What the sale brought in US dollars' : 'Cost in US dollars';
  };
  kind.addEventListener('change', setUsdLabel);

  const resetForm = (): void => {
    editing = null;
    amount.input.value = '';
    usd.input.value = '';
    note.input.value = '';
    date.input.value = dayText(Date.now());
    amount.judge(null);
    usd.judge(null);
    date.judge(null);
    add.textContent = 'Add event';
    cancelEdit.hidden = true;
  };

  const render = (): void => {
    body.hidden = address === null || !readable;
    totals.replaceChildren();
    list.replaceChildren();
    empty.hidden = true;
    if (address === null) {
      empty.textContent = BASIS_TEXT.noAccount;
      empty.hidden = false;
      return;
    }
    if (!readable) return;
    if (events.length === 0) {
      empty.textContent = BASIS_TEXT.none;
      empty.hidden = false;
      return;
    }
    totals.append(el('thead', {}, el('tr', {},
      el('th', { text: 'Asset' }), el('th', { text: 'Held' }), el('th', { text: 'Total cost' }), el('th', { text: 'Average per unit' }))));
    const rows = el('tbody');
    for (const total of basisTotals(events)) {
      rows.append(el('tr', { attrs: { 'data-denom': total.denom } },
        el('td', { text: assetName(total.denom) }),
        el('td', { class: 'mono', text: total.amount }),
        el('td', { class: 'mono', text: `$${total.costUsd}` }),
        el('td', { class: 'mono', text: total.averageUsd === null ? '—' : `$${total.averageUsd}` })));
    }
    totals.append(rows);
    for (const { event, index } of newestFirst(events)) {
      const money = event.kind === 'sell' ? `for $${event.proceedsUsd ?? '0'}` : `for $${event.costUsd}`;
      const base = event.amountBaseUnits !== undefined ? ` (${event.amountBaseUnits} ${event.denom})` : '';
      const edit = button('Edit', () => startEdit(index), 'small secondary');
      edit.setAttribute('data-testid', `basis-edit-${index}`);
      const remove = button('Delete', () => void removeEvent(index, remove), 'small secondary');
      remove.setAttribute('data-testid', `basis-delete-${index}`);
      list.append(el('li', { class: 'basis-event', attrs: { 'data-testid': `basis-event-${index}`, tabindex: '-1' } },
        el('span', { class: 'muted small', text: dayText(event.ts) }), ' ',
        el('strong', { text: `${KIND_WORDS[event.kind]} ${event.amount} ${assetName(event.denom)}` }),
        el('span', { class: 'muted small', text: base }), ' ', el('span', { text: money }),
        event.ref ? el('span', { class: 'muted small', text: ` · ${event.ref}` }) : null,
        el('div', { class: 'row-actions' }, edit, remove)));
    }
  };

  const store = async (next: BasisEvent[], done: string): Promise<void> => {
    if (address === null) return;
    await saveBasis(address, writeBasis(next));
    events = next;
    feedback.say(done, 'success', NOTE_CLEAR_MS);
  };

  const submit = async (): Promise<void> => {
    const read = eventFromForm({
      denom: asset.value, amount: amount.input.value, usd: usd.input.value, date: date.input.value,
      kind: kind.value as BasisKind, note: note.input.value,
    });
    amount.judge(read.ok ? null : read.problems.amount ?? null);
    usd.judge(read.ok ? null : read.problems.usd ?? null);
    date.judge(read.ok ? null : read.problems.date ?? null);
    if (!read.ok) return;
    const next = [...events];
    if (editing !== null) next[editing] = read.event;
    else next.push(read.event);
    const failure = await runBusy(add, () => store(next, BASIS_TEXT.saved));
    if (failure !== null) feedback.fail(failure);
    else resetForm();
    render();
  };

  const startEdit = (index: number): void => {
    const event = events[index];
    editing = index;
    kind.value = event.kind;
    setUsdLabel();
    asset.value = BASIS_ASSETS.some((item) => item.denom === event.denom) ? event.denom : BASIS_ASSETS[0].denom;
    amount.input.value = event.amount;
    usd.input.value = event.kind === 'sell' ? event.proceedsUsd ?? '' : event.costUsd;
    date.input.value = dayText(event.ts);
    note.input.value = event.ref ?? '';
    add.textContent = 'Save changes';
    cancelEdit.hidden = false;
    amount.input.focus();
  };

  // Deleting asks once more on the same button.
  const removeEvent = async (index: number, node: HTMLButtonElement): Promise<void> => {
    if (node.dataset.confirm !== '1') {
      node.dataset.confirm = '1';
      node.textContent = 'Confirm delete';
      return;
    }
    const place = newestFirst(events).findIndex((item) => item.index === index);
    const failure = await runBusy(node, () => store(events.filter((_, i) => i !== index), BASIS_TEXT.deleted));
    if (failure !== null) feedback.fail(failure);
    if (editing === index) resetForm();
    render();
    // The focus stays where the person was: on the Delete drawn anew when nothing was deleted, else
    // on the event now in the deleted one's place (or the one before it, or the form when none is left).
    const rows = Array.from(list.children) as HTMLElement[];
    if (failure !== null) focusFirst(list.querySelector<HTMLElement>(`[data-testid="basis-delete-${index}"]`));
    else focusFirst(rows[Math.min(place, rows.length - 1)], add);
  };

  // A button that acts only on its second press, saying on the first what the second does.
  const twice = (label: string, confirm: string, testId: string, act: () => void): HTMLButtonElement => {
    const node = button(label, () => {
      if (node.dataset.confirm !== '1') {
        node.dataset.confirm = '1';
        node.textContent = confirm;
        return;
      }
      act();
    }, 'secondary');
    node.setAttribute('data-testid', testId);
    return node;
  };

  // Writes `next` to both copies once the person has chosen it, and shows it.
  const keep = (node: HTMLButtonElement, next: BasisEvent[]): void => {
    void runBusy(node, () => store(next, BASIS_TEXT.saved)).then((failure) => {
      if (failure !== null) {
        feedback.fail(failure);
        return;
      }
      readable = true;
      unreadable.hidden = true;
      render();
    });
  };

  // One unreadable text, or two differing copies of which at least one cannot be read: each is
  // shown as it is; a readable one can be kept, or a new record started, each on a second press.
  const showUnreadable = (copies: { id: string; name: string; text: string }[]): void => {
    readable = false;
    const parts: HTMLElement[] = [];
    let keepable: BasisEvent[] | null = null;
    for (const copy of copies) {
      const read = readBasis(copy.text);
      if (read.ok) keepable = read.events;
      const state = read.ok ? BASIS_TEXT.readableCopy(read.events.length) : read.reason;
      if (copies.length === 1) parts.push(el('p', { text: `${BASIS_TEXT.unreadable}: ${state}. ${BASIS_TEXT.kept}` }));
      else parts.push(el('p', { text: `${copy.name}: ${state}.` }));
      parts.push(el('details', { attrs: { 'data-testid': `basis-copy-${copy.id}` } },
        el('summary', { text: copies.length === 1 ? 'The saved text' : `${copy.name}, as it is` }),
        el('code', { class: 'mono small', text: copy.text })));
    }
    if (copies.length > 1) parts.unshift(el('p', { text: `${BASIS_TEXT.differ}. ${BASIS_TEXT.keptBoth}` }));
    const chosen = keepable;
    const keepButton = chosen === null ? null
      : twice(BASIS_TEXT.keep, BASIS_TEXT.keepConfirm, 'basis-keep', () => keep(keepButton as HTMLButtonElement, chosen));
    const replace: HTMLButtonElement = twice(BASIS_TEXT.replace, BASIS_TEXT.replaceConfirm, 'basis-replace',
      () => keep(replace, []));
    unreadable.replaceChildren(...parts, el('div', { class: 'toolbar' }, keepButton, replace));
    unreadable.hidden = false;
  };

  const load = async (next: string | null): Promise<void> => {
    const mine = ++generation;
    address = next;
    events = [];
    readable = true;
    unreadable.hidden = true;
    feedback.clear();
    resetForm();
    render();
    if (next === null) return;
    let found: BasisLoad;
    try {
      found = await loadBasis(next);
    } catch (reason) {
      if (mine !== generation) return;
      feedback.fail(reason);
      readable = false;
      render();
      return;
    }
    if (mine !== generation) return;
    if ('file' in found) {
      showUnreadable([{ id: 'file', name: BASIS_TEXT.fileCopy, text: found.file }, { id: 'local', name: BASIS_TEXT.localCopy, text: found.local }]);
    } else {
      const read = readBasis(found.text);
      if (read.ok) events = read.events;
      else showUnreadable([{ id: 'file', name: BASIS_TEXT.fileCopy, text: found.text }]);
    }
    render();
  };

  let shown: string | null | undefined;
  return session.subscribe((snap: SessionSnapshot) => {
    const active = snap.accounts.find((account) => account.active);
    const next = active?.velk_address ? active.velk_address : null;
    if (next === shown) return;
    shown = next;
    void load(next);
  });
}
