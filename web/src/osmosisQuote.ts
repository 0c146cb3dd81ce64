// Asking Osmosis, through its Comet RPC endpoint, how many pool shares a single-asset join would
// mint (CalcJoinPoolShares) and how many shares an account holds already. The answers come from
// outside: each is read field by field and must answer for exactly what was asked.

import { type Fetcher, getJson, isObject, RestError } from './cosmosRest';
import { OSMOSIS_RPC } from './generated/commands';
import { JOIN_QUERY_PATH, type JoinTerms } from './intents';

// The quotes and balances come from the maker's Osmosis endpoint, the one the wallet re-quotes on
// before it signs (its settings, generated; the page's content policy names it): a public node
// that lagged behind it would make the wallet refuse a join whose quotes it cannot bear out.
export { OSMOSIS_RPC };
export const BALANCE_QUERY_PATH = '/cosmos.bank.v1beta1.Query/Balance';
export const QUOTE_UNREADABLE = 'Osmosis sent a quote the wallet cannot read. Try again in a moment.';

// ---- protobuf, the little the two queries need ---------------------------------------------------

function varint(value: bigint): number[] {
  const out: number[] = [];
  do {
    let byte = Number(value & 0x7fn);
    value >>= 7n;
    if (value > 0n) byte |= 0x80;
    out.push(byte);
  } while (value > 0n);
  return out;
}

function bytesField(tag: number, bytes: Uint8Array | number[]): number[] {
  return [tag, ...varint(BigInt(bytes.length)), ...bytes];
}

const utf8 = (text: string): Uint8Array => new TextEncoder().encode(text);

// The length-delimited fields of a message, in order; anything else (another wire type, a
// truncated length) makes the message unreadable.
function lengthFields(bytes: Uint8Array): [number, Uint8Array][] {
  const fields: [number, Uint8Array][] = [];
  let at = 0;
  const read = (): number => {
    let value = 0, shift = 0;
    for (;;) {
      if (at >= bytes.length || shift > 28) throw new RestError(QUOTE_UNREADABLE);
      const byte = bytes[at++];
      value |= (byte & 0x7f) << shift;
      if ((byte & 0x80) === 0) return value >>> 0;
      shift += 7;
    }
  };
  while (at < bytes.length) {
    const key = read();
    if ((key & 7) !== 2) throw new RestError(QUOTE_UNREADABLE);
    const length = read();
    if (at + length > bytes.length) throw new RestError(QUOTE_UNREADABLE);
    fields.push([key >>> 3, bytes.subarray(at, at + length)]);
    at += length;
  }
  return fields;
}

const text = (bytes: Uint8Array): string => new TextDecoder('utf-8', { fatal: true }).decode(bytes);

export function toHex(bytes: Uint8Array | number[]): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// ---- the queries -----------------------------------------------------------------------------

// QueryCalcJoinPoolSharesRequest: the pool id, and the one coin paid in.
export function joinQueryBytes(terms: JoinTerms): number[] {
  const coin = [...bytesField(0x0a, utf8(terms.tokenInDenom)), ...bytesField(0x12, utf8(terms.tokenInAmount))];
  return [0x08, ...varint(BigInt(terms.poolId)), ...bytesField(0x12, coin)];
}

// QueryBalanceRequest: an address and a denomination.
export function balanceQueryBytes(address: string, denom: string): number[] {
  return [...bytesField(0x0a, utf8(address)), ...bytesField(0x12, utf8(denom))];
}

export function abciQueryUrl(path: string, data: number[]): string {
  const query = new URLSearchParams({ path: `"${path}"`, data: `0x${toHex(data)}`, prove: 'false' });
  return `${OSMOSIS_RPC}/abci_query?${query.toString()}`;
}

// The answer of an ABCI query: its bytes and the height it was answered at.
export function abciAnswer(reply: unknown): { value: Uint8Array; height: string } {
  const response = isObject(reply) && isObject(reply.result) ? reply.result.response : undefined;
  if (!isObject(response) || (response.code !== undefined && response.code !== 0 && response.code !== '0')) {
    throw new RestError(QUOTE_UNREADABLE);
  }
  const height = response.height;
  if (typeof height !== 'string' || !/^[1-9][0-9]{0,18}$/.test(height)) throw new RestError(QUOTE_UNREADABLE);
  const value = typeof response.value === 'string' ? response.value : response.value === null || response.value === undefined ? '' : null;
  if (value === null || !/^[A-Za-z0-9+/]*={0,2}$/.test(value)) throw new RestError(QUOTE_UNREADABLE);
  return { value: Uint8Array.from(atob(value), (c) => c.charCodeAt(0)), height };
}

const isDecimal = (value: string, positive: boolean): boolean =>
  /^(0|[1-9][0-9]{0,38})$/.test(value) && (!positive || value !== '0');

// The shares the join would mint, checked to answer for the very coin that was asked about.
export function readJoinQuoteReply(reply: unknown, terms: JoinTerms): { shareOutAmount: string; responseHeight: string } {
  const { value, height } = abciAnswer(reply);
  try {
    const fields = lengthFields(value);
    if (fields.length !== 2 || fields[0][0] !== 1 || fields[1][0] !== 2) throw new RestError(QUOTE_UNREADABLE);
    const shares = text(fields[0][1]);
    const coin = lengthFields(fields[1][1]);
    if (coin.length !== 2 || coin[0][0] !== 1 || coin[1][0] !== 2 || !isDecimal(shares, true)) throw new RestError(QUOTE_UNREADABLE);
    if (text(coin[0][1]) !== terms.tokenInDenom || text(coin[1][1]) !== terms.tokenInAmount) {
      throw new RestError('Osmosis quoted another coin than the one asked about. Nothing was sent.');
    }
    return { shareOutAmount: shares, responseHeight: height };
  } catch (reason) {
    if (reason instanceof RestError) throw reason;
    throw new RestError(QUOTE_UNREADABLE);
  }
}

// The amount of `denom` an account holds ("0" when it holds none).
export function readBalanceReply(reply: unknown, denom: string): string {
  const { value } = abciAnswer(reply);
  try {
    const fields = lengthFields(value);
    if (fields.length === 0) return '0';
    if (fields.length !== 1 || fields[0][0] !== 1) throw new RestError(QUOTE_UNREADABLE);
    const coin = lengthFields(fields[0][1]);
    const denomField = coin.find(([n]) => n === 1), amountField = coin.find(([n]) => n === 2);
    const amount = amountField ? text(amountField[1]) : '0';
    if ((denomField && text(denomField[1]) !== denom) || !isDecimal(amount, false)) throw new RestError(QUOTE_UNREADABLE);
    return amount;
  } catch (reason) {
    if (reason instanceof RestError) throw reason;
    throw new RestError(QUOTE_UNREADABLE);
  }
}

export async function askJoinQuote(terms: JoinTerms, fetcher: Fetcher = fetch): Promise<{ shareOutAmount: string; responseHeight: string }> {
  return readJoinQuoteReply(await getJson(fetcher, abciQueryUrl(JOIN_QUERY_PATH, joinQueryBytes(terms)), false), terms);
}

export async function askOsmosisBalance(address: string, denom: string, fetcher: Fetcher = fetch): Promise<string> {
  return readBalanceReply(await getJson(fetcher, abciQueryUrl(BALANCE_QUERY_PATH, balanceQueryBytes(address, denom)), false), denom);
}
