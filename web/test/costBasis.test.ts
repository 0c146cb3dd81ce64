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

describe('cost-basis storage', () => {
  it('prefers the native copy and refreshes the local one', async () => {
    const bridge = installBridge({ basis_load: () => '[1]' });
    window.localStorage.setItem(`wallet.costBasis.${HEX}`, '[0]');
    await expect(loadBasis(ADDRESS)).resolves.toBe('[1]');
    expect(bridge.calls).toEqual([{ name: 'basis_load', args: { key: HEX } }]);
    expect(window.localStorage.getItem(`wallet.costBasis.${HEX}`)).toBe('[1]');
  });

  it('writes the local copy back when the native side has none', async () => {
    const bridge = installBridge({ basis_load: () => '', basis_save: () => null });
    window.localStorage.setItem(`wallet.costBasis.${HEX}`, '[2]');
    await expect(loadBasis(ADDRESS)).resolves.toBe('[2]');
    expect(bridge.calls[1]).toEqual({ name: 'basis_save', args: { key: HEX, json: '[2]' } });
  });

  it('falls back to the local copy when loading fails, and fails without one', async () => {
    installBridge({ basis_load: refuse('invalid account key') });
    await expect(loadBasis(ADDRESS)).rejects.toThrow('invalid account key');
    window.localStorage.setItem(`wallet.costBasis.${HEX}`, '[3]');
    await expect(loadBasis(ADDRESS)).resolves.toBe('[3]');
  });

  it('saves to both copies and passes a native refusal on', async () => {
    const bridge = installBridge({ basis_save: refuse('disk full') });
    await expect(saveBasis(ADDRESS, '[4]')).rejects.toThrow('disk full');
    expect(bridge.calls).toEqual([{ name: 'basis_save', args: { key: HEX, json: '[4]' } }]);
    expect(window.localStorage.getItem(`wallet.costBasis.${HEX}`)).toBe('[4]');
  });
});

describe('reconciling the two copies', () => {
  const LOCAL = `wallet.costBasis.${HEX}`;
  const PENDING = `wallet.costBasisPending.${HEX}`;

  it.each([
    ['the file wins over a differing local copy', '[1]', '[0]', false, '[1]', '[1]', []],
    ['a local copy whose save never reached the file wins, and is written to it', '[1]', '[0]', true, '[0]', '[0]', ['basis_save']],
    ['without a file the local copy is written to it', '', '[2]', false, '[2]', '[2]', ['basis_save']],
    ['the same text on both sides is left alone', '[3]', '[3]', true, '[3]', '[3]', []],
  ])('%s', async (_title, file, local, pending, answer, localAfter, writes) => {
    const bridge = installBridge({ basis_load: () => file, basis_save: () => null });
    window.localStorage.setItem(LOCAL, local);
    if (pending) window.localStorage.setItem(PENDING, '1');
    await expect(loadBasis(ADDRESS)).resolves.toBe(answer);
    expect(bridge.names().slice(1)).toEqual(writes);
    expect(window.localStorage.getItem(LOCAL)).toBe(localAfter);
    expect(window.localStorage.getItem(PENDING)).toBeNull();
  });

  it('marks a save that did not reach the file, so the next load writes the local copy', async () => {
    installBridge({ basis_save: refuse('disk full') });
    await expect(saveBasis(ADDRESS, '[5]')).rejects.toThrow('disk full');
    expect(window.localStorage.getItem(PENDING)).toBe('1');
    const bridge = installBridge({ basis_load: () => '[4]', basis_save: () => null });
    await expect(loadBasis(ADDRESS)).resolves.toBe('[5]');
    expect(bridge.calls[1]).toEqual({ name: 'basis_save', args: { key: HEX, json: '[5]' } });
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
