import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mountApp } from '../src/app';
import { UNKNOWN_NATIVE_TEXT } from '../src/messages';
import { savedChanged } from '../src/saved';
import { Session } from '../src/session';
import { button, openView, withBusy } from '../src/ui';
import { ACCOUNT0, ACCOUNT1, type FakeBridge, type Handler, installBridge, refuse, removeBridge, settle } from './bridge';

const HOSTILE = '<img src=x onerror="window.owned=1">';
// A 20-byte address with the prefix "velk" (made by an independent bech32 encoder).
const SAFE_VELK = 'velk1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnes9wff';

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

  it('says why the wallet locked by itself', async () => {
    vi.useFakeTimers();
    try {
      const bridge = wallet();
      await mount();
      bridge.handlers.vault_unlocked = () => false;
      await vi.advanceTimersByTimeAsync(30_000);
      await settle();
      expect(q('vault-note')?.textContent).toBe('Locked after 5 minutes without activity. Unlock it to go on.');
    } finally {
      vi.useRealTimers();
    }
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

  it.each([
    ['cancelled: on Unlock again', () => { throw 'Cancelled in native wallet dialog'; }, 'action-unlock'],
    ['unlocked: on the action in its place', () => null, 'action-lock'],
  ])('keeps the focus on the wallet\'s actions after an unlock %s', async (_what, secure, focused) => {
    let unlocked = false;
    wallet({ vault_unlocked: () => unlocked, vault_secure: () => { const answer = secure(); unlocked = true; return answer; } });
    await mount();
    q('action-unlock')?.focus();
    q('action-unlock')?.click();
    for (let i = 0; i < 5; i++) await settle();
    if (focused === 'action-unlock') expect(q('action-unlock')).not.toBeNull();
    expect(document.activeElement).toBe(q(focused) ?? 'missing');
  });

  it('gives the focus back to a busy button once its work is over, unless something else took it', async () => {
    const go = button('Go', () => undefined);
    const other = button('Other', () => undefined);
    root.append(go, other);
    go.focus();
    // A disabled button drops the focus to the page's top, as the browser does.
    await withBusy(go, async () => go.blur());
    expect(document.activeElement).toBe(go);
    await withBusy(go, async () => other.focus());
    expect(document.activeElement).toBe(other);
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
    // A native text the page has no words for comes with a plain sentence, the text under Details.
    expect(q('accounts-error')?.textContent).toBe(UNKNOWN_NATIVE_TEXT);
    expect(q('accounts-detail')?.textContent).toContain('account not found');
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

  it('shows every group, moves within a group with the arrow keys and opens a view from a link', async () => {
    wallet();
    await mount();
    const tab = (id: string): HTMLElement => q(`tab-${id}`) as HTMLElement;
    const group = (id: string): HTMLElement => q(`group-${id}`) as HTMLElement;
    const shown = (id: string): boolean => root.querySelector(`#view-${id}`)?.hasAttribute('hidden') === false;
    expect(Array.from(root.querySelectorAll('.groups button'), (node) => node.firstChild?.textContent)).toEqual(
      ['Wallet', 'Chains', 'Staking', 'Swap & move', 'Bonds & pools', 'Provider', 'Recovery', 'Safety']);
    // Arrows stay inside the group, wrapping at its ends.
    tab('wallet').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    expect(tab('accounts').getAttribute('aria-selected')).toBe('true');
    expect(shown('accounts')).toBe(true);
    expect(shown('wallet')).toBe(false);
    tab('accounts').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true }));
    expect(shown('wallet')).toBe(true);
    tab('wallet').dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
    expect(document.activeElement).toBe(tab('accounts'));
    // Only the chosen tab of a group is a Tab stop (the group buttons are plain buttons).
    expect(tab('accounts').tabIndex).toBe(0);
    expect(tab('wallet').tabIndex).toBe(-1);
    // A group opens the view it showed last, and shows its own tabs only.
    group('staking').click();
    expect(shown('staking')).toBe(true);
    expect(group('staking').getAttribute('aria-current')).toBe('true');
    expect(root.querySelector<HTMLElement>('#tabs-staking')?.hidden).toBe(false);
    expect(root.querySelector<HTMLElement>('#tabs-wallet')?.hidden).toBe(true);
    tab('staking').dispatchEvent(new KeyboardEvent('keydown', { key: 'End', bubbles: true }));
    expect(shown('governance')).toBe(true);
    group('wallet').click();
    expect(shown('accounts')).toBe(true);
    group('staking').click();
    expect(shown('governance')).toBe(true);
    // A single view's group has no row of tabs; a link elsewhere opens a view in any group.
    group('recovery').click();
    expect(shown('recovery')).toBe(true);
    expect(root.querySelector<HTMLElement>('#tabs-recovery')?.hidden).toBe(true);
    openView(q('velk-address') as HTMLElement, 'ethereum');
    expect(shown('ethereum')).toBe(true);
    expect(group('chains').getAttribute('aria-current')).toBe('true');
    // A tab pressed directly (as the end-to-end run does) opens its group too.
    tab('join').click();
    expect(shown('join')).toBe(true);
    expect(group('deposits').getAttribute('aria-current')).toBe('true');
  });

  it('counts what is unfinished on the Recovery group and follows changes', async () => {
    let txs = [
      { id: 't1', kind: 'cosmos', chain_id: 'velk', hash: 'AA', status: 'pending', request: null, outcome: null },
      { id: 't2', kind: 'cosmos', chain_id: 'velk', hash: 'BB', status: 'included', request: null, outcome: { code: 0, height: '5', block_hash: null } },
    ];
    wallet({
      transaction_list: () => txs,
      transaction_reconcile: () => txs[0],
      operation_list: () => [
        { id: 'o1', root: 'r', kind: 'bond', intent: {}, phase: 'admission_pending', receipt_root: null, terminal_receipt: null, funding: [] },
        { id: 'o2', root: 's', kind: 'bond', intent: {}, phase: 'host_confirmed', receipt_root: null, terminal_receipt: null, funding: [] },
      ],
    });
    await mount();
    const count = q('recovery-count') as HTMLElement;
    expect(count.hidden).toBe(false);
    expect(count.textContent).toBe('2');
    expect(q('group-recovery')?.getAttribute('aria-label')).toBe('Recovery, 2 unfinished');
    txs = [{ ...txs[0], status: 'included', outcome: { code: 0, height: '6', block_hash: null } }, txs[1]];
    savedChanged();
    await settle();
    expect(count.textContent).toBe('1');
  });

  it('counts as Recovery found it after asking the chain again, without the change signal', async () => {
    const pending = { id: 't1', kind: 'cosmos', chain_id: 'velk', hash: 'AA', status: 'pending', request: null, outcome: null };
    let mined = false;
    wallet({
      transaction_list: () => [mined ? { ...pending, status: 'included', outcome: { code: 0, height: '6', block_hash: null } } : pending],
      transaction_reconcile: () => {
        mined = true;
        return { ...pending, status: 'included', outcome: { code: 0, height: '6', block_hash: null } };
      },
      operation_list: () => [],
    });
    await mount();
    await settle();
    expect(q('recovery-count')?.hidden).toBe(true);
    expect(q('group-recovery')?.getAttribute('aria-label')).toBe('Recovery');
  });

  it('saves safe destinations through the native dialog and shows its refusal', async () => {
    const bridge = wallet({ set_safe_address: refuse('wrong password') });
    await mount();
    q('tab-safety')?.click();
    (q('safe-cosmos') as HTMLInputElement).value = ` ${SAFE_VELK} `;
    q('safe-save')?.click();
    await settle();
    expect(bridge.calls.find((c) => c.name === 'set_safe_address')?.args).toEqual({ req: { cosmos: SAFE_VELK, eth: null } });
    expect(root.querySelector('.view form .error')?.textContent).toContain('The password was not accepted');
  });
});

