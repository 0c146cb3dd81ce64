// The vault panel: what the session state is, the vault actions that state offers, and the error
// text of the last action.

import type { SecureAction, WordCount } from '../native';
import { actionsFor, type Session, type SessionSnapshot, type VaultState } from '../session';
import { button, el, errorLine, setError } from '../ui';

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

export function mountVaultPanel(container: HTMLElement, session: Session): () => void {
  const status = el('p', { class: 'state-text', attrs: { 'data-testid': 'state-text' } });
  const actions = el('div', { class: 'actions' });
  const error = errorLine(null);
  error.setAttribute('data-testid', 'vault-error');
  const panel = el('section', { class: 'panel vault', attrs: { 'aria-label': 'Wallet' } }, status, actions, error);
  container.append(panel);

  let words: WordCount = 24;
  let shownState: VaultState | null = null;
  let shownBusy: SessionSnapshot['busy'] = null;

  const render = (snap: SessionSnapshot): void => {
    panel.dataset.state = snap.state;
    status.textContent = STATE_TEXT[snap.state];
    setError(error, snap.error);
    if (snap.state === shownState && snap.busy === shownBusy) return;
    shownState = snap.state;
    shownBusy = snap.busy;
    actions.replaceChildren();
    for (const action of actionsFor(snap.state)) {
      if (action === 'create') actions.append(wordChoice());
      actions.append(actionButton(action, snap));
    }
    if (snap.state === 'checking' && snap.busy === null) {
      const retry = button('Check again', () => session.refresh(), 'secondary');
      retry.setAttribute('data-testid', 'action-retry');
      actions.append(retry);
    }
    if (snap.state === 'unlocked') {
      const lock = button('Lock', () => session.lock(), 'secondary');
      lock.setAttribute('data-testid', 'action-lock');
      markBusy(lock, snap, 'lock');
      actions.append(lock);
    }
  };

  const actionButton = (action: SecureAction, snap: SessionSnapshot): HTMLButtonElement => {
    const primary = action === 'create' || action === 'unlock';
    const style = action === 'forget' ? 'danger' : primary ? '' : 'secondary';
    const node = button(ACTION_LABELS[action], () => session.secure(action, words), style);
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

function markBusy(node: HTMLButtonElement, snap: SessionSnapshot, own: SessionSnapshot['busy']): void {
  if (snap.busy === null) return;
  node.disabled = true;
  if (snap.busy === own) {
    node.setAttribute('aria-busy', 'true');
    node.classList.add('busy');
  }
}
