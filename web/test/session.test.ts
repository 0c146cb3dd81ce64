import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { actionsFor, Session, SESSION_LIMIT_MS, type VaultState } from '../src/session';
import { ACCOUNT0, ACCOUNT1, type FakeBridge, type Handler, installBridge, refuse, removeBridge, settle } from './bridge';

function wallet(overrides: Record<string, Handler> = {}): FakeBridge {
  return installBridge({
    vault_status: () => true,
    device_can_sign: () => true,
    vault_unlocked: () => true,
    account_address: () => 'velk1aaa',
    view_address: () => 'velk1view',
    accounts_list: () => [ACCOUNT0, ACCOUNT1],
    vault_keep_alive: () => 300,
    vault_lock: () => null,
    vault_secure: () => null,
    ...overrides,
  });
}

let session: Session;
beforeEach(() => {
  vi.useFakeTimers();
  session = new Session();
});
afterEach(() => {
  session.dispose();
  vi.useRealTimers();
  removeBridge();
});

describe('reading the state', () => {
  const cases: Array<[string, Record<string, Handler>, VaultState, string[]]> = [
    ['status fails', { vault_status: refuse('boom') }, 'checking', ['vault_status']],
    ['no vault', { vault_status: () => false }, 'absent', ['vault_status']],
    ['view only', { device_can_sign: () => false }, 'view-only', ['vault_status', 'device_can_sign', 'view_address', 'accounts_list']],
    ['locked', { vault_unlocked: () => false }, 'locked', ['vault_status', 'device_can_sign', 'vault_unlocked']],
    ['unlock question fails', { vault_unlocked: refuse('x') }, 'locked', ['vault_status', 'device_can_sign', 'vault_unlocked']],
    ['unlocked', {}, 'unlocked', ['vault_status', 'device_can_sign', 'vault_unlocked', 'account_address', 'accounts_list']],
  ];
  it.each(cases)('%s', async (_title, handlers, state, calls) => {
    const bridge = wallet(handlers);
    await session.refresh();
    expect(session.snapshot.state).toBe(state);
    expect(bridge.names()).toEqual(calls);
    const prefixes = bridge.calls.filter((c) => c.name.endsWith('_address')).map((c) => c.args);
    for (const args of prefixes) expect(args).toEqual({ prefix: 'velk' });
  });

  it('keeps the address and accounts of an unlocked wallet, and drops them on lock', async () => {
    wallet();
    await session.refresh();
    expect(session.snapshot.address).toBe('velk1aaa');
    expect(session.snapshot.accounts.map((a) => a.index)).toEqual([0, 1]);
    wallet({ vault_unlocked: () => false });
    await session.refresh();
    expect(session.snapshot).toMatchObject({ state: 'locked', address: null, accounts: [] });
  });

  it('shows the address error when the address cannot be read', async () => {
    wallet({ account_address: refuse('vault is locked') });
    await session.refresh();
    expect(session.snapshot).toMatchObject({ state: 'unlocked', address: null, addressError: 'vault is locked' });
  });

  it('a later read wins over an earlier one that answers late', async () => {
    let release: (value: boolean) => void = () => undefined;
    wallet({ vault_status: () => new Promise<boolean>((resolve) => (release = resolve)) });
    const first = session.refresh();
    wallet({ vault_status: () => false });
    await session.refresh();
    release(true);
    await first;
    expect(session.snapshot.state).toBe('absent');
  });
});

describe('vault actions', () => {
  it.each([
    ['absent', ['create', 'import', 'key']],
    ['locked', ['unlock', 'restore', 'restore_key', 'forget']],
    ['view-only', ['restore', 'restore_key']],
    ['unlocked', []],
    ['checking', []],
  ] as const)('offered in %s', (state, actions) => {
    expect(actionsFor(state)).toEqual(actions);
  });

  it('creates with 24 words unless told otherwise, and reads the state again', async () => {
    const bridge = wallet({ vault_status: () => false });
    await session.refresh();
    bridge.calls.length = 0;
    bridge.handlers.vault_status = () => true;
    await session.secure('create');
    expect(bridge.calls[0]).toEqual({ name: 'vault_secure', args: { action: 'create', words: 24 } });
    expect(bridge.names().slice(1, 4)).toEqual(['vault_status', 'device_can_sign', 'vault_unlocked']);
    expect(session.snapshot).toMatchObject({ state: 'unlocked', busy: null, error: null });
    await session.secure('create', 12);
    expect(bridge.calls.filter((c) => c.name === 'vault_secure')[1].args).toEqual({ action: 'create', words: 12 });
  });

  it('shows the error text and still reads the state again', async () => {
    const bridge = wallet({ vault_unlocked: () => false, vault_secure: refuse('wrong password') });
    await session.refresh();
    bridge.calls.length = 0;
    await session.secure('unlock');
    expect(bridge.names()).toEqual(['vault_secure', 'vault_status', 'device_can_sign', 'vault_unlocked']);
    expect(bridge.calls[0].args).toEqual({ action: 'unlock', words: null });
    expect(session.snapshot).toMatchObject({ state: 'locked', error: 'wrong password', busy: null });
  });

  it('is busy while the native dialog is open and refuses a second action', async () => {
    let finish: () => void = () => undefined;
    const bridge = wallet({ vault_unlocked: () => false, vault_secure: () => new Promise<null>((r) => (finish = () => r(null))) });
    await session.refresh();
    const running = session.secure('unlock');
    await settle();
    expect(session.snapshot.busy).toBe('unlock');
    await session.secure('forget');
    finish();
    await running;
    expect(bridge.calls.filter((c) => c.name === 'vault_secure')).toHaveLength(1);
    expect(session.snapshot.busy).toBeNull();
  });
});

