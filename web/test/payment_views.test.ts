import { bech32 } from 'bech32';
import { describe, expect, it, vi } from 'vitest';
import { withPrefix } from '../src/addresses';
import { HOME_CHAIN } from '../src/chains';
import { CANCELLED_TEXT } from '../src/messages';
import { BALANCE_REFRESH_MS, COSMOS_PENDING, COSMOS_STEPS, sweepSummary } from '../src/views/cosmos';
import {
  ETH_NOT_ENOUGH, ETH_PENDING_FIRST, ETH_PENDING_SETTLED, ETH_RECEIPT_UNREAD, ETH_STILL_PENDING, RECEIPT_READS, timing,
} from '../src/views/ethereum';
import { WARNING_HELD } from '../src/views/forms';
import {
  ABANDON_EXPLAINED, CHECK_TEXT, orderOperations, orderTransactions, RESEND_EXPLAINED, STATUS_BADGE, STATUS_TEXT, transactionTime, whenText,
} from '../src/views/recovery';
import { SAFE_OWN_ADDRESS } from '../src/views/safe';
import { UNFINISHED_NOT_LOST } from '../src/unfinished';
import { UNFINISHED_REFUSAL } from '../src/views/vault';
import { ACCOUNT0, type FakeBridge, type Handler, installBridge, refuse, settle, swapListHandler } from './bridge';
import { usePage } from './page';

const OWN = bech32.encode('velk', bech32.toWords(new Array(20).fill(1)));
const TO = bech32.encode('velk', bech32.toWords(new Array(20).fill(2)));
const VALIDATOR = bech32.encode('velkvaloper', bech32.toWords(new Array(20).fill(3)));
const ETH_OWN = '0x1111111111111111111111111111111111111111';
const ETH_TO = '0x2222222222222222222222222222222222222222';
const SAFE_VELK = bech32.encode('velk', bech32.toWords(new Array(20).fill(9)));

function wallet(overrides: Record<string, Handler> = {}): FakeBridge {
  return installBridge({
    vault_status: () => true,
    device_can_sign: () => true,
    vault_unlocked: () => true,
    account_address: () => OWN,
    accounts_list: () => [{ ...ACCOUNT0, velk_address: OWN, eth_address: ETH_OWN }],
    get_safe_address: () => ({ cosmos: SAFE_VELK, eth: ETH_TO }),
    app_version: () => '1.3.0',
    update_notice: () => ({ version: '1.3.0', notes: '', download_page: '' }),
    vault_lock: () => null,
    transaction_list: () => [],
    operation_list: () => [],
    eth_account_info: () => ETH_INFO,
    ...overrides,
  });
}

const ETH_INFO = { chain_id: '1', nonce: '4', balance_wei: '2000000000000000000', base_fee_wei: '10', max_priority_wei: '2', code_present: false };

// The chain's REST endpoint as the page reaches it.
let restRequests: string[];
let balances: { denom: string; amount: string }[];
function chainRest(): void {
  restRequests = [];
  balances = [{ denom: 'uvelk', amount: '2500000' }];
  vi.stubGlobal('fetch', async (url: string) => {
    restRequests.push(url);
    const body = url.includes('/cosmos/auth/')
      ? { account: { '@type': '/cosmos.auth.v1beta1.BaseAccount', account_number: '8', sequence: '5' } }
      : { balances };
    return new Response(JSON.stringify(body), { status: 200 });
  });
}

const page = usePage(() => {
  chainRest();
  timing.sleep = async () => undefined;
});
const { mount, q, input, type, visibleText } = page;

