// The wallet view: the active account's `velk` and Ethereum addresses with copy buttons.

import * as native from '../native';
import type { Session, SessionSnapshot } from '../session';
import { copyField, el, errorLine } from '../ui';

export function mountWalletView(container: HTMLElement, session: Session): () => void {
  const body = el('div', { class: 'addresses' });
  container.append(body);
  let request = 0;

  const render = (snap: SessionSnapshot): void => {
    const mine = ++request;
    body.replaceChildren();
    if (snap.state !== 'unlocked' && snap.state !== 'view-only') {
      body.append(el('p', { class: 'muted', text: 'Unlock the wallet to see its addresses.' }));
      return;
    }
    const active = snap.accounts.find((account) => account.active);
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
