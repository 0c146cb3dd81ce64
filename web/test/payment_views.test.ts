import { bech32 } from 'bech32';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mountApp } from '../src/app';
import { HOME_CHAIN } from '../src/chains';
import { CANCELLED_TEXT } from '../src/messages';
import { Session } from '../src/session';
import { COSMOS_PENDING } from '../src/views/cosmos';
import { ETH_NOT_ENOUGH, ETH_RECEIPT_UNREAD, ETH_STILL_PENDING, RECEIPT_READS, timing } from '../src/views/ethereum';
import { ABANDON_EXPLAINED } from '../src/views/recovery';
import { ACCOUNT0, type FakeBridge, type Handler, installBridge, refuse, removeBridge, settle } from './bridge';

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

let root: HTMLElement;
let session: Session;
beforeEach(() => {
  root = document.createElement('div');
  document.body.replaceChildren(root);
  session = new Session();
  chainRest();
  timing.sleep = async () => undefined;
});
afterEach(() => {
  session.dispose();
  removeBridge();
  vi.unstubAllGlobals();
});

async function mount(): Promise<void> {
  const check = mountApp(root, session);
  await session.start(null);
  await check();
  await settle();
}

const q = (id: string): HTMLElement | null => root.querySelector(`[data-testid="${id}"]`);
const input = (id: string): HTMLInputElement => q(id) as HTMLInputElement;
const type = (id: string, text: string): void => {
  input(id).value = text;
  input(id).dispatchEvent(new Event('input'));
};
const visibleText = (id: string): string => (q(id)?.hidden ? '' : q(id)?.textContent ?? '');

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
    expect(visibleText('cosmos-sweep-error')).toContain('Not everything was swept');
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
    const bridge = wallet({
      eth_estimate_gas: () => '21000',
      eth_sign_and_send: () => ({ hash: '0xfeed' }),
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
    expect(q('recovery-tx-t2')?.textContent).toContain('Block 77');
    expect(q('recovery-abandon-t2')).toBeNull();
    expect(q('recovery-op-op1')?.textContent).toContain('Accepted by the service');
    expect(q('recovery-tx-t1')?.textContent).toContain(ABANDON_EXPLAINED);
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