describe('the VELK view', () => {
  it('shows the balances in whole units with the base units, and the account number and sequence', async () => {
    wallet();
    await mount();
    const balance = q('cosmos-balance-uvelk');
    expect(balance?.textContent).toContain('2.5 VELK');
    expect(balance?.getAttribute('data-base')).toBe('2500000');
    expect(balance?.textContent).toContain('2500000 uvelk');
    expect(q('cosmos-account')?.textContent).toContain('8');
    expect(restRequests).toContain(`${HOME_CHAIN.rest}/cosmos/bank/v1beta1/balances/${OWN}`);
  });

  it('says when the chain cannot be reached, with the network reason as a detail', async () => {
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Could not connect to uvelk.io');
    });
    wallet();
    await mount();
    expect(visibleText('cosmos-account-error')).toContain('could not be reached');
    expect(q('cosmos-account-detail')?.hidden).toBe(false);
    expect(q('cosmos-account-detail')?.textContent).toContain('Could not connect to uvelk.io');
  });

  it('checks the form in the page and sends no command for what the wallet would refuse', async () => {
    const bridge = wallet();
    await mount();
    type('cosmos-to', TO.toUpperCase());
    type('cosmos-amount', '1.0000001');
    q('cosmos-send')?.click();
    await settle();
    expect(visibleText('cosmos-to-problem')).toContain('Not a valid address');
    expect(visibleText('cosmos-amount-problem')).toContain('At most 6 digits');
    expect(input('cosmos-to').getAttribute('aria-invalid')).toBe('true');
    expect(bridge.names()).not.toContain('simulate');
  });

  it('simulates, then signs the request with the simulated gas, and shows the hash of a pending send', async () => {
    const bridge = wallet({
      simulate: () => ({ gas_used: '80000' }),
      sign_and_broadcast: () => ({ txhash: 'AB12', code: 0, raw_log: '', pending: true }),
    });
    await mount();
    type('cosmos-to', ` ${TO} `);
    type('cosmos-amount', '1.5');
    type('cosmos-memo', 'rent');
    q('cosmos-send')?.click();
    await settle();
    await settle();
    const simulate = bridge.calls.find((c) => c.name === 'simulate')?.args.req;
    expect(simulate).toEqual({
      prefix: 'velk', rest: HOME_CHAIN.rest, chain_id: HOME_CHAIN.chainId, account_number: '8', sequence: '5', fee_denom: 'uvelk',
      intent: { kind: 'send', to: TO, denom: 'uvelk', amount: '1500000' },
    });
    const sign = bridge.calls.find((c) => c.name === 'sign_and_broadcast')?.args.req;
    expect(sign).toMatchObject({ gas_limit: '104000', fee_amount: '2600', memo: 'rent', sequence: '5', intent: { amount: '1500000' } });
    expect(bridge.names().indexOf('simulate')).toBeLessThan(bridge.names().indexOf('sign_and_broadcast'));
    expect(visibleText('cosmos-send-note')).toBe(COSMOS_PENDING);
    expect(q('cosmos-txhash')?.textContent).toBe('AB12');
  });

  it('refuses a send the balance cannot pay before anything is signed', async () => {
    const bridge = wallet({ simulate: () => ({ gas_used: '80000' }) });
    await mount();
    type('cosmos-to', TO);
    type('cosmos-amount', '2.5'); // all of it: nothing left for the fee
    q('cosmos-send')?.click();
    await settle();
    await settle();
    expect(visibleText('cosmos-send-error')).toContain('does not cover');
    expect(bridge.names()).not.toContain('sign_and_broadcast');
  });

  it('sends a delegation with the validator and shows a refusal by the chain with its log', async () => {
    const bridge = wallet({
      simulate: () => ({ gas_used: '150000' }),
      sign_and_broadcast: () => ({ txhash: 'CD34', code: 13, raw_log: 'insufficient fee', pending: false }),
    });
    await mount();
    type('cosmos-validator', VALIDATOR);
    type('cosmos-stake-amount', '1');
    q('cosmos-delegate')?.click();
    await settle();
    await settle();
    expect(bridge.calls.find((c) => c.name === 'sign_and_broadcast')?.args.req).toMatchObject({
      intent: { kind: 'delegate', validator: VALIDATOR, denom: 'uvelk', amount: '1000000' },
    });
    expect(visibleText('cosmos-stake-error')).toContain('code 13');
    expect(q('cosmos-stake-detail')?.textContent).toContain('insufficient fee');
  });

  it('shows a cancel in the approval window as a note and the blocking saved transaction in plain words', async () => {
    const blocked = 'another signed transaction requires reconciliation before a new transaction on this account and chain';
    const answers = [CANCELLED_TEXT, blocked];
    wallet({ simulate: () => ({ gas_used: '1' }), sign_and_broadcast: () => { throw answers.shift(); } });
    await mount();
    type('cosmos-to', TO);
    type('cosmos-amount', '0.1');
    q('cosmos-send')?.click();
    await settle();
    await settle();
    expect(visibleText('cosmos-send-error')).toBe('');
    expect(visibleText('cosmos-send-note')).toContain('Nothing was signed or sent');
    q('cosmos-send')?.click();
    await settle();
    await settle();
    expect(visibleText('cosmos-send-error')).toContain('under Recovery');
    expect(q('cosmos-send-detail')?.textContent).toContain(blocked);
  });

  it('sweeps each balance to the safe destination and reports every leg', async () => {
    const bridge = wallet({
      emergency_sweep: (args) => (args.legs as { denom: string }[]).map((leg) => ({
        prefix: 'velk', denom: leg.denom, to: SAFE_VELK, ok: leg.denom === 'uvelk', txhash: leg.denom === 'uvelk' ? 'EE' : null,
        code: null, pending: false, error: leg.denom === 'uvelk' ? null : 'broadcast rejected by the node',
      })),
    });
    balances = [{ denom: 'uvelk', amount: '2500000' }, { denom: 'ibc/X', amount: '100000' }, { denom: 'ibc/DUST', amount: '10' }];
    await mount();
    q('cosmos-sweep')?.click();
    await settle();
    await settle();
    const legs = bridge.calls.find((c) => c.name === 'emergency_sweep')?.args.legs as { denom: string; amount: string; sequence: string }[];
    expect(legs.map((leg) => [leg.denom, leg.amount, leg.sequence])).toEqual([['uvelk', '2495000', '5'], ['ibc/X', '95000', '6']]);
    expect(q('cosmos-sweep-results')?.textContent).toContain('ibc/DUST: not swept');
    expect(q('cosmos-sweep-uvelk')?.textContent).toContain('swept');
    expect(visibleText('cosmos-sweep-ibc/X-error')).toContain('refused the transaction');
    expect(visibleText('cosmos-sweep-error')).toBe('');
    expect(visibleText('cosmos-sweep-note')).toBe('1 of 3 balances swept. Check the safe destination.');
    expect(q('cosmos-sweep-note')?.dataset.tone).toBe('success');
    expect(visibleText('cosmos-sweep-stayed')).toBe('2 balances stayed in this account; the reason for each is below.');
    expect(q('cosmos-sweep-uvelk')?.classList.contains('moved')).toBe(true);
    expect(q('cosmos-sweep-ibc/X')?.classList.contains('moved')).toBe(false);
    expect(q('cosmos-sweep-uvelk')?.textContent).toContain('2.495 VELK: swept');
    expect(q('cosmos-sweep-ibc/DUST')?.textContent).toContain('10 ibc/DUST: not swept, too small');
  });

  it('does not start a sweep without a safe destination', async () => {
    const bridge = wallet({ get_safe_address: () => ({ cosmos: null, eth: null }) });
    await mount();
    q('cosmos-sweep')?.click();
    await settle();
    expect(visibleText('cosmos-sweep-error')).toContain('Choose one under Safety');
    expect(bridge.names()).not.toContain('emergency_sweep');
  });

  it('says what is true when locked and reads nothing from the chain', async () => {
    wallet({ vault_unlocked: () => false });
    await mount();
    expect(visibleText('cosmos-state')).toContain('locked');
    expect(visibleText('eth-state')).toContain('locked');
    expect(visibleText('recovery-state')).toContain('locked');
    expect(restRequests).toEqual([]);
  });
});

