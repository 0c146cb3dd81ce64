import { bech32 } from 'bech32';
import { describe, expect, it } from 'vitest';
import {
  checkCosmosDestination,
  checkEthDestination,
  decodeBech32,
  decodeBech32Words,
  trimUnicodeSpace,
} from '../src/addresses';
import shared from './safe_destinations.json';

interface SharedCase {
  name: string;
  cosmos: string | null;
  eth: string | null;
  accepted: boolean;
  stored?: { cosmos: string | null; eth: string | null };
}

// The same table drives the wallet's own check (tests/lifecycle): the page must accept exactly
// what the wallet accepts, and send the trimmed text that the wallet then stores.
describe('safe destinations, as the wallet checks them', () => {
  it.each((shared.cases as SharedCase[]).map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const cosmos = checkCosmosDestination(c.cosmos ?? '');
    const eth = checkEthDestination(c.eth ?? '');
    expect(cosmos.ok && eth.ok).toBe(c.accepted);
    if (!c.accepted || !cosmos.ok || !eth.ok) return;
    expect(cosmos.value).toBe(c.stored?.cosmos);
    // The wallet stores the Ethereum side in lower case; the page sends it as typed.
    expect(eth.value === null ? null : eth.value.toLowerCase()).toBe(c.stored?.eth);
  });
});

describe('bech32 decoding', () => {
  // BIP-173's published vectors: the checksum and the form, before any regrouping into bytes.
  it.each([
    'A12UEL5L',
    'a12uel5l',
    'an83characterlonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1tt5tgs',
    'abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw',
    '11qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqc8247j',
    'split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w',
    '?1ezyfcl',
  ])('accepts %s', (text) => {
    expect(decodeBech32Words(text)).not.toBeNull();
  });

  it.each([
    ['a space in the prefix', '\x201nwldj5'],
    ['DEL in the prefix', '\x7f1axkwrx'],
    ['an 84-character prefix', 'an84characterslonghumanreadablepartthatcontainsthenumber1andtheexcludedcharactersbio1569pvx'],
    ['no separator', 'pzry9x0s0muk'],
    ['an empty prefix', '1pzry9x0s0muk'],
    ['a letter outside the alphabet', 'x1b4n0q5v'],
    ['a checksum too short', 'li1dgmt3'],
    ['a byte above 126', 'de1lg7wt\xff'],
    ['a checksum made over the upper-case prefix', 'A1G7SGD8'],
    ['an empty prefix, checksum only', '10a06t8'],
    ['an empty prefix, short', '1qzzfhee'],
  ])('refuses %s', (_title, text) => {
    expect(decodeBech32Words(text)).toBeNull();
  });

  it('gives the bytes an independent encoder put in, for lengths 1 to 255', () => {
    for (const length of [1, 19, 20, 21, 32, 33, 64, 255]) {
      const data = Uint8Array.from({ length }, (_, i) => (i * 37 + length) & 0xff);
      const text = bech32.encode('velk', bech32.toWords(data), 1023);
      expect(decodeBech32(text)?.data).toEqual(data);
      expect(decodeBech32(text.toUpperCase())?.prefix).toBe('velk');
    }
  });
});

describe('trimming', () => {
  it.each([
    ['\u00a0 a b \u3000', 'a b'],
    ['\u0085x\u2029', 'x'],
    ['\ufeffx', '\ufeffx'],
    ['\u200bx', '\u200bx'],
    ['  ', ''],
    ['\u{1F600} ', '\u{1F600}'],
  ])('%j gives %j', (text, expected) => {
    expect(trimUnicodeSpace(text)).toBe(expected);
  });
});
