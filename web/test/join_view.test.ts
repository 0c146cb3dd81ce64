import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatUnits } from '../src/amounts';
import { POOL_SHARE_DECIMALS } from '../src/assets';
import { canonicalJson, type JoinQuote } from '../src/intents';
import independent from '../../tests/crosscheck/osmosis_query/queries.json';
import { abciQueryUrl, balanceQueryBytes, joinQueryBytes, readBalanceReply, readJoinQuoteReply, toHex } from '../src/osmosisQuote';
import { explain } from '../src/messages';
import { RESUME_TEXT } from '../src/operations';
import type { OperationPhase, OperationSummary } from '../src/records';
import { onSavedChanged } from '../src/saved';
import { JOIN_TEXT, slippageBps } from '../src/views/join';
import { MIGRATION_TEXT } from '../src/views/migrate';
import { CONVERT_FROM, MIGRATION_FROM_SHARES, type MigrationStep, migrationIntent, VENUE_ASSETS } from '../src/migrations';
import { PAYMENT_STATE_TEXT } from '../src/views/forms';
import { describeBroadcast } from '../src/views/cosmosSign';
import { sha256Hex } from '../src/sha256';
import { type FakeBridge, type Handler, settle, walletIn } from './bridge';
import { usePage } from './page';

const VELK = 'velk1avgyh77ycn997ja45q5q8ss8y9mr424j6uk8d3';
const SORVAT = 'sorvat1avgyh77ycn997ja45q5q8ss8y9mr424j2ppu4d';
const COSMOS_DONE = describeBroadcast({ txhash: 'AB', code: 0, raw_log: '', pending: false }).text;
const TERMS = { poolId: '7', tokenInDenom: 'uosmo', tokenInAmount: '1000000', senderIca: 'osmo1ica' };

const field = (n: number, bytes: number[]): number[] => [(n << 3) | 2, bytes.length, ...bytes];
const ascii = (text: string): number[] => Array.from(new TextEncoder().encode(text));
const b64 = (bytes: number[]): string => btoa(String.fromCharCode(...bytes));
const quoteValue = (shares: string, denom = 'uosmo', amount = '1000000'): number[] =>
  [...field(1, ascii(shares)), ...field(2, [...field(1, ascii(denom)), ...field(2, ascii(amount))])];
const reply = (value: number[] | string, height: unknown = '500', code: unknown = 0) =>
  ({ jsonrpc: '2.0', id: -1, result: { response: { code, value: typeof value === 'string' ? value : b64(value), height } } });

describe('the Osmosis queries, against osmojs and cosmjs-types', () => {
  it.each(independent.joins)('pool $poolId: $amount $denom', (row) => {
    const terms = { poolId: row.poolId, tokenInDenom: row.denom, tokenInAmount: row.amount, senderIca: 'osmo1ica' };
    expect(toHex(joinQueryBytes(terms))).toBe(row.request);
    expect(readJoinQuoteReply(reply(row.answer), terms)).toEqual({ shareOutAmount: row.shares, responseHeight: '500' });
  });
  it.each(independent.balances)('balance of $denom', (row) => {
    expect(toHex(balanceQueryBytes(row.address, row.denom))).toBe(row.request);
    expect(readBalanceReply(reply(row.answer), row.denom)).toBe(row.amount);
  });
});

