// The session state of the page. The native side never tells the page that the wallet locked
// itself: the page reads the state at start and after every vault action, sends a keep-alive on
// user input and asks every 30 s whether the wallet is still unlocked.

import * as native from './native';
import type { AccountView, SecureAction, WordCount } from './native';

export type VaultState = 'checking' | 'absent' | 'view-only' | 'locked' | 'unlocked';

export const KEEP_ALIVE_INTERVAL_MS = 15_000;
export const UNLOCKED_POLL_MS = 30_000;
export const VELK_PREFIX = 'velk';
// The wallet locks itself after this long without a keep-alive, and after this long unlocked at all.
export const IDLE_LOCK_MS = 300_000;
export const SESSION_LIMIT_MS = 8 * 3_600_000;

// Why the wallet locked without the person pressing Lock.
export type AutoLock = 'idle' | 'limit';
export const AUTO_LOCK_TEXT: Record<AutoLock, string> = {
  idle: 'Locked after 5 minutes without activity. Unlock it to go on.',
  limit: 'Locked after 8 hours unlocked. Unlock it to go on.',
};

export interface SessionSnapshot {
  state: VaultState;
  // The active account's address with the prefix "velk" (view-only and unlocked only).
  address: string | null;
  addressError: string | null;
  accounts: AccountView[];
  accountsError: string | null;
  // The error text of the last vault action, shown until the next one.
  error: string | null;
  // The vault action that is running, if any.
  busy: SecureAction | 'lock' | null;
  // The last vault action that ended, with its error text (null when it succeeded); a new
  // object each time, so that a view can tell one ending from the next. Null before the first.
  finished: FinishedAction | null;
  // Set when the page found the wallet locked by itself; cleared by the next vault action.
  autoLocked: AutoLock | null;
}

export interface FinishedAction {
  action: SecureAction | 'lock';
  error: string | null;
}

// The actions that each state offers.
export function actionsFor(state: VaultState): SecureAction[] {
  switch (state) {
    case 'absent':
      return ['create', 'import', 'key'];
    case 'locked':
      return ['unlock', 'restore', 'restore_key', 'forget'];
    case 'view-only':
      return ['restore', 'restore_key'];
    default:
      return [];
  }
}

export interface Timers {
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  now(): number;
}

const realTimers: Timers = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
  now: () => Date.now(),
};

type Listener = (snapshot: SessionSnapshot) => void;

const INPUT_EVENTS = ['mousedown', 'keydown', 'wheel', 'touchstart'] as const;

export class Session {
  private snap: SessionSnapshot = {
    state: 'checking',
    address: null,
    addressError: null,
    accounts: [],
    accountsError: null,
    error: null,
    busy: null,
    finished: null,
    autoLocked: null,
  };
  private listeners = new Set<Listener>();
  private poll: unknown = null;
  private lastKeepAlive = -Infinity;
  private unlockedAt: number | null = null;
  private generation = 0;
  private readonly onInput = (): void => this.noteInput();
  private inputTarget: EventTarget | null = null;

  constructor(private readonly timers: Timers = realTimers) {}

  get snapshot(): SessionSnapshot {
    return this.snap;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    listener(this.snap);
    return () => this.listeners.delete(listener);
  }

  // Starts listening for user input on `target` and reads the state.
  start(target: EventTarget | null = typeof document === 'undefined' ? null : document): Promise<void> {
    if (target && !this.inputTarget) {
      this.inputTarget = target;
      for (const type of INPUT_EVENTS) target.addEventListener(type, this.onInput, { capture: true, passive: true });
    }
    return this.refresh();
  }

  dispose(): void {
    this.stopPoll();
    if (this.inputTarget) {
      for (const type of INPUT_EVENTS) this.inputTarget.removeEventListener(type, this.onInput, { capture: true });
      this.inputTarget = null;
    }
    this.listeners.clear();
  }

  // Reads the state from the native side, in the order the native side expects.
  async refresh(): Promise<void> {
    const generation = ++this.generation;
    const current = (): boolean => generation === this.generation;
    let exists: boolean;
    try {
      exists = await native.vaultStatus();
    } catch {
      if (current()) this.enter('checking');
      return;
    }
    if (!current()) return;
    if (!exists) {
      this.enter('absent');
      return;
    }
    let canSign: boolean;
    try {
      canSign = await native.deviceCanSign();
    } catch {
      canSign = true; // not known to be view-only: the unlock question decides
    }
    if (!current()) return;
    if (!canSign) {
      await this.loadAccountData(generation, 'view-only', () => native.viewAddress(VELK_PREFIX));
      return;
    }
    let unlocked = false;
    try {
      unlocked = await native.vaultUnlocked();
    } catch {
      unlocked = false;
    }
    if (!current()) return;
    if (!unlocked) {
      this.enter('locked');
      return;
    }
    await this.loadAccountData(generation, 'unlocked', () => native.accountAddress(VELK_PREFIX));
  }

