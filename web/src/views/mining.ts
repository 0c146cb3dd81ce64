// Mining with the active account for a pool. The page asks the native side to start its miner with
// the pool from the page's own settings; a build without a miner says so, and the page tells the
// person in its own words and turns the switch back off. While the switch is on, the page asks
// every 5 s whether the miner still runs.

import * as native from '../native';
import type { Session, SessionSnapshot } from '../session';
import { el, Feedback, NOTE_CLEAR_MS } from '../ui';
import { field } from './forms';

export const MINING_POLL_MS = 5_000;
export const MINING_DEFAULT_PORT = 3333;
export const MINING_THREADS = 2;
const HOST_KEY = 'wallet.mining.host';
const PORT_KEY = 'wallet.mining.port';

export const MINING_TEXT = {
  notBuilt: 'This build of VELK Wallet has no miner, so mining is not available here.',
  host: 'Enter the pool\'s host name.',
  port: 'Enter a port from 1 to 65535.',
  stopped: 'The miner stopped.',
  noAccount: 'Choose an account to mine with.',
};

// The native side's text for a build without a miner.
export function isNotBuilt(reason: unknown): boolean {
  return /not built/i.test(native.errorText(reason));
}

function stored(name: string): string | null {
  try {
    return window.localStorage.getItem(name);
  } catch {
    return null;
  }
}

function store(name: string, value: string): void {
  try {
    window.localStorage.setItem(name, value);
  } catch {
    // a setting that cannot be kept is asked for again next time
  }
}

export function mountMiningPanel(container: HTMLElement, session: Session): () => void {
  const feedback = new Feedback('mining');
  const host = field('Pool host', 'mining-host');
  const port = field('Pool port', 'mining-port', { inputmode: 'numeric' });
  host.input.value = stored(HOST_KEY) ?? '';
  port.input.value = stored(PORT_KEY) ?? String(MINING_DEFAULT_PORT);
  const toggle = el('input', { attrs: { type: 'checkbox', role: 'switch', 'data-testid': 'mining-switch' } });
  const section = el('section', { class: 'stack mining', attrs: { role: 'group', 'aria-label': 'Mining' } },
    el('h2', { text: 'Mining' }), host.node, port.node,
    el('label', { class: 'check' }, toggle, el('span', { text: 'Mine with the active account' })), feedback.node);
  container.append(section);

  let account: string | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;

  const stopPolling = (): void => {
    if (timer !== null) clearInterval(timer);
    timer = null;
  };

  const off = (): void => {
    stopPolling();
    toggle.checked = false;
    toggle.setAttribute('aria-checked', 'false');
  };

  const poll = async (): Promise<void> => {
    let running = false;
    try {
      running = await native.minerRunning();
    } catch {
      running = false;
    }
    if (!running && toggle.checked) {
      off();
      feedback.say(MINING_TEXT.stopped, 'info', NOTE_CLEAR_MS);
    }
  };

  const start = async (): Promise<void> => {
    const hostText = host.input.value.trim();
    const portText = port.input.value.trim();
    const portNumber = /^[0-9]{1,5}$/.test(portText) ? Number(portText) : NaN;
    const hostOk = host.judge(hostText === '' ? MINING_TEXT.host : null);
    const portOk = port.judge(portNumber >= 1 && portNumber <= 65535 ? null : MINING_TEXT.port);
    if (account === null) feedback.showError(MINING_TEXT.noAccount);
    if (!hostOk || !portOk || account === null) {
      off();
      return;
    }
    store(HOST_KEY, hostText);
    store(PORT_KEY, String(portNumber));
    feedback.clear();
    try {
      await native.minerStart({ host: hostText, port: portNumber, account, threads: MINING_THREADS, light: true });
    } catch (reason) {
      off();
      if (isNotBuilt(reason)) feedback.say(MINING_TEXT.notBuilt, 'info');
      else feedback.fail(reason);
      return;
    }
    stopPolling();
    timer = setInterval(() => void poll(), MINING_POLL_MS);
  };

  toggle.addEventListener('change', () => {
    toggle.setAttribute('aria-checked', String(toggle.checked));
    if (toggle.checked) {
      void start();
      return;
    }
    stopPolling();
    feedback.clear();
    void native.minerStop().catch((reason) => feedback.fail(reason));
  });

  const unsubscribe = session.subscribe((snap: SessionSnapshot) => {
    const active = snap.accounts.find((item) => item.active);
    account = active?.velk_address ? active.velk_address : null;
  });
  return () => {
    stopPolling();
    unsubscribe();
  };
}
