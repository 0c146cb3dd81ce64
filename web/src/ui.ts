// Small DOM helpers. Every text from the native side or from the user is set as text, never as
// markup.

type Child = Node | string | null | undefined | false;

export function el<K extends keyof HTMLElementTagNameMap>(
  tag: K,
  props: { class?: string; text?: string; attrs?: Record<string, string> } = {},
  ...children: Child[]
): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  if (props.class) node.className = props.class;
  if (props.text !== undefined) node.textContent = props.text;
  if (props.attrs) for (const [key, value] of Object.entries(props.attrs)) node.setAttribute(key, value);
  for (const child of children) {
    if (child === null || child === undefined || child === false) continue;
    node.append(child);
  }
  return node;
}

export function button(label: string, onClick: () => unknown, className = ''): HTMLButtonElement {
  const node = el('button', { class: className, text: label, attrs: { type: 'button' } });
  node.addEventListener('click', () => void onClick());
  return node;
}

// Runs `work` with the button marked busy (disabled, aria-busy) and gives its error text, if any.
export async function withBusy(target: HTMLButtonElement, work: () => Promise<unknown>): Promise<string | null> {
  if (target.disabled) return null;
  target.disabled = true;
  target.setAttribute('aria-busy', 'true');
  target.classList.add('busy');
  try {
    await work();
    return null;
  } catch (reason) {
    return reason instanceof Error ? reason.message : String(reason);
  } finally {
    target.disabled = false;
    target.removeAttribute('aria-busy');
    target.classList.remove('busy');
  }
}

export function errorLine(text: string | null): HTMLElement {
  const node = el('p', { class: 'error', attrs: { role: 'alert' } });
  node.textContent = text ?? '';
  node.hidden = !text;
  return node;
}

export function setError(node: HTMLElement, text: string | null): void {
  node.textContent = text ?? '';
  node.hidden = !text;
}

// Copies a text to the clipboard; falls back to a selection copy where the clipboard interface
// is not available.
export async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // fall through to the selection copy
    }
  }
  const area = el('textarea', { class: 'copy-buffer', attrs: { readonly: '', 'aria-hidden': 'true' } });
  area.value = text;
  document.body.append(area);
  area.select();
  const copied = document.execCommand('copy');
  area.remove();
  if (!copied) throw new Error('copy is not available here');
}

// An address (or another value) in monospace with a copy button.
export function copyField(label: string, value: string, testId: string): HTMLElement {
  const text = el('code', { class: 'mono value', text: value, attrs: { 'data-testid': testId } });
  const status = el('span', { class: 'copy-status', attrs: { 'aria-live': 'polite' } });
  const copy = button('Copy', async () => {
    try {
      await copyText(value);
      status.textContent = 'Copied';
    } catch (reason) {
      status.textContent = reason instanceof Error ? reason.message : String(reason);
    }
  }, 'small');
  copy.setAttribute('aria-label', `Copy ${label}`);
  return el('div', { class: 'field' }, el('div', { class: 'field-label', text: label }), el('div', { class: 'field-row' }, text, copy), status);
}
