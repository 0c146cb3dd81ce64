// The wallet view: the active account's `velk` and Ethereum addresses with copy buttons.

import * as native from '../native';
import type { Session, SessionSnapshot } from '../session';
import { copyField, el, errorLine } from '../ui';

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
      body.append(el('p', { class: 'muted', text: 'Unlock the wallet to see its addresses.' }));
      return;
    }
    if (active) body.append(el('p', { class: 'muted', text: active.label || `Account ${active.index}` }));
    if (snap.address !== null) body.append(copyField('VELK address', snap.address, 'velk-address'));
    else body.append(errorLine(snap.addressError ?? 'address unavailable'));
    if (snap.state !== 'unlocked') return;
    const eth = el('div', { class: 'eth-slot' }, el('p', { class: 'muted', text: 'Loading the Ethereum address…' }));
    body.append(eth);
    native.ethAddress().then(
      (address) => {
        if (mine === request) eth.replaceChildren(copyField('Ethereum address', address, 'eth-address'));
      },
      (reason) => {
        if (mine === request) eth.replaceChildren(errorLine(native.errorText(reason)));
      },
    );
  };

  return session.subscribe(render);
}
