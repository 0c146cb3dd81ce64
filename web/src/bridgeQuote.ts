// Swaps through the bridge: the page asks the bridge service for a quote, shows it, and pays the
// bridge pool on the bridge chain with a bank send bound to that quote (its memo names the quote
// and nothing else, and the reviewed quote travels with the signing request, so the wallet looks
// it up again and compares before it signs). Replies come from outside: every field the payment
// depends on is checked against what was asked before the quote is shown.

import { formatUnits } from './amounts';
import { type CosmosChain, coinOf } from './chains';
import { type Fetcher, isObject, REST_TIMEOUT_MS, RestError } from './cosmosRest';
import { BRIDGE_ASSET_UNITS, type Review } from './generated/commands';

export const BRIDGE_ORIGIN = 'https://bridge.uvelk.io';
export const BRIDGE_POOL = 'bridge1aaxczy2u6vfgv83gmk9jmcacnee7gdavjshngq';

export const BRIDGE_CHAIN: CosmosChain = {
  id: 'bridge',
  name: 'the bridge chain',
  prefix: 'bridge',
  chainId: 'bridge-1',
  rest: `${BRIDGE_ORIGIN}/rest`,
  ...coinOf('ubridge'),
  gasPrice: { num: 25n, den: 1000n },
};

// The assets the bridge quotes, by symbol, with their decimals and denomination: the wallet's own
// table, which refuses a quote whose figures differ from it.
export interface BridgeAsset {
  symbol: string;
  decimals: number;
  denom: string;
}

export const BRIDGE_ASSETS: readonly BridgeAsset[] = BRIDGE_ASSET_UNITS.map(({ symbol, decimals, denom }) => ({ symbol, decimals, denom }));

export function bridgeAsset(symbol: string): BridgeAsset | null {
  return BRIDGE_ASSETS.find((asset) => asset.symbol === symbol.toUpperCase()) ?? null;
}

export interface QuoteAsk {
  sourceAsset: BridgeAsset;
  targetAsset: BridgeAsset;
  amountBase: string;
  // The paying account on the bridge chain; the output comes back to it.
  address: string;
}

// A quote as the page shows and pays it: the reviewed record, the memo the service prescribes and
// the bridge's own fee when it names one.
export interface Quote {
  review: Review;
  memo: string;
  fee: string | null;
}

export const QUOTE_UNREADABLE = 'The bridge sent a quote the wallet cannot read. Nothing was sent; ask for a new quote.';
export const QUOTE_MISMATCH = 'The bridge quoted something other than what you asked for. Nothing was sent; ask for a new quote.';
export const QUOTE_NOT_READY = 'The bridge cannot take this payment now. Nothing was sent; try again later.';
export const QUOTE_UNREACHABLE = 'The bridge could not be reached. Check the connection and try again.';
export const QUOTE_EXPIRED = 'This quote has expired. Ask for a new quote before paying.';
// The wallet's refusal of a quote that ran out before the approval, word for word.
export const NATIVE_QUOTE_EXPIRED = 'Bridge quote expired or has an invalid lifetime; request a fresh quote';
export const QUOTE_EXPIRED_AT_APPROVAL =
  'The quote ran out before the payment was approved, so the wallet refused it and nothing was sent. Ask for a new quote and approve it in time.';

// The memo that binds a payment to its quote: the quote's identity and nothing else.
export function quoteMemo(quoteId: string): string {
  return JSON.stringify({ bridge_intake: { quote_id: quoteId } });
}

function sameJson(a: string, b: string): boolean {
  try {
    return JSON.stringify(JSON.parse(a)) === JSON.stringify(JSON.parse(b));
  } catch {
    return false;
  }
}

// "2026-12-17T18:00:00Z" or with "+00:00": milliseconds since 1970, or null for anything else.
export function quoteExpiryMs(text: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:Z|\+00:00)$/.exec(text);
  if (!match) return null;
  const [year, month, day, hour, minute, second] = match.slice(1, 7).map(Number);
  const ms = Date.UTC(year, month - 1, day, hour, minute, second) + Number((match[7] ?? '').padEnd(3, '0').slice(0, 3));
  const back = new Date(ms);
  return back.getUTCDate() === day && back.getUTCMonth() === month - 1 && hour < 24 && minute < 60 && second < 60 ? ms : null;
}

// A decimal text of whole tokens in base units, exactly ("1.5" with 6 decimals is "1500000").
function tokensToBase(text: string, decimals: number): string | null {
  const match = /^(0|[1-9][0-9]*)(?:\.([0-9]+))?$/.exec(text);
  if (!match || (match[2] ?? '').length > decimals) return null;
  return (`${match[1]}${(match[2] ?? '').padEnd(decimals, '0')}`).replace(/^0+(?=[0-9])/, '');
}

