import { describe, expect, it, vi } from 'vitest';
import { SWAP_POOL_ADDRESS, SWAP_RAILS } from '../src/generated/commands';
import type { EvmVaultSwapReview } from '../src/generated/commands';
import {
  buildReview, explorerUrl, FOLLOW_TEXT, followSwap, type FollowClock, mountVaultSwapsView, NEEDS_RECONCILE_WORDS,
  NEVER_MINABLE_TEXT, neverMinable, reconcileError, reconcilePause, RECONCILE_STOP_MS, reviewProblems, STATUS_WORDS,
  ROWS_PER_BATCH, SWAP_FIELD_HINTS, SWAP_STEPS, SWAPS_PER_PART, type SwapReconcileCall, forgetReconcileStates, noteReconcileState, swapNextStep, swapUnfinished,
  type SwapReconcileReply, swapRow, swapTxRequest, UNKNOWN_STATUS_WORDS, vaultCallData,
} from '../src/views/vaultSwaps';
import { Session } from '../src/session';
import { ACCOUNT0, type FakeBridge, installBridge, refuse, settle, swapListHandler } from './bridge';
import { usePage } from './page';

const POOL_HEX = SWAP_POOL_ADDRESS.slice(2);
const OWNER = '0x1111111111111111111111111111111111111111';
const VAULT = '0x2222222222222222222222222222222222222222';
const ZERO_WORD = '0'.repeat(64);

describe('the vault call data', () => {
  it.each([
    ['1', `${'0'.repeat(63)}1`],
    ['1000000000000000000', `${'0'.repeat(49)}de0b6b3a7640000`],
    [((1n << 256n) - 1n).toString(), 'f'.repeat(64)],
  ])('amount %s', (amount, word) => {
    const data = vaultCallData(SWAP_POOL_ADDRESS, amount)!;
    expect(data).toBe(`0xf4c6d9e0${'0'.repeat(24)}${POOL_HEX}${word}${ZERO_WORD}`);
    // 100 bytes; the last word is left for the wallet's binding digest.
    expect((data.length - 2) / 2).toBe(100);
    expect(data.slice(-64)).toBe(ZERO_WORD);
  });

  it.each([[(1n << 256n).toString()], ['0'], ['01'], [''], ['1.5'], ['-1']])('refuses the amount "%s"', (amount) => {
    expect(vaultCallData(SWAP_POOL_ADDRESS, amount)).toBeNull();
  });
});

const FORM = {
  amountBase: '1000', targetAsset: 'atom', targetDenom: 'uatom', recipient: 'cosmos1recipient', minOutputBase: '5',
  accountId: 'acct-7', to: VAULT,
};

