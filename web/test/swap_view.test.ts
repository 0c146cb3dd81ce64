import { bech32 } from 'bech32';
import { describe, expect, it, vi } from 'vitest';
import {
  BRIDGE_POOL, bridgeAsset, countdownText, QUOTE_EXPIRED, QUOTE_EXPIRED_AT_APPROVAL, QUOTE_MISMATCH, QUOTE_NOT_READY,
  QUOTE_UNREADABLE, quoteExpiryMs, readQuote,
} from '../src/bridgeQuote';
import { clock } from '../src/views/actions';
import { FIELDS_REFUSED } from '../src/views/actions';
import {
  BRIDGE_RECIPIENT_TEXT, checkSwapRecipient, ESTIMATE_NONE, ESTIMATE_STALE, LEAST_TEXT, leastFromEstimate, SAME_ASSET, ZEPHYR_RECIPIENT_TEXT,
} from '../src/views/swap';
import { ACCOUNT0, type FakeBridge, type Handler, installBridge, settle } from './bridge';
import { usePage } from './page';

const words = bech32.toWords(new Array(20).fill(1));
const OWN = bech32.encode('velk', words);
const OWN_BRIDGE = bech32.encode('bridge', words);
const NOW = Date.UTC(2026, 11, 17, 18, 0, 0);
const ATOM = bridgeAsset('ATOM')!;
const OSMO = bridgeAsset('OSMO')!;
const ASK = { sourceAsset: ATOM, targetAsset: OSMO, amountBase: '2500000', address: OWN_BRIDGE };

// The bridge service's quote for 2.5 ATOM into OSMO, expiring five minutes after NOW.
function quoteReply(id = 'q-1', change: Record<string, unknown> = {}, changePay: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    public_status: 'quote_ready', route_id: 'atom-osmo', source_asset: 'ATOM', target_asset: 'OSMO', target_denom: 'uosmo',
    source_denom: 'uatom', source_amount_base_units: '2500000', source_amount_tokens_exact: '2.5', recipient: OWN_BRIDGE,
    expected_packet_sender_address: OWN_BRIDGE, send_to_address: BRIDGE_POOL, bridge_intake_address: BRIDGE_POOL, quote_id: id,
    source_family: 'bridge_stack', sender_binding: 'bridge_chain_sender_and_quote_memo', net_output_base_units: '41250000',
    net_output_tokens_exact: '41.25', source_token_decimals: 6, target_token_decimals: 6, expires_at: '2026-12-17T18:05:00Z',
    fee_tokens_exact: '0.15',
    payment_instruction: {
      deposit_instruction_ready: true, memo_required: true, source_denom: 'uatom', amount_to_send_base_units: '2500000',
      stack_receiver_address: OWN_BRIDGE, expected_packet_sender_address: OWN_BRIDGE, send_to_address: BRIDGE_POOL,
      bridge_intake_address: BRIDGE_POOL, sender_binding: 'bridge_chain_sender_and_quote_memo', source_token_decimals: 6,
      memo: `{"bridge_intake":{"quote_id":"${id}"}}`, ...changePay,
    },
    ...change,
  };
}

let quotes: Record<string, unknown>[] = [];
const asked: unknown[] = [];