  // Re-reads the active address and the account list after an account change.
  async reloadAccounts(): Promise<void> {
    const state = this.snap.state;
    if (state !== 'unlocked' && state !== 'view-only') return;
    const generation = ++this.generation;
    await this.loadAccountData(generation, state, () =>
      state === 'unlocked' ? native.accountAddress(VELK_PREFIX) : native.viewAddress(VELK_PREFIX),
    );
  }

  // Runs a vault action; whatever its outcome, the state is read again afterwards.
  async secure(action: SecureAction, words: WordCount = 24): Promise<void> {
    if (this.snap.busy) return;
    this.update({ busy: action, error: null, autoLocked: null });
    let error: string | null = null;
    try {
      await native.vaultSecure(action, action === 'create' ? words : null);
    } catch (reason) {
      error = native.errorText(reason);
    }
    await this.refresh();
    this.update({ busy: null, error, finished: { action, error } });
  }

  async lock(): Promise<void> {
    if (this.snap.busy) return;
    this.update({ busy: 'lock', error: null, autoLocked: null });
    let error: string | null = null;
    try {
      await native.vaultLock();
    } catch (reason) {
      error = native.errorText(reason);
    }
    await this.refresh();
    this.update({ busy: null, error, finished: { action: 'lock', error } });
  }

  // User input while unlocked: a keep-alive, at most once every 15 s.
  noteInput(): void {
    if (this.snap.state !== 'unlocked') return;
    const now = this.timers.now();
    if (now - this.lastKeepAlive < KEEP_ALIVE_INTERVAL_MS) return;
    this.lastKeepAlive = now;
    native.vaultKeepAlive().then(
      (seconds) => {
        // 0: the wallet has locked itself meanwhile.
        if (seconds === 0 && this.snap.state === 'unlocked') {
          this.update({ autoLocked: this.lockCause() });
          void this.refresh();
        }
      },
      () => undefined,
    );
  }

  // The 30 s check while unlocked: a wallet that is no longer unlocked is locked for good.
  async checkUnlocked(): Promise<void> {
    if (this.snap.state !== 'unlocked') return;
    const generation = this.generation;
    let unlocked = false;
    try {
      unlocked = await native.vaultUnlocked();
    } catch {
      unlocked = false;
    }
    if (unlocked || generation !== this.generation || this.snap.state !== 'unlocked') return;
    ++this.generation;
    this.update({ autoLocked: this.lockCause() });
    try {
      await native.vaultLock();
    } catch {
      // the state below is what the page shows either way
    }
    this.enter('locked');
  }

  // What locked a wallet that the page found locked without a Lock of its own: the time limit
  // of an unlocked session when that has run out, else the time without activity.
  private lockCause(): AutoLock {
    const since = this.unlockedAt === null ? 0 : this.timers.now() - this.unlockedAt;
    return since >= SESSION_LIMIT_MS ? 'limit' : 'idle';
  }

  private async loadAccountData(
    generation: number,
    state: 'view-only' | 'unlocked',
    address: () => Promise<string>,
  ): Promise<void> {
    const [addr, accounts] = await Promise.allSettled([address(), native.accountsList()]);
    if (generation !== this.generation) return;
    this.enter(state, {
      address: addr.status === 'fulfilled' ? addr.value : null,
      addressError: addr.status === 'rejected' ? native.errorText(addr.reason) : null,
      accounts: accounts.status === 'fulfilled' ? accounts.value : [],
      accountsError: accounts.status === 'rejected' ? native.errorText(accounts.reason) : null,
    });
  }

  private enter(state: VaultState, data: Partial<SessionSnapshot> = {}): void {
    const wasUnlocked = this.snap.state === 'unlocked';
    this.update({ address: null, addressError: null, accounts: [], accountsError: null, ...data, state });
    if (state === 'unlocked' && !wasUnlocked) {
      this.lastKeepAlive = -Infinity;
      this.unlockedAt = this.timers.now();
      this.startPoll();
    } else if (state !== 'unlocked') {
      this.stopPoll();
    }
  }

  private startPoll(): void {
    this.stopPoll();
    this.poll = this.timers.setInterval(() => void this.checkUnlocked(), UNLOCKED_POLL_MS);
  }

  private stopPoll(): void {
    if (this.poll !== null) {
      this.timers.clearInterval(this.poll);
      this.poll = null;
    }
  }

  private update(data: Partial<SessionSnapshot>): void {
    this.snap = { ...this.snap, ...data };
    for (const listener of [...this.listeners]) listener(this.snap);
  }
}
