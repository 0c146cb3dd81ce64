import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { type BasisEvent, basisKey, basisTotals, loadBasis, newestFirst, readBasis, saveBasis, writeBasis } from '../src/costBasis';
import { installBridge, refuse, removeBridge } from './bridge';

// A 20-byte address with the prefix "velk" (the bytes 00 01 .. 13), encoded by an independent
// BIP-173 reference encoder.
const ADDRESS = 'velk1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnes9wff';
const HEX = '000102030405060708090a0b0c0d0e0f10111213';

beforeEach(() => window.localStorage.clear());
afterEach(removeBridge);

describe('cost-basis key', () => {
  it.each([
    ['a bech32 address gives its data part in hexadecimal', ADDRESS, HEX],
    ['surrounding blanks are ignored', `  ${ADDRESS} `, HEX],
    ['a broken checksum falls back to letters and digits', ADDRESS.slice(0, -1) + 'x', ADDRESS.slice(0, -1) + 'x'],
    ['an Ethereum address keeps its letters and digits', '0xAbC-123', '0xAbC123'],
  ])('%s', (_title, address, key) => {
    expect(basisKey(address)).toBe(key);
  });
});

// Readable records (one purchase of `n` VELK) and texts the page refuses.
const R = (n: number): string => JSON.stringify([{ denom: 'uvelk', amount: String(n), costUsd: '1', ts: n, kind: 'buy' }]);
const U = (n: number): string => `{"damaged":${n}}`;

describe('cost-basis storage', () => {
  it('prefers the native copy and refreshes the local one', async () => {
    const bridge = installBridge({ basis_load: () => R(1) });
    window.localStorage.setItem(`wallet.costBasis.${HEX}`, R(0));
    await expect(loadBasis(ADDRESS)).resolves.toEqual({ text: R(1) });
    expect(bridge.calls).toEqual([{ name: 'basis_load', args: { key: HEX } }]);
    expect(window.localStorage.getItem(`wallet.costBasis.${HEX}`)).toBe(R(1));
  });

  it('falls back to the local copy when loading fails, and fails without one', async () => {
    installBridge({ basis_load: refuse('invalid account key') });
    await expect(loadBasis(ADDRESS)).rejects.toThrow('invalid account key');
    window.localStorage.setItem(`wallet.costBasis.${HEX}`, R(3));
    await expect(loadBasis(ADDRESS)).resolves.toEqual({ text: R(3) });
  });

  it('saves to both copies and passes a native refusal on', async () => {
    const bridge = installBridge({ basis_save: refuse('disk full') });
    await expect(saveBasis(ADDRESS, R(4))).rejects.toThrow('disk full');
    expect(bridge.calls).toEqual([{ name: 'basis_save', args: { key: HEX, json: R(4) } }]);
    expect(window.localStorage.getItem(`wallet.costBasis.${HEX}`)).toBe(R(4));
  });
});

describe('reconciling the two copies', () => {
  const LOCAL = `wallet.costBasis.${HEX}`;
  const PENDING = `wallet.costBasisPending.${HEX}`;

  // The file ("" when there is none), the local copy (null when there is none), whether a save
  // is marked as not having reached the file; what the load gives, what it writes to the file,
  // and the local copy and mark afterwards. A text the page refuses replaces nothing, and nothing
  // is written over an unreadable file: two differing copies of which one cannot be read are
  // both given back untouched.
  const both = (file: string, local: string) => ({ file, local });
  it.each([
    ['readable file, readable local copy', R(1), R(0), false, { text: R(1) }, [], R(1), false],
    ['readable file, newer readable local copy', R(1), R(0), true, { text: R(0) }, [R(0)], R(0), false],
    ['readable file, unreadable local copy', R(1), U(0), false, both(R(1), U(0)), [], U(0), false],
    ['readable file, newer unreadable local copy', R(1), U(0), true, both(R(1), U(0)), [], U(0), true],
    ['readable file, no local copy', R(1), null, false, { text: R(1) }, [], R(1), false],
    ['unreadable file, readable local copy', U(1), R(0), false, both(U(1), R(0)), [], R(0), false],
    ['unreadable file, newer readable local copy', U(1), R(0), true, both(U(1), R(0)), [], R(0), true],
    ['unreadable file, unreadable local copy', U(1), U(0), false, both(U(1), U(0)), [], U(0), false],
    ['unreadable file, newer unreadable local copy', U(1), U(0), true, both(U(1), U(0)), [], U(0), true],
    ['unreadable file, no local copy', U(1), null, false, { text: U(1) }, [], null, false],
    ['no file, readable local copy', '', R(0), false, { text: R(0) }, [R(0)], R(0), false],
    ['no file, newer readable local copy', '', R(0), true, { text: R(0) }, [R(0)], R(0), false],
    ['no file, unreadable local copy', '', U(0), false, { text: U(0) }, [U(0)], U(0), false],
    ['no file and no local copy', '', null, false, { text: '' }, [], null, false],
    ['the same text on both sides', R(3), R(3), true, { text: R(3) }, [], R(3), false],
    ['the same unreadable text on both sides', U(3), U(3), false, { text: U(3) }, [], U(3), false],
  ])('%s', async (_title, file, local, pending, answer, writes, localAfter, pendingAfter) => {
    const bridge = installBridge({ basis_load: () => file, basis_save: () => null });
    if (local !== null) window.localStorage.setItem(LOCAL, local);
    if (pending) window.localStorage.setItem(PENDING, '1');
    await expect(loadBasis(ADDRESS)).resolves.toEqual(answer);
    expect(bridge.calls.slice(1)).toEqual(writes.map((json) => ({ name: 'basis_save', args: { key: HEX, json } })));
    expect(window.localStorage.getItem(LOCAL)).toBe(localAfter);
    expect(window.localStorage.getItem(PENDING) !== null).toBe(pendingAfter);
  });

  it('marks a save that did not reach the file, so the next load writes the local copy', async () => {
    installBridge({ basis_save: refuse('disk full') });
    await expect(saveBasis(ADDRESS, R(5))).rejects.toThrow('disk full');
    expect(window.localStorage.getItem(PENDING)).toBe('1');
    const bridge = installBridge({ basis_load: () => R(4), basis_save: () => null });
    await expect(loadBasis(ADDRESS)).resolves.toEqual({ text: R(5) });
    expect(bridge.calls[1]).toEqual({ name: 'basis_save', args: { key: HEX, json: R(5) } });
    expect(window.localStorage.getItem(PENDING)).toBeNull();
  });
});