describe('what each state says and offers', () => {
  const text = (id: string): string => q(id)?.textContent ?? '';
  const absent = { vault_status: () => false };
  const locked = { vault_unlocked: () => false, get_safe_address: () => ({ cosmos: SAFE_VELK, eth: null }) };

  it('with no wallet: says so in every view and offers create and import, never unlock', async () => {
    wallet(absent);
    await mount();
    expect(text('wallet-empty')).toContain('no wallet on this device yet');
    expect(text('wallet-empty')).toContain('Create');
    expect(root.textContent).not.toContain('Unlock');
    expect(text('accounts-empty')).toContain('Create or import');
    expect(root.querySelector<HTMLElement>('#view-safety form')?.hidden).toBe(true);
    expect(text('safe-state')).toContain('no wallet on this device yet');
  });

  it('says before "Create wallet" what the native steps will ask', async () => {
    wallet(absent);
    await mount();
    const hint = q('vault-hint') as HTMLElement;
    for (const words of ['SAVED', 'at least 12 characters', 'Enter cancels']) expect(hint.textContent).toContain(words);
    const create = q('action-create') as HTMLElement;
    expect(hint.compareDocumentPosition(create) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
    expect(q('create-steps')?.querySelectorAll('li')).toHaveLength(2);
  });

  it('when locked: shows the safe destinations without a form to change them', async () => {
    const bridge = wallet(locked);
    await mount();
    expect(root.querySelector('#view-safety .safe-current')?.textContent).toContain(SAFE_VELK);
    expect(root.querySelector<HTMLElement>('#view-safety form')?.hidden).toBe(true);
    expect(text('safe-state')).toContain('Unlock it');
    expect(text('wallet-empty')).toContain('locked');
    expect(text('vault-hint')).toContain('Enter in that window cancels');
    expect(bridge.names()).not.toContain('set_safe_address');
  });

  it('when locked: keeps "Remove from this device" apart from "Unlock", marked destructive', async () => {
    wallet(locked);
    await mount();
    const unlock = q('action-unlock') as HTMLElement;
    const forget = q('action-forget') as HTMLElement;
    expect(forget.parentElement).not.toBe(unlock.parentElement);
    expect(forget.closest('[data-testid="danger-zone"]')).not.toBeNull();
    expect(unlock.closest('[data-testid="danger-zone"]')).toBeNull();
    expect(forget.classList.contains('danger')).toBe(true);
    expect(document.getElementById(forget.getAttribute('aria-describedby') ?? '')?.textContent).toContain('recovery phrase');
  });

  it('an unlocked wallet offers the safe-destination form', async () => {
    wallet();
    await mount();
    expect(root.querySelector<HTMLElement>('#view-safety form')?.hidden).toBe(false);
    expect(q('safe-state')?.hidden).toBe(true);
  });
});

describe('progress, results and notes', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const note = (): HTMLElement => q('vault-note') as HTMLElement;
  const error = (): HTMLElement => q('vault-error') as HTMLElement;

  it('shows work in progress while the vault is opened, then the result, which clears', async () => {
    let finish: () => void = () => undefined;
    const bridge = wallet({ vault_unlocked: () => false, vault_secure: () => new Promise<null>((r) => (finish = () => r(null))) });
    await mount();
    q('action-unlock')?.click();
    await settle();
    expect(note().hidden).toBe(false);
    expect(note().dataset.tone).toBe('progress');
    expect(note().textContent).toContain('Unlocking');
    bridge.handlers.vault_unlocked = () => true;
    finish();
    await settle();
    await settle();
    expect(note().textContent).toBe('Unlocked.');
    expect(note().dataset.tone).toBe('success');
    await vi.advanceTimersByTimeAsync(8_000);
    expect(note().hidden).toBe(true);
  });

  it('says "Wallet created" after a successful create', async () => {
    const bridge = wallet({ vault_status: () => false });
    bridge.handlers.vault_secure = () => {
      bridge.handlers.vault_status = () => true;
      return null;
    };
    await mount();
    q('action-create')?.click();
    await settle();
    await settle();
    expect(note().textContent).toContain('Wallet created');
    expect(error().hidden).toBe(true);
  });

  it.each([
    ['unlock', { vault_unlocked: () => false }, 'Not unlocked. Enter cancels this window; press Unlock to confirm.'],
    ['restore', { vault_unlocked: () => false }, 'Cancelled.'],
    ['create', { vault_status: () => false }, 'No wallet was created'],
  ] as Array<[string, Record<string, Handler>, string]>)('a cancel of %s is a neutral note, not a red error', async (action, handlers, words) => {
    wallet({ ...handlers, vault_secure: refuse('Cancelled in native wallet dialog') });
    await mount();
    q(`action-${action}`)?.click();
    await settle();
    expect(error().hidden).toBe(true);
    expect(note().hidden).toBe(false);
    expect(note().getAttribute('role')).toBe('status');
    expect(note().textContent).toContain(words);
    await vi.advanceTimersByTimeAsync(8_000);
    expect(note().hidden).toBe(true);
  });

  it('puts a failed create in plain words, says the words shown are void, and keeps the native text', async () => {
    const rule = 'new passwords must match and contain at least 12 characters';
    wallet({ vault_status: () => false, vault_secure: refuse(rule) });
    await mount();
    q('action-create')?.click();
    await settle();
    expect(error().hidden).toBe(false);
    expect(error().textContent).toContain('at least 12 characters and be typed the same way twice');
    expect(error().textContent).toContain('recovery words shown will not be used');
    const detail = q('vault-detail') as HTMLDetailsElement;
    expect(detail.hidden).toBe(false);
    expect(detail.textContent).toContain(rule);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(error().hidden).toBe(false); // an error stays until the next action
  });

  it('says "another wallet" for a restore with the phrase of another wallet', async () => {
    wallet({ device_can_sign: () => false, view_address: () => 'velk1view', vault_secure: refuse('address encoding failed') });
    await mount();
    q('action-restore')?.click();
    await settle();
    expect(error().textContent).toContain('belongs to another wallet');
    expect(q('vault-detail')?.textContent).toContain('address encoding failed');
  });

  it('clears "Copied" after a moment', async () => {
    wallet();
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: () => Promise.resolve() }, configurable: true });
    await mount();
    (root.querySelector('[aria-label="Copy VELK address"]') as HTMLElement).click();
    await settle();
    expect(q('velk-address-copy-status')?.textContent).toBe('Copied');
    await vi.advanceTimersByTimeAsync(2_000);
    expect(q('velk-address-copy-status')?.textContent).toBe('');
  });

  it('offers no way to set an account label (the wallet keeps labels; the page only shows them)', async () => {
    const bridge = wallet();
    await mount();
    q('tab-accounts')?.click();
    const actions = Array.from(root.querySelectorAll('li.account button')).map((b) => b.textContent);
    expect(actions).not.toContain('Label');
    expect(root.querySelector('li.account input')).toBeNull();
    expect(bridge.calls.map((c) => c.name)).not.toContain('account_set_label');
  });

  it('says "Saved." for safe destinations', async () => {
    const bridge = wallet({ set_safe_address: () => null });
    await mount();
    q('tab-safety')?.click();
    (q('safe-eth') as HTMLInputElement).value = '0X' + 'AB'.repeat(20);
    q('safe-save')?.click();
    await settle();
    expect(bridge.calls.find((c) => c.name === 'set_safe_address')?.args).toEqual({ req: { cosmos: null, eth: '0X' + 'AB'.repeat(20) } });
    expect(q('safe-note')?.textContent).toBe('Saved.');
    await vi.advanceTimersByTimeAsync(8_000);
    expect(q('safe-note')?.hidden).toBe(true);
  });
});