function services(): void {
  vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
    if (url === 'https://bridge.uvelk.io/api/bridge/intake/quote' && init?.method === 'POST') {
      asked.push(JSON.parse(String(init.body)));
      return new Response(JSON.stringify(quotes.shift() ?? {}), { status: 200 });
    }
    if (url.includes(`/cosmos/auth/v1beta1/accounts/${OWN_BRIDGE}`)) {
      return new Response(JSON.stringify({ account: { '@type': '/cosmos.auth.v1beta1.BaseAccount', account_number: '3', sequence: '1' } }));
    }
    if (url.includes(`/cosmos/auth/v1beta1/accounts/${OWN}`)) {
      return new Response(JSON.stringify({ account: { '@type': '/cosmos.auth.v1beta1.BaseAccount', account_number: '4', sequence: '2' } }));
    }
    if (url.includes(`/cosmos/bank/v1beta1/balances/${OWN}`)) {
      return new Response(JSON.stringify({ balances: [{ denom: 'uvelk', amount: '9000000' }] }));
    }
    if (url.includes(`/cosmos/bank/v1beta1/balances/${OWN_BRIDGE}`)) {
      return new Response(JSON.stringify({ balances: [{ denom: 'uatom', amount: '9000000' }, { denom: 'ubridge', amount: '9000000' }] }));
    }
    return new Response('{}', { status: 404 });
  });
}

function wallet(sign: Handler = () => ({ txhash: 'BEEF', code: 0, raw_log: '', pending: false })): FakeBridge {
  return installBridge({
    vault_status: () => true, device_can_sign: () => true, vault_unlocked: () => true, account_address: () => OWN,
    accounts_list: () => [{ ...ACCOUNT0, velk_address: OWN, eth_address: null }],
    eth_address: () => '0x1111111111111111111111111111111111111111',
    eth_account_info: () => ({ chain_id: '1', nonce: '0', balance_wei: '0', base_fee_wei: '1', max_priority_wei: '1', code_present: false }),
    get_safe_address: () => ({ cosmos: null, eth: null }), app_version: () => '1.3.0',
    update_notice: () => ({ version: '1.3.0', notes: '', download_page: '' }),
    transaction_list: () => [], operation_list: () => [],
    simulate: () => ({ gas_used: '100000' }),
    sign_and_broadcast: sign,
  });
}

const page = usePage(() => {
  quotes = [quoteReply()];
  asked.length = 0;
  clock.now = () => NOW;
  services();
});
const { q, type } = page;
const visible = page.visibleText;
async function press(id: string): Promise<void> {
  q(id)?.click();
  for (let i = 0; i < 5; i++) await settle();
}
async function mountAndQuote(): Promise<void> {
  await page.mount();
  for (let i = 0; i < 2; i++) await settle();
  type('swap-amount', '2.5');
  await press('swap-get-quote');
}
const requests = (bridge: FakeBridge): Record<string, unknown>[] =>
  bridge.calls.filter((c) => c.name === 'sign_and_broadcast').map((c) => c.args.req as Record<string, unknown>);

// The reviewed quote the payment carries, field by field from the service's reply.
const REVIEW = {
  routeId: 'atom-osmo', sourceAsset: 'ATOM', targetAsset: 'OSMO', targetDenom: 'uosmo', sourceDenom: 'uatom',
  sourceAmountBaseUnits: '2500000', sourceAddress: OWN_BRIDGE, recipient: OWN_BRIDGE, paymentAddress: BRIDGE_POOL,
  sourceDecimals: 6, targetDecimals: 6, quoteId: 'q-1', targetAmountBaseUnits: '41250000', targetAmountTokens: '41.25',
  expiresAtMs: NOW + 5 * 60_000,
};