describe('the review per rail', () => {
  it.each([
    ['eth-cosmos', 'ethereum-eth-atom-opening', 'ueth', 'ATOM', 'uatom'],
    ['pol-cosmos', 'polygon-pol-atom-opening', 'upol', 'ATOM', 'uatom'],
    ['eth-pol', 'ethereum-eth-pol-opening', 'ueth', 'POL', 'upol'],
    ['pol-eth', 'polygon-pol-eth-opening', 'upol', 'ETH', 'ueth'],
  ])('%s', (rail, route, payDenom, asset, denom) => {
    const review = buildReview('0xABCDEFabcdef0000000000000000000000000000', { ...FORM, rail })!;
    expect(review).toEqual({
      owner: '0xabcdefabcdef0000000000000000000000000000', source_amount_base_units: '1000', rail, route_id: route,
      target_asset: asset, target_denom: denom, recipient: 'cosmos1recipient', min_output_base: '5', pool: SWAP_POOL_ADDRESS,
      account_id: 'acct-7', pay_denom: payDenom,
    });
    expect(reviewProblems(review)).toEqual({});
  });

  it('knows exactly the four rails of the journal', () => {
    expect(SWAP_RAILS.map((row) => row.rail)).toEqual(['eth-cosmos', 'pol-cosmos', 'eth-pol', 'pol-eth']);
    expect(buildReview(OWNER, { ...FORM, rail: 'eth-sol' })).toBeNull();
  });

  const base = buildReview(OWNER, { ...FORM, rail: 'eth-cosmos' })!;
  it.each<[string, Partial<EvmVaultSwapReview>, keyof EvmVaultSwapReview]>([
    ['an amount with a leading zero', { source_amount_base_units: '01' }, 'source_amount_base_units'],
    ['a zero amount', { source_amount_base_units: '0' }, 'source_amount_base_units'],
    ['an amount of 2^256', { source_amount_base_units: (1n << 256n).toString() }, 'source_amount_base_units'],
    ['a least output "00"', { min_output_base: '00' }, 'min_output_base'],
    ['a recipient with "="', { recipient: 'cosmos1a=b' }, 'recipient'],
    ['a recipient with a line break', { recipient: 'cosmos1a\nb' }, 'recipient'],
    ['a recipient with a carriage return', { recipient: 'cosmos1a\rb' }, 'recipient'],
    ['a non-ASCII recipient', { recipient: 'cosmos1é' }, 'recipient'],
    ['a recipient ending in a space', { recipient: 'cosmos1a ' }, 'recipient'],
    ['an empty recipient', { recipient: '' }, 'recipient'],
    ['an empty account id', { account_id: '' }, 'account_id'],
    ['a lower-case target asset', { target_asset: 'Atom', route_id: 'ethereum-eth-atom-opening' }, 'target_asset'],
    ['a route of another rail', { route_id: 'polygon-pol-atom-opening' }, 'route_id'],
    ['another pool', { pool: VAULT }, 'pool'],
    ['a pay denomination of another rail', { pay_denom: 'upol' }, 'pay_denom'],
  ])('refuses %s', (_what, change, key) => {
    const problems = reviewProblems({ ...base, ...change });
    expect(Object.keys(problems)).toEqual([key]);
  });

  it('holds the fixed target of eth-pol whatever was typed', () => {
    const review = buildReview(OWNER, { ...FORM, rail: 'eth-pol', targetAsset: 'usdc', targetDenom: 'uusdc' })!;
    expect([review.target_asset, review.target_denom, review.route_id]).toEqual(['POL', 'upol', 'ethereum-eth-pol-opening']);
    expect(reviewProblems({ ...review, target_denom: 'uusdc' })).toHaveProperty('target_asset');
  });

  it('builds the payment from the rail, the account and the estimate', () => {
    const rail = SWAP_RAILS.find((row) => row.rail === 'pol-eth')!;
    const info = { chain_id: '137', nonce: '4', balance_wei: '1', base_fee_wei: '10', max_priority_wei: '2', code_present: false };
    const data = vaultCallData(SWAP_POOL_ADDRESS, '7')!;
    expect(swapTxRequest(rail, info, VAULT, data, '50000')).toEqual({
      chain_id: '137', nonce: '4', max_priority_fee_per_gas: '2', max_fee_per_gas: '22', gas_limit: '60000', to: VAULT,
      value: '0', data,
    });
    // The next nonce the chain will mine, not the node's pending count.
    expect(swapTxRequest(rail, { ...info, latest_nonce: '3' }, VAULT, data, '50000').nonce).toBe('3');
  });
});

const RECORD = {
  status: 'prepared', created_at_unix_ms: 1, pay_tx: `0x${'ab'.repeat(32)}`, raw_tx_sha256: 'x',
  tx: {}, binding: { chain_id: '1', rail: 'eth-pol', recipient: '0x3333333333333333333333333333333333333333', target_asset: 'POL', source_amount_base_units: '1500000000000000000', pay_denom: 'ueth' },
  authorization: {},
};

// The swap as a row of evm_vault_swap_list: what a list shows of RECORD.
const ROW = {
  status: 'prepared', pay_tx: RECORD.pay_tx, created_at_unix_ms: 1, chain_id: '1', rail: 'eth-pol',
  source_amount_base_units: '1500000000000000000', pay_denom: 'ueth', target_asset: 'POL',
  recipient: '0x3333333333333333333333333333333333333333',
};
const item = (status: string, extra: Record<string, unknown> = {}): Record<string, unknown> => ({ ...ROW, status, ...extra });

