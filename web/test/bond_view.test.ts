import { describe, expect, it, vi } from 'vitest';
import fixture from '../../tests/crosscheck/intake/intake_fixture.json';
import { BRIDGE_DEPOSIT_ACCOUNT, canonicalJson, type Intent, rootIntent, rootMemo, SORVAT_DEPOSIT_ACCOUNT } from '../src/intents';
import { CANCELLED_TEXT, EARLIER_UNRESOLVED } from '../src/messages';
import { followOperation, RESUME_PAUSES_MS, RESUME_TEXT, UNPAID_TEXT } from '../src/operations';
import type { OperationPhase, OperationSummary } from '../src/records';
import { EMPTY_TEXT, FLOW_TEXT } from '../src/views/bond';
import { COSMOS_NOT_ENOUGH } from '../src/views/cosmosSign';
import { PAYMENT_STATE_TEXT } from '../src/views/forms';
import { type FakeBridge, type Handler, refuse as refuseWith, settle, walletIn } from './bridge';
import { type Page, usePage } from './page';

// Account 0 of the test phrase, whose Sorvat address the intake fixture's intents name.
const VELK = 'velk1avgyh77ycn997ja45q5q8ss8y9mr424j6uk8d3';
const SORVAT = fixture.wallets[0];
const ID = 'c'.repeat(64);

function op(phase: OperationPhase, extra: Partial<OperationSummary> = {}): OperationSummary {
  return { id: ID, root: 'r', kind: 'bond', intent: null, phase, receipt_root: null, terminal_receipt: null, funding: [], ...extra };
}

let restRequests: string[];
const page = usePage(() => {
  restRequests = [];
  vi.stubGlobal('fetch', async (url: string) => {
    restRequests.push(url);
    const body = url.includes('/cosmos/auth/')
      ? { account: { '@type': '/cosmos.auth.v1beta1.BaseAccount', account_number: '3', sequence: '1' } }
      : { balances: [{ denom: 'utia', amount: '5000000' }, { denom: 'uatom', amount: '5000000' }, { denom: 'uakt', amount: '5000000' }, { denom: 'uosmo', amount: '5000000' }, { denom: 'usorvat', amount: '900000' }, { denom: 'ubridge', amount: '900000' }] };
    return new Response(JSON.stringify(body), { status: 200 });
  });
});
const { mount, q, input, type, visibleText } = page;

const wallet = (state: 'unlocked' | 'locked' | 'view-only', overrides: Record<string, Handler> = {}): FakeBridge =>
  walletIn(state, VELK, overrides);

// The operation the wallet journals for the deposit the page sent, in a given phase.
function journaled(bridge: FakeBridge, phase: OperationPhase, kind: 'bond' | 'lp' = 'bond'): OperationSummary[] {
  const intent = (bridge.calls.find((c) => c.name === 'sign_and_broadcast' || c.name === 'sorvat_submit_lp_intent')?.args.req as
    { operation_context?: { intent: Intent }; intent?: Intent } | undefined);
  const stored = intent?.operation_context?.intent ?? intent?.intent;
  return stored ? [op(phase, { kind, root: stored.messageRoot, intent: stored })] : [];
}

async function reviewOn(on: Pick<Page, 'q' | 'type'>, prefix: string, target: string, amount: string): Promise<void> {
  const { q, type } = on;
  const select = q(`${prefix}-target`) as HTMLSelectElement;
  select.value = target;
  select.dispatchEvent(new Event('change'));
  type(`${prefix}-amount`, amount);
  q(`${prefix}-review-button`)?.click();
  await settle();
}

const review = (prefix: string, target: string, amount: string): Promise<void> => reviewOn(page, prefix, target, amount);

async function until(check: () => boolean): Promise<void> {
  for (let i = 0; i < 50 && !check(); i++) await settle();
}

