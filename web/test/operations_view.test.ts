import { describe, expect, it, vi } from 'vitest';
import { operationAbandon, operationImport, operationList, operationResume, submitBondIntent, submitLpIntent } from '../src/native';
import { withPrefix } from '../src/addresses';
import { depositOf, type Intent } from '../src/intents';
import { awaitingDeposit, followOperation, operationTerms, phaseBadge, UNPAID_TEXT } from '../src/operations';
import type { OperationPhase, OperationSummary } from '../src/records';
import { LP_FLOW } from '../src/views/bond';
import { DEPOSIT_TEXT } from '../src/views/deposit';
import {
  DEPOSIT_ABANDONED_TEXT, IMPORT_EXPLAINED, NEXT_TEXT, OPERATION_ABANDON_EXPLAINED, PHASE_TEXT, RESUME_PAUSES_MS, RESUME_TEXT, parseIntent,
} from '../src/views/recovery';
import { ACCOUNT0, type FakeBridge, type Handler, installBridge, refuse, settle, startHandlers } from './bridge';
import { usePage } from './page';

const ID = 'a'.repeat(64);
const HASH = 'B'.repeat(64);

function op(phase: OperationPhase, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return { id: ID, root: 'root-1', kind: 'bond', intent: { messageRoot: 'root-1' }, phase, receipt_root: null, terminal_receipt: null, funding: [], ...extra };
}

function wallet(overrides: Record<string, Handler> = {}): FakeBridge {
  return installBridge({
    ...startHandlers(),
    ...overrides,
  });
}

describe('operation replies', () => {
  it.each([
    ['an unknown phase', { ...op('admitted'), phase: 'done' }, 'expected an operation phase'],
    ['an unknown kind', { ...op('admitted'), kind: 'swap' }, 'expected an operation kind'],
    ['no funding list', { ...op('admitted'), funding: null }, 'expected a funding list'],
    ['a funding entry without id', op('included', { funding: [{ abandoned: false, hash: 'H', outcome: null }] }), 'expected a text'],
    ['a non-text root', { ...op('admitted'), root: 7 }, 'expected a text'],
    ['a list that is not a list', null, 'expected'],
  ])('refuses %s', async (_what, reply, text) => {
    wallet({
      operation_list: () => (reply === null ? {} : [reply]),
      operation_resume: () => reply,
    });
    await expect(operationList()).rejects.toThrow(text);
    if (reply !== null) await expect(operationResume(ID)).rejects.toThrow(text);
  });

  it('reads a legacy funding entry and a terminal receipt, and sends the documented arguments', async () => {
    const legacy = { abandoned: false, hash: HASH, id: `legacy:${HASH}`, outcome: { code: 0, height: '12' } };
    const bridge = wallet({
      operation_import: () => op('included', { funding: [legacy] }),
      operation_abandon: () => op('abandoned'),
      operation_resume: () => op('host_confirmed', { terminal_receipt: { hostVerdict: 'success' } }),
    });
    const imported = await operationImport('lp', { messageRoot: 'root-1' }, '');
    expect(imported.funding).toEqual([{ abandoned: false, hash: HASH, id: `legacy:${HASH}`, outcome: { block_hash: null, code: 0, height: '12' } }]);
    expect((await operationAbandon(ID)).phase).toBe('abandoned');
    expect((await operationResume(ID)).terminal_receipt).toEqual({ hostVerdict: 'success' });
    expect(bridge.calls.slice(-3).map((c) => [c.name, c.args])).toEqual([
      ['operation_import', { context: { kind: 'lp', intent: { messageRoot: 'root-1' } }, txHash: '' }],
      ['operation_abandon', { id: ID }],
      ['operation_resume', { id: ID }],
    ]);
  });
});