// Reads the service's quote and checks it against the ask; throws a plain text when it does not fit.
export function readQuote(reply: unknown, ask: QuoteAsk): Quote {
  if (!isObject(reply) || !isObject(reply.payment_instruction)) throw new RestError(QUOTE_UNREADABLE);
  const pay = reply.payment_instruction;
  const text = (from: Record<string, unknown>, key: string): string => {
    const value = from[key];
    if (typeof value !== 'string' || value === '' || value.trim() !== value) throw new RestError(QUOTE_UNREADABLE);
    return value;
  };
  const status = text(reply, 'public_status');
  if (!status.startsWith('quote_ready') || pay.deposit_instruction_ready !== true || pay.memo_required !== true) {
    throw new RestError(QUOTE_NOT_READY, status);
  }
  const quoteId = text(reply, 'quote_id');
  const expiresAtMs = quoteExpiryMs(text(reply, 'expires_at'));
  const targetTokens = text(reply, 'net_output_tokens_exact');
  const targetBase = text(reply, 'net_output_base_units');
  const memo = text(pay, 'memo');
  if (expiresAtMs === null || tokensToBase(targetTokens, ask.targetAsset.decimals) !== targetBase) throw new RestError(QUOTE_UNREADABLE);
  const expected: [Record<string, unknown>, string, string][] = [
    [reply, 'source_asset', ask.sourceAsset.symbol], [reply, 'target_asset', ask.targetAsset.symbol],
    [reply, 'target_denom', ask.targetAsset.denom], [reply, 'source_denom', ask.sourceAsset.denom],
    [reply, 'source_amount_base_units', ask.amountBase], [reply, 'recipient', ask.address],
    [reply, 'expected_packet_sender_address', ask.address], [reply, 'send_to_address', BRIDGE_POOL],
    [reply, 'bridge_intake_address', BRIDGE_POOL], [pay, 'source_denom', ask.sourceAsset.denom],
    [pay, 'amount_to_send_base_units', ask.amountBase], [pay, 'send_to_address', BRIDGE_POOL],
    [pay, 'stack_receiver_address', ask.address],
  ];
  const fits = expected.every(([from, key, value]) => text(from, key) === value) &&
    reply.target_token_decimals === ask.targetAsset.decimals && reply.source_token_decimals === ask.sourceAsset.decimals &&
    sameJson(memo, quoteMemo(quoteId));
  if (!fits) throw new RestError(QUOTE_MISMATCH);
  const fee = typeof reply.fee_tokens_exact === 'string' && tokensToBase(reply.fee_tokens_exact, ask.targetAsset.decimals) !== null
    ? reply.fee_tokens_exact : null;
  return {
    memo,
    fee,
    review: {
      routeId: text(reply, 'route_id'),
      sourceAsset: ask.sourceAsset.symbol,
      targetAsset: ask.targetAsset.symbol,
      targetDenom: ask.targetAsset.denom,
      sourceDenom: ask.sourceAsset.denom,
      sourceAmountBaseUnits: ask.amountBase,
      sourceAddress: ask.address,
      recipient: ask.address,
      paymentAddress: BRIDGE_POOL,
      sourceDecimals: ask.sourceAsset.decimals,
      targetDecimals: ask.targetAsset.decimals,
      quoteId,
      targetAmountBaseUnits: targetBase,
      targetAmountTokens: targetTokens,
      expiresAtMs,
    },
  };
}

// Asks the bridge service for a quote.
export async function requestQuote(ask: QuoteAsk, fetcher: Fetcher = fetch): Promise<Quote> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REST_TIMEOUT_MS);
  let response: Response;
  try {
    response = await fetcher(`${BRIDGE_ORIGIN}/api/bridge/intake/quote`, {
      method: 'POST',
      signal: controller.signal,
      redirect: 'error',
      headers: { 'content-type': 'application/json', accept: 'application/json' },
      body: JSON.stringify({
        source_asset: ask.sourceAsset.symbol,
        target_asset: ask.targetAsset.symbol,
        source_amount_base_units: ask.amountBase,
        source_address: ask.address,
        recipient: ask.address,
      }),
    });
  } catch (reason) {
    throw new RestError(QUOTE_UNREACHABLE, reason instanceof Error ? reason.message : String(reason));
  } finally {
    clearTimeout(timer);
  }
  if (!response.ok) throw new RestError(`The bridge answered with an error (HTTP ${response.status}). Nothing was sent.`);
  let reply: unknown;
  try {
    reply = await response.json();
  } catch {
    throw new RestError(QUOTE_UNREADABLE);
  }
  return readQuote(reply, ask);
}

// "4:05" left of a quote, or null once it has run out.
export function countdownText(expiresAtMs: number, nowMs: number): string | null {
  const left = Math.floor((expiresAtMs - nowMs) / 1000);
  if (left <= 0) return null;
  return `${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')}`;
}

export function tokensText(base: string, asset: BridgeAsset): string {
  return `${formatUnits(base, asset.decimals)} ${asset.symbol}`;
}