describe('the Bond and Liquidity views without an unlocked wallet, and empty', () => {
  it.each<['locked' | 'view-only']>([['locked'], ['view-only']])('%s', async (state) => {
    wallet(state);
    await mount();
    for (const prefix of ['bond', 'lp']) {
      expect(visibleText(`${prefix}-state`)).toBe(PAYMENT_STATE_TEXT[state]);
      expect(q(`${prefix}-review-button`)?.closest('[hidden]')).not.toBeNull();
    }
  });
  it('says when there is nothing yet, and lists what there is in whole units', async () => {
    wallet('unlocked', {
      operation_list: () => [op('admitted', { intent: { message: { packet: { HostID: 'celestia', BondUnits: 1500000, SorvatAtomDenom: 'utia' } } } })],
    });
    await mount();
    expect(visibleText('lp-empty')).toBe(EMPTY_TEXT.lp);
    expect(q(`bond-op-${ID}`)?.textContent).toContain('1.5 TIA (1500000 utia), to Celestia');
  });
});

describe('a bond', () => {
  it('reviews the deposit, pays it with its operation, submits the intent once it is in a block and follows it to its proven end', async () => {
    let phase: OperationPhase = 'included';
    const bridge = wallet('unlocked', {
      sign_and_broadcast: () => ({ txhash: 'AB', code: 0, raw_log: '', pending: false }),
      sorvat_submit_bond_intent: () => {
        phase = 'admitted';
        return { accepted: true, duplicate: false, receipt_id: 'r', receipt_root: 'rr', message_root: 'm', packet_root: 'p', raw_log: '' };
      },
      operation_list: () => journaled(bridge, phase),
      operation_resume: () => ({ ...journaled(bridge, 'host_confirmed')[0], terminal_receipt: { hostVerdict: 'success' } }),
    });
    await mount();
    await review('bond', 'celestia', '0.9');
    expect(q('bond-review-principal')?.getAttribute('data-base')).toBe('900000');
    expect(q('bond-review-gas')?.getAttribute('data-base')).toBe('100000');
    expect(q('bond-review-total')?.getAttribute('data-base')).toBe('1000000');
    q('bond-go')?.focus();
    q('bond-go')?.click();
    await until(() => visibleText('bond-note') === FLOW_TEXT.done);
    expect(visibleText('bond-note')).toBe(FLOW_TEXT.done);
    // The bond is done and its button gone: the form is empty and the focus is on the bond's line.
    expect(input('bond-amount').value).toBe('');
    await until(() => document.activeElement === q(`bond-op-${ID}`));
    expect(document.activeElement).toBe(q(`bond-op-${ID}`));

    const names = bridge.names().filter((name) => !['operation_list', 'transaction_list', 'evm_vault_swap_list', 'get_safe_address'].includes(name));
    // The deposit's check before anything is signed, then the deposit itself.
    expect(names.slice(names.indexOf('simulate'))).toEqual(['simulate', 'simulate', 'sign_and_broadcast', 'sorvat_submit_bond_intent', 'operation_resume']);
    const req = bridge.calls.find((c) => c.name === 'sign_and_broadcast')!.args.req as Record<string, unknown>;
    const context = req.operation_context as { kind: string; intent: Intent };
    expect(context.kind).toBe('bond');
    const intent = context.intent;
    // The roots are those of the message as sent; the packet is the fixture's but for its identifiers.
    expect(rootIntent(intent.message, intent.createdAt)).toEqual(intent);
    const expected = fixture.intents['bond/celestia'].message.packet as Record<string, unknown>;
    const { SourceChain, IngressChain, PacketID, BondingIntentID, GasEscrowReceiptID, TimerActivationReceiptID, ...rest } = intent.message.packet;
    const { PacketID: _a, BondingIntentID: _b, GasEscrowReceiptID: _c, TimerActivationReceiptID: _d, ...expectedRest } = expected;
    expect(rest).toEqual(expectedRest);
    expect([SourceChain, IngressChain]).toEqual(['sorvat', 'sorvat-1']);
    expect(String(PacketID)).toMatch(/^bond-packet-celestia-[0-9a-f]{16}$/);
    expect(BondingIntentID).toBe(String(PacketID).replace('bond-packet', 'bonding-intent'));
    expect([GasEscrowReceiptID, TimerActivationReceiptID]).toEqual([String(PacketID).replace('bond-packet', 'gas-escrow'), String(PacketID).replace('bond-packet', 'timer')]);
    expect(intent.message.authority).toBe(SORVAT);
    expect(req).toMatchObject({
      prefix: 'sorvat', chain_id: 'sorvat-1', rest: 'https://sorvat.uvelk.io/rest',
      intent: { kind: 'send', to: SORVAT_DEPOSIT_ACCOUNT, denom: 'utia', amount: '1000000' },
    });
    expect(JSON.parse(req.memo as string)).toEqual(rootMemo('bond', intent));
    expect(bridge.calls.find((c) => c.name === 'sorvat_submit_bond_intent')!.args).toEqual({ req: { intent } });
    expect(restRequests.some((url) => url.startsWith('https://sorvat.uvelk.io/rest/cosmos/auth/v1beta1/accounts/sorvat1avgyh77'))).toBe(true);
  });

  it('to a self-staked host: paid on the bridge chain and never submitted', async () => {
    const bridge = wallet('unlocked', {
      sign_and_broadcast: () => ({ txhash: 'AB', code: 0, raw_log: '', pending: false }),
      operation_list: () => journaled(bridge, 'included'),
      operation_resume: () => journaled(bridge, 'host_confirmed')[0],
    });
    await mount();
    await review('bond', 'akashnet-2', '2');
    q('bond-go')?.click();
    await until(() => visibleText('bond-note') === FLOW_TEXT.done);
    expect(bridge.names()).not.toContain('sorvat_submit_bond_intent');
    const req = bridge.calls.find((c) => c.name === 'sign_and_broadcast')!.args.req as Record<string, unknown>;
    expect(req).toMatchObject({ prefix: 'bridge', chain_id: 'bridge-1', intent: { to: BRIDGE_DEPOSIT_ACCOUNT, denom: 'uakt', amount: '2100000' } });
  });

  // Failed before any outcome, or with a proven error on the destination chain (which must not read as done).
  it.each<[string, Record<string, unknown> | null]>([['without a receipt', null], ['with an error receipt', { hostVerdict: 'error' }]])(
    'whose deposit is still waiting for a block: not submitted yet, followed (Continue submits it later), failed %s', async (_, receipt) => {
    const bridge = wallet('unlocked', {
      sign_and_broadcast: () => ({ txhash: 'AB', code: 0, raw_log: '', pending: true }),
      operation_list: () => journaled(bridge, 'deposit_outcome_unknown'),
      operation_resume: () => ({ ...journaled(bridge, 'failed')[0], terminal_receipt: receipt }),
    });
    await mount();
    await review('bond', 'celestia', '1');
    q('bond-go')?.click();
    await until(() => visibleText('bond-error') !== '');
    expect(bridge.names()).not.toContain('sorvat_submit_bond_intent');
    expect(visibleText('bond-error')).toBe(FLOW_TEXT.failed);
  });

  it('refused by the chain: nothing submitted or followed', async () => {
    const bridge = wallet('unlocked', { sign_and_broadcast: () => ({ txhash: 'AB', code: 5, raw_log: 'insufficient funds', pending: false }) });
    await mount();
    await review('bond', 'celestia', '1');
    q('bond-go')?.click();
    await until(() => visibleText('bond-error') !== '');
    expect(bridge.names()).not.toContain('sorvat_submit_bond_intent');
    expect(bridge.names()).not.toContain('operation_resume');
  });

  it('drops the review when a field changes, and refuses an amount the wallet would not read', async () => {
    wallet('unlocked');
    await mount();
    await review('bond', 'celestia', '1');
    expect(q('bond-go')).not.toBeNull();
    type('bond-amount', '2');
    expect(q('bond-go')).toBeNull();
    await review('bond', 'celestia', '9007199255');
    expect(visibleText('bond-amount-problem')).not.toBe('');
    await review('bond', 'celestia', '0');
    expect(visibleText('bond-amount-problem')).not.toBe('');
  });
});