describe('the Ethereum view', () => {
  it('shows the balance in ETH with wei, and the nonce', async () => {
    const bridge = wallet();
    await mount();
    expect(bridge.calls.find((c) => c.name === 'eth_account_info')?.args).toEqual({ address: ETH_OWN });
    expect(q('eth-balance')?.textContent).toContain('2 ETH');
    expect(q('eth-balance')?.getAttribute('data-base')).toBe('2000000000000000000');
    expect(q('eth-account')?.textContent).toContain('4');
  });

  it('estimates, signs and follows the receipt until mined', async () => {
    let reads = 0;
    let noteAtApproval = '';
    const bridge = wallet({
      eth_estimate_gas: () => '21000',
      eth_sign_and_send: () => {
        noteAtApproval = visibleText('eth-send-note');
        return { hash: '0xfeed' };
      },
      eth_transaction_receipt: () => (++reads < 3 ? { state: 'pending' } : { state: 'success', block_number: '77', block_hash: '0xb' }),
    });
    await mount();
    type('eth-to', ETH_TO);
    type('eth-amount', '0.5');
    q('eth-send')?.click();
    for (let i = 0; i < 5; i++) await settle();
    expect(bridge.calls.find((c) => c.name === 'eth_estimate_gas')?.args.req).toEqual({ from: ETH_OWN, to: ETH_TO, value: '500000000000000000', data: '0x' });
    expect(bridge.calls.find((c) => c.name === 'eth_sign_and_send')?.args.req).toEqual({
      chain_id: '1', nonce: '4', max_priority_fee_per_gas: '2', max_fee_per_gas: '22', gas_limit: '25200', to: ETH_TO, value: '500000000000000000', data: '0x',
    });
    expect(noteAtApproval).toContain('Network fee at most 0.0000000000005544 ETH (554400 wei) for up to 25200 gas.');
    expect(reads).toBe(3);
    expect(visibleText('eth-send-note')).toBe('Mined in block 77.');
    expect(q('eth-txhash')?.textContent).toBe('0xfeed');
  });

  it('leaves a transaction that is not mined after the last read to Recovery', async () => {
    let reads = 0;
    wallet({
      eth_estimate_gas: () => '21000',
      eth_sign_and_send: () => ({ hash: '0xfeed' }),
      eth_transaction_receipt: () => { reads++; return { state: 'pending' }; },
    });
    await mount();
    type('eth-to', ETH_TO);
    type('eth-amount', '0.5');
    q('eth-send')?.click();
    for (let i = 0; i < 8; i++) await settle();
    expect(reads).toBe(RECEIPT_READS);
    expect(visibleText('eth-send-note')).toBe(ETH_STILL_PENDING);
  });

  it('says why when no receipt read got an answer, and that the transaction was sent', async () => {
    wallet({
      eth_estimate_gas: () => '21000',
      eth_sign_and_send: () => ({ hash: '0xfeed' }),
      eth_transaction_receipt: refuse('eth rpc unreachable'),
    });
    await mount();
    type('eth-to', ETH_TO);
    type('eth-amount', '0.5');
    q('eth-send')?.click();
    for (let i = 0; i < 8; i++) await settle();
    expect(visibleText('eth-send-error')).toBe(ETH_RECEIPT_UNREAD);
    expect(q('eth-send-detail')?.textContent).toContain('eth rpc unreachable');
    expect(q('eth-txhash')?.textContent).toBe('0xfeed');
  });

  it('refuses amounts above the balance or above what one transaction carries before any command', async () => {
    const bridge = wallet({ eth_estimate_gas: () => '21000' });
    await mount();
    type('eth-to', ETH_TO);
    type('eth-amount', '19');
    q('eth-send')?.click();
    await settle();
    expect(visibleText('eth-amount-problem')).toContain('larger than this wallet can send');
    type('eth-amount', '2');
    q('eth-send')?.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(visibleText('eth-send-error')).toBe(ETH_NOT_ENOUGH);
    expect(bridge.names()).not.toContain('eth_sign_and_send');
  });

  it('drops the refusals a vault swap caused once the swap list changes, and reads the account again', async () => {
    const slot = 'a different signed transaction already owns this account sequence or nonce';
    const holder = `${slot}. The vault swap 0x${'5'.repeat(64)} (paid, waiting for delivery) holds this account's payments on this ` +
      'chain: wait for its delivery, which "Check delivery" on its row under Vault swaps follows.';
    const paid = { status: 'source_succeeded', record: { status: 'source_succeeded', pay_tx: '0x' + '5'.repeat(64) } };
    let swaps: unknown[] = [paid];
    let info = ETH_INFO;
    const bridge = wallet({
      eth_estimate_gas: () => '21000',
      eth_sign_and_send: refuse(holder),
      emergency_sweep_eth: () => ({ to: ETH_TO, value_wei: '0', hash: null, error: holder }),
      evm_vault_swap_list: () => swaps,
    });
    await mount();
    type('eth-to', ETH_TO);
    type('eth-amount', '0.5');
    q('eth-send')?.click();
    for (let i = 0; i < 5; i++) await settle();
    q('eth-sweep')?.click();
    for (let i = 0; i < 5; i++) await settle();
    expect(visibleText('eth-send-error')).toContain('Nothing new was sent.');
    expect(visibleText('eth-sweep-error')).toContain('Nothing new was sent.');
    // Another view's list that did not move changes nothing here.
    const reads = (): number => bridge.names().filter((name) => name === 'eth_account_info').length;
    const before = reads();
    q('vswap-refresh')?.click();
    for (let i = 0; i < 5; i++) await settle();
    expect(visibleText('eth-send-error')).toContain('Nothing new was sent.');
    expect(reads()).toBe(before);
    // The swap was delivered: both refusals go, and the balance and nonce are read anew.
    swaps = [{ status: 'delivered', record: { status: 'delivered', pay_tx: '0x' + '5'.repeat(64) } }];
    info = { ...ETH_INFO, nonce: '5', balance_wei: '1000000000000000000' };
    bridge.handlers.eth_account_info = () => info;
    q('vswap-refresh')?.click();
    for (let i = 0; i < 5; i++) await settle();
    expect([visibleText('eth-send-error'), visibleText('eth-sweep-error')]).toEqual(['', '']);
    expect(reads()).toBe(before + 1);
    expect(q('eth-balance')?.textContent).toContain('1 ETH');
    expect(q('eth-account')?.textContent).toContain('5');
  });

  it('reports an ETH sweep that sent nothing in plain words and follows one that was sent', async () => {
    const answers: unknown[] = [
      { to: ETH_TO, value_wei: '0', hash: null, error: 'nothing to sweep after the gas reserve' },
      { to: ETH_TO, value_wei: '1999999999999580000', hash: '0xswept', error: null },
    ];
    wallet({
      emergency_sweep_eth: () => answers.shift(),
      eth_transaction_receipt: () => ({ state: 'reverted', block_number: '9', block_hash: '0xb' }),
    });
    await mount();
    q('eth-sweep')?.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(visibleText('eth-sweep-error')).toContain('nothing left to sweep');
    q('eth-sweep')?.click();
    for (let i = 0; i < 5; i++) await settle();
    expect(q('eth-sweep-amount')?.textContent).toContain('1.99999999999958 ETH');
    expect(visibleText('eth-sweep-error')).toContain('reverted');
  });
});