describe('reading a bridge quote', () => {
  it('takes a quote that fits the ask', () => {
    expect(readQuote(quoteReply(), ASK)).toEqual({ review: REVIEW, memo: '{"bridge_intake":{"quote_id":"q-1"}}', fee: '0.15' });
  });

  it.each([
    ['another recipient', quoteReply('q-1', { recipient: bech32.encode('bridge', bech32.toWords(new Array(20).fill(2))) }), QUOTE_MISMATCH],
    ['another amount', quoteReply('q-1', {}, { amount_to_send_base_units: '2500001' }), QUOTE_MISMATCH],
    ['another pool', quoteReply('q-1', { send_to_address: OWN_BRIDGE }), QUOTE_MISMATCH],
    ['a memo with one more key', quoteReply('q-1', {}, { memo: '{"bridge_intake":{"quote_id":"q-1","x":1}}' }), QUOTE_MISMATCH],
    ['a memo naming another quote', quoteReply('q-1', {}, { memo: '{"bridge_intake":{"quote_id":"q-2"}}' }), QUOTE_MISMATCH],
    ['other target decimals', quoteReply('q-1', { target_token_decimals: 18 }), QUOTE_MISMATCH],
    ['a status that is not ready', quoteReply('q-1', { public_status: 'quote_pending' }), QUOTE_NOT_READY],
    ['a deposit instruction not ready', quoteReply('q-1', {}, { deposit_instruction_ready: 'true' }), QUOTE_NOT_READY],
    ['an expiry not in UTC', quoteReply('q-1', { expires_at: '2026-12-17T18:05:00+01:00' }), QUOTE_UNREADABLE],
    ['output tokens that do not match the base units', quoteReply('q-1', { net_output_tokens_exact: '41.26' }), QUOTE_UNREADABLE],
    ['a quote id with a blank around it', quoteReply(' q-1'), QUOTE_UNREADABLE],
    ['no payment instruction', quoteReply('q-1', { payment_instruction: null }), QUOTE_UNREADABLE],
  ])('refuses %s', (_what, reply, text) => {
    expect(() => readQuote(reply, ASK)).toThrow(text);
  });

  it.each([
    ['1970-01-01T00:00:00Z', 0], ['1970-01-02T00:00:00.5+00:00', 86_400_500], ['2024-02-29T12:00:00Z', Date.UTC(2024, 1, 29, 12)],
    ['2023-02-29T12:00:00Z', null], ['2024-01-01T24:00:00Z', null], ['2024-01-01t00:00:00Z', null], ['2024-01-01T00:00:00.Z', null],
  ])('expiry %s is %s', (text, ms) => expect(quoteExpiryMs(text)).toBe(ms));

  it.each([[NOW + 245_000, '4:05'], [NOW + 1_000, '0:01'], [NOW + 999, null], [NOW, null]])('counts down to %s: %s', (at, text) =>
    expect(countdownText(at, NOW)).toBe(text));
});