describe('the Osmosis queries', () => {
  it('asks CalcJoinPoolShares with the pool and the one coin, as the wallet encodes it', () => {
    expect(toHex(joinQueryBytes(TERMS))).toBe('080712100a05756f736d6f120731303030303030');
    expect(abciQueryUrl('/osmosis.gamm.v1beta1.Query/CalcJoinPoolShares', [1, 255])).toBe(
      'https://osmosis.uvelk.io/abci_query?path=%22%2Fosmosis.gamm.v1beta1.Query%2FCalcJoinPoolShares%22&data=0x01ff&prove=false');
  });
  it('reads the quoted shares and the height', () => {
    expect(readJoinQuoteReply(reply(quoteValue('123456')), TERMS)).toEqual({ shareOutAmount: '123456', responseHeight: '500' });
  });
  it.each<[string, unknown, string]>([
    ['a failed query', reply(quoteValue('1'), '500', 18), 'cannot read'],
    ['height 0', reply(quoteValue('1'), '0'), 'cannot read'],
    ['no result', { error: { code: -32603 } }, 'cannot read'],
    ['text that is not base64', reply('%%%'), 'cannot read'],
    ['another coin', reply(quoteValue('1', 'uatom')), 'another coin'],
    ['another amount', reply(quoteValue('1', 'uosmo', '999')), 'another coin'],
    ['zero shares', reply(quoteValue('0')), 'cannot read'],
    ['shares with a sign', reply(quoteValue('-5')), 'cannot read'],
    ['a third field', reply([...quoteValue('1'), ...field(3, [1])]), 'cannot read'],
    ['a truncated field', reply([0x0a, 9, 0x31]), 'cannot read'],
  ])('refuses %s', (_what, answer, words) => {
    expect(() => readJoinQuoteReply(answer, TERMS)).toThrow(words);
  });
  it.each<[string, number[], string]>([
    ['no balance', [], '0'],
    ['a balance', field(1, [...field(1, ascii('gamm/pool/7')), ...field(2, ascii('42'))]), '42'],
  ])('reads the pool shares held: %s', (_what, value, amount) => {
    expect(readBalanceReply(reply(value), 'gamm/pool/7')).toBe(amount);
  });
  it.each<[string, number | null]>([['1', 100], ['0.01', 1], ['10', 1000], ['10.01', null], ['0', null], ['0.001', null], ['x', null]])(
    'slippage %s %% is %s bps', (text, bps) => {
      expect(slippageBps(text)).toBe(bps);
    });
});

