// The page mounted in a fresh root for each test, with the shell bridge and the stubbed globals
// removed after it. Call once at the top of a test file.

import { afterEach, beforeEach, vi } from 'vitest';
import { mountApp } from '../src/app';
import { Session } from '../src/session';
import { removeBridge, settle } from './bridge';

export interface Page {
  root: HTMLElement;
  session: Session;
  mount(): Promise<void>;
  q(id: string): HTMLElement | null;
  input(id: string): HTMLInputElement;
  // Sets an input's value as typing would, with its input event.
  type(id: string, text: string): void;
  // The text of an element, or '' while it is hidden.
  visibleText(id: string): string;
}

export function usePage(setUp: () => void = () => undefined): Page {
  const page: Page = {
    root: document.createElement('div'),
    session: new Session(),
    async mount() {
      const check = mountApp(page.root, page.session);
      await page.session.start(null);
      await check();
      await settle();
    },
    q: (id) => page.root.querySelector(`[data-testid="${id}"]`),
    input: (id) => page.q(id) as HTMLInputElement,
    type(id, text) {
      page.input(id).value = text;
      page.input(id).dispatchEvent(new Event('input'));
    },
    visibleText: (id) => (page.q(id)?.hidden ? '' : page.q(id)?.textContent ?? ''),
  };
  beforeEach(() => {
    page.root = document.createElement('div');
    document.body.replaceChildren(page.root);
    page.session = new Session();
    setUp();
  });
  afterEach(() => {
    page.session.dispose();
    removeBridge();
    vi.unstubAllGlobals();
  });
  return page;
}
