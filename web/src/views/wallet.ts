// The wallet view: the active account's `velk` and Ethereum addresses with copy buttons. Without
// them it says why (no wallet yet, locked, still reading) and what can be done.

import * as native from '../native';
import type { Session, SessionSnapshot, VaultState } from '../session';
import { copyField, el, Feedback } from '../ui';

export const WALLET_EMPTY_TEXT: Partial<Record<VaultState, string>> = {
  checking: 'Reading the wallet on this device…',
  absent:
    'There is no wallet on this device yet. Create a new one, or import one you already have from its recovery ' +
    'phrase or private key, with the buttons above.',
  locked: 'The wallet is locked. Unlock it (above) to see its addresses.',
};

export function mountWalletView(container: HTMLElement, session: Session): () => void {
  const body = el('div', { class: 'addresses' });
  container.append(body);
  let request = 0;
  let shown = '';

  const render = (snap: SessionSnapshot): void => {
    // Only a change of state, address or active account is worth another look at the addresses.
    const active = snap.accounts.find((account) => account.active);
    const key = JSON.stringify([snap.state, snap.address, snap.addressError, active?.index, active?.label]);
    if (key === shown) return;
    shown = key;
    const mine = ++request;
    body.replaceChildren();
    if (snap.state !== 'unlocked' && snap.state !== 'view-only') {
      body.append(el('p', { class: 'muted', text: WALLET_EMPTY_TEXT[snap.state] ?? '', attrs: { 'data-testid': 'wallet-empty' } }));
      return;
    }
    if (active) body.append(el('p', { class: 'muted', text: active.label || `Account ${active.index}` }));
    if (snap.address !== null) body.append(copyField('VELK address', snap.address, 'velk-address'));
    else body.append(failure('velk-address', snap.addressError ?? 'address unavailable'));
    if (snap.state !== 'unlocked') return;
    const eth = el('div', { class: 'eth-slot' }, el('p', { class: 'muted', text: 'Loading the Ethereum address…' }));
    body.append(eth);
    native.ethAddress().then(
      (address) => {
        if (mine === request) eth.replaceChildren(copyField('Ethereum address', address, 'eth-address'));
      },
      (reason) => {
        if (mine === request) eth.replaceChildren(failure('eth-address', reason));
      },
    );
  };

  return session.subscribe(render);
}

function failure(id: string, reason: unknown): HTMLElement {
  const feedback = new Feedback(id);
  feedback.fail(reason, 'address');
  return feedback.node;
}