describe('the Recovery view', () => {
  const PENDING = { id: 't1', kind: 'cosmos', chain_id: 'velk', hash: 'AB12', status: 'pending', request: {}, outcome: null };
  const DONE = { id: 't2', kind: 'evm', chain_id: '1', hash: '0xfeed', status: 'included', request: {}, outcome: { code: 0, height: '77', block_hash: '0xb' } };

  it('lists the saved transactions and operations with what their status and phase mean', async () => {
    wallet({
      transaction_list: () => [PENDING, DONE],
      operation_list: () => [{ id: 'op1', root: 'r', kind: 'bond', intent: {}, phase: 'admitted', receipt_root: null, terminal_receipt: null, funding: [] }],
    });
    await mount();
    expect(q('recovery-tx-t1')?.textContent).toContain('may still go through');
    expect(q('recovery-tx-t2')?.textContent).toContain('In block 77');
    expect(q('recovery-abandon-t2')).toBeNull();
    expect(q('recovery-op-op1')?.textContent).toContain('Accepted by the service');
    expect(q('recovery-tx-t1')?.textContent).toContain(ABANDON_EXPLAINED);
  });

  it('names an emergency sweep by its chain, as the safe destinations show it, and a plain send as a send', async () => {
    const sweepLeg = (id: string, to: string) => ({ ...PENDING, id, request: { intent: { kind: 'send', to, denom: 'uvelk', amount: '7' } } });
    const stakingSafe = withPrefix(SAFE_VELK, 'sorvat')!;
    wallet({
      transaction_list: () => [
        { ...DONE, request: { chain_id: '1', nonce: '4', to: ETH_TO.toUpperCase().replace('0X', '0x'), value: '5' } },
        sweepLeg('t3', SAFE_VELK),
        { ...sweepLeg('t4', stakingSafe), chain_id: 'sorvat-1' },
        sweepLeg('t5', TO),
        { ...DONE, id: 't6', request: { chain_id: '1', nonce: '5', to: ETH_OWN, value: '5' } },
      ],
    });
    await mount();
    const title = (id: string): string | null | undefined => q(`recovery-tx-${id}`)?.querySelector('strong')?.textContent;
    expect(['t2', 't3', 't4', 't5', 't6'].map(title)).toEqual([
      'Emergency sweep on Ethereum', 'Emergency sweep on VELK', 'Emergency sweep on Sorvat', 'Send on VELK', 'Ethereum payment on Ethereum',
    ]);
  });

  it('abandons a pending transaction, and shows a refused confirmation in plain words', async () => {
    let abandoned = false;
    const answers: Handler[] = [
      refuse('Abandonment was not confirmed; the transaction remains pending'),
      () => { abandoned = true; return { ...PENDING, status: 'abandoned' }; },
    ];
    const bridge = wallet({
      transaction_list: () => [abandoned ? { ...PENDING, status: 'abandoned' } : PENDING],
      transaction_abandon: (args) => answers.shift()!(args),
    });
    await mount();
    q('recovery-abandon-t1')?.click();
    await settle();
    expect(visibleText('recovery-tx-t1-error')).toContain('STOP was not typed');
    q('recovery-abandon-t1')?.click();
    await settle();
    await settle();
    expect(bridge.calls.filter((c) => c.name === 'transaction_abandon').map((c) => c.args)).toEqual([{ id: 't1' }, { id: 't1' }]);
    expect(q('recovery-tx-t1')?.getAttribute('data-status')).toBe('abandoned');
    expect(visibleText('recovery-note')).toContain('no longer tracked');
  });
});