describe('the safe-destination form', () => {
  it.each([
    ['a broken checksum', SAFE_VELK.slice(0, -1) + 'q', '', 'safe-cosmos-problem'],
    ['an address of 32 bytes', 'velk1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnzs23v9ccrydpk8qarc0szl4fcc', '', 'safe-cosmos-problem'],
    ['an Ethereum address with 39 digits', '', '0x' + 'a'.repeat(39), 'safe-eth-problem'],
  ])('refuses %s before asking for the password', async (_title, cosmos, eth, problem) => {
    const bridge = wallet({ set_safe_address: () => null });
    await mount();
    (q('safe-cosmos') as HTMLInputElement).value = cosmos;
    (q('safe-eth') as HTMLInputElement).value = eth;
    q('safe-save')?.click();
    await settle();
    expect(bridge.names()).not.toContain('set_safe_address');
    expect(q(problem)?.hidden).toBe(false);
    expect(q('safe-error')?.textContent).toContain('Nothing was saved');
  });

  it('sends empty sides as null, to clear them', async () => {
    const bridge = wallet({ set_safe_address: () => null, get_safe_address: () => ({ cosmos: SAFE_VELK, eth: null }) });
    await mount();
    (q('safe-cosmos') as HTMLInputElement).value = ' \u00a0';
    q('safe-save')?.click();
    await settle();
    expect(bridge.calls.find((c) => c.name === 'set_safe_address')?.args).toEqual({ req: { cosmos: null, eth: null } });
  });

  it('puts the wallet\'s refusal in plain words and keeps its text', async () => {
    wallet({ set_safe_address: refuse('the safe address must not be one of your own accounts') });
    await mount();
    (q('safe-cosmos') as HTMLInputElement).value = SAFE_VELK;
    q('safe-save')?.click();
    await settle();
    expect(q('safe-error')?.textContent).toContain("not one of the wallet's own accounts");
    expect(q('safe-detail')?.textContent).toContain('the safe address must not be one of your own accounts');
  });

  it('a cancel of the password dialog is a note', async () => {
    wallet({ set_safe_address: refuse('Cancelled in native wallet dialog') });
    await mount();
    (q('safe-cosmos') as HTMLInputElement).value = SAFE_VELK;
    q('safe-save')?.click();
    await settle();
    expect(q('safe-error')?.hidden).toBe(true);
    expect(q('safe-note')?.textContent).toContain('not changed');
  });
});

describe('the update check', () => {
  it.each([
    ['offline', 'update check failed: could not connect'],
    ['a bad manifest', 'bad manifest: unexpected end of input'],
    ['no version', 'manifest has no version'],
  ])('says it could not check when %s', async (_title, reason) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    wallet({ update_notice: refuse(reason) });
    await mount();
    expect(q('update-status')?.textContent).toContain('Could not check for updates');
    expect(q('update-status')?.getAttribute('title')).toBe(reason);
  });

  it('says nothing when the check worked', async () => {
    wallet();
    await mount();
    expect(q('update-status')?.textContent).toBe('');
  });
});