describe('list items to rows', () => {
  it.each([
    ['prepared', 'Signed, not sent yet', true],
    ['source_succeeded', 'paid, waiting for delivery', true],
    ['source_reverted_manual', 'payment reverted: needs manual handling', false],
    ['delivered', 'delivered', false],
    ['closed_never_mined', 'closed: two nodes showed its payment could not be mined', true],
  ])('%s', (status, words, open) => {
    const row = swapRow(item(status));
    expect([row.words, row.payTx, row.open, row.swap !== null]).toEqual([words, RECORD.pay_tx, open, true]);
    expect(STATUS_WORDS[status]).toBe(words);
  });

  it('shows a needs_reconcile item with its detail and hash, never a record', () => {
    const row = swapRow({ status: 'needs_reconcile', pay_tx: '0xfeed', detail: 'corrupt or ambiguous EVM vault-swap recovery state', rail: 'eth-pol' });
    expect(row).toEqual({
      status: 'needs_reconcile', words: NEEDS_RECONCILE_WORDS, payTx: '0xfeed',
      detail: 'corrupt or ambiguous EVM vault-swap recovery state', swap: null, open: false,
    });
  });

  it.each([
    [item('completed'), 'completed', RECORD.pay_tx],
    [item('Delivered'), 'Delivered', RECORD.pay_tx],
    // A stage word without the row's members is no row.
    [{ status: 'delivered', pay_tx: RECORD.pay_tx }, 'delivered', RECORD.pay_tx],
    [item('prepared', { created_at_unix_ms: '1' }), 'prepared', RECORD.pay_tx],
    [{ status: 7 }, 'unknown', ''],
    ['nonsense', 'unknown', ''],
  ])('shows an unknown item as needing attention: %j', (raw, status, payTx) => {
    const row = swapRow(raw);
    expect([row.status, row.words, row.payTx, row.swap, row.open]).toEqual([status, UNKNOWN_STATUS_WORDS, payTx, null, false]);
  });
});

function fakeClock(): FollowClock & { t: number; pauses: number[] } {
  const clock = {
    t: 0,
    pauses: [] as number[],
    now: () => clock.t,
    sleep: async (ms: number) => {
      clock.pauses.push(ms);
      clock.t += ms;
    },
  };
  return clock;
}

function answers(...states: (string | Error | Partial<SwapReconcileReply>)[]): SwapReconcileCall & { calls: number } {
  const call = Object.assign(async (): Promise<SwapReconcileReply> => {
    const next = states[Math.min(call.calls++, states.length - 1)];
    if (next instanceof Error) throw next.message;
    return typeof next === 'string'
      ? { record: RECORD as never, reconcile_state: next }
      : { record: RECORD as never, reconcile_state: 'pending', ...next };
  }, { calls: 0 });
  return call;
}

describe('the reconcile schedule', () => {
  it('grows the pause from 5 s to 60 s', () => {
    expect([0, 1, 2, 3, 4, 5, 20].map(reconcilePause)).toEqual([5_000, 10_000, 20_000, 40_000, 60_000, 60_000, 60_000]);
  });

  it.each(['delivered', 'source_reverted_manual', 'never_minable', 'nonce_gap', 'closed_never_mined'])('stops at %s', async (final) => {
    const clock = fakeClock();
    const call = answers('pending', 'accepted', 'source_succeeded', 'outcome_unknown', final);
    const end = await followSwap('0xab', null, call, () => undefined, clock);
    expect(end).toMatchObject({ end: 'final', state: final });
    expect(call.calls).toBe(5);
    expect(clock.pauses).toEqual([5_000, 10_000, 20_000, 40_000]);
  });

  it('stops on a failed call, with its reason', async () => {
    const end = await followSwap('0xab', null, answers('pending', new Error('eth rpc unreachable')), () => undefined, fakeClock());
    expect(end).toMatchObject({ end: 'failed', reason: 'eth rpc unreachable' });
  });

  it('stops after ten minutes', async () => {
    const clock = fakeClock();
    const call = answers('pending');
    const end = await followSwap('0xab', null, call, () => undefined, clock);
    expect(end.end).toBe('timed_out');
    expect(clock.t).toBeLessThanOrEqual(RECONCILE_STOP_MS);
    expect(clock.t + 60_000).toBeGreaterThan(RECONCILE_STOP_MS);
  });

  it('stops on a state it does not know, and when told to', async () => {
    expect((await followSwap('0xab', null, answers('finished'), () => undefined, fakeClock())).end).toBe('unknown_state');
    expect((await followSwap('0xab', null, answers('pending'), () => undefined, fakeClock(), () => true)).end).toBe('stopped');
  });

  it('reads "error" absent and null alike, and passes a text on', async () => {
    const heard: (string | null)[] = [];
    const call = answers({ error: null }, {}, { error: 'not final yet: 3 of 12 confirmations' }, 'delivered');
    await followSwap('0xab', 'http://127.0.0.1:8545', call, (reply) => heard.push(reconcileError(reply)), fakeClock());
    expect(heard).toEqual([null, null, 'not final yet: 3 of 12 confirmations', null]);
  });
});