describe('Recovery that reads', () => {
  const at = (iso: string): number => Date.parse(iso);
  const tx = (id: string, status: string, more: Record<string, unknown> = {}) => ({
    id, kind: 'cosmos', chain_id: 'velk', hash: `H${id}`, status, request: {}, outcome: null, ...more,
  });
  const deposit = (createdAt: string) => ({ operation_context: { kind: 'bond', intent: { messageRoot: 'r', createdAt } } });
  const ibc = (madeMs: number) => ({ intent: { kind: 'ibctransfer', timeout_timestamp: String(BigInt(madeMs + 600_000) * 1_000_000n) } });
  const op = (id: string, phase: string, createdAt: string | null, more: Record<string, unknown> = {}) => ({
    id, root: id, kind: 'bond', intent: createdAt === null ? {} : { createdAt }, phase, receipt_root: null, terminal_receipt: null, funding: [], ...more,
  });

  it('reads the time a transaction was made from its request where it has one', () => {
    const cases: Array<[string, unknown, number | null]> = [
      ['a deposit, by its operation', deposit('2026-03-01T10:20:30Z'), at('2026-03-01T10:20:30Z')],
      ['an IBC transfer, by its time-out', ibc(at('2026-03-02T08:00:00Z')), at('2026-03-02T08:00:00Z')],
      ['a send, which keeps no time', { intent: { kind: 'send' } }, null],
      ['a malformed time-out', { intent: { kind: 'ibctransfer', timeout_timestamp: '-5' } }, null],
      ['a malformed creation time', deposit('yesterday'), null],
    ];
    for (const [what, request, expected] of cases) expect(transactionTime({ kind: 'cosmos', request }), what).toBe(expected);
    expect(transactionTime({ kind: 'evm', request: deposit('2026-03-01T10:20:30Z') })).toBeNull();
  });

  it('takes the time the wallet saved a transaction before anything its request tells', () => {
    const saved = at('2026-04-05T06:07:08Z');
    const cases: Array<[string, 'cosmos' | 'evm', unknown, number | null, number | null]> = [
      ['a send saved with its time', 'cosmos', { intent: { kind: 'send' } }, saved, saved],
      ['an Ethereum payment saved with its time', 'evm', { nonce: '3' }, saved, saved],
      ['a deposit saved with its time, not its operation\'s', 'cosmos', deposit('2026-03-01T10:20:30Z'), saved, saved],
      ['a deposit saved before the time was kept', 'cosmos', deposit('2026-03-01T10:20:30Z'), null, at('2026-03-01T10:20:30Z')],
      ['a send saved before the time was kept', 'cosmos', { intent: { kind: 'send' } }, null, null],
      ['a time of 0', 'cosmos', { intent: { kind: 'send' } }, 0, null],
    ];
    for (const [what, kind, request, createdAt, expected] of cases) {
      expect(transactionTime({ kind, request, created_at_ms: createdAt }), what).toBe(expected);
    }
  });

  it('puts unresolved transactions first, then the newest, then each chain by its latest block', () => {
    const listed = [
      tx('old', 'included', { request: deposit('2026-01-01T00:00:00Z'), outcome: { code: 0, height: '9', block_hash: null } }),
      tx('low', 'included', { outcome: { code: 0, height: '9', block_hash: null } }),
      tx('wait', 'pending'),
      tx('high', 'failed', { outcome: { code: 5, height: '10', block_hash: null } }),
      tx('new', 'included', { request: ibc(at('2026-02-01T00:00:00Z')), outcome: { code: 0, height: '3', block_hash: null } }),
      tx('gone', 'abandoned'),
    ];
    expect(orderTransactions(listed as never).map((entry) => entry.id)).toEqual(['wait', 'new', 'old', 'high', 'low', 'gone']);
  });

  it('puts unfinished operations first, each part newest first', () => {
    const listed = [
      op('done-old', 'host_confirmed', '2026-01-01T00:00:00Z'),
      op('open-old', 'admitted', '2026-01-02T00:00:00Z'),
      op('done-new', 'host_confirmed', '2026-02-01T00:00:00Z'),
      op('open-new', 'admission_pending', '2026-02-02T00:00:00Z'),
      op('open-unknown', 'prepared', null),
    ];
    expect(orderOperations(listed as never).map((entry) => entry.id)).toEqual(['open-new', 'open-old', 'open-unknown', 'done-new', 'done-old']);
  });

  it('shows each row with its time, its state in words and a code only when it is not 0', async () => {
    wallet({
      transaction_list: () => [
        tx('ok', 'included', { request: deposit('2026-03-01T10:20:30Z'), outcome: { code: 0, height: '101', block_hash: null } }),
        tx('bad', 'failed', { outcome: { code: 11, height: '102', block_hash: null } }),
        tx('sent', 'included', { kind: 'evm', request: { nonce: '4' }, outcome: { code: 0, height: '103', block_hash: 'ab' },
          created_at_ms: at('2026-03-02T11:00:00Z') }),
      ],
      operation_list: () => [op('o1', 'deposit_outcome_unknown', '2026-03-01T10:20:30Z', { funding: [{ id: 'ok', hash: 'Hok', outcome: null, abandoned: false }] })],
    });
    await mount();
    expect(q('recovery-tx-time-ok')?.textContent).toBe(whenText(at('2026-03-01T10:20:30Z')));
    expect(q('recovery-tx-time-ok')?.getAttribute('datetime')).toBe('2026-03-01T10:20:30.000Z');
    expect(q('recovery-op-time-o1')?.textContent).toBe(whenText(at('2026-03-01T10:20:30Z')));
    expect(q('recovery-tx-time-sent')?.textContent).toBe(whenText(at('2026-03-02T11:00:00Z')));
    expect(q('recovery-outcome-ok')?.textContent).toBe('In block 101');
    expect(q('recovery-outcome-bad')?.textContent).toBe('In block 102, failed with code 11');
    expect(q('recovery-status-ok')?.textContent).toBe('Done');
    expect(q('recovery-status-bad')?.textContent).toBe('Failed');
    expect(q('recovery-op-phase-o1')?.textContent).toBe("Waiting for the deposit's result");
    expect(q('recovery-op-o1')?.getAttribute('data-phase')).toBe('deposit_outcome_unknown');
    expect(q('recovery-tx-time-bad')).toBeNull();
  });

  it('checks an abandoned transaction again, keeps the focus on its row, and words a chain out of reach', async () => {
    let outcome: unknown = null;
    const answers: Handler[] = [
      refuse("transaction query failed: Failed to connect to 127.0.0.1 port 443 after 3 ms: Couldn't connect to server"),
      () => tx('gone', 'abandoned'),
      () => {
        outcome = { code: 0, height: '12', block_hash: null };
        return tx('gone', 'included', { outcome });
      },
    ];
    const bridge = wallet({
      transaction_list: () => [outcome === null ? tx('gone', 'abandoned') : tx('gone', 'included', { outcome })],
      transaction_reconcile: (args) => answers.shift()!(args),
    });
    await mount();
    expect(q('recovery-resend-gone')).toBeNull();
    expect(q('recovery-abandon-gone')).toBeNull();
    const check = (): HTMLButtonElement => q('recovery-check-gone') as HTMLButtonElement;
    expect(check().textContent).toBe('Check status again');
    check().click();
    await settle();
    expect(visibleText('recovery-tx-gone-error')).toContain('The chain could not be reached. Check the connection and try again. Nothing was changed.');
    expect(visibleText('recovery-tx-gone-error')).not.toContain('port 443');
    expect(q('recovery-tx-gone-detail')?.textContent).toContain("Couldn't connect to server");
    check().click();
    await settle();
    expect(visibleText('recovery-tx-gone-note')).toContain(CHECK_TEXT.still);
    check().focus();
    check().click();
    await settle();
    await settle();
    expect(bridge.calls.filter((c) => c.name === 'transaction_reconcile').map((c) => c.args)).toContainEqual({ id: 'gone', resend: false });
    expect(bridge.calls.some((c) => c.name === 'transaction_reconcile' && c.args.resend === true)).toBe(false);
    expect(q('recovery-tx-gone')?.getAttribute('data-status')).toBe('included');
    expect(document.activeElement).toBe(q('recovery-tx-gone'));
    // The row drawn anew says its status; assistive technology hears it too.
    expect(document.querySelector('[data-testid="live-region"]')?.textContent).toBe(`${STATUS_BADGE.included}. ${STATUS_TEXT.included}`);
  });
});

