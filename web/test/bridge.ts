// A stand-in for the shell's invoke bridge: answers from a table of handlers and records every
// call in order. A handler that throws makes the call reject with the thrown text, as the
// bridge rejects with the command's error text.

// `progress` is the function the page gave the bridge to hear how far a long call has gone.
export type Handler = (args: Record<string, unknown>, progress?: (taken: number, total: number) => void) => unknown | Promise<unknown>;

export interface Call {
  name: string;
  args: Record<string, unknown>;
}

export interface FakeBridge {
  calls: Call[];
  handlers: Record<string, Handler>;
  names(): string[];
}

export function installBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const fake: FakeBridge = {
    calls: [],
    handlers,
    names: () => fake.calls.map((call) => call.name),
  };
  const invoke = async (name: string, args: Record<string, unknown> = {}, progress?: (taken: number, total: number) => void): Promise<unknown> => {
    fake.calls.push({ name, args });
    const handler = fake.handlers[name];
    if (!handler) throw `command ${name} not found`;
    try {
      return await handler(args, progress);
    } catch (reason) {
      throw reason instanceof Error ? reason.message : reason;
    }
  };
  Object.defineProperty(window, 'velk', { value: { invoke }, configurable: true, writable: true });
  return fake;
}

// evm_vault_swap_list as the wallet answers it: every row, or with "unfinished" only the rows with
// something left to do (all but the three final statuses).
// With "limit" and "after", the part of the list after that hash, as long as "limit" at most (the
// list is taken to be in the wallet's order already).
export function swapListHandler(list: () => unknown[]): Handler {
  const finished = ['delivered', 'source_reverted_manual', 'closed_never_mined', 'left_receipt_gone'];
  return (args) => {
    let rows = list();
    if (typeof args?.after === 'string') {
      const after = args.after.toLowerCase();
      rows = rows.filter((item) => String((item as { pay_tx?: unknown }).pay_tx ?? '').toLowerCase() > after);
    }
    if (typeof args?.limit === 'number') rows = rows.slice(0, args.limit);
    return args?.unfinished === true
      ? rows.filter((item) => !finished.includes((item as { status?: unknown }).status as string))
      : rows;
  };
}

export function removeBridge(): void {
  delete (window as { velk?: unknown }).velk;
}

export function refuse(text: string): Handler {
  return () => {
    throw text;
  };
}

// Lets every queued promise job run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}

export const ACCOUNT0 = { index: 0, label: 'main', velk_address: 'velk1aaa', eth_address: '0xAbC', active: true, hidden: false };
export const ACCOUNT1 = { index: 1, label: '', velk_address: 'velk1bbb', eth_address: null, active: false, hidden: false };

// What every view asks for when the page starts, answered for an unlocked wallet of `account`
// with nothing saved.
export function startHandlers(account: typeof ACCOUNT0 = ACCOUNT0): Record<string, Handler> {
  return {
    vault_status: () => true,
    device_can_sign: () => true,
    vault_unlocked: () => true,
    account_address: () => account.velk_address,
    accounts_list: () => [account],
    get_safe_address: () => null,
    app_version: () => '1.3.0',
    update_notice: () => ({ version: '1.3.0', notes: '', download_page: '' }),
    vault_lock: () => null,
    transaction_list: () => [],
    operation_list: () => [],
    basis_load: () => '',
  };
}

// A wallet in `state` whose active account is `velkAddress`, able to simulate.
export function walletIn(state: 'unlocked' | 'locked' | 'view-only', velkAddress: string, overrides: Record<string, Handler> = {}): FakeBridge {
  return installBridge({
    ...startHandlers({ ...ACCOUNT0, velk_address: velkAddress }),
    device_can_sign: () => state !== 'view-only',
    vault_unlocked: () => state === 'unlocked',
    simulate: () => ({ gas_used: '100000' }),
    ...overrides,
  });
}
