// The accounts view: list, add, select, hide or show again, and label.

import * as native from '../native';
import type { AccountView } from '../native';
import type { Session, SessionSnapshot } from '../session';
import { button, el, errorLine, setError, withBusy } from '../ui';

export function mountAccountsView(container: HTMLElement, session: Session): () => void {
  const list = el('ul', { class: 'accounts', attrs: { 'data-testid': 'accounts' } });
  const error = errorLine(null);
  error.setAttribute('data-testid', 'accounts-error');
  const add = button('Add account', async () => {
    setError(error, await withBusy(add, () => native.accountAdd('')));
    await session.reloadAccounts();
  });
  add.setAttribute('data-testid', 'account-add');
  const showHidden = el('input', { attrs: { type: 'checkbox', 'data-testid': 'show-hidden' } });
  const toolbar = el('div', { class: 'toolbar' }, add, el('label', { class: 'inline' }, showHidden, el('span', { text: 'Show hidden' })));
  container.append(toolbar, error, list);

  const act = async (node: HTMLButtonElement, work: () => Promise<unknown>): Promise<void> => {
    setError(error, await withBusy(node, work));
    await session.reloadAccounts();
  };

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
    const rename = button('Label', () => {
      const input = el('input', { class: 'label-input', attrs: { type: 'text', maxlength: '64', 'aria-label': 'Account label' } });
      input.value = account.label;
      const save = button('Save', () => act(save, () => native.accountSetLabel(account.index, input.value.trim())), 'small');
      const cancel = button('Cancel', () => render(session.snapshot), 'small secondary');
      input.addEventListener('keydown', (event) => {
        if (event.key === 'Enter') save.click();
        if (event.key === 'Escape') cancel.click();
      });
      buttons.replaceChildren(input, save, cancel);
      input.focus();
    }, 'small secondary');
    buttons.append(rename);
    if (snap.state !== 'unlocked' && snap.state !== 'locked' && snap.state !== 'view-only') buttons.replaceChildren();
    return el('li', { class: account.active ? 'account active' : 'account', attrs: { 'data-index': String(account.index) } },
      title, address, buttons);
  };

  const render = (snap: SessionSnapshot): void => {
    add.hidden = snap.state !== 'unlocked';
    if (snap.accountsError) setError(error, snap.accountsError);
    const visible = snap.accounts.filter((account) => showHidden.checked || !account.hidden);
    list.replaceChildren(...visible.map((account) => row(account, snap)));
    if (snap.state === 'absent' || snap.state === 'checking') {
      list.replaceChildren(el('li', { class: 'muted', text: 'No wallet on this device.' }));
    } else if (snap.state === 'locked') {
      list.replaceChildren(el('li', { class: 'muted', text: 'Unlock the wallet to manage its accounts.' }));
    }
  };
  showHidden.addEventListener('change', () => render(session.snapshot));
  return session.subscribe(render);
}