describe('the Pool join view', () => {
  let quotes: string[];
  const page = usePage(() => {
    quotes = ['9950', '9990'];
    vi.stubGlobal('fetch', async (url: string) => {
      let body: unknown = { balances: [] };
      if (url.includes('/native-yield/ica/')) body = { ica_address: 'osmo1ica', controller_port: `icacontroller-${SORVAT}`, channel_id: 'channel-9' };
      else if (url.includes('CalcJoinPoolShares')) body = reply(quoteValue(quotes.shift() ?? '9990'), String(600 - quotes.length));
      else if (url.includes('Balance')) body = reply([]);
      else if (url.includes('/cosmos/auth/')) body = { account: { '@type': '/cosmos.auth.v1beta1.BaseAccount', account_number: '3', sequence: '1' } };
      else if (url.includes('/balances/')) body = { balances: [{ denom: 'usorvat', amount: '900000' }] };
      return new Response(JSON.stringify(body), { status: 200 });
    });
  });
  const { mount, q, type, visibleText } = page;
  afterEach(() => {
    vi.useRealTimers();
  });

  const wallet = (state: 'unlocked' | 'locked' | 'view-only', overrides: Record<string, Handler> = {}): FakeBridge =>
    walletIn(state, VELK, overrides);
  async function quoted(): Promise<void> {
    type('join-pool', '7');
    type('join-amount', '1');
    q('join-quote')?.click();
    for (let i = 0; i < 20 && !q('join-go'); i++) await settle();
  }

  it.each<['locked' | 'view-only']>([['locked'], ['view-only']])('%s: says why, shows no form', async (state) => {
    wallet(state);
    await mount();
    expect(visibleText('join-state')).toBe(PAYMENT_STATE_TEXT[state]);
  });

  it('counts the quote down and, once it ran out, offers only a new quote', async () => {
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
    vi.setSystemTime(1_700_000_000_000);
    wallet('unlocked');
    await mount();
    await quoted();
    expect(visibleText('join-countdown')).toBe(JOIN_TEXT.left(30));
    vi.advanceTimersByTime(12_000);
    expect(visibleText('join-countdown')).toBe(JOIN_TEXT.left(18));
    vi.advanceTimersByTime(18_000);
    expect(visibleText('join-countdown')).toBe(JOIN_TEXT.expired);
    expect(q('join-go')?.hidden).toBe(true);
    expect(q('join-requote')?.hidden).toBe(false);
  });

  it('shows the quoted and the least shares in the one way the approval window names them', async () => {
    wallet('unlocked');
    await mount();
    await quoted();
    // 9950 and 9850 (1 % less) base units of gamm/pool/7, at the pool share's 18 decimals; what is
    // paid in OSMO as its coin.
    expect(q('join-paid')?.textContent).toBe('1 OSMO (1000000 uosmo)');
    expect(q('join-shares')?.textContent).toBe(`${formatUnits('9950', POOL_SHARE_DECIMALS)} pool 7 shares (9950 gamm/pool/7)`);
    expect(q('join-least')?.textContent).toBe('0.00000000000000985 pool 7 shares (9850 gamm/pool/7)');
    expect(q('join-least')?.getAttribute('data-base')).toBe('9850');
  });

  it('signs with the reviewed and a fresh signing quote, both in the operation, the root as memo', async () => {
    const bridge = wallet('unlocked', { sign_and_broadcast: () => ({ txhash: 'AB', code: 0, raw_log: '', pending: true }) });
    await mount();
    await quoted();
    q('join-go')?.click();
    for (let i = 0; i < 30 && !bridge.names().includes('sign_and_broadcast'); i++) await settle();
    const req = bridge.calls.find((c) => c.name === 'sign_and_broadcast')!.args.req as Record<string, unknown>;
    const context = req.operation_context as { kind: string; intent: { messageRoot: string; join: Record<string, unknown> } };
    const join = context.intent.join;
    expect(context.kind).toBe('lp_join');
    expect(context.intent.messageRoot).toBe(sha256Hex(canonicalJson(join)));
    expect(req).toMatchObject({ memo: context.intent.messageRoot, rpc: 'https://sorvat.uvelk.io/rpc', chain_id: 'sorvat-1', prefix: 'sorvat' });
    const reviewed = join.reviewedQuote as JoinQuote, signing = join.signingQuote as JoinQuote;
    expect([reviewed.shareOutAmount, signing.shareOutAmount]).toEqual(['9950', '9990']);
    expect(reviewed.minShareOutAmount).toBe('9850');
    expect(join).toMatchObject({
      controllerPort: `icacontroller-${SORVAT}`, controllerChannelId: 'channel-9', senderIca: 'osmo1ica', poolId: '7',
      tokenInDenom: 'uosmo', tokenInAmount: '1000000', poolShareDenom: 'gamm/pool/7', baselinePoolShareAmount: '0', minShareOutAmount: '9850',
    });
    expect(req.intent).toEqual({
      kind: 'venuejoin', channel_id: 'channel-9', sender_ica: 'osmo1ica', pool_id: '7', token_in_denom: 'uosmo',
      token_in_amount: '1000000', share_out_min_amount: '9850', migration_legs: [],
    });
  });

  it('follows the join to its proven end, then has the other views list it anew', async () => {
    const events: string[] = [];
    const stop = onSavedChanged(() => events.push('saved'));
    const root = (): string => (bridge.calls.find((c) => c.name === 'sign_and_broadcast')!.args.req as { memo: string }).memo;
    const summary = (phase: OperationPhase, terminal_receipt: Record<string, unknown> | null): OperationSummary => ({
      id: 'd'.repeat(64), root: root(), kind: 'lp_join', intent: null, phase, receipt_root: null, terminal_receipt, funding: [],
    });
    const bridge = wallet('unlocked', {
      sign_and_broadcast: () => ({ txhash: 'AB', code: 0, raw_log: '', pending: false }),
      operation_list: () => (bridge.names().includes('sign_and_broadcast') ? [summary('included', null)] : []),
      operation_resume: () => {
        events.push('resume');
        return summary('host_confirmed', { hostVerdict: 'success' });
      },
    });
    try {
      await mount();
      await quoted();
      q('join-go')?.focus();
      q('join-go')?.click();
      for (let i = 0; i < 50 && visibleText('join-note') !== RESUME_TEXT.done; i++) await settle();
      expect(visibleText('join-note')).toBe(RESUME_TEXT.done);
      expect(events.slice(events.indexOf('resume'))).toEqual(['resume', 'saved']);
      // Done: the form starts anew, with the focus on it rather than on the page's top.
      expect([page.input('join-pool').value, page.input('join-amount').value]).toEqual(['', '']);
      expect(q('join-go')).toBeNull();
      expect(document.activeElement).toBe(q('join-pool'));
    } finally {
      stop();
    }
  });

  it('a signing quote below the reviewed least is not signed', async () => {
    quotes = ['10000', '9000'];
    const bridge = wallet('unlocked');
    await mount();
    await quoted();
    q('join-go')?.click();
    for (let i = 0; i < 30 && visibleText('join-error') === ''; i++) await settle();
    expect(visibleText('join-error')).toContain('fewer shares');
    expect(bridge.names()).not.toContain('sign_and_broadcast');
  });

  it('a quote that ran out at the approval asks for a new quote', async () => {
    const bridge = wallet('unlocked', {
      sign_and_broadcast: () => {
        throw 'join quote expired or is from the future; review again';
      },
    });
    await mount();
    await quoted();
    q('join-go')?.click();
    for (let i = 0; i < 30 && visibleText('join-error') === ''; i++) await settle();
    expect(bridge.names()).toContain('sign_and_broadcast');
    expect(visibleText('join-error')).toBe(explain('join quote expired or is from the future; review again').text);
    expect(q('join-requote')?.hidden).toBe(false);
  });
});

