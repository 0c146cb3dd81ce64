// Pieces shared by the payment views: labelled inputs with a problem line under them, amounts in
// whole units with the base-unit value beside them, and the texts for states without a wallet.

import { formatUnits, isBaseUnits } from '../amounts';
import { assetOf, shortDenom } from '../assets';
import type { Session, SessionSnapshot, VaultState } from '../session';
import { el } from '../ui';

export const PAYMENT_STATE_TEXT: Partial<Record<VaultState, string>> = {
  checking: 'Reading the wallet on this device…',
  absent: 'There is no wallet on this device yet. Create or import one (above) first.',
  locked: 'The wallet is locked. Unlock it (above) to see balances and send.',
  'view-only': 'This device can only view this wallet, so it cannot sign here. Restore it from its recovery phrase to send.',
};

// Keeps a payment view in step with the wallet: without an unlocked wallet the view shows what is
// true instead of its body; `changed` runs when the state or anything `keyOf` names has changed.
// Returns the unsubscribe function.
export function followWallet(
  session: Session,
  stateText: HTMLElement,
  body: HTMLElement,
  keyOf: (snap: SessionSnapshot) => unknown[],
  changed: (snap: SessionSnapshot) => void,
): () => void {
  let shown: string | null = null;
  return session.subscribe((snap: SessionSnapshot) => {
    const text = snap.state === 'unlocked' ? undefined : PAYMENT_STATE_TEXT[snap.state];
    stateText.textContent = text ?? '';
    stateText.hidden = text === undefined;
    body.hidden = snap.state !== 'unlocked';
    const key = JSON.stringify([snap.state, ...keyOf(snap)]);
    if (key === shown) return;
    shown = key;
    changed(snap);
  });
}

export interface Field {
  input: HTMLInputElement;
  problem: HTMLElement;
  node: HTMLElement;
  // Shows the problem (or clears it with null); true when there is none.
  judge(problem: string | null): boolean;
}

export function field(label: string, testId: string, attrs: Record<string, string> = {}): Field {
  const input = el('input', {
    class: 'mono',
    attrs: { type: 'text', spellcheck: 'false', autocomplete: 'off', 'data-testid': testId, ...attrs },
  });
  const problem = el('p', { class: 'field-problem', attrs: { id: `${testId}-problem`, 'data-testid': `${testId}-problem`, role: 'alert' } });
  problem.hidden = true;
  input.setAttribute('aria-describedby', problem.id);
  input.addEventListener('input', () => {
    problem.hidden = true;
    input.removeAttribute('aria-invalid');
  });
  const node = el('div', { class: 'stack' }, el('label', { class: 'stack' }, el('span', { text: label }), input), problem);
  return {
    input,
    problem,
    node,
    judge(text: string | null): boolean {
      problem.textContent = text ?? '';
      problem.hidden = text === null;
      if (text === null) input.removeAttribute('aria-invalid');
      else input.setAttribute('aria-invalid', 'true');
      return text === null;
    },
  };
}

// A line under a field's input that says what the field is; read with the field.
export function hinted(item: Field, text: string): Field {
  const id = `${item.input.getAttribute('data-testid') ?? ''}-hint`;
  const hint = el('p', { class: 'muted small field-hint', text, attrs: { id, 'data-testid': id } });
  item.input.closest('label')?.after(hint);
  item.input.setAttribute('aria-describedby', `${id} ${item.input.getAttribute('aria-describedby') ?? ''}`.trim());
  return item;
}

// "1.5 VELK" with the base units ("1500000 uvelk") beside it, smaller, and as the title.
export function amountView(base: string, decimals: number, symbol: string, unit: string, testId: string): HTMLElement {
  const baseText = `${base} ${unit}`;
  return el('span', { class: 'amount', attrs: { 'data-testid': testId, 'data-base': base, title: baseText } },
    el('strong', { class: 'mono', text: `${formatUnits(base, decimals)} ${symbol}` }),
    el('span', { class: 'muted small', text: ` (${baseText})` }));
}

// A coin by the name a person reads ("123.45 pool 3492 shares", "2 ATOM") with its base units
// beside it; a denomination shown shortened has its full name under Details.
export function coinView(amount: string, denom: string, testId: string, on: 'osmosis' | null = null): HTMLElement {
  const asset = assetOf(denom, on);
  const short = shortDenom(denom);
  const whole = asset.decimals !== null && isBaseUnits(amount) ? formatUnits(amount, asset.decimals) : amount;
  const node = el('span', { class: 'amount', attrs: { 'data-testid': testId, 'data-base': amount, title: `${amount} ${denom}` } },
    el('strong', { class: 'mono', text: `${whole} ${asset.name}` }));
  if (asset.decimals !== null) node.append(el('span', { class: 'muted small mono', text: ` (${amount} ${short})` }));
  if (short !== denom) {
    node.append(el('details', { class: 'small' }, el('summary', { text: 'Details' }),
      el('code', { class: 'mono', text: denom, attrs: { 'data-testid': `${testId}-denom` } })));
  }
  return node;
}

// A list of label and value rows.
export function facts(rows: [string, Node | string][]): HTMLElement {
  const list = el('dl', { class: 'safe-current' });
  for (const [label, value] of rows) {
    list.append(el('dt', { text: label }), typeof value === 'string' ? el('dd', { class: 'mono', text: value }) : el('dd', {}, value));
  }
  return list;
}

// A group of fields with its button; Enter in a field presses the button.
export function form(title: string, ...children: Node[]): HTMLElement {
  const node = el('div', { class: 'stack', attrs: { role: 'group', 'aria-label': title } }, el('h2', { text: title }), ...children);
  node.addEventListener('keydown', (event) => {
    const target = event.target as HTMLElement;
    if (event.key !== 'Enter' || target.tagName !== 'INPUT') return;
    event.preventDefault();
    node.querySelector<HTMLButtonElement>('button:not(.secondary)')?.click();
  });
  return node;
}

// Warnings a person must confirm before an approval is asked for. `pass` shows the warnings and
// holds the action back until the box under them is ticked for exactly these warnings; with no
// warnings it lets the action through and shows nothing.
export interface WarningGate {
  node: HTMLElement;
  pass(warnings: string[]): boolean;
  reset(): void;
}

export const WARNING_CONFIRM = 'I have checked this and want to go on';
export const WARNING_HELD = 'Read the warning above. Tick the box under it to go on anyway; nothing was sent.';

export function warningGate(testId: string): WarningGate {
  const list = el('ul', { class: 'warning-list', attrs: { 'data-testid': `${testId}-warnings` } });
  const box = el('input', { attrs: { type: 'checkbox', 'data-testid': `${testId}-confirm` } });
  const node = el('div', { class: 'warnings', attrs: { role: 'alert' } }, list,
    el('label', { class: 'check' }, box, el('span', { text: WARNING_CONFIRM })));
  node.hidden = true;
  let shown = '';
  const reset = (): void => {
    shown = '';
    box.checked = false;
    list.replaceChildren();
    node.hidden = true;
  };
  return {
    node,
    reset,
    pass(warnings: string[]): boolean {
      if (warnings.length === 0) {
        reset();
        return true;
      }
      const key = JSON.stringify(warnings);
      if (key === shown && box.checked) return true;
      shown = key;
      box.checked = false;
      list.replaceChildren(...warnings.map((text) => el('li', { text })));
      node.hidden = false;
      return false;
    },
  };
}

// Empties the fields after a payment went out, so that one more click cannot pay again.
export function clearFields(...fields: Field[]): void {
  for (const item of fields) {
    item.input.value = '';
    item.judge(null);
  }
}