describe('a liquidity deposit', () => {
  it('is submitted first and paid only once accepted', async () => {
    const bridge = wallet('unlocked', {
      sorvat_submit_lp_intent: () => ({ accepted: true, duplicate: false, receipt_id: 'r', receipt_root: 'rr', message_root: 'm', packet_root: 'p', raw_log: '' }),
      sign_and_broadcast: () => ({ txhash: 'AB', code: 0, raw_log: '', pending: false }),
      operation_list: () => journaled(bridge, 'admitted', 'lp'),
      operation_resume: () => journaled(bridge, 'host_confirmed', 'lp')[0],
    });
    await mount();
    await review('lp', 'uosmo', '1');
    q('lp-go')?.click();
    await until(() => visibleText('lp-note') === FLOW_TEXT.done);
    const names = bridge.names().filter((name) => !['operation_list', 'transaction_list', 'evm_vault_swap_list', 'get_safe_address'].includes(name));
    expect(names.slice(names.indexOf('sorvat_submit_lp_intent'))).toEqual(['sorvat_submit_lp_intent', 'simulate', 'sign_and_broadcast', 'operation_resume']);
    const submitted = (bridge.calls.find((c) => c.name === 'sorvat_submit_lp_intent')!.args.req as { intent: Intent }).intent;
    const req = bridge.calls.find((c) => c.name === 'sign_and_broadcast')!.args.req as Record<string, unknown>;
    expect(req.operation_context).toEqual({ kind: 'lp', intent: submitted });
    expect(submitted.message.packet).toMatchObject({ VenueID: 'osmosis-pool-uosmo', AssetDenom: 'uosmo', CoreForwardRouteID: 'osmosis-lp-route', SourceChain: 'sorvat' });
    expect(canonicalJson(JSON.parse(req.memo as string))).toBe(canonicalJson(rootMemo('lp', submitted)));
  });

  it('not accepted: nothing is paid', async () => {
    const bridge = wallet('unlocked', {
      sorvat_submit_lp_intent: () => ({ accepted: false, duplicate: false, receipt_id: '', receipt_root: 'rr', message_root: 'm', packet_root: 'p', raw_log: 'venue closed' }),
    });
    await mount();
    await review('lp', 'uatom', '1');
    q('lp-go')?.click();
    await until(() => visibleText('lp-error') !== '');
    expect(visibleText('lp-error')).toBe(FLOW_TEXT.notAccepted);
    expect(bridge.names()).not.toContain('sign_and_broadcast');
  });
});

