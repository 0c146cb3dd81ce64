import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mountApp } from '../src/app';
import { BASIS_TEXT } from '../src/views/basis';
import { MINING_POLL_MS, MINING_TEXT } from '../src/views/mining';
import { Session } from '../src/session';
import { type FakeBridge, type Handler, installBridge, refuse, removeBridge, settle, startHandlers } from './bridge';

let root: HTMLElement;
let session: Session;
beforeEach(() => {
  root = document.createElement('div');
  document.body.replaceChildren(root);
  session = new Session();
  window.localStorage.clear();
  // The views that read balances ask the chain; nothing here is about them.
  vi.stubGlobal('fetch', async () => new Response(JSON.stringify({ balances: [] }), { status: 200 }));
});
afterEach(() => {
  session.dispose();
  removeBridge();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function mount(overrides: Record<string, Handler> = {}): Promise<FakeBridge> {
  const bridge = installBridge({ ...startHandlers(), ...overrides });
  const check = mountApp(root, session);
  await session.start(null);
  await check();
  await settle();
  return bridge;
}

const q = <T extends HTMLElement = HTMLElement>(id: string): T => {
  const node = root.querySelector<T>(`[data-testid="${id}"]`);
  if (!node) throw new Error(`no ${id}`);
  return node;
};

function type(id: string, value: string): void {
  const input = q<HTMLInputElement>(id);
  input.value = value;
  input.dispatchEvent(new Event('input'));
}

function choose(id: string, value: string): void {
  const select = q<HTMLSelectElement>(id);
  select.value = value;
  select.dispatchEvent(new Event('change'));
}

const saved = (bridge: FakeBridge): unknown[] =>
  JSON.parse(String(bridge.calls.filter((call) => call.name === 'basis_save').reverse()[0]?.args.json));

describe('the cost basis of the active account', () => {
  it('records a purchase in whole units with its base units, lists it and sums it', async () => {
    let text = '';
    const bridge = await mount({ basis_load: () => text, basis_save: (args) => { text = String(args.json); return null; } });
    expect(q('basis-empty').textContent).toBe(BASIS_TEXT.none);
    choose('basis-asset', 'uvelk');
    type('basis-amount', '1.5');
    type('basis-usd', '3');
    type('basis-date', '2026-03-04');
    type('basis-ref', 'first');
    q('basis-add').click();
    await settle();
    expect(saved(bridge)).toEqual([{ denom: 'uvelk', amount: '1.5', amountBaseUnits: '1500000', amountDecimals: 6, costUsd: '3',
      ts: Date.parse('2026-03-04T00:00:00Z'), kind: 'buy', ref: 'first' }]);
    expect(q('basis-event-0').textContent).toContain('Bought 1.5 VELK (1500000 uvelk) for $3');
    expect(q('basis-totals').textContent).toContain('$3.00');
    expect(q('basis-totals').textContent).toContain('$2.00');
    expect(q<HTMLInputElement>('basis-amount').value).toBe('');
  });

  it('shows the problem of each field and saves nothing', async () => {
    const bridge = await mount({ basis_save: () => null });
    type('basis-amount', '1.1234567');
    type('basis-usd', '$3');
    type('basis-date', 'tomorrow');
    q('basis-add').click();
    await settle();
    expect(q('basis-amount-problem').textContent).toBe('At most 6 digits after the decimal point.');
    expect(q('basis-usd-problem').textContent).toBe(BASIS_TEXT.usd);
    expect(q('basis-date-problem').textContent).toBe(BASIS_TEXT.date);
    expect(bridge.names()).not.toContain('basis_save');
  });

  it('edits and deletes an event, deleting only after a second press', async () => {
    let text = JSON.stringify([
      { denom: 'uatom', amount: '2', costUsd: '20', ts: 1, kind: 'buy' },
      { denom: 'uatom', amount: '1', costUsd: '0', proceedsUsd: '15', ts: 2, kind: 'sell' },
    ]);
    const bridge = await mount({ basis_load: () => text, basis_save: (args) => { text = String(args.json); return null; } });
    expect(q('basis-events').firstElementChild?.textContent).toContain('Sold 1 ATOM');
    q('basis-edit-0').click();
    type('basis-usd', '30');
    q('basis-add').click();
    await settle();
    expect((saved(bridge)[0] as { costUsd: string }).costUsd).toBe('30');
    q('basis-delete-1').click();
    await settle();
    expect(bridge.names().filter((name) => name === 'basis_save')).toHaveLength(1);
    q('basis-delete-1').focus();
    q('basis-delete-1').click();
    await settle();
    expect(saved(bridge)).toHaveLength(1);
    expect(q('basis-totals').textContent).toContain('$30.00');
    // The deleted event's row is gone: the focus is on the event now in its place.
    expect(document.activeElement).toBe(q('basis-event-0'));
  });

  it('shows an unreadable record as such and writes over it only when asked twice', async () => {
    const bridge = await mount({ basis_load: () => '{"not":"a list"}', basis_save: () => null });
    expect(q('basis-unreadable').hidden).toBe(false);
    expect(q('basis-unreadable').textContent).toContain(`${BASIS_TEXT.unreadable}: the text is not a list of events.`);
    expect(q('basis-unreadable').textContent).toContain('{"not":"a list"}');
    expect(q('basis-add').closest<HTMLElement>('[role="group"]')?.hidden).toBe(true);
    q('basis-replace').click();
    await settle();
    expect(bridge.names()).not.toContain('basis_save');
    q('basis-replace').click();
    await settle();
    expect(bridge.calls[bridge.calls.length - 1]).toEqual({ name: 'basis_save', args: { key: expect.any(String), json: '[]' } });
    expect(q('basis-unreadable').hidden).toBe(true);
  });
  it('shows an unreadable file beside a readable local copy and keeps the readable one when asked twice', async () => {
    const mine = JSON.stringify([{ denom: 'uatom', amount: '2', costUsd: '20', ts: 1, kind: 'buy' }]);
    window.localStorage.setItem('wallet.costBasis.velk1aaa', mine);
    const bridge = await mount({ basis_load: () => '[{"damaged"', basis_save: () => null });
    expect(q('basis-unreadable').textContent).toContain(`${BASIS_TEXT.fileCopy}: the text is not JSON.`);
    expect(q('basis-unreadable').textContent).toContain(`${BASIS_TEXT.localCopy}: ${BASIS_TEXT.readableCopy(1)}.`);
    expect(q('basis-copy-file').textContent).toContain('[{"damaged"');
    expect(q('basis-copy-local').textContent).toContain(mine);
    expect(bridge.names()).not.toContain('basis_save');
    q('basis-keep').click();
    await settle();
    expect(bridge.names()).not.toContain('basis_save');
    q('basis-keep').click();
    await settle();
    expect(saved(bridge)).toEqual(JSON.parse(mine));
    expect(q('basis-unreadable').hidden).toBe(true);
    expect(q('basis-totals').textContent).toContain('$20.00');
  });
});

describe('mining', () => {
  const NOT_BUILT = 'native miner is not built into this binary';

  it('sends the request of the settings and shows that this build has no miner, switching back off', async () => {
    const bridge = await mount({ miner_start: refuse(NOT_BUILT), miner_running: () => false });
    type('mining-host', 'pool.example');
    const toggle = q<HTMLInputElement>('mining-switch');
    toggle.checked = true;
    toggle.dispatchEvent(new Event('change'));
    await settle();
    expect(bridge.calls.find((call) => call.name === 'miner_start')?.args).toEqual(
      { req: { host: 'pool.example', port: 3333, account: 'velk1aaa', threads: 2, light: true } });
    expect(q('mining-note').textContent).toBe(MINING_TEXT.notBuilt);
    expect(toggle.checked).toBe(false);
    expect(window.localStorage.getItem('wallet.mining.host')).toBe('pool.example');
  });

  it('asks for a host and a valid port before starting', async () => {
    const bridge = await mount({ miner_start: refuse(NOT_BUILT) });
    type('mining-port', '70000');
    const toggle = q<HTMLInputElement>('mining-switch');
    toggle.checked = true;
    toggle.dispatchEvent(new Event('change'));
    await settle();
    expect(q('mining-host-problem').textContent).toBe(MINING_TEXT.host);
    expect(q('mining-port-problem').textContent).toBe(MINING_TEXT.port);
    expect(toggle.checked).toBe(false);
    expect(bridge.names()).not.toContain('miner_start');
  });

  it('polls whether the miner runs every 5 s only while the switch is on', async () => {
    let running = true;
    const bridge = await mount({ miner_start: () => null, miner_stop: () => null, miner_running: () => running });
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'setTimeout', 'clearTimeout'] });
    type('mining-host', 'pool.example');
    const toggle = q<HTMLInputElement>('mining-switch');
    toggle.checked = true;
    toggle.dispatchEvent(new Event('change'));
    await settle();
    const polls = (): number => bridge.names().filter((name) => name === 'miner_running').length;
    await vi.advanceTimersByTimeAsync(MINING_POLL_MS * 2);
    expect(polls()).toBe(2);
    toggle.checked = false;
    toggle.dispatchEvent(new Event('change'));
    await settle();
    expect(bridge.names()).toContain('miner_stop');
    await vi.advanceTimersByTimeAsync(MINING_POLL_MS * 3);
    expect(polls()).toBe(2);
    toggle.checked = true;
    toggle.dispatchEvent(new Event('change'));
    await settle();
    running = false;
    await vi.advanceTimersByTimeAsync(MINING_POLL_MS);
    expect(toggle.checked).toBe(false);
    expect(q('mining-note').textContent).toBe(MINING_TEXT.stopped);
    await vi.advanceTimersByTimeAsync(MINING_POLL_MS * 2);
    expect(polls()).toBe(3);
  });
});