describe('a payment that can never be made', () => {
  const NEVER = 'Two nodes count 6 transactions of this account and neither knows this payment: its nonce 5 is used already, so this payment cannot be mined as signed.';
  const GAP = "This payment's nonce 7 stands above the chain's count of 5 transactions of this account: it can be mined only after nonces 5 to 6 are used. Use them with payments from a wallet that holds this account's key, or close this swap.";
  const outcome = { outcome: 'success' } as never;
  it.each([
    ['a prepared swap the chain can never pay', { reconcile_state: 'never_minable', error: NEVER }, { text: NEVER, offerClose: true }],
    ['no text from the wallet', { reconcile_state: 'never_minable' }, { text: NEVER_MINABLE_TEXT.fallback, offerClose: true }],
    ['a swap with an outcome', { reconcile_state: 'never_minable', error: NEVER, record: { ...RECORD, source_outcome: outcome } }, { text: NEVER, offerClose: false }],
    ['a swap with a delivery', { reconcile_state: 'never_minable', error: NEVER, record: { ...RECORD, delivery: {} } }, { text: NEVER, offerClose: false }],
    ['a paid swap', { reconcile_state: 'never_minable', error: NEVER, record: { ...RECORD, status: 'source_succeeded' } }, { text: NEVER, offerClose: false }],
    ['a nonce above the chain\'s count', { reconcile_state: 'nonce_gap', error: GAP }, { text: GAP, offerClose: true }],
    ['a pending payment', { reconcile_state: 'pending', error: NEVER }, null],
    ['a closed swap', { reconcile_state: 'closed_never_mined' }, null],
  ])('%s', (_name, reply, expected) => {
    expect(neverMinable({ record: RECORD as never, ...reply } as SwapReconcileReply)).toEqual(expected);
  });
});

describe('links', () => {
  it('percent-encodes what it puts in a URL', () => {
    expect(explorerUrl('1', 'address', OWNER)).toBe(`https://etherscan.io/address/${OWNER}`);
    expect(explorerUrl('137', 'tx', '0xab/../?x=1#y')).toBe('https://polygonscan.com/tx/0xab%2F..%2F%3Fx%3D1%23y');
    expect(explorerUrl('5', 'tx', '0xab')).toBeNull();
  });
});

