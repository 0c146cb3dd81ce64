// Small DOM helpers. Every text from the native side or from the user is set as text, never as
// markup.

import { type ErrorContext, explain } from './messages';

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

// True when no control holds the focus (a disabled or removed one drops it to the page's top).
export function focusLost(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}

// Runs `work` with the button marked busy (disabled, aria-busy) and gives its error text, if any.
// A button that had the focus gets it back when it is still on the page and nothing else took it
// meanwhile: disabling it dropped the focus to the page's top.
export async function withBusy(target: HTMLButtonElement, work: () => Promise<unknown>): Promise<string | null> {
  if (target.disabled) return null;
  const focused = document.activeElement === target;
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
    if (focused && target.isConnected && focusLost()) target.focus();
  }
}

// Says `text` to assistive technology through the page's one polite live region (visually
// hidden), for a result that has no note of its own on the screen.
export function announce(text: string): void {
  let region = document.getElementById('velk-live');
  if (region === null) {
    region = el('div', { class: 'visually-hidden', attrs: { id: 'velk-live', role: 'status', 'aria-live': 'polite', 'data-testid': 'live-region' } });
    document.body.append(region);
  }
  // Emptied first, so that the same text said twice is announced twice.
  region.textContent = '';
  region.textContent = text;
}

// Puts the focus on the first of `candidates` that is on the page and can take it: the control or
// row acted on when it is still there, else what took its place.
export function focusFirst(...candidates: (HTMLElement | null | undefined)[]): void {
  for (const node of candidates) {
    if (!node || !node.isConnected || (node instanceof HTMLButtonElement && node.disabled) || node.hidden) continue;
    node.focus();
    return;
  }
}

// The control acted on went away (hidden, or drawn anew without it): when the focus was on it, or
// fell to the page's top with it, it goes to the first of `next` that can take it, so that the
// next Tab goes on from there and not from the page's top.
export function focusInstead(gone: HTMLElement, ...next: (HTMLElement | null | undefined)[]): void {
  const active = document.activeElement;
  if (active === gone || (active !== null && gone.contains(active)) || focusLost()) focusFirst(...next);
}

// The same, giving the reason itself (null when the work succeeded), so that a reason that carries
// more than its text (such as the network's own words) reaches the view whole.
export async function runBusy(target: HTMLButtonElement, work: () => Promise<unknown>): Promise<unknown> {
  let reason: unknown = null;
  const text = await withBusy(target, async () => {
    try {
      await work();
    } catch (caught) {
      reason = caught;
      throw caught;
    }
  });
  return text === null ? null : reason ?? text;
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

// Asks the page to show one of its views (by its id, such as "recovery"): the event bubbles from
// `from` to the page, which selects the tab and, with `focus`, puts the focus on the element of
// that view whose test id it names (a row the person is sent to), when the view shows it.
export const OPEN_VIEW_EVENT = 'velk-open-view';

// Sent (not bubbling) to a view's panel each time the page shows it, after it was hidden.
export const VIEW_SHOWN_EVENT = 'velk-view-shown';

export interface OpenViewRequest {
  id: string;
  focus?: string;
}

export function openView(from: HTMLElement, id: string, focus?: string): void {
  const detail: OpenViewRequest = focus === undefined ? { id } : { id, focus };
  from.dispatchEvent(new CustomEvent(OPEN_VIEW_EVENT, { detail, bubbles: true }));
}

// How long a note that reports a finished step stays before it clears itself.
export const NOTE_CLEAR_MS = 8_000;
export const COPIED_CLEAR_MS = 2_000;

export type NoteTone = 'progress' | 'success' | 'info';

// What a view says about its last action: an error (red, with the native text behind a
// "Details" disclosure when the page has put it in other words) or a neutral note (work in
// progress, a result, a cancel). A note can clear itself after a while; an error stays until the
// next action. Test ids: `<id>-error`, `<id>-detail`, `<id>-note`.
export class Feedback {
  readonly node: HTMLElement;
  readonly error: HTMLElement;
  readonly note: HTMLElement;
  private readonly detail: HTMLDetailsElement;
  private readonly detailText: HTMLElement;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(id: string) {
    this.error = errorLine(null);
    this.error.setAttribute('data-testid', `${id}-error`);
    this.detailText = el('code', { class: 'mono small' });
    this.detail = el('details', { class: 'error-detail', attrs: { 'data-testid': `${id}-detail` } },
      el('summary', { text: 'Details' }), this.detailText);
    this.detail.hidden = true;
    this.note = el('p', { class: 'note', attrs: { role: 'status', 'aria-live': 'polite', 'data-testid': `${id}-note` } });
    this.note.hidden = true;
    this.node = el('div', { class: 'feedback' }, this.error, this.detail, this.note);
  }

  // A failure, put in plain words where the page knows the text; a cancel becomes a note.
  fail(reason: unknown, context: ErrorContext = 'general'): void {
    const explained = explain(reason, context);
    if (explained.tone === 'cancelled') {
      this.say(explained.text, 'info', NOTE_CLEAR_MS);
      return;
    }
    this.showError(explained.text, explained.detail);
  }

  showError(text: string, detail: string | null = null): void {
    this.clearNote();
    setError(this.error, text);
    this.detailText.textContent = detail ?? '';
    this.detail.hidden = detail === null;
    this.detail.open = false;
  }

  // A neutral note; with `clearAfterMs` it clears itself after that long, and with `detail` the
  // text it puts in plain words goes under "Details" (cleared with the note).
  say(text: string, tone: NoteTone, clearAfterMs: number | null = null, detail: string | null = null): void {
    this.clearError();
    this.clearNote();
    this.note.textContent = text;
    this.note.dataset.tone = tone;
    this.note.hidden = false;
    this.detailText.textContent = detail ?? '';
    this.detail.hidden = detail === null;
    this.detail.open = false;
    if (clearAfterMs !== null) this.timer = setTimeout(() => this.clearNote(), clearAfterMs);
  }

  clear(): void {
    this.clearError();
    this.clearNote();
  }

  private clearError(): void {
    setError(this.error, null);
    this.detailText.textContent = '';
    this.detail.hidden = true;
  }

  private clearNote(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    if (!this.note.hidden && this.error.hidden) {
      this.detailText.textContent = '';
      this.detail.hidden = true;
    }
    this.note.textContent = '';
    this.note.hidden = true;
    delete this.note.dataset.tone;
  }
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

// An address (or another value) in monospace with a copy button. "Copied" clears itself.
export function copyField(label: string, value: string, testId: string): HTMLElement {
  const text = el('code', { class: 'mono value', text: value, attrs: { 'data-testid': testId } });
  const status = el('span', { class: 'copy-status', attrs: { 'aria-live': 'polite', 'data-testid': `${testId}-copy-status` } });
  let timer: ReturnType<typeof setTimeout> | null = null;
  const show = (message: string, failed: boolean): void => {
    if (timer !== null) clearTimeout(timer);
    status.textContent = message;
    status.classList.toggle('failed', failed);
    timer = setTimeout(() => {
      status.textContent = '';
      timer = null;
    }, failed ? NOTE_CLEAR_MS : COPIED_CLEAR_MS);
  };
  const copy = button('Copy', async () => {
    try {
      await copyText(value);
      show('Copied', false);
    } catch (reason) {
      show(`Could not copy: ${reason instanceof Error ? reason.message : String(reason)}`, true);
    }
  }, 'small');
  copy.setAttribute('aria-label', `Copy ${label}`);
  return el('div', { class: 'field' }, el('div', { class: 'field-label', text: label }), el('div', { class: 'field-row' }, text, copy), status);
}