describe('Recovery that settles', () => {
  const SEND = { prefix: 'velk', chain_id: 'velk', intent: { kind: 'send', to: TO, denom: 'uvelk', amount: '1500000' } };
  const COSMOS_PENDING_TX = { id: 'c1', kind: 'cosmos', chain_id: 'velk', hash: 'AB12', status: 'pending', request: SEND, outcome: null };
  const EVM_PENDING = {
    id: 'e1', kind: 'evm', chain_id: '1', hash: '0xfeed', status: 'pending',
    request: { chain_id: '1', nonce: '4', to: ETH_TO, value: '500000000000000000' }, outcome: null,
  };
  const included = <T extends object>(tx: T) => ({ ...tx, status: 'included', outcome: { code: 0, height: '77', block_hash: '0xb' } });

  it('asks the chain again about each pending transaction when it opens, and shows a mined one as included', async () => {
    let mined = false;
    const bridge = wallet({
      transaction_list: () => [mined ? included(EVM_PENDING) : EVM_PENDING, COSMOS_PENDING_TX],
      transaction_reconcile: (args) => {
        if (args.id === 'e1') mined = true;
        return args.id === 'e1' ? included(EVM_PENDING) : COSMOS_PENDING_TX;
      },
    });
    await mount();
    await settle();
    expect(bridge.calls.filter((c) => c.name === 'transaction_reconcile').map((c) => c.args))
      .toEqual(expect.arrayContaining([{ id: 'e1', resend: false }, { id: 'c1', resend: false }]));
    expect(q('recovery-tx-e1')?.getAttribute('data-status')).toBe('included');
    expect(q('recovery-tx-e1')?.textContent).toContain('0.5 ETH');
    expect(q('recovery-tx-e1')?.textContent).toContain(`To ${ETH_TO}`);
    expect(q('recovery-tx-c1')?.textContent).toContain('Send on VELK');
    expect(q('recovery-tx-c1')?.textContent).toContain('1.5 VELK');
    expect(q('recovery-owner')?.textContent).toBe(`Saved transactions of main (${OWN})`);
  });

  it('checks one row again and sends the same saved bytes again only on request, with a cancel as a note', async () => {
    const answers: Handler[] = [() => COSMOS_PENDING_TX, () => COSMOS_PENDING_TX, refuse(CANCELLED_TEXT), () => COSMOS_PENDING_TX];
    const bridge = wallet({
      transaction_list: () => [COSMOS_PENDING_TX],
      transaction_reconcile: (args) => answers.shift()!(args),
    });
    await mount();
    expect(q('recovery-tx-c1')?.textContent).toContain(RESEND_EXPLAINED);
    q('recovery-check-c1')?.click();
    await settle();
    expect(visibleText('recovery-tx-c1-note')).toBe(CHECK_TEXT.still);
    q('recovery-resend-c1')?.click();
    await settle();
    expect(visibleText('recovery-tx-c1-note')).toContain('Nothing was sent again');
    q('recovery-resend-c1')?.click();
    await settle();
    expect(visibleText('recovery-tx-c1-note')).toBe(CHECK_TEXT.resent);
    expect(bridge.calls.filter((c) => c.name === 'transaction_reconcile').map((c) => c.args)).toEqual([
      { id: 'c1', resend: false }, { id: 'c1', resend: false }, { id: 'c1', resend: true }, { id: 'c1', resend: true },
    ]);
  });

  it('settles the saved payment as soon as its receipt says mined', async () => {
    let saved: Record<string, unknown>[] = [];
    const bridge = wallet({
      transaction_list: () => saved,
      eth_estimate_gas: () => '21000',
      eth_sign_and_send: () => {
        saved = [EVM_PENDING];
        return { hash: '0xfeed' };
      },
      eth_transaction_receipt: () => ({ state: 'success', block_number: '77', block_hash: '0xb' }),
      transaction_reconcile: () => {
        saved = [included(EVM_PENDING)];
        return saved[0];
      },
    });
    await mount();
    type('eth-to', ETH_TO);
    type('eth-amount', '0.5');
    q('eth-send')?.click();
    for (let i = 0; i < 8; i++) await settle();
    expect(bridge.calls.filter((c) => c.name === 'transaction_reconcile').map((c) => c.args)).toEqual([{ id: 'e1', resend: false }]);
    expect(q('recovery-tx-e1')?.getAttribute('data-status')).toBe('included');
  });

  const PENDING_OP = {
    id: 'o1', root: 'a'.repeat(64), kind: 'bond', intent: {}, phase: 'admitted', receipt_root: null, terminal_receipt: null, funding: [],
  };
  const SWAP_ROW = {
    created_at_unix_ms: 1, chain_id: '1', rail: 'eth-cosmos', source_amount_base_units: '1', pay_denom: 'ueth',
    target_asset: 'ATOM', recipient: 'cosmos1x',
  };
  const LIVE_SWAP = { ...SWAP_ROW, status: 'source_succeeded', pay_tx: '0x' + '5'.repeat(64) };
  const DONE_SWAP = { ...SWAP_ROW, status: 'delivered', pay_tx: '0x' + '6'.repeat(64) };
  // the kind, what the native side counts, the lists, what the list under the refusal shows
  const kinds: Array<[string, string, Record<string, Handler>, string[]]> = [
    ['a saved transaction', '1 saved transaction', { transaction_list: () => [COSMOS_PENDING_TX, included(EVM_PENDING)] },
      ['transaction:Saved transaction: Send on VELK, 1.5 VELK']],
    ['an operation', '1 operation',
      { operation_list: () => [PENDING_OP, { ...PENDING_OP, id: 'o2', phase: 'abandoned' }] },
      [`operation:Operation: Bond ${'a'.repeat(64)}. Accepted by the service`]],
    ['an EVM vault swap', '1 EVM vault swap', { evm_vault_swap_list: swapListHandler(() => [LIVE_SWAP, DONE_SWAP]) },
      [`swap:EVM vault swap 0x${'5'.repeat(64)}: Paid, waiting for delivery. Wait for its delivery: "Check delivery" on its row under Vault swaps`]],
    ['an operation of another account', '2 operations', { operation_list: () => [PENDING_OP] },
      ['operation:Operation: Bond', 'unseen:1 more is not shown here']],
  ];
  it.each(kinds)('names %s when a restore is refused for it, and opens Recovery', async (_kind, counted, lists, shown) => {
    // A view-only wallet is open and can list them.
    wallet({
      device_can_sign: () => false,
      view_address: () => OWN,
      transaction_reconcile: () => COSMOS_PENDING_TX,
      evm_vault_swap_list: () => [],
      ...lists,
      vault_secure: refuse(`${UNFINISHED_REFUSAL}. Unfinished: ${counted}.`),
    });
    await mount();
    q('action-restore')?.click();
    for (let i = 0; i < 4; i++) await settle();
    expect(visibleText('vault-error')).toContain(`unfinished records: ${counted}.`);
    const items = Array.from(q('vault-unfinished')?.querySelectorAll('li') ?? [], (li) => `${li.getAttribute('data-kind')}:${li.textContent}`);
    expect(items).toHaveLength(shown.length);
    shown.forEach((start, i) => expect(items[i]).toContain(start));
    expect(q('tab-recovery')?.getAttribute('aria-selected')).toBe('true');
  });

  it.each([
    ['restore', 'restored from its recovery phrase on this device'],
    ['forget', 'removed from this device'],
  ])('tells a locked wallet what blocks %s without opening a Recovery it cannot show', async (action, change) => {
    const bridge = wallet({
      vault_unlocked: () => false,
      vault_secure: refuse(`${UNFINISHED_REFUSAL}. Unfinished: 1 operation.`),
    });
    await mount();
    q(`action-${action}`)?.click();
    for (let i = 0; i < 4; i++) await settle();
    const text = visibleText('vault-error');
    expect(text).toContain('unfinished records: 1 operation.');
    expect(text).toContain(change);
    expect(text).toContain('only after unlocking this wallet');
    expect(text).toContain(UNFINISHED_NOT_LOST);
    expect(q('vault-unfinished')?.children).toHaveLength(0);
    expect(q('tab-recovery')?.getAttribute('aria-selected')).not.toBe('true');
    expect(bridge.calls.map((c) => c.name)).not.toContain('operation_list');
  });
});