describe('the vault swaps view', () => {
  // The other views read chains over HTTP; here nothing answers.
  const page = usePage(() => vi.stubGlobal('fetch', async () => new Response('{}', { status: 404 })));
  let fake: FakeBridge;
  let prepared: unknown[] = [];
  const wallet = (state: 'unlocked' | 'locked' | 'view-only' = 'unlocked', list: unknown[] = []): FakeBridge => installBridge({
    vault_status: () => true, device_can_sign: () => state !== 'view-only', vault_unlocked: () => state === 'unlocked',
    account_address: () => 'velk1aaa', view_address: () => 'velk1aaa',
    accounts_list: () => [{ ...ACCOUNT0, eth_address: OWNER }], app_version: () => '1.3.0',
    update_notice: () => ({ version: '1.3.0', notes: '', download_page: '' }),
    get_safe_address: () => null, transaction_list: () => [], operation_list: () => [],
    eth_account_info: () => ({ chain_id: '1', nonce: '3', balance_wei: '10000000000000000000', base_fee_wei: '10', max_priority_wei: '1' }),
    eth_estimate_gas: () => '90000',
    evm_vault_swap_list: swapListHandler(() => list),
    evm_vault_swap_prepare: (args) => {
      prepared.push(args);
      return RECORD;
    },
    provider_dir: () => '/data/provider-blobs', provider_list: () => [],
  });
  const fill = (): void => {
    const select = page.q('vswap-rail') as HTMLSelectElement;
    select.value = 'eth-pol';
    select.dispatchEvent(new Event('change'));
    page.type('vswap-amount', '1.5');
    page.type('vswap-recipient', '0x3333333333333333333333333333333333333333');
    page.type('vswap-min-output', '1000');
    page.type('vswap-account-id', 'acct-1');
    page.type('vswap-to', VAULT.toUpperCase().replace('0X', '0x'));
  };

  it('prepares a swap: the review, the payment, the approval note, then the record and the list', async () => {
    prepared = [];
    fake = wallet();
    await page.mount();
    fill();
    expect(page.input('vswap-target-asset').value).toBe('POL');
    expect(page.input('vswap-target-asset').disabled).toBe(true);
    let release: () => void = () => undefined;
    fake.handlers.evm_vault_swap_prepare = (args) => new Promise((resolve) => {
      prepared.push(args);
      release = () => resolve(RECORD);
    });
    page.q('vswap-prepare')!.click();
    await settle();
    expect(page.visibleText('vswap-form-note')).toContain("wallet's window is open");
    release();
    await settle();
    const data = vaultCallData(SWAP_POOL_ADDRESS, '1500000000000000000');
    expect(prepared).toEqual([{ req: {
      tx: { chain_id: '1', nonce: '3', max_priority_fee_per_gas: '1', max_fee_per_gas: '21', gas_limit: '108000', to: VAULT, value: '0', data },
      review: {
        owner: OWNER, source_amount_base_units: '1500000000000000000', rail: 'eth-pol', route_id: 'ethereum-eth-pol-opening',
        target_asset: 'POL', target_denom: 'upol', recipient: '0x3333333333333333333333333333333333333333', min_output_base: '1000',
        pool: SWAP_POOL_ADDRESS, account_id: 'acct-1', pay_denom: 'ueth',
      },
    } }]);
    expect(fake.calls.find((call) => call.name === 'eth_estimate_gas')!.args).toEqual({ req: { from: OWNER, to: VAULT, value: '0', data } });
    expect(page.q('vswap-prepared-paytx')?.textContent).toBe(RECORD.pay_tx);
    expect(page.q('vswap-prepared-amount')?.textContent).toBe('1.5 ETH (1500000000000000000 wei)');
    expect(page.q('vswap-prepared-link')?.textContent).toBe(`https://etherscan.io/tx/${RECORD.pay_tx}`);
    expect(page.visibleText('vswap-form-note')).toBe(SWAP_STEPS.prepared);
    // The form starts again: a second press finds no amount and opens no second approval.
    expect([page.input('vswap-amount').value, page.input('vswap-recipient').value, page.input('vswap-min-output').value]).toEqual(['', '', '']);
    expect(page.input('vswap-account-id').value).toBe('acct-1'); // what the person typed stays
    expect(page.input('vswap-target-asset').value).toBe('POL');
    page.q('vswap-prepare')!.click();
    await settle();
    expect(prepared).toHaveLength(1);
    expect(page.visibleText('vswap-amount-problem')).not.toBe('');
  });

  it('fills in what the wallet knows and says what each other field is', async () => {
    fake = wallet();
    await page.mount();
    expect(page.input('vswap-account-id').value).toBe('velk1aaa');
    expect((page.q('vswap-rail') as HTMLSelectElement).value).toBe('eth-cosmos');
    page.type('vswap-target-asset', 'atom');
    expect(page.input('vswap-target-denom').value).toBe('uatom');
    page.type('vswap-target-asset', 'TIA');
    expect(page.input('vswap-target-denom').value).toBe('utia');
    page.type('vswap-target-asset', 'NOPE');
    expect(page.input('vswap-target-denom').value).toBe('');
    page.type('vswap-target-denom', 'unope');
    page.type('vswap-target-asset', 'ATOM');
    expect(page.input('vswap-target-denom').value).toBe('unope'); // the person's own stays
    page.type('vswap-account-id', 'mine');
    for (const [id, hint] of [['vswap-amount', SWAP_FIELD_HINTS.amount], ['vswap-to', SWAP_FIELD_HINTS.vault],
      ['vswap-min-output', SWAP_FIELD_HINTS.minOutput], ['vswap-recipient', SWAP_FIELD_HINTS.recipient]]) {
      expect(page.visibleText(`${id}-hint`)).toBe(hint);
      expect(page.input(id).getAttribute('aria-describedby')).toContain(`${id}-hint`);
    }
  });

  it('sends nothing when a field breaks a rule', async () => {
    fake = wallet();
    await page.mount();
    fill();
    page.type('vswap-recipient', 'a=b');
    page.q('vswap-prepare')!.click();
    await settle();
    expect(page.visibleText('vswap-recipient-problem')).toContain('"="');
    expect(fake.names()).not.toContain('evm_vault_swap_prepare');
    expect(fake.names()).not.toContain('eth_estimate_gas');
  });

  it('refuses an endpoint of another chain, and shows a cancel as a note', async () => {
    fake = wallet();
    await page.mount();
    fill();
    fake.handlers.eth_account_info = () => ({ chain_id: '137', nonce: '0', balance_wei: '1', base_fee_wei: '1', max_priority_wei: '1' });
    page.q('vswap-prepare')!.click();
    await settle();
    expect(page.visibleText('vswap-form-error')).toContain('chain 137');
    fake.handlers.eth_account_info = () => ({ chain_id: '1', nonce: '0', balance_wei: '10000000000000000000', base_fee_wei: '1', max_priority_wei: '1' });
    fake.handlers.evm_vault_swap_prepare = refuse('Cancelled in native wallet dialog');
    page.q('vswap-prepare')!.click();
    await settle();
    expect(page.visibleText('vswap-form-error')).toBe('');
    expect(page.visibleText('vswap-form-note')).toBe('Cancelled. Nothing was signed or sent.');
  });

  it('lists the swaps with their words, and a needs_reconcile item with its detail', async () => {
    fake = wallet('unlocked', [
      item('delivered'),
      { status: 'needs_reconcile', pay_tx: '0xfeed', detail: 'corrupt or unauthenticated EVM vault-swap recovery state' },
      item('what', { pay_tx: '0xbeef' }),
    ]);
    await page.mount();
    page.q('tab-vault-swaps')!.click();
    await settle();
    expect(page.q(`vswap-status-${RECORD.pay_tx}`)?.textContent).toBe('delivered');
    expect(page.q('vswap-status-0xfeed')?.textContent).toBe(NEEDS_RECONCILE_WORDS);
    expect(page.q('vswap-detail-0xfeed')?.textContent).toBe('corrupt or unauthenticated EVM vault-swap recovery state');
    expect(page.q('vswap-status-0xbeef')?.textContent).toBe(UNKNOWN_STATUS_WORDS);
  });

  it('asks for the history only when Vault swaps is shown; Recovery and its count ask for the unfinished swaps alone', async () => {
    fake = wallet('unlocked', [item('prepared'), item('delivered', { pay_tx: `0x${'7'.repeat(64)}` })]);
    await page.mount();
    for (let i = 0; i < 3; i++) await settle();
    const lists = (): Array<Record<string, unknown>> => fake.calls.filter((call) => call.name === 'evm_vault_swap_list').map((call) => call.args);
    // Unlocked with Vault swaps hidden: Recovery's list and the count, each the light question.
    expect(lists().length).toBeGreaterThan(0);
    expect(lists().every((args) => args.unfinished === true)).toBe(true);
    expect(page.visibleText('recovery-count')).toBe('1');
    expect(page.q(`vswap-row-${RECORD.pay_tx}`)).toBeNull();
    const light = lists().length;
    // Shown: the history, once.
    page.q('tab-vault-swaps')!.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(lists().slice(light)).toEqual([{ limit: SWAPS_PER_PART }]);
    expect(page.q(`vswap-row-${RECORD.pay_tx}`)).not.toBeNull();
    expect(page.q(`vswap-row-0x${'7'.repeat(64)}`)).not.toBeNull();
    // Shown again after another view: read already, not asked again.
    page.q('tab-wallet')!.click();
    await settle();
    page.q('tab-vault-swaps')!.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(lists().slice(light)).toEqual([{ limit: SWAPS_PER_PART }]);
    // Refresh asks again.
    page.q('vswap-refresh')!.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(lists().slice(light)).toEqual([{ limit: SWAPS_PER_PART }, { limit: SWAPS_PER_PART }]);
  });

  it('reads a long history in parts and draws it a batch at a time, every row in the end', async () => {
    const many = Array.from({ length: 2 * SWAPS_PER_PART + 50 }, (_, i) => item('delivered', { pay_tx: `0x${i.toString(16).padStart(64, '0')}` }));
    fake = wallet('unlocked', many);
    await page.mount();
    page.q('tab-vault-swaps')!.click();
    for (let i = 0; i < 3; i++) await settle();
    const drawn = (): number => page.q('vswap-list')!.querySelectorAll('li').length;
    expect(drawn()).toBe(ROWS_PER_BATCH);  // the page runs its other work before the rest
    for (let i = 0; i < 1000 && drawn() < many.length; i++) await new Promise((resolve) => setTimeout(resolve, 2));
    expect(drawn()).toBe(many.length);
    expect(page.q(`vswap-row-${many[many.length - 1].pay_tx as string}`)).not.toBeNull();
    // Each part after the last row of the one before; the last part is short.
    const parts = fake.calls.filter((call) => call.name === 'evm_vault_swap_list' && call.args.unfinished !== true).map((call) => call.args);
    expect(parts).toEqual([
      { limit: SWAPS_PER_PART },
      { limit: SWAPS_PER_PART, after: many[SWAPS_PER_PART - 1].pay_tx },
      { limit: SWAPS_PER_PART, after: many[2 * SWAPS_PER_PART - 1].pay_tx },
    ]);
  });

  it.each([
    ['locked', 'The wallet is locked.'],
    ['view-only', 'This device can only view this wallet'],
  ] as const)('when %s: says so and asks nothing', async (state, text) => {
    fake = wallet(state);
    await page.mount();
    expect(page.visibleText('vswap-state')).toContain(text);
    expect(fake.names()).not.toContain('evm_vault_swap_list');
  });

  it('says a payment can never be made in words, offers closing only then, and closes through the call', async () => {
    const NEVER = 'Two nodes count 6 transactions of this account and neither knows this payment: its nonce 5 is used already, so this payment cannot be mined as signed.';
  const GAP = "This payment's nonce 7 stands above the chain's count of 5 transactions of this account: it can be mined only after nonces 5 to 6 are used. Use them with payments from a wallet that holds this account's key, or close this swap.";
    const fake = wallet('unlocked', [item('prepared')]);
    const session = new Session();
    await session.start(null);
    const container = document.createElement('div');
    document.body.append(container);
    const closes: boolean[] = [];
    const call: SwapReconcileCall = async (_payTx, _rpc, close) => {
      closes.push(close === true);
      return close
        ? { record: { ...RECORD, status: 'closed_never_mined' } as never, reconcile_state: 'closed_never_mined' }
        : { record: RECORD as never, reconcile_state: 'never_minable', error: NEVER };
    };
    const dispose = mountVaultSwapsView(container, session, call, fakeClock());
    await settle();
    const q = (id: string): HTMLElement | null => container.querySelector(`[data-testid="${id}"]`);
    expect(q(`vswap-close-${RECORD.pay_tx}`)).toBeNull();
    (q(`vswap-reconcile-${RECORD.pay_tx}`) as HTMLButtonElement).click();
    for (let i = 0; i < 5; i++) await settle();
    expect(q(`vswap-never-text-${RECORD.pay_tx}`)?.textContent).toBe(NEVER);
    expect(closes).toEqual([false]);
    const lists = fake.names().filter((name) => name === 'evm_vault_swap_list').length;
    (q(`vswap-close-${RECORD.pay_tx}`) as HTMLButtonElement).click();
    for (let i = 0; i < 5; i++) await settle();
    expect(closes).toEqual([false, true]);
    expect(fake.names().filter((name) => name === 'evm_vault_swap_list').length).toBe(lists + 1);
    expect(q('vswap-list-note')?.textContent).toBe(NEVER_MINABLE_TEXT.closed);
    dispose();
    session.dispose();
  });

  it('lists and counts the unfinished swaps under Recovery, and a refusal about them goes once the list changes', async () => {
    const delivered = item('delivered', { pay_tx: `0x${'7'.repeat(64)}` });
    const closed = item('closed_never_mined', { pay_tx: `0x${'8'.repeat(64)}` });
    let list: unknown[] = [
      item('prepared'), delivered, closed,
      { status: 'needs_reconcile', pay_tx: '0xfeed', detail: 'corrupt or ambiguous EVM vault-swap recovery state' },
      // A status this page does not know yet is unfinished too.
      item('closed_reopened', { pay_tx: `0x${'9'.repeat(64)}` }),
    ];
    forgetReconcileStates(); // what earlier tests' reconciles heard of the same payment
    fake = wallet();
    fake.handlers.evm_vault_swap_list = swapListHandler(() => list);
    const refusal = `Nonce 3 on chain 1 is already used by vault swap ${RECORD.pay_tx} (prepared, its payment not yet ` +
      'made). Send its payment first, with "Send payment" on its row under Vault swaps; once that payment is in a ' +
      'block, refresh the account and prepare this swap again.';
    fake.handlers.evm_vault_swap_prepare = refuse(refusal);
    await page.mount();
    page.q('tab-vault-swaps')!.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(page.q(`recovery-swap-${RECORD.pay_tx}`)?.getAttribute('data-status')).toBe('prepared');
    expect(page.visibleText(`recovery-swap-state-${RECORD.pay_tx}`)).toBe('Signed, not sent yet');
    expect(page.visibleText(`recovery-swap-action-${RECORD.pay_tx}`)).toBe('Send its payment: "Send payment" on its row under Vault swaps.');
    expect(page.visibleText('recovery-swap-state-0xfeed')).toBe(NEEDS_RECONCILE_WORDS);
    expect(page.q(`recovery-swap-0x${'9'.repeat(64)}`)).not.toBeNull();
    expect([page.q(`recovery-swap-${delivered.pay_tx}`), page.q(`recovery-swap-${closed.pay_tx}`)]).toEqual([null, null]);
    expect(page.visibleText('recovery-count')).toBe('3');

    fill();
    page.q('vswap-prepare')!.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(page.visibleText('vswap-form-error')).toBe(refusal);
    // The first swap is delivered: the refusal no longer holds, and Recovery reads the swaps again.
    list = [item('delivered')];
    page.q('vswap-refresh')!.click();
    for (let i = 0; i < 4; i++) await settle();
    expect(page.visibleText('vswap-form-error')).toBe('');
    expect(page.q('recovery-no-swaps')).not.toBeNull();
    expect(page.visibleText('recovery-count')).toBe('');
    // Opening Vault swaps from Recovery.
    list = [item('prepared')];
    page.q('recovery-refresh')!.click();
    for (let i = 0; i < 3; i++) await settle();
    page.q(`recovery-swap-open-${RECORD.pay_tx}`)!.click();
    expect(page.q('tab-vault-swaps')?.getAttribute('aria-selected')).toBe('true');
  });

  it('says what a prepared swap needs after what its reconcile found', () => {
    const row = swapRow(item('prepared'));
    const cases: Array<[string | null, string, string]> = [
      [null, 'Signed, not sent yet', 'Send its payment'],
      ['accepted', 'Sent, not final yet', 'Wait until it is final'],
      ['never_minable', 'Two nodes count its nonce as used and neither knows its payment', 'Close it: "Close swap"'],
      ['nonce_gap', "Its nonce is above the chain's count: the nonces between are unused", 'Use the missing nonces'],
    ];
    for (const [heard, state, action] of cases) {
      forgetReconcileStates();
      if (heard !== null) noteReconcileState(RECORD.pay_tx, heard);
      expect(swapNextStep(row).state).toBe(state);
      expect(swapNextStep(row).action.startsWith(action)).toBe(true);
    }
    forgetReconcileStates();
    expect(swapNextStep(swapRow(item('source_succeeded'))).action).toContain('"Check delivery"');
    expect(['delivered', 'source_reverted_manual', 'closed_never_mined', 'prepared', 'source_succeeded', 'needs_reconcile', 'later']
      .map((status) => swapUnfinished({ status }))).toEqual([false, false, false, true, true, true, true]);
  });

  it('follows a prepared swap to delivery through the reconcile call it is given', async () => {
    wallet('unlocked', [item('prepared')]);
    const session = new Session();
    await session.start(null);
    const container = document.createElement('div');
    document.body.append(container);
    const clock = fakeClock();
    const call = answers({ reconcile_state: 'pending', error: 'not final yet' }, 'source_succeeded', 'delivered');
    const dispose = mountVaultSwapsView(container, session, call, clock);
    await settle();
    const send = container.querySelector(`[data-testid="vswap-reconcile-${RECORD.pay_tx}"]`) as HTMLButtonElement;
    expect(send.textContent).toBe('Send payment');
    expect(container.querySelector(`[data-testid="vswap-amount-${RECORD.pay_tx}"]`)?.textContent).toBe('1.5 ETH (1500000000000000000 wei)');
    send.click();
    for (let i = 0; i < 5; i++) await settle();
    expect(call.calls).toBe(3);
    expect(clock.pauses).toEqual([5_000, 10_000]);
    expect(container.querySelector('[data-testid="vswap-list-note"]')?.textContent).toBe(FOLLOW_TEXT.delivered);
    // A payment that was only pending on the way is never offered closing.
    expect(container.querySelector(`[data-testid="vswap-close-${RECORD.pay_tx}"]`)).toBeNull();
    expect(container.querySelector(`[data-testid="vswap-never-text-${RECORD.pay_tx}"]`)).toBeNull();
    dispose();
    session.dispose();
  });
});