describe('the venue migration', () => {
  const venue = { channel: 'channel-9', hostAccount: 'osmo1ica' };
  const all = Object.fromEntries(VENUE_ASSETS.map((denom, i) => [denom, String(i + 1)]));
  it.each<[MigrationStep, Record<string, string>, unknown]>([
    ['withdraw', { [MIGRATION_FROM_SHARES]: '500' }, { kind: 'venuemigrationwithdraw', channel_id: 'channel-9', sender_ica: 'osmo1ica', share_in_amount: '500' }],
    ['withdraw', { [MIGRATION_FROM_SHARES]: '0' }, null],
    ['convert', { [CONVERT_FROM]: '77' }, { kind: 'venuemigrationconvert', channel_id: 'channel-9', sender_ica: 'osmo1ica', token_in_amount: '77' }],
    ['convert', {}, null],
    ['deposit', all, {
      kind: 'venuemigrationdeposit', channel_id: 'channel-9', sender_ica: 'osmo1ica',
      legs: VENUE_ASSETS.map((denom, i) => ({ denom, amount: String(i + 1), share_out_min_amount: '1' })),
    }],
    ['deposit', { ...all, uosmo: '0' }, null],
  ])('%s from %j', (step, amounts, intent) => {
    expect(migrationIntent(step, venue, amounts)).toEqual(intent);
  });
  it('keeps the eight coins in byte order, as the wallet compares them', () => {
    expect([...VENUE_ASSETS].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))).toEqual(VENUE_ASSETS);
  });

  const page = usePage(() => {
    vi.stubGlobal('fetch', async (url: string) => {
      let body: unknown = { balances: [] };
      if (url.includes('/native-yield/ica/')) body = { ica_address: 'osmo1ica', controller_port: `icacontroller-${SORVAT}`, channel_id: 'channel-9' };
      else if (url.includes('Balance')) {
        const shares = field(1, [...field(1, ascii(MIGRATION_FROM_SHARES)), ...field(2, ascii('500'))]);
        body = reply(url.includes(toHex(ascii(MIGRATION_FROM_SHARES))) ? shares : []);
      } else if (url.includes('/cosmos/auth/')) body = { account: { '@type': '/cosmos.auth.v1beta1.BaseAccount', account_number: '3', sequence: '1' } };
      else if (url.includes('/balances/')) body = { balances: [{ denom: 'usorvat', amount: '900000' }] };
      return new Response(JSON.stringify(body), { status: 200 });
    });
  });
  it('reads what a step moves, signs it on the staking chain, and refuses a step with nothing to move', async () => {
    const bridge = walletIn('unlocked', VELK, { sign_and_broadcast: () => ({ txhash: 'AB', code: 0, raw_log: '', pending: false }) });
    await page.mount();
    page.q('migrate-deposit-read')?.click();
    for (let i = 0; i < 30 && page.visibleText('migrate-deposit-note') === ''; i++) await settle();
    expect(page.visibleText('migrate-deposit-note')).toBe(MIGRATION_TEXT.deposit.nothing);
    expect(page.q('migrate-deposit-go')?.hidden).toBe(true);
    // The eight coins by name from the coin table, the denomination beside; the one the table cannot
    // name is shortened, with its full name under Details.
    const names = ['LAVA', 'ATOM', 'stTIA', null, 'stATOM', 'TIA', 'WETH.axl', 'OSMO'];
    names.forEach((name, i) => {
      expect(page.q(`migrate-deposit-coin-${i}`)?.querySelector('strong')?.textContent).toBe(`0 ${name ?? 'ibc/794C7D7F…6138'}`);
    });
    expect(page.q('migrate-deposit-coin-2')?.querySelector('.muted')?.textContent).toBe(' (0 ibc/698350B8…F7C9)');
    expect(page.q('migrate-deposit-coin-2-denom')?.textContent).toBe(VENUE_ASSETS[2]);
    expect(page.q('migrate-deposit-coin-3-denom')?.textContent).toBe(VENUE_ASSETS[3]);
    page.q('migrate-convert-read')?.click();
    for (let i = 0; i < 30 && page.visibleText('migrate-convert-note') === ''; i++) await settle();
    expect(page.q('migrate-convert-coin-0')?.querySelector('strong')?.textContent).toBe('0 USDC');
    expect(page.q('migrate-convert-coin-0-denom')?.textContent).toBe(CONVERT_FROM);
    page.q('migrate-withdraw-read')?.click();
    for (let i = 0; i < 30 && page.q('migrate-withdraw-go')?.hidden; i++) await settle();
    expect(page.q('migrate-withdraw-coin-0')?.textContent).toBe('0.0000000000000005 pool 3492 shares (500 gamm/pool/3492)');
    page.q('migrate-withdraw-go')?.click();
    for (let i = 0; i < 30 && !bridge.names().includes('sign_and_broadcast'); i++) await settle();
    const req = bridge.calls.find((c) => c.name === 'sign_and_broadcast')!.args.req as Record<string, unknown>;
    expect(req).toMatchObject({
      prefix: 'sorvat', chain_id: 'sorvat-1', memo: '',
      intent: { kind: 'venuemigrationwithdraw', channel_id: 'channel-9', sender_ica: 'osmo1ica', share_in_amount: '500' },
    });
    expect(req.operation_context).toBeUndefined();
  });

  it('once a step went out, its button and figures go until they are read again', async () => {
    const bridge = walletIn('unlocked', VELK, { sign_and_broadcast: () => ({ txhash: 'AB', code: 0, raw_log: '', pending: false }) });
    await page.mount();
    const signs = (): number => bridge.names().filter((name) => name === 'sign_and_broadcast').length;
    page.q('migrate-withdraw-read')?.click();
    for (let i = 0; i < 30 && page.q('migrate-withdraw-go')?.hidden; i++) await settle();
    const go = page.q('migrate-withdraw-go') as HTMLButtonElement;
    go.focus();
    go.click();
    for (let i = 0; i < 50 && page.visibleText('migrate-withdraw-note') !== COSMOS_DONE; i++) await settle();
    expect(page.visibleText('migrate-withdraw-note')).toBe(COSMOS_DONE);
    expect(signs()).toBe(1);
    // No armed button beside the Done, and no figures from before the withdrawal.
    expect(go.hidden).toBe(true);
    expect(page.q('migrate-withdraw-figures')?.textContent).toBe('');
    expect(document.activeElement).toBe(page.q('migrate-withdraw-read'));
    go.click();
    for (let i = 0; i < 10; i++) await settle();
    expect(signs()).toBe(1);
    // Read again, the step is offered with what the account holds now.
    page.q('migrate-withdraw-read')?.click();
    for (let i = 0; i < 30 && go.hidden; i++) await settle();
    expect(go.hidden).toBe(false);
    expect(page.q('migrate-withdraw-coin-0')?.textContent).toContain('500 gamm/pool/3492');
  });

  it('a step the chain refused keeps its button and figures', async () => {
    const bridge = walletIn('unlocked', VELK, { sign_and_broadcast: () => ({ txhash: 'AB', code: 5, raw_log: 'out of gas', pending: false }) });
    await page.mount();
    page.q('migrate-withdraw-read')?.click();
    for (let i = 0; i < 30 && page.q('migrate-withdraw-go')?.hidden; i++) await settle();
    page.q('migrate-withdraw-go')?.click();
    for (let i = 0; i < 30 && page.visibleText('migrate-withdraw-error') === ''; i++) await settle();
    expect(bridge.names()).toContain('sign_and_broadcast');
    expect(page.q('migrate-withdraw-go')?.hidden).toBe(false);
    expect(page.q('migrate-withdraw-coin-0')).not.toBeNull();
  });
});
