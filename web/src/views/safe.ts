// Safe destinations: where an emergency sweep sends the funds. Saving them is confirmed in a
// native dialog with the vault password; the page never sees the password. The page checks the
// address forms first, so that nobody is asked for the password for an address that cannot be
// saved; the wallet checks them again and has the last word.

import { checkCosmosDestination, checkEthDestination, type SideCheck } from '../addresses';
import * as native from '../native';
import type { Session, SessionSnapshot, VaultState } from '../session';
import { button, el, Feedback, NOTE_CLEAR_MS, runBusy } from '../ui';

export const SAFE_INTRO =
  'An emergency sweep sends all funds of this wallet to these addresses. Use addresses of another wallet that ' +
  'you control. Leave a side empty to clear it.';
export const SAFE_STATE_TEXT: Partial<Record<VaultState, string>> = {
  checking: 'Reading the wallet on this device…',
  absent: 'There is no wallet on this device yet. Create or import one first; then choose its safe destinations here.',
  locked: 'The wallet is locked. Unlock it to change the safe destinations.',
  'view-only': 'This device can only view this wallet. Restore it here to change the safe destinations.',
};
export const SAFE_SAVE_NOTE =
  'Saving shows the destinations again and asks for the vault password in a separate window; Enter there cancels.';
export const SAFE_FORM_REFUSED = 'Check the destinations marked above. Nothing was saved.';
export const SAFE_OWN_ADDRESS =
  "A safe destination must be outside this wallet: this is one of the wallet's own addresses. Nothing was saved.";
export const SAFE_WAITING = "Confirm the destinations and enter the vault password in the wallet's window…";

export function mountSafeView(container: HTMLElement, session: Session): () => void {
  const current = el('dl', { class: 'safe-current' });
  const stateText = el('p', { class: 'muted', attrs: { 'data-testid': 'safe-state' } });
  const cosmos = addressInput('safe-cosmos');
  const eth = addressInput('safe-eth');
  const cosmosProblem = fieldProblem('safe-cosmos-problem');
  const ethProblem = fieldProblem('safe-eth-problem');
  cosmos.setAttribute('aria-describedby', cosmosProblem.id);
  eth.setAttribute('aria-describedby', ethProblem.id);
  const feedback = new Feedback('safe');
  const note = el('p', { class: 'muted', text: SAFE_SAVE_NOTE });

  // Shows the page's verdict on one side; true when the side can be sent.
  const judge = (input: HTMLInputElement, problem: HTMLElement, check: (text: string) => SideCheck): SideCheck => {
    const verdict = check(input.value);
    problem.textContent = verdict.ok ? '' : verdict.reason;
    problem.hidden = verdict.ok;
    input.setAttribute('aria-invalid', String(!verdict.ok));
    return verdict;
  };
  const settleField = (input: HTMLInputElement, problem: HTMLElement, check: (text: string) => SideCheck): void => {
    input.addEventListener('input', () => {
      problem.hidden = true;
      input.removeAttribute('aria-invalid');
    });
    // A line shown while the pointer is down on the form would move the button under it and lose
    // the click: the check then waits for the click, which judges every field itself.
    input.addEventListener('blur', () => {
      if (!pointerDown) judge(input, problem, check);
    });
  };
  let pointerDown = false;
  settleField(cosmos, cosmosProblem, checkCosmosDestination);
  settleField(eth, ethProblem, checkEthDestination);

  const save = button('Save safe destinations', async () => {
    if (save.disabled) return;
    const c = judge(cosmos, cosmosProblem, checkCosmosDestination);
    const e = judge(eth, ethProblem, checkEthDestination);
    if (!c.ok || !e.ok) {
      feedback.showError(SAFE_FORM_REFUSED);
      (c.ok ? eth : cosmos).focus();
      return;
    }
    // The wallet refuses its own addresses, but only after the password: say so before.
    const ownVelk = session.snapshot.accounts.map((account) => account.velk_address);
    const ownEth = session.snapshot.accounts.map((account) => (account.eth_address ?? '').toLowerCase());
    const ownSide = c.value !== null && ownVelk.includes(c.value) ? cosmos
      : e.value !== null && ownEth.includes(e.value.toLowerCase()) ? eth : null;
    if (ownSide !== null) {
      feedback.showError(SAFE_OWN_ADDRESS);
      ownSide.focus();
      return;
    }
    feedback.say(SAFE_WAITING, 'progress');
    const failure = await runBusy(save, () => native.setSafeAddress({ cosmos: c.value, eth: e.value }));
    if (failure !== null) {
      feedback.fail(failure, 'safe');
      return;
    }
    feedback.say('Saved.', 'success', NOTE_CLEAR_MS);
    await load();
  });
  save.setAttribute('data-testid', 'safe-save');
  const form = el('form', { class: 'stack', attrs: { novalidate: '' } },
    el('label', { class: 'stack' }, el('span', { text: 'VELK destination' }), cosmos),
    cosmosProblem,
    el('label', { class: 'stack' }, el('span', { text: 'Ethereum destination' }), eth),
    ethProblem,
    note, save, feedback.node);
  form.addEventListener('pointerdown', () => {
    pointerDown = true;
  }, { capture: true });
  const release = (): void => {
    setTimeout(() => {
      pointerDown = false;
    }, 0);
  };
  document.addEventListener('pointerup', release, { capture: true });
  document.addEventListener('pointercancel', release, { capture: true });
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    save.click();
  });
  container.append(el('p', { class: 'muted', text: SAFE_INTRO }), current, stateText, form);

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
    // Only an unlocked wallet offers the form: elsewhere the view says what is true instead.
    form.hidden = snap.state !== 'unlocked';
    const text = SAFE_STATE_TEXT[snap.state];
    stateText.textContent = text ?? '';
    stateText.hidden = text === undefined;
    if (snap.state !== lastState) {
      lastState = snap.state;
      if (hasVault) void load();
      else current.replaceChildren();
    }
  });
}

function addressInput(testId: string): HTMLInputElement {
  return el('input', { class: 'mono', attrs: { type: 'text', spellcheck: 'false', autocomplete: 'off', 'data-testid': testId } });
}

function fieldProblem(id: string): HTMLElement {
  const node = el('p', { class: 'field-problem', attrs: { id, 'data-testid': id, role: 'alert' } });
  node.hidden = true;
  return node;
}
