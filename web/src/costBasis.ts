// Cost-basis records of an account: the person's own record of what each asset cost, stored by
// the native side under a key made from the account's address, with a copy in the page's local
// storage. The native side never reads the text; the page alone gives it its form: an array of
// events with "denom", "amount", "costUsd", "ts", "kind" and the optional "amountBaseUnits",
// "amountDecimals", "ref" and "proceedsUsd".

import { bech32 } from 'bech32';
import { formatUnits } from './amounts';
import * as native from './native';

const LOCAL_PREFIX = 'wallet.costBasis.';
// Set while a save is on its way to the native side and cleared once it is stored there: a local
// copy with this mark is newer than the file.
const PENDING_PREFIX = 'wallet.costBasisPending.';

// The hexadecimal form of the address's data part; an address that does not decode gives its
// own letters and digits.
export function basisKey(address: string): string {
  const decoded = bech32.decodeUnsafe(address.trim(), 1023);
  const bytes = decoded ? bech32.fromWordsUnsafe(decoded.words) : undefined;
  if (bytes && bytes.length > 0) return bytes.map((b) => b.toString(16).padStart(2, '0')).join('');
  return address.replace(/[^A-Za-z0-9]/g, '');
}

function readLocal(name: string): string | null {
  try {
    return window.localStorage.getItem(name);
  } catch {
    return null;
  }
}

function writeLocal(name: string, text: string | null): void {
  try {
    if (text === null) window.localStorage.removeItem(name);
    else window.localStorage.setItem(name, text);
  } catch {
    // the native copy is the one that counts
  }
}

// Stores `text` natively; the pending mark stays when that fails, so that the next load knows
// the local copy is the newer one.
async function storeNative(key: string, text: string): Promise<void> {
  writeLocal(PENDING_PREFIX + key, '1');
  await native.basisSave(key, text);
  writeLocal(PENDING_PREFIX + key, null);
}

// What a load found: one text to show (readable or not), or two differing copies of which at
// least one cannot be read. Nothing is written in the second case: the person sees both and
// chooses which to keep.
export type BasisLoad = { text: string } | { file: string; local: string };

// The stored text, with the two copies reconciled. The file wins when both exist and differ,
// unless the local copy is marked as newer (its save never reached the file): then the local copy
// is written to the file. A local copy is written to the file when there is no file, and the
// file's text to the local copy when they differ. A text the page cannot read never replaces
// another copy, and nothing is written over a file the page cannot read: when the two copies
// differ and either cannot be read, both are given back untouched. When the native side cannot
// be read, the local copy serves. "" when neither exists.
export async function loadBasis(address: string): Promise<BasisLoad> {
  const key = basisKey(address);
  const local = readLocal(LOCAL_PREFIX + key);
  const pending = readLocal(PENDING_PREFIX + key) !== null;
  let stored: string;
  try {
    stored = await native.basisLoad(key);
  } catch (reason) {
    if (local !== null) return { text: local };
    throw reason;
  }
  if (local === null || local === '' || stored === local) {
    writeLocal(PENDING_PREFIX + key, null);
    if (stored !== '' && stored !== local && readBasis(stored).ok) writeLocal(LOCAL_PREFIX + key, stored);
    return { text: stored };
  }
  if (stored === '') {
    await storeNative(key, local).catch(() => undefined);
    return { text: local };
  }
  if (!readBasis(stored).ok || !readBasis(local).ok) return { file: stored, local };
  if (pending) {
    await storeNative(key, local).catch(() => undefined);
    return { text: local };
  }
  writeLocal(LOCAL_PREFIX + key, stored);
  return { text: stored };
}

export async function saveBasis(address: string, text: string): Promise<void> {
  const key = basisKey(address);
  writeLocal(LOCAL_PREFIX + key, text);
  await storeNative(key, text);
}

// ---- the events ---------------------------------------------------------------------------------

export type BasisKind = 'buy' | 'receive' | 'sell';

export const KIND_WORDS: Record<BasisKind, string> = { buy: 'Bought', receive: 'Received', sell: 'Sold' };

export interface BasisEvent {
  denom: string;
  // Whole units as a decimal text ("1.5").
  amount: string;
  amountBaseUnits?: string;
  amountDecimals?: number;
  // US dollars as decimal texts ("12.50"); a sale keeps what it brought in `proceedsUsd`.
  costUsd: string;
  proceedsUsd?: string;
  // Milliseconds since 1970.
  ts: number;
  kind: BasisKind;
  ref?: string;
}

export type BasisRead = { ok: true; events: BasisEvent[] } | { ok: false; reason: string };

const DECIMAL = /^[0-9]+(\.[0-9]+)?$/;

function decimalText(value: unknown): string | null {
  const text = typeof value === 'number' && Number.isFinite(value) && value >= 0 ? String(value) : value;
  return typeof text === 'string' && DECIMAL.test(text.trim()) ? text.trim() : null;
}

