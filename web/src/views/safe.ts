// Safe destinations: where an emergency sweep sends the funds. Saving them is confirmed in a
// native dialog with the vault password; the page never sees the password.

import * as native from '../native';
import type { Session, SessionSnapshot } from '../session';
import { button, el, errorLine, setError, withBusy } from '../ui';

function optional(text: string): string | null {
  const value = text.trim();
  return value === '' ? null : value;
}

export function mountSafeView(container: HTMLElement, session: Session): () => void {
  const current = el('dl', { class: 'safe-current' });
  const cosmos = el('input', { class: 'mono', attrs: { type: 'text', spellcheck: 'false', autocomplete: 'off', 'data-testid': 'safe-cosmos' } });
  const eth = el('input', { class: 'mono', attrs: { type: 'text', spellcheck: 'false', autocomplete: 'off', 'data-testid': 'safe-eth' } });
  const error = errorLine(null);
  const note = el('p', { class: 'muted', text: 'Saving asks for the vault password in a separate window.' });
  const save = button('Save safe destinations', async () => {
    const failure = await withBusy(save, () => native.setSafeAddress({ cosmos: optional(cosmos.value), eth: optional(eth.value) }));
    setError(error, failure);
    if (!failure) await load();
  });
  save.setAttribute('data-testid', 'safe-save');
  const form = el('form', { class: 'stack' },
    el('label', { class: 'stack' }, el('span', { text: 'VELK destination' }), cosmos),
    el('label', { class: 'stack' }, el('span', { text: 'Ethereum destination' }), eth),
    note, save, error);
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    save.click();
  });
  container.append(current, form);

  const show = (label: string, value: string | null): Node[] => [
    el('dt', { text: label }),
    el('dd', { class: value ? 'mono' : 'muted', text: value ?? 'not set' }),
  ];

  const load = async (): Promise<void> => {
    try {
      const safe = await native.getSafeAddress();
      current.replaceChildren(...show('VELK', safe.cosmos), ...show('Ethereum', safe.eth));
      cosmos.value = safe.cosmos ?? '';
      eth.value = safe.eth ?? '';
    } catch (reason) {
      current.replaceChildren(el('dt', { text: 'Current' }), el('dd', { class: 'error', text: native.errorText(reason) }));
    }
  };

  let lastState: SessionSnapshot['state'] | null = null;
  return session.subscribe((snap) => {
    const hasVault = snap.state !== 'absent' && snap.state !== 'checking';
    form.hidden = !hasVault;
    if (snap.state !== lastState) {
      lastState = snap.state;
      if (hasVault) void load();
      else current.replaceChildren(el('dt', { text: 'Current' }), el('dd', { class: 'muted', text: 'No wallet on this device.' }));
    }
  });
}