describe('the Continue schedule', () => {
  const run = async (phases: OperationPhase[], toTheEnd: boolean) => {
    const pauses: number[] = [];
    const said: string[] = [];
    let call = 0;
    const ended = await followOperation(ID, phases[0], {
      resume: async () => op(phases[Math.min(++call, phases.length - 1)]),
      pause: async (ms) => void pauses.push(ms),
      stopped: () => false,
      say: (text) => said.push(text),
    }, toTheEnd);
    return { ended, pauses, said, calls: call };
  };
  it('asks again after growing pauses, then leaves it to the person', async () => {
    const { ended, pauses, said, calls } = await run(['included'], false);
    expect(ended.end).toBe('waiting');
    expect(pauses).toEqual(RESUME_PAUSES_MS);
    expect(calls).toBe(RESUME_PAUSES_MS.length + 1);
    expect(said).toContain(RESUME_TEXT.waiting(5));
  });
  it('stops at the first change of phase, or with toTheEnd starts the pauses over', async () => {
    expect((await run(['included', 'included', 'admitted'], false)).ended).toMatchObject({ end: 'moved', op: { phase: 'admitted' } });
    const followed = await run(['included', 'included', 'admitted', 'admitted', 'host_confirmed'], true);
    expect(followed.ended).toMatchObject({ end: 'moved', op: { phase: 'host_confirmed' } });
    expect(followed.pauses).toEqual([5_000, 5_000, 10_000]);
  });
  it('makes no call after the view went away', async () => {
    let calls = 0;
    const ended = await followOperation(ID, 'included', {
      resume: async () => { calls++; return op('included'); }, pause: async () => undefined, stopped: () => calls > 0, say: () => undefined,
    });
    expect(ended.end).toBe('stopped');
    expect(calls).toBe(1);
  });
});