// Reads the stored text. "" is an empty record; anything that is not an array of well-formed
// events is unreadable, and the reason says where.
export function readBasis(text: string): BasisRead {
  if (text.trim() === '') return { ok: true, events: [] };
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { ok: false, reason: 'the text is not JSON' };
  }
  if (!Array.isArray(value)) return { ok: false, reason: 'the text is not a list of events' };
  const events: BasisEvent[] = [];
  for (const [i, item] of value.entries()) {
    const where = `event ${i + 1}`;
    if (typeof item !== 'object' || item === null || Array.isArray(item)) return { ok: false, reason: `${where} is not an object` };
    const raw = item as Record<string, unknown>;
    const denom = typeof raw.denom === 'string' ? raw.denom.trim() : '';
    if (denom === '') return { ok: false, reason: `${where} has no "denom"` };
    const amount = decimalText(raw.amount);
    if (amount === null) return { ok: false, reason: `${where} has no readable "amount"` };
    const costUsd = decimalText(raw.costUsd);
    if (costUsd === null) return { ok: false, reason: `${where} has no readable "costUsd"` };
    const ts = typeof raw.ts === 'number' ? raw.ts : typeof raw.ts === 'string' ? Date.parse(raw.ts) : NaN;
    if (!Number.isFinite(ts)) return { ok: false, reason: `${where} has no readable "ts"` };
    if (raw.kind !== 'buy' && raw.kind !== 'receive' && raw.kind !== 'sell') {
      return { ok: false, reason: `${where} has a "kind" other than buy, receive or sell` };
    }
    const event: BasisEvent = { denom, amount, costUsd, ts, kind: raw.kind };
    if (raw.amountBaseUnits !== undefined) {
      if (typeof raw.amountBaseUnits !== 'string' || !/^[0-9]+$/.test(raw.amountBaseUnits)) {
        return { ok: false, reason: `${where} has an unreadable "amountBaseUnits"` };
      }
      event.amountBaseUnits = raw.amountBaseUnits;
    }
    if (raw.amountDecimals !== undefined) {
      if (typeof raw.amountDecimals !== 'number' || !Number.isInteger(raw.amountDecimals) || raw.amountDecimals < 0 || raw.amountDecimals > 36) {
        return { ok: false, reason: `${where} has an unreadable "amountDecimals"` };
      }
      event.amountDecimals = raw.amountDecimals;
    }
    if (raw.proceedsUsd !== undefined) {
      const proceeds = decimalText(raw.proceedsUsd);
      if (proceeds === null) return { ok: false, reason: `${where} has an unreadable "proceedsUsd"` };
      event.proceedsUsd = proceeds;
    }
    if (raw.ref !== undefined) {
      if (typeof raw.ref !== 'string') return { ok: false, reason: `${where} has an unreadable "ref"` };
      event.ref = raw.ref;
    }
    events.push(event);
  }
  return { ok: true, events };
}

export function writeBasis(events: BasisEvent[]): string {
  return JSON.stringify(events);
}

// Newest first; events of the same time keep the newer entry first.
export function newestFirst(events: BasisEvent[]): { event: BasisEvent; index: number }[] {
  return events.map((event, index) => ({ event, index })).sort((a, b) => b.event.ts - a.event.ts || b.index - a.index);
}

// ---- totals -------------------------------------------------------------------------------------
// Exact decimal arithmetic on scaled integers: amounts at 36 decimals, dollars at 12.

const AMOUNT_SCALE = 36;
const USD_SCALE = 12;

function scaled(text: string, scale: number): bigint {
  const [whole, fraction = ''] = text.split('.');
  return BigInt(whole + fraction.slice(0, scale).padEnd(scale, '0'));
}

function eventAmount(event: BasisEvent): bigint {
  if (event.amountBaseUnits !== undefined && event.amountDecimals !== undefined) {
    return BigInt(event.amountBaseUnits) * 10n ** BigInt(AMOUNT_SCALE - event.amountDecimals);
  }
  return scaled(event.amount, AMOUNT_SCALE);
}

export interface AssetTotal {
  denom: string;
  // Whole units held by the record's reckoning, as a decimal text.
  amount: string;
  // What the units held cost, in dollars rounded to the cent.
  costUsd: string;
  // Dollars per whole unit, or null when nothing is held.
  averageUsd: string | null;
}

// Rounds a non-negative value of `scale` decimals to `places`, half up, keeping at least
// `places` digits after the point.
function money(value: bigint, scale: number, places: number): string {
  const step = 10n ** BigInt(scale - places);
  const rounded = (value + step / 2n) / step;
  const digits = rounded.toString().padStart(places + 1, '0');
  return `${digits.slice(0, -places)}.${digits.slice(-places)}`;
}

// Per asset: bought and received units add their cost; a sale takes out its units at the average
// cost of what was held then (events in time order), so the average of what stays is unchanged.
export function basisTotals(events: BasisEvent[]): AssetTotal[] {
  const held = new Map<string, { amount: bigint; cost: bigint }>();
  const ordered = [...events].map((event, index) => ({ event, index })).sort((a, b) => a.event.ts - b.event.ts || a.index - b.index);
  for (const { event } of ordered) {
    const entry = held.get(event.denom) ?? { amount: 0n, cost: 0n };
    const amount = eventAmount(event);
    if (event.kind === 'sell') {
      const sold = amount > entry.amount ? entry.amount : amount;
      if (entry.amount > 0n) entry.cost -= (entry.cost * sold) / entry.amount;
      entry.amount -= sold;
    } else {
      entry.amount += amount;
      entry.cost += scaled(event.costUsd, USD_SCALE);
    }
    held.set(event.denom, entry);
  }
  return [...held.entries()].sort(([a], [b]) => a.localeCompare(b)).map(([denom, { amount, cost }]) => {
    const average = amount > 0n ? (cost * 10n ** BigInt(AMOUNT_SCALE)) / amount : null;
    return {
      denom,
      amount: formatUnits(amount, AMOUNT_SCALE),
      costUsd: money(cost, USD_SCALE, 2),
      averageUsd: average === null ? null : average >= 10n ** BigInt(USD_SCALE) ? money(average, USD_SCALE, 2)
        : money(average, USD_SCALE, 6).replace(/(\.\d\d\d*?)0+$/, '$1'),
    };
  });
}
