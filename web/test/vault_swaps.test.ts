import { describe, expect, it, vi } from 'vitest';
import { SWAP_LIST_STAGES, SWAP_POOL_ADDRESS, SWAP_RAILS, SWAP_RECONCILE_STATES } from '../src/generated/commands';
import type { EvmVaultSwapReview, SwapReconcileState } from '../src/generated/commands';
import { explain } from '../src/messages';
import { CommandError } from '../src/native';
import {
  buildReview, explorerUrl, FOLLOW_REASONS, FOLLOW_TEXT, followNote, followSwap, type FollowClock, mountVaultSwapsView,
  NEEDS_RECONCILE_WORDS, NEVER_MINABLE_TEXT, RECEIPT_GONE_TEXT, reconcileError, reconcilePause, RECONCILE_STOP_MS, reviewProblems, ROW_BUTTON,
  ROWS_PER_BATCH, stageWords, SWAP_FIELD_HINTS, SWAP_STEPS, SWAPS_PER_PART, type SwapReconcileCall, forgetReconcileStates,
  noteReconcileState, swapNextStep, swapUnfinished, type SwapReconcileReply, swapRow, swapTxRequest, UNKNOWN_STATUS_WORDS, vaultCallData,
} from '../src/views/vaultSwaps';
import { Session } from '../src/session';
import { ACCOUNT0, type FakeBridge, installBridge, refuse, settle, startHandlers, swapListHandler } from './bridge';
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
    ['prepared', 'Signed, not seen on chain yet', true],
    ['source_succeeded', 'Paid, waiting for delivery', true],
    ['source_reverted_manual', 'Payment reverted: needs manual handling', false],
    ['delivered', 'Delivered', false],
    ['closed_never_mined', 'Closed: two nodes showed its payment could not be mined', true],
  ])('%s', (status, words, open) => {
    const row = swapRow(item(status));
    expect([row.words, row.payTx, row.open, row.swap !== null]).toEqual([words, RECORD.pay_tx, open, true]);
    expect(stageWords(status)).toBe(words);
  });

  it('knows every stage the wallet lists', () => {
    expect(SWAP_LIST_STAGES.map((status) => stageWords(status) !== undefined)).toEqual(SWAP_LIST_STAGES.map(() => true));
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

describe('the notes of a follow', () => {
  const CONNECT = 'Failed to connect to 127.0.0.1 port 443 after 0 ms: Could not connect to server';
  const TWO = "The chain counts 6 transactions of this account, past this payment's nonce 5, and knows no receipt of it. " +
    'Whether it can still be mined needs two nodes, and https://eth-backup.example/ could not answer: eth rpc request failed: ' +
    `${CONNECT}. Nothing was closed; try again later.`;
  it.each<[string, string, string | null, string]>([
    ['a bridge out of reach', 'source_succeeded', `Bridge delivery request failed: ${CONNECT}`, FOLLOW_REASONS.bridge],
    ['a bridge that has not delivered', 'source_succeeded', 'Bridge did not return a delivered receipt', FOLLOW_REASONS.bridgeNotYet],
    ['a node out of reach', 'outcome_unknown', `eth rpc request failed: ${CONNECT}`, FOLLOW_REASONS.ethereum],
    ['a node that answers an error status', 'outcome_unknown', 'eth rpc returned 503 Service Unavailable', FOLLOW_REASONS.ethereum],
    ['a node refusing the nonce', 'outcome_unknown', "the tx doesn't have the correct nonce. account has nonce of: 4 tx has nonce of: 5", FOLLOW_REASONS.nonce],
    ['one of two nodes silent', 'outcome_unknown', TWO, FOLLOW_REASONS.oneNodeSilent],
    ['a payment not final yet', 'pending', 'Source transaction is mined in block 12; 3 of 64 confirmations', FOLLOW_REASONS.notFinal],
    ['a closed swap not asked', 'closed_never_mined', `Could not ask whether this closed swap's payment was mined after all: eth rpc request failed: ${CONNECT}`, FOLLOW_REASONS.closedNotAsked],
    ['no text', 'outcome_unknown', null, 'The payment could not be looked up this time.'],
  ])('%s: plain words lead, the raw text under Details', (_name, state, error, text) => {
    const note = followNote({ record: RECORD as never, reconcile_state: state, error }, 5_000);
    expect(note).toEqual({ text: `${text} Asking again in 5 s.`, detail: error });
    expect(note.text).not.toContain('Failed to connect');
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
    expect(page.q(`vswap-status-${RECORD.pay_tx}`)?.textContent).toBe('Delivered');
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
      'confirmed). Send its payment first, with "Send payment" on its row under Vault swaps; once that payment is in a ' +
      'block, refresh the account and prepare this swap again.';
    fake.handlers.evm_vault_swap_prepare = refuse(refusal);
    await page.mount();
    page.q('tab-vault-swaps')!.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(page.q(`recovery-swap-${RECORD.pay_tx}`)?.getAttribute('data-status')).toBe('prepared');
    expect(page.visibleText(`recovery-swap-state-${RECORD.pay_tx}`)).toBe('Signed, not seen on chain yet');
    expect(page.visibleText(`recovery-swap-action-${RECORD.pay_tx}`)).toBe('Send or follow its payment: "Send payment" on its row under Vault swaps.');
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
    page.q(`recovery-swap-open-${RECORD.pay_tx}`)!.focus();
    page.q(`recovery-swap-open-${RECORD.pay_tx}`)!.click();
    expect(page.q('tab-vault-swaps')?.getAttribute('aria-selected')).toBe('true');
    // The focus is on the swap's row there, so that the next Tab reaches its actions.
    expect(document.activeElement).toBe(page.q(`vswap-row-${RECORD.pay_tx}`));
  });

  it('says what a swap needs by its status when nothing newer was heard of it', () => {
    forgetReconcileStates();
    const cases: Array<[string, string, string | null]> = [
      ['prepared', 'Send or follow its payment', ROW_BUTTON.send],
      ['source_succeeded', 'Wait for its delivery', ROW_BUTTON.delivery],
      ['closed_never_mined', 'Nothing to do', ROW_BUTTON.again],
      ['delivered', 'Nothing more to do', null],
      ['source_reverted_manual', 'The wallet cannot carry it further', null],
    ];
    for (const [status, action, button] of cases) {
      const next = swapNextStep(swapRow(item(status)));
      expect([next.state, next.action.startsWith(action), next.button, next.close]).toEqual([stageWords(status), true, button, false]);
    }
    // An answer about the record as it was before does not speak for the record listed now.
    noteReconcileState(RECORD.pay_tx, 'never_minable', 'two nodes', 'prepared');
    expect(swapNextStep(swapRow(item('source_succeeded'))).state)
      .toBe(stageWords('source_succeeded'));
    forgetReconcileStates();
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

// Every state the wallet's reconcile can answer (its own list, generated), answered by the shell's
// bridge and read through the page's wrapper of the command: the row's words, its one action and
// its button, closing only where the wallet accepts it, and Recovery saying the same.
describe('every reconcile state through the wallet wrapper', () => {
  const page = usePage(() => vi.stubGlobal('fetch', async () => new Response('{}', { status: 404 })));
  const PAY = RECORD.pay_tx;
  const CONNECT = 'Failed to connect to 127.0.0.1 port 443 after 0 ms: Could not connect to server';
  const NEVER = 'Two nodes count 6 transactions of this account and neither knows this payment: its nonce 5 is used already, so this payment cannot be mined as signed.';
  const GAP = "This payment's nonce 7 stands above the chain's count of 5 transactions of this account: it can be mined only after nonces 5 to 6 are used. Use them with payments from a wallet that holds this account's key, or close this swap.";
  const GAP_HELD = "This payment's nonce 7 stands above the chain's count of 5 transactions of this account: it can be mined only after nonces 5 to 6 are used. A node holds this payment and will mine it then.";
  const GONE = 'This payment was signed as paid in block 12 (0xabc), but two nodes no longer show it: each counts 6 ' +
    'transactions of this account, past its nonce 5, and neither knows its receipt or the payment itself. Nodes may no ' +
    'longer index an old payment. The bridge can only be asked for its delivery while a node shows the payment; this ' +
    'swap may be left.';
  const TWO = "The chain counts 6 transactions of this account, past this payment's nonce 5, and knows no receipt of it. " +
    `Whether it can still be mined needs two nodes, and https://eth-backup.example/ could not answer: eth rpc request failed: ${CONNECT}. ` +
    'Nothing was closed; try again later.';

  interface Case {
    name: string;
    from?: string;  // the record's status as listed before the call (prepared unless said)
    status: string; // the record's status in the answer
    error?: string;
    badge: string;
    action: string;
    button: string | null;
    close: boolean;
    note?: string;
    // The list's note once following ended there.
    listNote?: string;
  }
  const CASES: Record<SwapReconcileState, Case[]> = {
    pending: [
      { name: 'held by a node', status: 'prepared', badge: 'Sent: a node holds it, not in a block yet', action: 'Wait until it is final: "Follow payment"', button: ROW_BUTTON.follow, close: false },
      { name: 'in a block, not final', status: 'prepared', error: 'Source transaction is mined in block 12; 3 of 64 confirmations', badge: 'In a block, not final yet', action: 'Wait until it is final', button: ROW_BUTTON.follow, close: false, note: FOLLOW_REASONS.notFinal },
    ],
    accepted: [{ name: 'sent again', status: 'prepared', badge: 'Sent to the network again, not in a block yet', action: 'Wait until it is final', button: ROW_BUTTON.follow, close: false }],
    source_succeeded: [{ name: 'bridge out of reach', status: 'source_succeeded', error: `Bridge delivery request failed: ${CONNECT}`, badge: 'Paid and final; the bridge has not delivered yet', action: 'Ask again later: "Check delivery"', button: ROW_BUTTON.delivery, close: false, note: FOLLOW_REASONS.bridge }],
    source_reverted_manual: [{ name: 'reverted', status: 'source_reverted_manual', badge: 'Payment reverted: needs manual handling', action: 'The wallet cannot carry it further', button: null, close: false, listNote: FOLLOW_TEXT.reverted }],
    delivered: [{ name: 'delivered', status: 'delivered', badge: 'Delivered', action: 'Nothing more to do', button: null, close: false, listNote: FOLLOW_TEXT.delivered }],
    outcome_unknown: [
      { name: 'node out of reach', status: 'prepared', error: `eth rpc request failed: ${CONNECT}`, badge: 'Its payment could not be looked up this time', action: 'Ask again later: "Send payment"', button: ROW_BUTTON.send, close: false, note: FOLLOW_REASONS.ethereum },
      { name: 'one of two nodes silent', status: 'prepared', error: TWO, badge: 'One of the two nodes could not answer: whether it can still be mined is not known', action: 'Ask again later', button: ROW_BUTTON.send, close: false, note: FOLLOW_REASONS.oneNodeSilent },
      { name: 'node refusing the nonce', status: 'prepared', error: "the tx doesn't have the correct nonce. account has nonce of: 4 tx has nonce of: 5", badge: 'Its payment could not be looked up this time', action: 'Ask again later', button: ROW_BUTTON.send, close: false, note: FOLLOW_REASONS.nonce },
    ],
    never_minable: [{ name: 'nonce used elsewhere', status: 'prepared', error: NEVER, badge: 'Two nodes count its nonce as used and neither knows its payment', action: 'Close it: "Close swap"', button: ROW_BUTTON.again, close: true }],
    closed_never_mined: [
      { name: 'still closed', from: 'closed_never_mined', status: 'closed_never_mined', badge: 'Closed: two nodes showed its payment could not be mined', action: 'Nothing to do', button: ROW_BUTTON.again, close: false, listNote: NEVER_MINABLE_TEXT.stillClosed },
      { name: 'not asked', from: 'closed_never_mined', status: 'closed_never_mined', error: `Could not ask whether this closed swap's payment was mined after all: eth rpc request failed: ${CONNECT}`, badge: 'Closed: two nodes showed its payment could not be mined', action: 'Nothing to do', button: ROW_BUTTON.again, close: false, listNote: FOLLOW_REASONS.closedNotAsked },
    ],
    nonce_gap: [
      { name: 'nonces unused', status: 'prepared', error: GAP, badge: "Its nonce is above the chain's count: the nonces between are unused", action: 'Use the missing nonces', button: ROW_BUTTON.again, close: true },
      { name: 'a node holds it', status: 'prepared', error: GAP_HELD, badge: "Its nonce is above the chain's count, and a node holds its payment", action: 'Use the missing nonces', button: ROW_BUTTON.again, close: false },
    ],
    receipt_gone: [{ name: 'paid, two nodes no longer show it', from: 'source_succeeded', status: 'source_succeeded', error: GONE, badge: 'Paid, but two nodes no longer show its payment', action: 'Ask again later: "Check delivery"', button: ROW_BUTTON.delivery, close: true }],
    left_receipt_gone: [{ name: 'left', from: 'source_succeeded', status: 'left_receipt_gone', badge: 'Left: two nodes no longer showed its paid payment', action: 'Nothing more to do', button: null, close: false, listNote: 'Left: two nodes no longer showed its paid payment' }],
  };

  it('has words for every state the wallet lists', () => {
    expect(Object.keys(CASES).sort()).toEqual([...SWAP_RECONCILE_STATES].sort());
  });

  const mountWith = async (from: string, answer: (args: Record<string, unknown>) => unknown): Promise<FakeBridge> => {
    forgetReconcileStates();
    let current = from;
    const fake = installBridge({
      ...startHandlers({ ...ACCOUNT0, eth_address: OWNER }),
      evm_vault_swap_list: swapListHandler(() => [item(current)]),
      evm_vault_swap_reconcile: async (args) => {
        const reply = await answer(args) as { record?: { status?: string } };
        if (typeof reply?.record?.status === 'string') current = reply.record.status;
        return reply;
      },
      provider_dir: () => '/data/provider-blobs', provider_list: () => [],
    });
    await page.mount();
    page.q('tab-vault-swaps')!.click();
    await settle();
    return fake;
  };
  const press = async (id: string): Promise<void> => {
    (page.q(id) as HTMLButtonElement).click();
    for (let i = 0; i < 8; i++) await settle();
  };

  it.each(SWAP_RECONCILE_STATES.flatMap((state) => CASES[state].map((item) => [state, item.name, item] as const)))(
    '%s (%s)', async (state, _name, item) => {
      const fake = await mountWith(item.from ?? 'prepared', () => ({
        record: { ...RECORD, status: item.status }, reconcile_state: state, ...(item.error === undefined ? {} : { error: item.error }),
      }));
      await press(`vswap-reconcile-${PAY}`);
      expect(fake.calls.find((call) => call.name === 'evm_vault_swap_reconcile')?.args).toEqual({ payTx: PAY, rpc: null });
      expect(page.visibleText(`vswap-row-${PAY}-error`)).toBe('');
      expect(page.q(`vswap-status-${PAY}`)?.textContent).toBe(item.badge);
      expect(page.q(`vswap-step-${PAY}`)?.textContent?.startsWith(item.action)).toBe(true);
      const go = page.q(`vswap-reconcile-${PAY}`);
      expect(go === null || go.hidden ? null : go.textContent).toBe(item.button);
      expect(page.q(`vswap-close-${PAY}`) !== null).toBe(item.close);
      if (item.error !== undefined && (state === 'never_minable' || state === 'nonce_gap' || state === 'receipt_gone')) {
        expect(page.q(`vswap-never-text-${PAY}`)?.textContent).toBe(item.error);
      }
      if (item.note !== undefined) {
        expect(page.visibleText(`vswap-row-${PAY}-note`).startsWith(item.note)).toBe(true);
        expect(page.q(`vswap-row-${PAY}-detail`)?.hidden).toBe(false);
        expect(page.q(`vswap-row-${PAY}-detail`)?.textContent).toContain(item.error);
      }
      if (item.listNote !== undefined) {
        expect(page.visibleText('vswap-list-note')).toBe(item.listNote);
        const detail = page.q('vswap-list-detail');
        expect(detail?.hidden ? null : detail?.querySelector('code')?.textContent).toBe(item.error ?? null);
      }
      // Recovery heard it too: an unfinished swap says the same there.
      if (swapUnfinished({ status: item.status })) {
        expect(page.visibleText(`recovery-swap-state-${PAY}`)).toBe(item.badge);
        expect(page.visibleText(`recovery-swap-action-${PAY}`).startsWith(item.action)).toBe(true);
        expect(page.visibleText(`recovery-swap-action-${PAY}`).replace(' on its row under Vault swaps', ''))
          .toBe(page.q(`vswap-step-${PAY}`)?.textContent);
      } else {
        expect(page.q(`recovery-swap-${PAY}`)).toBeNull();
      }
    });

  it('closes through the wrapper, and shows the wallet\'s refusal of a close as it writes it', async () => {
    let refusal: string | null = 'Closing was not confirmed; the swap stays open';
    const closes: unknown[] = [];
    await mountWith('prepared', (args) => {
      if (args.close !== true) return { record: RECORD, reconcile_state: 'never_minable', error: NEVER };
      closes.push(args);
      if (refusal !== null) throw refusal;
      return { record: { ...RECORD, status: 'closed_never_mined' }, reconcile_state: 'closed_never_mined' };
    });
    await press(`vswap-reconcile-${PAY}`);
    await press(`vswap-close-${PAY}`);
    expect(page.visibleText(`vswap-row-${PAY}-error`)).toBe('Closing was not confirmed; the swap stays open');
    expect(page.q(`vswap-row-${PAY}-detail`)?.hidden).toBe(true);
    refusal = 'Cancelled in native wallet dialog';
    await press(`vswap-close-${PAY}`);
    expect(page.visibleText(`vswap-row-${PAY}-note`)).toBe('Cancelled. The swap stays open.');
    refusal = null;
    await press(`vswap-close-${PAY}`);
    expect(closes).toEqual([{ payTx: PAY, rpc: null, close: true }, { payTx: PAY, rpc: null, close: true }, { payTx: PAY, rpc: null, close: true }]);
    expect(page.visibleText('vswap-list-note')).toBe(NEVER_MINABLE_TEXT.closed);
    expect(page.q(`vswap-row-${PAY}`)?.getAttribute('data-status')).toBe('closed_never_mined');
    expect(page.q(`vswap-close-${PAY}`)).toBeNull();
    expect(page.q(`recovery-swap-${PAY}`)).toBeNull();
  });

  it('leaves a paid swap whose payment two nodes no longer show, and shows the wallet\'s refusals as it writes them', async () => {
    let refusal: string | null = 'Leaving was not confirmed; the swap stays open';
    const leaves: unknown[] = [];
    await mountWith('source_succeeded', (args) => {
      if (args.close !== true) return { record: { ...RECORD, status: 'source_succeeded' }, reconcile_state: 'receipt_gone', error: GONE };
      leaves.push(args);
      if (refusal !== null) throw refusal;
      return { record: { ...RECORD, status: 'left_receipt_gone' }, reconcile_state: 'left_receipt_gone' };
    });
    await press(`vswap-reconcile-${PAY}`);
    expect(page.q(`vswap-close-${PAY}`)?.textContent).toBe('Leave swap');
    expect(page.q(`vswap-never-text-${PAY}`)?.textContent).toBe(GONE);
    await press(`vswap-close-${PAY}`);
    expect(page.visibleText(`vswap-row-${PAY}-error`)).toBe('Leaving was not confirmed; the swap stays open');
    refusal = 'Nothing was left: https://eth-backup.example/ could not answer: eth rpc unreachable. Try again later.';
    await press(`vswap-close-${PAY}`);
    expect(page.visibleText(`vswap-row-${PAY}-error`)).toBe(refusal);
    refusal = null;
    await press(`vswap-close-${PAY}`);
    expect(leaves).toHaveLength(3);
    expect(leaves[2]).toEqual({ payTx: PAY, rpc: null, close: true });
    expect(page.visibleText('vswap-list-note')).toBe(RECEIPT_GONE_TEXT.left);
    expect(page.q(`vswap-row-${PAY}`)?.getAttribute('data-status')).toBe('left_receipt_gone');
    expect(page.q(`vswap-close-${PAY}`)).toBeNull();
    expect(page.q(`recovery-swap-${PAY}`)).toBeNull();
  });

  it('a refusal that a gap swap causes does not send the person to "Send payment"', async () => {
    const holder = `a different signed transaction already owns this account sequence or nonce. The vault swap ${PAY} ` +
      '(prepared, its payment not yet confirmed) holds this account\'s payments on this chain: send or follow its payment ' +
      'with "Send payment" on its row under Vault swaps.';
    const prepare = `Nonce 7 on chain 1 is already used by vault swap ${PAY} (prepared, its payment not yet confirmed). ` +
      'Send its payment first, with "Send payment" on its row under Vault swaps; once that payment is in a block, refresh ' +
      'the account and prepare this swap again.';
    // Before anything was heard of the swap, sending is the way to learn what it needs.
    forgetReconcileStates();
    expect(explain(new CommandError('eth_sign_and_send', holder), 'send').text).toContain('"Send payment"');
    for (const [error, words] of [[GAP, '"Close swap"'], [GAP_HELD, 'cannot be closed while a node holds it'], [NEVER, '"Close swap"']]) {
      await mountWith('prepared', () => ({ record: RECORD, reconcile_state: error === NEVER ? 'never_minable' : 'nonce_gap', error }));
      await press(`vswap-reconcile-${PAY}`);
      for (const [command, text] of [['eth_sign_and_send', holder], ['evm_vault_swap_prepare', prepare]]) {
        const said = explain(new CommandError(command, text), 'send');
        expect(said.text).not.toContain('"Send payment"');
        expect(said.text).toContain(words);
        expect(said.text).toContain(PAY);
        expect(said.detail).toBe(text);
      }
    }
  });
});