describe('the swap view', () => {
  it('shows the quote with amount in, least out, fee and time left, and pays the pool bound to it', async () => {
    const bridge = wallet();
    await mountAndQuote();
    expect(asked).toEqual([{ source_asset: 'ATOM', target_asset: 'OSMO', source_amount_base_units: '2500000', source_address: OWN_BRIDGE, recipient: OWN_BRIDGE }]);
    const shown = q('swap-quote')?.textContent ?? '';
    for (const part of ['2.5 ATOM', '41.25 OSMO', '0.15 OSMO', BRIDGE_POOL]) expect(shown).toContain(part);
    expect(visible('swap-expiry')).toBe('Expires in 5:00');
    q('swap-pay')?.focus();
    await press('swap-pay');
    const [req] = requests(bridge);
    expect(req).toMatchObject({
      prefix: 'bridge', chain_id: 'bridge-1', rest: 'https://bridge.uvelk.io/rest', memo: '{"bridge_intake":{"quote_id":"q-1"}}',
      intent: { kind: 'send', to: BRIDGE_POOL, denom: 'uatom', amount: '2500000' }, bridge_quote: REVIEW,
    });
    expect(q('swap-txhash')?.textContent).toBe('BEEF');
    expect(q('swap-pay')?.hidden).toBe(true);
    expect((q('swap-amount') as HTMLInputElement).value).toBe('');
    // The button pressed is gone: the focus is on what the page shows in its place, the payment.
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Copy Transaction hash');
  });

  it('a quote that ran out in the page is not paid; a new one is offered', async () => {
    const bridge = wallet();
    await mountAndQuote();
    clock.now = () => NOW + 5 * 60_000;
    await press('swap-pay');
    expect(visible('swap-pay-error')).toBe(QUOTE_EXPIRED);
    expect(visible('swap-expiry')).toBe(QUOTE_EXPIRED);
    expect(requests(bridge)).toEqual([]);
    expect(q('swap-new-quote')?.hidden).toBe(false);
  });

  it('a quote the wallet refuses as expired at approval is explained, and a new quote can be paid', async () => {
    let first = true;
    const bridge = wallet(() => {
      if (first) {
        first = false;
        throw 'Bridge quote expired or has an invalid lifetime; request a fresh quote';
      }
      return { txhash: 'CAFE', code: 0, raw_log: '', pending: false };
    });
    quotes.push(quoteReply('q-2', { expires_at: '2026-12-17T18:09:00Z' }));
    await mountAndQuote();
    await press('swap-pay');
    expect(visible('swap-pay-error')).toBe(QUOTE_EXPIRED_AT_APPROVAL);
    expect(q('swap-pay')?.hasAttribute('disabled') || (q('swap-pay') as HTMLButtonElement).disabled).toBe(true);
    await press('swap-new-quote');
    expect(asked).toHaveLength(2);
    expect(visible('swap-expiry')).toBe('Expires in 9:00');
    await press('swap-pay');
    expect(requests(bridge).map((req) => [req.memo, (req.bridge_quote as { quoteId: string }).quoteId])).toEqual([
      ['{"bridge_intake":{"quote_id":"q-1"}}', 'q-1'], ['{"bridge_intake":{"quote_id":"q-2"}}', 'q-2']]);
    expect(q('swap-txhash')?.textContent).toBe('CAFE');
  });

  it('refuses a quote that does not fit what was asked, and two equal assets, before anything is signed', async () => {
    quotes = [quoteReply('q-1', { recipient: BRIDGE_POOL })];
    const bridge = wallet();
    await mountAndQuote();
    expect(visible('swap-quote-error')).toBe(QUOTE_MISMATCH);
    expect(q('swap-pay')?.hidden).toBe(true);
    const target = q('swap-target') as HTMLSelectElement;
    target.value = 'ATOM';
    await press('swap-get-quote');
    expect(visible('swap-quote-error')).toBe(SAME_ASSET);
    expect(asked).toHaveLength(1);
    expect(requests(bridge)).toEqual([]);
  });

  it('changing the amount after a quote takes the quote away', async () => {
    const bridge = wallet();
    await mountAndQuote();
    expect(q('swap-pay')?.hidden).toBe(false);
    type('swap-amount', '3');
    expect(q('swap-pay')?.hidden).toBe(true);
    expect(q('swap-quote')?.textContent).toBe('');
    expect(requests(bridge)).toEqual([]);
  });
});