describe('a bond paid but not submitted', () => {
  const { mount, q, type, visibleText } = usePage(() => {
    vi.stubGlobal('fetch', async (url: string) => new Response(JSON.stringify(url.includes('/cosmos/auth/')
      ? { account: { '@type': '/cosmos.auth.v1beta1.BaseAccount', account_number: '3', sequence: '1' } }
      : { balances: [{ denom: 'utia', amount: '5000000' }, { denom: 'usorvat', amount: '900000' }] }), { status: 200 }));
  });
  it.each<[string, Handler, string]>([
    ['cancelled in the window', () => { throw 'Cancelled in native wallet dialog'; }, FLOW_TEXT.paidNotSubmitted],
    ['refused by the service', () => ({ accepted: false, duplicate: false, receipt_id: '', receipt_root: 'rr', message_root: 'm', packet_root: 'p', raw_log: 'no' }), FLOW_TEXT.paidNotAccepted],
  ])('%s: says the deposit is paid and where to go on', async (_what, submit, text) => {
    const bridge = walletIn('unlocked', VELK, { sign_and_broadcast: () => ({ txhash: 'AB', code: 0, raw_log: '', pending: false }), sorvat_submit_bond_intent: submit });
    await mount();
    const select = q('bond-target') as HTMLSelectElement;
    select.value = 'celestia';
    select.dispatchEvent(new Event('change'));
    type('bond-amount', '1');
    q('bond-review-button')?.click();
    await settle();
    q('bond-go')?.click();
    for (let i = 0; i < 50 && visibleText('bond-error') === ''; i++) await settle();
    expect(visibleText('bond-error')).toBe(text);
    expect(bridge.names()).not.toContain('operation_resume');
  });
});