describe('what a first-time user met', () => {
  it('shows one balance per line in whole units, and 0 VELK when the chain has none', async () => {
    balances = [{ denom: 'ibc/ABCDEF012325', amount: '777' }];
    wallet();
    await mount();
    const lines = Array.from(page.root.querySelectorAll('[data-testid="cosmos-account"] .balance-line'), (line) => line.textContent);
    expect(lines).toEqual(['0 VELK (0 uvelk)', '777 ibc/ABCDEF012325']);
    expect(q('cosmos-account')?.textContent).not.toContain('none');
  });

  it('reads the balances again every 30 s while the tab is shown, and says when the figures shown were read', async () => {
    vi.useFakeTimers({ toFake: ['setInterval'] });
    try {
      wallet();
      await mount();
      const reads = (): number => restRequests.filter((url) => url.includes('/balances/')).length;
      const before = reads();
      vi.advanceTimersByTime(BALANCE_REFRESH_MS);
      await settle();
      expect(reads()).toBe(before); // another tab is shown
      q('tab-velk')?.click();
      vi.advanceTimersByTime(BALANCE_REFRESH_MS);
      await settle();
      expect(reads()).toBe(before + 1);
      expect(visibleText('cosmos-read-at')).toMatch(/^Read at /);
      vi.stubGlobal('fetch', async () => {
        throw new TypeError('offline');
      });
      vi.advanceTimersByTime(BALANCE_REFRESH_MS);
      for (let i = 0; i < 3; i++) await settle();
      expect(q('cosmos-balance-uvelk')?.textContent).toContain('2.5 VELK');
      expect(visibleText('cosmos-read-at')).toContain('could not be read again just now');
    } finally {
      vi.useRealTimers();
    }
  });

  it('moves the note on to sending and waiting once the approval window is answered', async () => {
    let answer: (value: unknown) => void = () => undefined;
    wallet({
      simulate: () => ({ gas_used: '80000' }),
      sign_and_broadcast: () => new Promise((resolve) => { answer = resolve; }),
    });
    await mount();
    type('cosmos-to', TO);
    type('cosmos-amount', '1');
    q('cosmos-send')?.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(visibleText('cosmos-send-note')).toContain("approve it there");
    window.dispatchEvent(new Event('focus'));
    expect(visibleText('cosmos-send-note')).toBe(COSMOS_STEPS.sending);
    answer({ txhash: 'AB12', code: 0, raw_log: '', pending: false });
    for (let i = 0; i < 3; i++) await settle();
    expect(visibleText('cosmos-send-note')).toContain('in a block');
  });

  it('refuses a second Ethereum send while one is pending, before anything is built, and offers to check it', async () => {
    const PENDING = { id: 'e1', kind: 'evm', chain_id: '1', hash: '0xfeed', status: 'pending', request: { to: ETH_TO, value: '1000000000000000000' }, outcome: null };
    let settledNow = false;
    const bridge = wallet({
      transaction_list: () => [settledNow ? { ...PENDING, status: 'included' } : PENDING],
      transaction_reconcile: () => (settledNow ? { ...PENDING, status: 'included' } : PENDING),
      eth_estimate_gas: () => '21000',
    });
    await mount();
    type('eth-to', ETH_TO);
    type('eth-amount', '0.5');
    q('eth-send')?.click();
    for (let i = 0; i < 4; i++) await settle();
    expect(visibleText('eth-send-error')).toBe(ETH_PENDING_FIRST);
    expect(q('eth-pending')?.textContent).toContain('1 ETH');
    expect(bridge.names()).not.toContain('eth_estimate_gas');
    expect(bridge.names()).not.toContain('eth_sign_and_send');
    settledNow = true;
    q('eth-pending-check')?.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(visibleText('eth-send-note')).toBe(ETH_PENDING_SETTLED);
  });

  it('clears a form after its payment went out and puts each result beside its own form', async () => {
    wallet({
      simulate: () => ({ gas_used: '80000' }),
      sign_and_broadcast: () => ({ txhash: 'CD34', code: 0, raw_log: '', pending: false }),
    });
    await mount();
    type('cosmos-validator', VALIDATOR);
    type('cosmos-stake-amount', '1');
    q('cosmos-delegate')?.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(q('cosmos-stake-result')?.textContent).toContain('CD34');
    expect(q('cosmos-send-result')?.textContent).toBe('');
    expect(input('cosmos-validator').value).toBe('');
    expect(input('cosmos-stake-amount').value).toBe('');
    q('cosmos-delegate')?.click();
    await settle();
    expect(q('cosmos-stake-result')?.textContent).toBe('');
  });

  // what is typed, the warning it must raise
  const warned: Array<[string, string, string, string]> = [
    ['a VELK payment to another chain\'s prefix', 'cosmos', bech32.encode('cosmos', bech32.toWords(new Array(20).fill(2))), 'belongs to another chain'],
    ['a VELK payment to the wallet itself', 'cosmos', OWN, "wallet's own addresses"],
    ['a delegation to an account address', 'stake', TO, 'account address, not a validator'],
    ['an Ethereum address whose mixed case fails its checksum', 'eth', '0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD', 'do not match its checksum'],
    ['the zero address', 'eth', '0x0000000000000000000000000000000000000000', 'zero address'],
    ['the wallet\'s own Ethereum address', 'eth', ETH_OWN, "wallet's own addresses"],
  ];
  it.each(warned)('warns before any approval about %s and goes on only when confirmed', async (_what, form, address, words) => {
    const bridge = wallet({
      simulate: () => ({ gas_used: '80000' }),
      sign_and_broadcast: () => ({ txhash: 'AB', code: 0, raw_log: '', pending: false }),
      eth_estimate_gas: () => '21000',
      eth_sign_and_send: () => ({ hash: '0xfeed' }),
      eth_transaction_receipt: () => ({ state: 'success', block_number: '1', block_hash: '0xb' }),
    });
    await mount();
    const ids = {
      cosmos: { to: 'cosmos-to', amount: 'cosmos-amount', go: 'cosmos-send', gate: 'cosmos-send', signs: 'sign_and_broadcast' },
      stake: { to: 'cosmos-validator', amount: 'cosmos-stake-amount', go: 'cosmos-delegate', gate: 'cosmos-stake', signs: 'sign_and_broadcast' },
      eth: { to: 'eth-to', amount: 'eth-amount', go: 'eth-send', gate: 'eth-send', signs: 'eth_sign_and_send' },
    }[form]!;
    type(ids.to, address);
    type(ids.amount, '0.1');
    q(ids.go)?.click();
    for (let i = 0; i < 3; i++) await settle();
    expect(visibleText(`${ids.gate}-warnings`)).toContain(words);
    expect(visibleText(`${ids.gate}-error`)).toBe(WARNING_HELD);
    expect(bridge.names()).not.toContain(ids.signs);
    (q(`${ids.gate}-confirm`) as HTMLInputElement).checked = true;
    q(ids.go)?.click();
    for (let i = 0; i < 5; i++) await settle();
    expect(bridge.names()).toContain(ids.signs);
  });

  it('refuses the wallet\'s own address as a safe destination before the password is asked', async () => {
    const bridge = wallet({ set_safe_address: () => null });
    await mount();
    q('tab-safety')?.click();
    input('safe-cosmos').value = OWN;
    q('safe-save')?.click();
    await settle();
    expect(visibleText('safe-error')).toBe(SAFE_OWN_ADDRESS);
    expect(bridge.names()).not.toContain('set_safe_address');
  });

  it('does not move the save button under a pressed pointer: the blur check waits for the click', async () => {
    const bridge = wallet({ set_safe_address: () => null });
    await mount();
    q('tab-safety')?.click();
    input('safe-cosmos').value = 'not an address';
    input('safe-cosmos').focus();
    q('safe-save')?.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    input('safe-cosmos').blur();
    expect(q('safe-cosmos-problem')?.hidden).toBe(true);
    document.dispatchEvent(new Event('pointerup', { bubbles: true }));
    q('safe-save')?.click();
    await settle();
    expect(q('safe-cosmos-problem')?.hidden).toBe(false);
    expect(bridge.names()).not.toContain('set_safe_address');
  });
});

describe('what a sweep says at its end', () => {
  it.each([
    [2, 2, { moved: '2 of 2 balances swept. Check the safe destination.', stayed: null, failed: false }],
    [1, 2, { moved: '1 of 2 balances swept. Check the safe destination.', stayed: 'One balance stayed in this account; the reason for each is below.', failed: false }],
    [0, 2, { moved: '0 of 2 balances swept; see the reason for each balance below.', stayed: null, failed: true }],
  ])('%i of %i', (swept, total, expected) => {
    expect(sweepSummary(swept, total)).toEqual(expected);
  });
});