describe('intent submission replies', () => {
  const RECEIPT = { accepted: true, duplicate: false, receipt_id: 'r1', receipt_root: 'rr', message_root: 'mr', packet_root: 'pr', raw_log: '' };
  it.each([
    ['accepted that is not a boolean', { ...RECEIPT, accepted: 'yes' }, 'expected a boolean'],
    ['no duplicate flag', { ...RECEIPT, duplicate: undefined }, 'expected a boolean'],
    ['no receipt root', { ...RECEIPT, receipt_root: null }, 'expected a text'],
    ['no message root', { ...RECEIPT, message_root: 5 }, 'expected a text'],
    ['a list', [RECEIPT], 'expected an object'],
  ])('refuses %s', async (_what, reply, text) => {
    wallet({ sorvat_submit_bond_intent: () => reply, sorvat_submit_lp_intent: () => reply });
    await expect(submitBondIntent({})).rejects.toThrow(text);
    await expect(submitLpIntent({})).rejects.toThrow(text);
  });
  it('sends the intent under "req" and reads the receipt', async () => {
    const bridge = wallet({ sorvat_submit_bond_intent: () => RECEIPT, sorvat_submit_lp_intent: () => ({ ...RECEIPT, duplicate: true }) });
    expect(await submitBondIntent({ messageRoot: 'm' })).toEqual(RECEIPT);
    expect((await submitLpIntent({ messageRoot: 'm' })).duplicate).toBe(true);
    expect(bridge.calls.map((c) => [c.name, c.args])).toEqual([
      ['sorvat_submit_bond_intent', { req: { intent: { messageRoot: 'm' } } }],
      ['sorvat_submit_lp_intent', { req: { intent: { messageRoot: 'm' } } }],
    ]);
  });
});

describe('what an operation moves and where', () => {
  const packet = (fields: Record<string, unknown>) => ({ message: { packet: fields } });
  it.each<[string, 'bond' | 'lp' | 'lp_join', unknown, { host: string | null; amount: string | null; venue: string | null }]>([
    ['a bond', 'bond', packet({ HostID: ' cosmoshub-4 ', BondUnits: 5000000, SorvatAtomDenom: 'uatom' }), { host: 'Cosmos Hub', amount: '5 ATOM (5000000 uatom)', venue: null }],
    ['an LP deposit', 'lp', packet({ HostID: 'osmosis-1', BondUnits: 7, AssetDenom: 'uosmo', VenueID: 'pool-1' }), { host: 'Osmosis', amount: '0.000007 OSMO (7 uosmo)', venue: 'pool-1' }],
    ['a bond read with the LP denomination field', 'bond', packet({ HostID: 'h', BondUnits: 7, AssetDenom: 'uosmo' }), { host: 'h', amount: null, venue: null }],
    ['a denomination the page does not know', 'lp', packet({ HostID: 'osmosis-1', BondUnits: 7, AssetDenom: 'ibc/27' }), { host: 'Osmosis', amount: '7 ibc/27', venue: null }],
    ['units as text', 'bond', packet({ HostID: 'h', BondUnits: '7', SorvatAtomDenom: 'uatom' }), { host: 'h', amount: null, venue: null }],
    ['a fraction', 'lp', packet({ BondUnits: 1.5, AssetDenom: 'uatom' }), { host: null, amount: null, venue: null }],
    ['no join record', 'lp_join', { message: 'x' }, { host: null, amount: null, venue: null }],
    ['a pool join', 'lp_join', { join: { poolId: '1', tokenInDenom: 'uosmo', tokenInAmount: '1000000' } }, { host: 'Osmosis', amount: '1 OSMO (1000000 uosmo)', venue: 'pool 1' }],
    ['a pool join with a malformed amount', 'lp_join', { join: { poolId: '1', tokenInDenom: 'uosmo', tokenInAmount: '01' } }, { host: 'Osmosis', amount: null, venue: 'pool 1' }],
    ['no intent', 'bond', null, { host: null, amount: null, venue: null }],
  ])('%s', (_what, kind, intent, expected) => {
    expect(operationTerms({ kind, intent })).toEqual(expected);
  });
});

