import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mountApp } from '../src/app';
import { Session } from '../src/session';
import { ACCOUNT0, ACCOUNT1, type FakeBridge, type Handler, installBridge, refuse, removeBridge, settle } from './bridge';

const HOSTILE = '<img src=x onerror="window.owned=1">';

function wallet(overrides: Record<string, Handler> = {}): FakeBridge {
  return installBridge({
    vault_status: () => true,
    device_can_sign: () => true,
    vault_unlocked: () => true,
    account_address: () => 'velk1aaa',
    eth_address: () => '0xAbC0000000000000000000000000000000000001',
    accounts_list: () => [ACCOUNT0, ACCOUNT1],
    get_safe_address: () => ({ cosmos: null, eth: null }),
    app_version: () => '1.3.0',
    update_notice: () => ({ version: '1.3.0', notes: '', download_page: 'https://example.invalid/#downloads' }),
    vault_lock: () => null,
    ...overrides,
  });
}

let root: HTMLElement;
let session: Session;
beforeEach(() => {
  root = document.createElement('div');
  document.body.replaceChildren(root);
  session = new Session();
  window.localStorage.clear();
});
afterEach(() => {
  session.dispose();
  removeBridge();
});

async function mount(): Promise<void> {
  const check = mountApp(root, session);
  await session.start(null);
  await check();
  await settle();
}

const q = (id: string): HTMLElement | null => root.querySelector(`[data-testid="${id}"]`);

