// The accounts view: list, add, select, and hide or show again. Labels are shown as the wallet
// keeps them; the page does not set them. Under the list: the active account's cost basis and
// mining.

import * as native from '../native';
import type { AccountView } from '../native';
import type { Session, SessionSnapshot, VaultState } from '../session';
import { button, el, Feedback, NOTE_CLEAR_MS, runBusy } from '../ui';
import { mountBasisPanel } from './basis';
import { mountMiningPanel } from './mining';

export const ACCOUNTS_EMPTY_TEXT: Partial<Record<VaultState, string>> = {
  checking: 'Reading the wallet on this device…',
  absent: 'There is no wallet on this device yet. Create or import one (above) to get its accounts.',
  locked: 'The wallet is locked. Unlock it (above) to manage its accounts.',
};

export function mountAccountsView(container: HTMLElement, session: Session): () => void {
  const list = el('ul', { class: 'accounts', attrs: { 'data-testid': 'accounts' } });
  const feedback = new Feedback('accounts');
  // Runs one account action and reports it: a failure in plain words, or `done` as a note.
  const act = async (node: HTMLButtonElement, work: () => Promise<unknown>, done: string | null = null): Promise<void> => {
    if (node.disabled) return;
    const failure = await runBusy(node, work);
    if (failure !== null) feedback.fail(failure, 'accounts');
    else if (done) feedback.say(done, 'success', NOTE_CLEAR_MS);
    else feedback.clear();
    await session.reloadAccounts();
  };
  const add = button('Add account', () => act(add, () => native.accountAdd(''), 'Account added.'));
  add.setAttribute('data-testid', 'account-add');
  const showHidden = el('input', { attrs: { type: 'checkbox', 'data-testid': 'show-hidden' } });
  const toolbar = el('div', { class: 'toolbar' }, add, el('label', { class: 'inline' }, showHidden, el('span', { text: 'Show hidden' })));
  container.append(toolbar, feedback.node, list);

  const row = (account: AccountView, snap: SessionSnapshot): HTMLElement => {
    const title = el('div', { class: 'account-title' },
      el('strong', { text: account.label || `Account ${account.index}` }),
      account.active ? el('span', { class: 'badge', text: 'active' }) : null,
      account.hidden ? el('span', { class: 'badge muted', text: 'hidden' }) : null);
    const address = el('code', { class: 'mono small', text: account.velk_address || '—' });
    const buttons = el('div', { class: 'row-actions' });
    if (!account.active && !account.hidden) {
      const select = button('Select', () => act(select, () => native.accountSelect(account.index)), 'small');
      select.setAttribute('data-testid', `account-select-${account.index}`);
      buttons.append(select);
    }
    if (!account.active) {
      const hide = button(account.hidden ? 'Show' : 'Hide', () =>
        act(hide, () => native.accountRetire(account.index, !account.hidden)), 'small secondary');
      hide.setAttribute('data-testid', `account-hide-${account.index}`);
      buttons.append(hide);
    }
    if (snap.state !== 'unlocked' && snap.state !== 'locked' && snap.state !== 'view-only') buttons.replaceChildren();
    return el('li', { class: account.active ? 'account active' : 'account', attrs: { 'data-index': String(account.index) } },
      title, address, buttons);
  };

  const render = (snap: SessionSnapshot): void => {
    add.hidden = snap.state !== 'unlocked';
    if (snap.accountsError) feedback.fail(snap.accountsError, 'accounts');
    const visible = snap.accounts.filter((account) => showHidden.checked || !account.hidden);
    list.replaceChildren(...visible.map((account) => row(account, snap)));
    const empty = ACCOUNTS_EMPTY_TEXT[snap.state];
    if (empty) list.replaceChildren(el('li', { class: 'muted', text: empty, attrs: { 'data-testid': 'accounts-empty' } }));
  };
  showHidden.addEventListener('change', () => render(session.snapshot));
  const unsubscribe = session.subscribe(render);
  // The active account's cost basis and mining, under the list.
  const extras = el('div', { class: 'stack' });
  container.append(extras);
  const stopBasis = mountBasisPanel(extras, session);
  const stopMining = mountMiningPanel(extras, session);
  return () => {
    unsubscribe();
    stopBasis();
    stopMining();
  };
}