describe('while unlocked', () => {
  it('sends a keep-alive on input at most every 15 s', async () => {
    const bridge = wallet();
    await session.start(document);
    const keepAlives = (): number => bridge.names().filter((n) => n === 'vault_keep_alive').length;
    document.dispatchEvent(new MouseEvent('mousedown'));
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    document.dispatchEvent(new WheelEvent('wheel'));
    expect(keepAlives()).toBe(1);
    vi.advanceTimersByTime(14_999);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    expect(keepAlives()).toBe(1);
    vi.advanceTimersByTime(1);
    document.dispatchEvent(new Event('touchstart'));
    expect(keepAlives()).toBe(2);
  });

  it('sends no keep-alive while locked', async () => {
    const bridge = wallet({ vault_unlocked: () => false });
    await session.start(document);
    document.dispatchEvent(new MouseEvent('mousedown'));
    expect(bridge.names()).not.toContain('vault_keep_alive');
  });

  it('reads the state again when the keep-alive finds the wallet locked', async () => {
    const bridge = wallet({ vault_keep_alive: () => 0 });
    await session.start(document);
    bridge.handlers.vault_unlocked = () => false;
    document.dispatchEvent(new MouseEvent('mousedown'));
    await settle();
    expect(session.snapshot.state).toBe('locked');
    expect(session.snapshot.autoLocked).toBe('idle');
  });

  it.each([
    ['after a few minutes', 300_000, 'idle'],
    ['after the 8 hours an unlocked session may last', SESSION_LIMIT_MS, 'limit'],
  ] as const)('says why the wallet locked by itself %s, until the next vault action', async (_title, after, cause) => {
    const bridge = wallet();
    await session.start(document);
    await vi.advanceTimersByTimeAsync(after);
    bridge.handlers.vault_unlocked = () => false;
    await vi.advanceTimersByTimeAsync(30_000);
    await settle();
    expect(session.snapshot.state).toBe('locked');
    expect(session.snapshot.autoLocked).toBe(cause);
    bridge.handlers.vault_unlocked = () => true;
    await session.secure('unlock');
    expect(session.snapshot.autoLocked).toBeNull();
  });

  it.each([
    ['answers false', () => false],
    ['fails', refuse('bridge gone')],
  ] as Array<[string, Handler]>)('locks when the 30 s check %s', async (_title, answer) => {
    const bridge = wallet();
    await session.start(document);
    bridge.calls.length = 0;
    await vi.advanceTimersByTimeAsync(29_999);
    expect(bridge.names()).toEqual([]);
    bridge.handlers.vault_unlocked = answer;
    await vi.advanceTimersByTimeAsync(1);
    await settle();
    expect(bridge.names()).toEqual(['vault_unlocked', 'vault_lock']);
    expect(session.snapshot.state).toBe('locked');
    bridge.calls.length = 0;
    await vi.advanceTimersByTimeAsync(90_000);
    expect(bridge.names()).toEqual([]); // no more polling once locked
  });

  it('keeps polling while the wallet stays unlocked', async () => {
    const bridge = wallet();
    await session.start(document);
    bridge.calls.length = 0;
    await vi.advanceTimersByTimeAsync(90_000);
    expect(bridge.names()).toEqual(['vault_unlocked', 'vault_unlocked', 'vault_unlocked']);
    expect(session.snapshot.state).toBe('unlocked');
  });

  it('lock calls vault_lock and reads the state again', async () => {
    const bridge = wallet();
    await session.start(document);
    bridge.calls.length = 0;
    bridge.handlers.vault_unlocked = () => false;
    await session.lock();
    expect(bridge.names()).toEqual(['vault_lock', 'vault_status', 'device_can_sign', 'vault_unlocked']);
    expect(session.snapshot.state).toBe('locked');
    expect(session.snapshot.autoLocked).toBeNull();
  });
});