describe('the page', () => {
  it('shows both addresses of an unlocked wallet in monospace, and the version', async () => {
    wallet();
    await mount();
    expect(q('velk-address')?.textContent).toBe('velk1aaa');
    expect(q('eth-address')?.textContent).toBe('0xAbC0000000000000000000000000000000000001');
    expect(q('velk-address')?.classList.contains('mono')).toBe(true);
    expect(q('app-version')?.textContent).toBe('1.3.0');
    expect(q('update-notice')).toBeNull();
  });

  it('offers create with 24 words by default and sends the chosen count', async () => {
    const bridge = wallet({ vault_status: () => false, vault_secure: () => null });
    await mount();
    const select = q('word-count') as HTMLSelectElement;
    expect(select.value).toBe('24');
    expect(q('action-import')).not.toBeNull();
    expect(q('action-key')).not.toBeNull();
    expect(q('action-unlock')).toBeNull();
    select.value = '12';
    select.dispatchEvent(new Event('change'));
    q('action-create')?.click();
    await settle();
    expect(bridge.calls.find((c) => c.name === 'vault_secure')?.args).toEqual({ action: 'create', words: 12 });
  });

  it('renders error texts as text, never as markup', async () => {
    wallet({ vault_unlocked: () => false, vault_secure: refuse(HOSTILE) });
    await mount();
    q('action-unlock')?.click();
    await settle();
    const error = q('vault-error');
    expect(error?.textContent).toBe(HOSTILE);
    expect(error?.hidden).toBe(false);
    expect(root.querySelector('img')).toBeNull();
  });

  it('marks the running action busy until the native dialog closes', async () => {
    let finish: () => void = () => undefined;
    wallet({ vault_unlocked: () => false, vault_secure: () => new Promise<null>((r) => (finish = () => r(null))) });
    await mount();
    q('action-unlock')?.click();
    await settle();
    const unlock = q('action-unlock') as HTMLButtonElement;
    expect(unlock.disabled).toBe(true);
    expect(unlock.getAttribute('aria-busy')).toBe('true');
    expect((q('action-forget') as HTMLButtonElement).disabled).toBe(true);
    finish();
    await settle();
    expect((q('action-unlock') as HTMLButtonElement).disabled).toBe(false);
  });

  it('adds, selects and hides accounts, reading the list again after each', async () => {
    let accounts = [ACCOUNT0, ACCOUNT1];
    const bridge = wallet({
      accounts_list: () => accounts,
      account_add: () => {
        const added = { ...ACCOUNT1, index: 2, velk_address: 'velk1ccc' };
        accounts = [...accounts, added];
        return added;
      },
      account_select: (args) => {
        accounts = accounts.map((a) => ({ ...a, active: a.index === args.index }));
        return null;
      },
      account_retire: refuse('account not found'),
    });
    await mount();
    q('tab-accounts')?.click();
    q('account-add')?.click();
    await settle();
    expect(root.querySelectorAll('li.account')).toHaveLength(3);
    q('account-select-2')?.click();
    await settle();
    expect(bridge.calls.find((c) => c.name === 'account_select')?.args).toEqual({ index: 2 });
    expect(root.querySelector('li.account.active')?.getAttribute('data-index')).toBe('2');
    expect(q('account-select-2')).toBeNull();
    q('account-hide-0')?.click();
    await settle();
    expect(bridge.calls.find((c) => c.name === 'account_retire')?.args).toEqual({ index: 0, hidden: true });
    expect(q('accounts-error')?.textContent).toBe('account not found');
  });

  it('shows an update notice for a newer version and remembers "Not now"', async () => {
    wallet({ update_notice: () => ({ version: '1.10.0', notes: HOSTILE, download_page: 'https://example.invalid/#downloads' }) });
    await mount();
    const notice = q('update-notice');
    expect(notice?.textContent).toContain('1.10.0');
    expect(notice?.textContent).toContain(HOSTILE);
    expect(root.querySelector('img')).toBeNull();
    const later = Array.from(notice?.querySelectorAll('button') ?? []).find((b) => b.textContent === 'Not now');
    later?.click();
    expect(q('update-notice')).toBeNull();
    expect(window.localStorage.getItem('wallet.updateDismissedVersion')).toBe('1.10.0');
  });

  it('writes a failed update check to the console only', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    wallet({ update_notice: refuse('update check failed: timed out') });
    await mount();
    expect(warn).toHaveBeenCalledWith('[update check]', 'update check failed: timed out');
    expect(q('update-notice')).toBeNull();
  });

  it('shows a view-only wallet with its address, the restore actions and no way to add accounts', async () => {
    const bridge = wallet({ device_can_sign: () => false, view_address: () => 'velk1view' });
    await mount();
    expect(q('velk-address')?.textContent).toBe('velk1view');
    expect(q('eth-address')).toBeNull();
    expect(bridge.names()).not.toContain('eth_address');
    expect(q('action-restore')).not.toBeNull();
    expect(q('action-restore_key')).not.toBeNull();
    expect(q('action-unlock')).toBeNull();
    expect(q('action-create')).toBeNull();
    expect(q('account-add')?.hidden).toBe(true);
  });

  it('offers to check again while the state cannot be read', async () => {
    const bridge = wallet({ vault_status: refuse('command vault_status not found') });
    await mount();
    expect(root.querySelector('section.vault')?.getAttribute('data-state')).toBe('checking');
    bridge.handlers.vault_status = () => false;
    q('action-retry')?.click();
    await settle();
    expect(root.querySelector('section.vault')?.getAttribute('data-state')).toBe('absent');
  });

  it('asks for the Ethereum address once per account, not on every update', async () => {
    const bridge = wallet({ vault_unlocked: () => true });
    await mount();
    await session.reloadAccounts();
    await settle();
    expect(bridge.names().filter((n) => n === 'eth_address')).toHaveLength(1);
  });

  it('moves between tabs with the arrow keys', async () => {
    wallet();
    await mount();
    const tab = (id: string): HTMLElement => q(`tab-${id}`) as HTMLElement;
    tab('wallet').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    expect(tab('accounts').getAttribute('aria-selected')).toBe('true');
    expect(root.querySelector('#view-accounts')?.hasAttribute('hidden')).toBe(false);
    expect(root.querySelector('#view-wallet')?.hasAttribute('hidden')).toBe(true);
    tab('accounts').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
    tab('wallet').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
    expect(tab('safety').getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement).toBe(tab('safety'));
  });

  it('saves safe destinations through the native dialog and shows its refusal', async () => {
    const bridge = wallet({ set_safe_address: refuse('wrong password') });
    await mount();
    q('tab-safety')?.click();
    (q('safe-cosmos') as HTMLInputElement).value = ' velk1safe ';
    q('safe-save')?.click();
    await settle();
    expect(bridge.calls.find((c) => c.name === 'set_safe_address')?.args).toEqual({ req: { cosmos: 'velk1safe', eth: null } });
    expect(root.querySelector('.view form .error')?.textContent).toBe('wrong password');
  });
});