describe('swapping VELK from the home chain', () => {
  const ZEPHYR = `ZEPHYR${'a1'.repeat(45)}`;
  it.each([
    [OWN_BRIDGE, 'ATOM', null], [OWN, 'ATOM', BRIDGE_RECIPIENT_TEXT], [ZEPHYR, 'ZEPH', null], [ZEPHYR, 'ATOM', BRIDGE_RECIPIENT_TEXT],
    [`${ZEPHYR}-`, 'ZEPH', ZEPHYR_RECIPIENT_TEXT], [OWN_BRIDGE, 'ZEPH', ZEPHYR_RECIPIENT_TEXT], [`ZEPHYR${'a'.repeat(105)}`, 'ZEPH', ZEPHYR_RECIPIENT_TEXT],
  ])('recipient %s for %s', (text, symbol, reason) => {
    const checked = checkSwapRecipient(text, bridgeAsset(symbol)!);
    expect(checked.ok ? null : checked.reason).toBe(reason);
  });

  it('signs userswap on the home chain with the least accepted output, to this account on the bridge chain by default', async () => {
    const bridge = wallet();
    await page.mount();
    for (let i = 0; i < 2; i++) await settle();
    type('userswap-amount', '1.5');
    await press('userswap-send');
    expect(visible('userswap-error')).toBe(FIELDS_REFUSED);
    expect(visible('userswap-least-problem')).toBe(LEAST_TEXT);
    type('userswap-least', '0.25');
    await press('userswap-send');
    const [req] = requests(bridge);
    expect(req).toMatchObject({
      prefix: 'velk', chain_id: 'velk', memo: '',
      intent: { kind: 'userswap', source_amount: '1500000', target_asset: 'ATOM', recipient: OWN_BRIDGE, min_output: '250000' },
    });
    expect(req.bridge_quote).toBeUndefined();
    expect(q('userswap-txhash')?.textContent).toBe('BEEF');
  });

  it('offers the bridge\'s estimate, less a margin, as the least to accept', async () => {
    const bridge = wallet();
    quotes = [quoteReply('e-1', {
      source_asset: 'VELK', source_denom: 'uvelk', source_amount_base_units: '1500000', source_amount_tokens_exact: '1.5',
      target_asset: 'ATOM', target_denom: 'uatom', net_output_base_units: '300000', net_output_tokens_exact: '0.3',
    }, { source_denom: 'uvelk', amount_to_send_base_units: '1500000' })];
    await page.mount();
    for (let i = 0; i < 2; i++) await settle();
    type('userswap-amount', '1.5');
    await press('userswap-get-estimate');
    expect(asked).toEqual([{ source_asset: 'VELK', target_asset: 'ATOM', source_amount_base_units: '1500000', source_address: OWN_BRIDGE, recipient: OWN_BRIDGE }]);
    expect(visible('userswap-estimate')).toContain('The bridge quotes about 0.3 ATOM for 1.5 VELK now.');
    expect(q('userswap-accept-estimate')?.textContent).toBe('Accept 0.297 ATOM as the least');
    await press('userswap-accept-estimate');
    expect((q('userswap-least') as HTMLInputElement).value).toBe('0.297');
    await press('userswap-send');
    expect((requests(bridge)[0].intent as Record<string, string>).min_output).toBe('297000');
    expect(visible('userswap-estimate')).toBe('');
    // An estimate the bridge will not give leaves the field to the person; changing the amount drops an old one.
    type('userswap-amount', '2');
    await press('userswap-get-estimate');
    expect(visible('userswap-estimate-error')).toBe(ESTIMATE_NONE);
    quotes = [quoteReply('e-2', {
      source_asset: 'VELK', source_denom: 'uvelk', source_amount_base_units: '2000000', source_amount_tokens_exact: '2',
      target_asset: 'ATOM', target_denom: 'uatom', net_output_base_units: '400000', net_output_tokens_exact: '0.4',
    }, { source_denom: 'uvelk', amount_to_send_base_units: '2000000' })];
    await press('userswap-get-estimate');
    type('userswap-amount', '3');
    expect(visible('userswap-estimate')).toBe('');
    expect(visible('userswap-estimate-note')).toBe(ESTIMATE_STALE);
  });

  it('clears one form\'s old result when the other form is used', async () => {
    wallet();
    await page.mount();
    for (let i = 0; i < 2; i++) await settle();
    type('userswap-amount', '1');
    type('userswap-least', '0.5');
    await press('userswap-send');
    expect(q('userswap-txhash')?.textContent).toBe('BEEF');
    type('swap-amount', '2.5');
    await press('swap-get-quote');
    expect(q('userswap-txhash')).toBeNull();
    expect(visible('userswap-note')).toBe('');
    await press('swap-pay');
    expect(q('swap-txhash')?.textContent).toBe('BEEF');
    await press('userswap-send');
    expect(q('swap-txhash')).toBeNull();
  });

  it.each([['300000', '297000'], ['1', '1'], ['100', '99']])('the least from an estimate of %s is %s', (base, least) => {
    expect(leastFromEstimate(base)).toBe(least);
  });
});