describe('the pasted intent', () => {
  it.each([
    ['', 'Paste'],
    ['{', 'not valid JSON'],
    ['[1]', 'must be a JSON object'],
    ['null', 'must be a JSON object'],
  ])('refuses %j', (text, words) => {
    expect(parseIntent(text)).toContain(words);
  });
  it('keeps an object as it is', () => {
    expect(parseIntent(' {"messageRoot":"r","amount":"5"} ')).toEqual({ value: { messageRoot: 'r', amount: '5' } });
  });
});

describe('operations in Recovery', () => {
  // Other views read balances from the home chain's REST endpoint; these tests need none of it.
  const { mount, q, visibleText, type } = usePage(() => {
    vi.stubGlobal('fetch', async () => new Response(JSON.stringify({ balances: [] }), { status: 200 }));
  });

  // Each with a deposit in a block where its phase allows one, so that none waits for its deposit.
  const PAID = [{ abandoned: false, hash: HASH, id: 't1', outcome: { block_hash: 'B', code: 0, height: '9' } }];
  it.each<[OperationPhase, Record<string, unknown>, boolean, boolean]>([
    ['prepared', { kind: 'lp' }, true, true],
    ['admission_pending', {}, true, true],
    ['admitted', { funding: PAID }, true, true],
    ['deposit_outcome_unknown', {}, true, true],
    ['failed', {}, false, true],
    ['abandoned', {}, false, false],
    ['host_confirmed', {}, false, false],
  ])('a %s operation: Continue %s, Abandon %s', async (phase, extra, canResume, canAbandon) => {
    wallet({ operation_list: () => [op(phase, extra)] });
    await mount();
    const row = q(`recovery-op-${ID}`)!;
    expect(row.getAttribute('data-phase')).toBe(phase);
    expect(row.textContent).toContain(PHASE_TEXT[phase]);
    expect(row.textContent).toContain(NEXT_TEXT[phase]);
    expect(q(`recovery-op-resume-${ID}`) !== null).toBe(canResume);
    expect(q(`recovery-op-abandon-${ID}`) !== null).toBe(canAbandon);
    if (canAbandon) expect(row.textContent).toContain(OPERATION_ABANDON_EXPLAINED);
    expect(q(`recovery-op-deposit-${ID}`)).toBeNull();
  });

  // Continue would only be refused ("not in a block yet") while the abandoned deposit's own status
  // is unknown; once that deposit is found in a block, the bond goes on as before.
  const ABANDONED = [{ abandoned: true, hash: HASH, id: 't1', outcome: null }];
  it.each<[string, OperationPhase, Record<string, unknown>, boolean]>([
    ['a bond whose deposit transaction was abandoned', 'prepared', { funding: ABANDONED }, true],
    ['a bond whose abandoned deposit is unproven', 'deposit_outcome_unknown', { funding: ABANDONED }, true],
    ['a bond whose abandoned deposit was then found in a block', 'included', { funding: [{ ...ABANDONED[0], outcome: { block_hash: 'B', code: 0, height: '9' } }] }, false],
    ['a liquidity deposit whose deposit transaction was abandoned', 'admitted', { kind: 'lp', funding: ABANDONED }, false],
  ])('%s says what is true', async (_what, phase, extra, abandoned) => {
    wallet({ operation_list: () => [op(phase, extra)] });
    await mount();
    expect(visibleText(`recovery-op-next-${ID}`)).toBe(abandoned ? DEPOSIT_ABANDONED_TEXT : NEXT_TEXT[phase]);
    expect(q(`recovery-op-resume-${ID}`) === null).toBe(abandoned);
    expect(q(`recovery-op-abandon-${ID}`)).not.toBeNull();
  });

  it('shows the amount and the host of an operation, and its deposits', async () => {
    wallet({
      operation_list: () => [op('included', {
        intent: { messageRoot: 'root-1', message: { packet: { HostID: 'cosmoshub-4', BondUnits: 5000000, SorvatAtomDenom: 'uatom' } } },
        funding: [{ abandoned: false, hash: HASH, id: 't1', outcome: { block_hash: 'B', code: 0, height: '9' } }],
      })],
    });
    await mount();
    expect(q(`recovery-op-terms-${ID}`)?.textContent).toBe('5 ATOM (5000000 uatom), to Cosmos Hub');
    expect(q(`recovery-op-${ID}`)?.textContent).toContain(`Deposit ${HASH}: in a block`);
  });

  it('offers nothing more for an operation whose receipt is recorded, whatever its phase', async () => {
    wallet({ operation_list: () => [op('failed', { terminal_receipt: { hostVerdict: 'refused' } })] });
    await mount();
    expect(q(`recovery-op-resume-${ID}`)).toBeNull();
    expect(q(`recovery-op-abandon-${ID}`)).toBeNull();
  });

  it('says when there are no operations', async () => {
    wallet();
    await mount();
    expect(q('recovery-no-operations')).not.toBeNull();
  });

  it('lists nothing and asks nothing while locked', async () => {
    const bridge = wallet({ vault_unlocked: () => false, operation_list: () => [op('admitted')] });
    await mount();
    expect(visibleText('recovery-state')).toContain('locked');
    expect(q(`recovery-op-${ID}`)).toBeNull();
    expect(bridge.names()).not.toContain('operation_list');
  });

  it('continues with growing pauses while nothing is found, and reloads when the outcome is proven', async () => {
    vi.useFakeTimers();
    try {
      let phase: OperationPhase = 'admitted';
      let calls = 0;
      const bridge = wallet({
        operation_list: () => [op(phase, phase === 'host_confirmed' ? { terminal_receipt: { hostVerdict: 'success' } } : {})],
        operation_resume: () => {
          calls += 1;
          if (calls === 3) phase = 'host_confirmed';
          return op(phase, phase === 'host_confirmed' ? { terminal_receipt: { hostVerdict: 'success' } } : {});
        },
      });
      await mount();
      q(`recovery-op-resume-${ID}`)?.click();
      await settle();
      expect(visibleText(`recovery-op-${ID}-note`)).toBe(RESUME_TEXT.waiting(RESUME_PAUSES_MS[0] / 1000));
      await vi.advanceTimersByTimeAsync(RESUME_PAUSES_MS[0] - 1);
      expect(calls).toBe(1);
      await vi.advanceTimersByTimeAsync(1);
      await settle();
      expect(calls).toBe(2);
      expect(visibleText(`recovery-op-${ID}-note`)).toBe(RESUME_TEXT.waiting(RESUME_PAUSES_MS[1] / 1000));
      await vi.advanceTimersByTimeAsync(RESUME_PAUSES_MS[1]);
      await settle();
      await settle();
      expect(calls).toBe(3);
      expect(q(`recovery-op-${ID}`)?.getAttribute('data-phase')).toBe('host_confirmed');
      expect(visibleText('recovery-note')).toBe(RESUME_TEXT.done);
      expect(bridge.calls.filter((c) => c.name === 'operation_resume').every((c) => c.args.id === ID)).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('stops asking after the last pause and leaves it to the person', async () => {
    vi.useFakeTimers();
    try {
      let calls = 0;
      wallet({ operation_list: () => [op('included')], operation_resume: () => { calls += 1; return op('included'); } });
      await mount();
      q(`recovery-op-resume-${ID}`)?.click();
      for (const ms of RESUME_PAUSES_MS) {
        await settle();
        await vi.advanceTimersByTimeAsync(ms);
      }
      await settle();
      expect(calls).toBe(RESUME_PAUSES_MS.length + 1);
      expect(visibleText(`recovery-op-${ID}-note`)).toBe(RESUME_TEXT.gaveUp);
      await vi.advanceTimersByTimeAsync(600_000);
      expect(calls).toBe(RESUME_PAUSES_MS.length + 1);
    } finally {
      vi.useRealTimers();
    }
  });

  it('shows a refused resume in plain words with the native text as a detail, and does not ask again', async () => {
    let calls = 0;
    wallet({
      operation_list: () => [op('admitted')],
      operation_resume: () => { calls += 1; throw 'wallet changed during host verification'; },
    });
    await mount();
    q(`recovery-op-resume-${ID}`)?.click();
    await settle();
    expect(visibleText(`recovery-op-${ID}-error`)).toContain('locked or switched');
    expect(q(`recovery-op-${ID}-detail`)?.textContent).toContain('wallet changed during host verification');
    expect(calls).toBe(1);
  });

  it('abandons after STOP, and explains a confirmation that was not typed', async () => {
    let abandoned = false;
    const answers: Handler[] = [
      refuse('operation abandonment was not confirmed'),
      () => { abandoned = true; return op('abandoned'); },
    ];
    const bridge = wallet({
      operation_list: () => [abandoned ? op('abandoned') : op('deposit_outcome_unknown')],
      operation_abandon: (args) => answers.shift()!(args),
    });
    await mount();
    q(`recovery-op-abandon-${ID}`)?.click();
    await settle();
    expect(visibleText(`recovery-op-${ID}-error`)).toContain('STOP was not typed');
    q(`recovery-op-abandon-${ID}`)?.click();
    await settle();
    await settle();
    expect(bridge.calls.filter((c) => c.name === 'operation_abandon').map((c) => c.args)).toEqual([{ id: ID }, { id: ID }]);
    expect(q(`recovery-op-${ID}`)?.getAttribute('data-phase')).toBe('abandoned');
    expect(visibleText('recovery-note')).toContain('no longer follows');
    // The Bond view, mounted beside Recovery, lists it as it now stands.
    expect(q(`bond-op-${ID}`)?.getAttribute('data-phase')).toBe('abandoned');
  });

  it('lays the import form out as every other form: each label above its field, the button in its toolbar', async () => {
    wallet({ operation_list: () => [] });
    await mount();
    const form = q('recovery-import-form')!;
    const labels = Array.from(form.querySelectorAll('label'));
    expect(labels.map((label) => [label.className, label.firstElementChild?.tagName, label.firstElementChild?.textContent]))
      .toEqual([['stack', 'SPAN', 'Kind'], ['stack', 'SPAN', 'Operation intent (JSON)'], ['stack', 'SPAN', 'Deposit transaction hash']]);
    expect(labels.map((label) => label.lastElementChild?.getAttribute('data-testid')))
      .toEqual(['recovery-import-kind', 'recovery-import-intent', 'recovery-import-hash']);
    expect(q('recovery-import')?.parentElement?.className).toBe('toolbar');
  });

  it('imports a deposit made elsewhere, refusing an intent that is not JSON before asking the wallet', async () => {
    let imported = false;
    const bridge = wallet({
      operation_list: () => (imported ? [op('included', { kind: 'lp' })] : []),
      operation_import: (args) => {
        if (args.txHash === 'x') throw 'enter the full 64-character deposit transaction hash';
        imported = true;
        return op('included', { kind: 'lp' });
      },
    });
    await mount();
    expect(q('recovery-import-form')?.textContent).toContain(IMPORT_EXPLAINED);
    type('recovery-import-intent', '{messageRoot');
    q('recovery-import')?.click();
    await settle();
    expect(visibleText('recovery-import-error')).toContain('not valid JSON');
    expect(bridge.names()).not.toContain('operation_import');

    (q('recovery-import-kind') as HTMLSelectElement).value = 'lp';
    type('recovery-import-intent', '{"messageRoot":"root-1"}');
    type('recovery-import-hash', 'x');
    q('recovery-import')?.click();
    await settle();
    expect(visibleText('recovery-import-error')).toContain('64 characters');

    type('recovery-import-hash', HASH);
    q('recovery-import')?.click();
    await settle();
    await settle();
    expect(bridge.calls.filter((c) => c.name === 'operation_import').map((c) => c.args)).toEqual([
      { context: { kind: 'lp', intent: { messageRoot: 'root-1' } }, txHash: 'x' },
      { context: { kind: 'lp', intent: { messageRoot: 'root-1' } }, txHash: HASH },
    ]);
    expect(q(`recovery-op-${ID}`)?.getAttribute('data-phase')).toBe('included');
    expect(visibleText('recovery-import-note')).toContain('Imported');
    expect(q(`lp-op-${ID}`)?.getAttribute('data-phase')).toBe('included');
  });
});

describe('an operation waiting for its deposit', () => {
  const VELK = 'velk1avgyh77ycn997ja45q5q8ss8y9mr424j6uk8d3';
  const { mount, q, visibleText } = usePage(() => {
    vi.stubGlobal('fetch', async (url: string) => new Response(JSON.stringify(url.includes('/cosmos/auth/')
      ? { account: { '@type': '/cosmos.auth.v1beta1.BaseAccount', account_number: '3', sequence: '1' } }
      : { balances: [{ denom: 'uatom', amount: '5000000' }, { denom: 'usorvat', amount: '900000' }] }), { status: 200 }));
  });
  const lpIntent = (): Intent => LP_FLOW.build(LP_FLOW.targets.find((item) => item.id === 'uatom')!, withPrefix(VELK, 'sorvat')!, 1_000_000);
  const failedDeposit = { abandoned: false, hash: HASH, id: 't1', outcome: { block_hash: 'B', code: 5, height: '9' } };

  it.each<[string, OperationSummary, boolean]>([
    ['an accepted liquidity deposit with no deposit', { ...op('admitted'), kind: 'lp', receipt_root: 'rr' } as OperationSummary, true],
    ['an accepted liquidity deposit whose deposit failed', { ...op('failed'), kind: 'lp', receipt_root: 'rr', funding: [failedDeposit] } as OperationSummary, true],
    ['a bond prepared with no deposit', op('prepared') as unknown as OperationSummary, true],
    ['a bond whose deposit failed', { ...op('failed'), funding: [failedDeposit] } as OperationSummary, true],
    ['a liquidity deposit not accepted yet', { ...op('prepared'), kind: 'lp' } as OperationSummary, false],
    ['a liquidity deposit whose deposit has no result', { ...op('deposit_outcome_unknown'), kind: 'lp', funding: [{ ...failedDeposit, outcome: null }] } as OperationSummary, false],
    ['a bond admitted after its deposit', { ...op('admitted'), funding: [{ ...failedDeposit, outcome: { block_hash: 'B', code: 0, height: '9' } }] } as OperationSummary, false],
    ['a pool join', { ...op('admitted'), kind: 'lp_join' } as OperationSummary, false],
    ['a failed bond with its receipt', { ...op('failed'), terminal_receipt: { hostVerdict: 'error' }, funding: [failedDeposit] } as OperationSummary, false],
  ])('%s: waiting %s', (_what, item, waiting) => {
    expect(awaitingDeposit(item)).toBe(waiting);
  });

  it('names every phase in words on a row\'s badge, in Recovery and in the Bond and Liquidity lists alike', () => {
    const phases: OperationPhase[] = ['prepared', 'admission_pending', 'admitted', 'included', 'deposit_outcome_unknown', 'failed', 'abandoned', 'host_confirmed'];
    for (const phase of phases) {
      const badge = phaseBadge({ ...op(phase), kind: 'lp' } as OperationSummary);
      expect(badge, phase).not.toMatch(/_|^[a-z]+$/);
    }
    expect(phaseBadge({ ...op('deposit_outcome_unknown'), kind: 'lp' } as OperationSummary)).toBe("Waiting for the deposit's result");
    expect(phaseBadge(op('prepared') as unknown as OperationSummary)).toBe('Waiting for its deposit');
  });

  it('is said as such under Recovery, with "Make the deposit" instead of Continue', async () => {
    installBridge({ ...startHandlers(), operation_list: () => [{ ...op('admitted'), kind: 'lp', receipt_root: 'rr' }] });
    await mount();
    expect(visibleText(`recovery-op-state-${ID}`)).toBe(UNPAID_TEXT.lp);
    expect(q(`recovery-op-deposit-${ID}`)).not.toBeNull();
    expect(q(`recovery-op-resume-${ID}`)).toBeNull();
    expect(q(`recovery-op-abandon-${ID}`)).not.toBeNull();
  });

  it('makes the deposit the journal holds, with its operation, and follows it to its end', async () => {
    const intent = lpIntent();
    let paid = false;
    const stored = (): Record<string, unknown> => ({ ...op(paid ? 'included' : 'admitted'), kind: 'lp', root: intent.messageRoot, intent, receipt_root: 'rr' });
    const bridge = installBridge({
      ...startHandlers({ ...ACCOUNT0, velk_address: VELK }),
      simulate: () => ({ gas_used: '100000' }),
      operation_list: () => [stored()],
      sign_and_broadcast: () => { paid = true; return { txhash: 'CD', code: 0, raw_log: '', pending: false }; },
      operation_resume: () => ({ ...stored(), phase: 'host_confirmed', terminal_receipt: { hostVerdict: 'success' } }),
    });
    await mount();
    q(`recovery-op-deposit-${ID}`)?.click();
    for (let i = 0; i < 60 && visibleText(`recovery-op-deposit-${ID}-note`) !== RESUME_TEXT.done; i++) await settle();
    expect(visibleText(`recovery-op-deposit-${ID}-note`)).toBe(RESUME_TEXT.done);
    const req = bridge.calls.find((c) => c.name === 'sign_and_broadcast')!.args.req as Record<string, unknown>;
    const expected = depositOf('lp', intent);
    expect(req).toMatchObject({ operation_context: { kind: 'lp', intent }, memo: expected.memo, intent: expected.send, chain_id: 'sorvat-1' });
    expect(bridge.names().filter((name) => name === 'operation_resume')).toHaveLength(1);
  });

  it('refuses a stored intent that does not say its deposit, before asking the wallet', async () => {
    const bridge = installBridge({
      ...startHandlers({ ...ACCOUNT0, velk_address: VELK }),
      operation_list: () => [{ ...op('admitted'), kind: 'lp', receipt_root: 'rr', intent: { messageRoot: 'root-1', message: { packet: { GrossDepositUnits: '1000' } } } }],
    });
    await mount();
    q(`recovery-op-deposit-${ID}`)?.click();
    await settle();
    expect(visibleText(`recovery-op-deposit-${ID}-error`)).toBe(DEPOSIT_TEXT.notRebuilt('no deposit amount'));
    expect(bridge.names()).not.toContain('simulate');
    expect(bridge.names()).not.toContain('sign_and_broadcast');
  });

  it('is not polled by Continue: following ends when an operation turns out to wait for its deposit', async () => {
    const pauses: number[] = [];
    const ended = await followOperation(ID, 'admission_pending', {
      resume: async () => ({ ...op('admitted'), kind: 'lp', receipt_root: 'rr' }) as unknown as OperationSummary,
      pause: async (ms) => void pauses.push(ms), stopped: () => false, say: () => undefined,
    }, true);
    expect(ended).toMatchObject({ end: 'moved', op: { phase: 'admitted' } });
    expect(pauses).toEqual([]);
  });
});