const DAY = Date.parse('2026-01-02T00:00:00Z');
const buy = (denom: string, amount: string, costUsd: string, ts = DAY): BasisEvent =>
  ({ denom, amount, costUsd, ts, kind: 'buy' });

describe('the event record', () => {
  it.each([
    ['not JSON', '[{', 'the text is not JSON'],
    ['not a list', '{"denom":"uvelk"}', 'the text is not a list of events'],
    ['an event without denom', '[{"amount":"1","costUsd":"1","ts":1,"kind":"buy"}]', 'event 1 has no "denom"'],
    ['a negative amount', '[{"denom":"uvelk","amount":"-1","costUsd":"1","ts":1,"kind":"buy"}]', 'event 1 has no readable "amount"'],
    ['an unknown kind', '[{"denom":"uvelk","amount":"1","costUsd":"1","ts":1,"kind":"gift"}]', 'event 1 has a "kind" other than buy, receive or sell'],
    ['base units that are not digits', '[{"denom":"uvelk","amount":"1","costUsd":"1","ts":1,"kind":"buy","amountBaseUnits":"1e6"}]', 'event 1 has an unreadable "amountBaseUnits"'],
  ])('refuses %s and says where', (_title, text, reason) => {
    expect(readBasis(text)).toEqual({ ok: false, reason });
  });

  it('reads the empty text as no events, numbers and dates in the forms others write, and writes what it read', () => {
    expect(readBasis('')).toEqual({ ok: true, events: [] });
    const read = readBasis('[{"denom":"uatom","amount":2,"costUsd":"20","ts":"2026-01-02T00:00:00Z","kind":"receive","ref":"gift"}]');
    expect(read).toEqual({ ok: true, events: [{ denom: 'uatom', amount: '2', costUsd: '20', ts: DAY, kind: 'receive', ref: 'gift' }] });
    if (read.ok) expect(readBasis(writeBasis(read.events))).toEqual(read);
  });

  it.each([
    ['one purchase', [buy('uvelk', '2', '3')], [{ denom: 'uvelk', amount: '2', costUsd: '3.00', averageUsd: '1.50' }]],
    ['two purchases average by units', [buy('uvelk', '1', '1'), buy('uvelk', '3', '9')],
      [{ denom: 'uvelk', amount: '4', costUsd: '10.00', averageUsd: '2.50' }]],
    ['a sale takes units out at the average cost, in time order', [
      buy('uvelk', '4', '10', DAY), { denom: 'uvelk', amount: '1', costUsd: '0', proceedsUsd: '100', ts: DAY + 2, kind: 'sell' },
      buy('uvelk', '1', '5', DAY + 1)],
    [{ denom: 'uvelk', amount: '4', costUsd: '12.00', averageUsd: '3.00' }]],
    ['selling everything leaves no average', [buy('uatom', '1.5', '15'), { denom: 'uatom', amount: '2', costUsd: '0', ts: DAY + 1, kind: 'sell' }],
      [{ denom: 'uatom', amount: '0', costUsd: '0.00', averageUsd: null }]],
    ['base units are exact where the decimal text would round', [
      { denom: 'wei', amount: '0.000000000000000001', amountBaseUnits: '1', amountDecimals: 18, costUsd: '0.01', ts: DAY, kind: 'buy' }],
    [{ denom: 'wei', amount: '0.000000000000000001', costUsd: '0.01', averageUsd: '10000000000000000.00' }]],
    ['a small average keeps its digits', [buy('uosmo', '1000', '1')], [{ denom: 'uosmo', amount: '1000', costUsd: '1.00', averageUsd: '0.001' }]],
    ['assets are kept apart', [buy('uvelk', '1', '2'), buy('uatom', '1', '7')], [
      { denom: 'uatom', amount: '1', costUsd: '7.00', averageUsd: '7.00' },
      { denom: 'uvelk', amount: '1', costUsd: '2.00', averageUsd: '2.00' }]],
  ])('totals: %s', (_title, events, totals) => {
    expect(basisTotals(events as BasisEvent[])).toEqual(totals);
  });

  it('lists the newest first, and of two at one time the later entry first', () => {
    const events = [buy('a', '1', '1', DAY), buy('b', '1', '1', DAY + 5), buy('c', '1', '1', DAY)];
    expect(newestFirst(events).map((item) => item.event.denom)).toEqual(['b', 'c', 'a']);
  });
});
