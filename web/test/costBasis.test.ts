import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { basisKey, loadBasis, saveBasis } from '../src/costBasis';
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