// What the deposit will meet is checked before the intent is signed or sent; an intent that was
// accepted but whose deposit was cancelled or failed is completed later with "Make the deposit".
describe('the deposit checked first, and made later', () => {
  let held: { denom: string; amount: string }[];
  const mine = usePage(() => {
    held = [{ denom: 'uatom', amount: '10000000' }, { denom: 'utia', amount: '10000000' }, { denom: 'usorvat', amount: '900000' }];
    vi.stubGlobal('fetch', async (url: string) => new Response(JSON.stringify(url.includes('/cosmos/auth/')
      ? { account: { '@type': '/cosmos.auth.v1beta1.BaseAccount', account_number: '3', sequence: '1' } }
      : { balances: held }), { status: 200 }));
  });
  const { mount, q, visibleText } = mine;
  const reviewAndGo = async (prefix: string, target: string, amount: string): Promise<void> => {
    await reviewOn(mine, prefix, target, amount);
    q(`${prefix}-go`)?.click();
  };
  const UNRESOLVED = { id: 't9', kind: 'cosmos', chain_id: 'sorvat-1', hash: 'H', status: 'pending', request: {}, outcome: null };

  it.each<[string, 'bond' | 'lp', string, string, () => void, Record<string, Handler>, string]>([
    ['a liquidity deposit of 50 ATOM with 10', 'lp', 'uatom', '50', () => undefined, {}, COSMOS_NOT_ENOUGH],
    ['a liquidity deposit whose fee the balance does not cover', 'lp', 'uatom', '1',
      () => { held = [{ denom: 'uatom', amount: '10000000' }]; }, {}, COSMOS_NOT_ENOUGH],
    ['a liquidity deposit behind an unresolved transaction on the staking chain', 'lp', 'uatom', '1', () => undefined,
      { transaction_list: () => [UNRESOLVED], transaction_reconcile: () => UNRESOLVED }, EARLIER_UNRESOLVED],
    ['a bond of 50 TIA with 10', 'bond', 'celestia', '50', () => undefined, {}, COSMOS_NOT_ENOUGH],
  ])('%s: refused before anything is signed or sent', async (_what, prefix, target, amount, balances, overrides, text) => {
    balances();
    const bridge = walletIn('unlocked', VELK, overrides);
    await mount();
    await reviewAndGo(prefix, target, amount);
    await until(() => visibleText(`${prefix}-error`) !== '');
    expect(visibleText(`${prefix}-error`)).toBe(text);
    for (const name of ['sorvat_submit_lp_intent', 'sorvat_submit_bond_intent', 'sign_and_broadcast']) expect(bridge.names()).not.toContain(name);
  });

  // The deposit after the accepted intent: cancelled in the window, or in a block but failed.
  it.each<[string, Handler, (op: OperationSummary) => OperationSummary]>([
    ['cancelled in the window', refuseWith(CANCELLED_TEXT), (op) => op],
    ['failed on the chain', () => ({ txhash: 'AB', code: 5, raw_log: 'out of gas', pending: false }),
      (op) => ({ ...op, phase: 'failed', receipt_root: 'rr', funding: [{ abandoned: false, hash: 'AB', id: 't1', outcome: { block_hash: 'B', code: 5, height: '9' } }] })],
  ])('an accepted liquidity deposit whose deposit was %s: said so, and made later from its view', async (what, first, journal) => {
    let paid = false;
    let attempts = 0;
    const bridge = walletIn('unlocked', VELK, {
      sorvat_submit_lp_intent: () => ({ accepted: true, duplicate: false, receipt_id: 'r', receipt_root: 'rr', message_root: 'm', packet_root: 'p', raw_log: '' }),
      sign_and_broadcast: (args) => (attempts++ === 0 ? first(args) : (paid = true, { txhash: 'CD', code: 0, raw_log: '', pending: false })),
      operation_list: () => journaled(bridge, paid ? 'included' : 'admitted', 'lp').map((item) => (paid ? item : journal(item))),
      operation_resume: () => ({ ...journaled(bridge, 'host_confirmed', 'lp')[0], terminal_receipt: { hostVerdict: 'success' } }),
    });
    await mount();
    await reviewOn(mine, 'lp', 'uatom', '1');
    q('lp-go')?.focus();
    q('lp-go')?.click();
    await until(() => q(`lp-op-deposit-${ID}`) !== null);
    expect(visibleText(`lp-op-state-${ID}`)).toContain(UNPAID_TEXT.lp);
    if (what.startsWith('cancelled')) expect(visibleText('lp-note')).toBe(FLOW_TEXT.acceptedUnpaid);
    expect(bridge.names()).not.toContain('operation_resume');
    // The intent went out: its review, with its button, is gone, whatever became of the deposit, and
    // so is the amount it was made with; the focus is on what the operation needs now.
    expect(q('lp-go')).toBeNull();
    expect(q('lp-review')?.textContent).toBe('');
    expect(mine.input('lp-amount').value).toBe('');
    await until(() => document.activeElement === q(`lp-op-deposit-${ID}`));
    expect(document.activeElement).toBe(q(`lp-op-deposit-${ID}`));

    q(`lp-op-deposit-${ID}`)?.click();
    await until(() => visibleText(`lp-op-deposit-${ID}-note`) === FLOW_TEXT.done);
    expect(visibleText(`lp-op-deposit-${ID}-note`)).toBe(FLOW_TEXT.done);
    // The deposit is made and its button gone: the focus is on the operation's line.
    await until(() => document.activeElement === q(`lp-op-${ID}`));
    expect(document.activeElement).toBe(q(`lp-op-${ID}`));
    const [before, again] = bridge.calls.filter((c) => c.name === 'sign_and_broadcast').map((c) => c.args.req as Record<string, unknown>);
    const submitted = (bridge.calls.find((c) => c.name === 'sorvat_submit_lp_intent')!.args.req as { intent: Intent }).intent;
    expect(again.operation_context).toEqual({ kind: 'lp', intent: submitted });
    expect(again).toMatchObject({ memo: before.memo, intent: before.intent, chain_id: 'sorvat-1' });
    expect(bridge.names().filter((name) => name === 'sorvat_submit_lp_intent')).toHaveLength(1);
    // What the view said of the unpaid operation went when the operation moved on.
    await until(() => visibleText('lp-note') === '' && visibleText('lp-error') === '');
    expect([visibleText('lp-note'), visibleText('lp-error')]).toEqual(['', '']);
  });
});
