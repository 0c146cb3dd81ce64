import { describe, expect, it } from 'vitest';
import { checksumAddress, checksumFails, keccak256 } from '../src/keccak';

const hex = (bytes: Uint8Array): string => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

describe('the mixed-case checksum of Ethereum addresses', () => {
  it.each([
    ['', 'c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470'],
    ['abc', '4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45'],
    ['The quick brown fox jumps over the lazy dog', '4d741b6f1eb29cb2a9b9911c82f56fa8d73b04959d3d9d222895df6c0b28aa15'],
  ])('Keccak-256 of %j', (text, digest) => {
    expect(hex(keccak256(new TextEncoder().encode(text)))).toBe(digest);
  });

  // The published examples of the checksum.
  it.each([
    '0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed',
    '0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359',
    '0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB',
    '0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb',
  ])('%s', (address) => {
    expect(checksumAddress(address.toLowerCase())).toBe(address);
    expect(checksumFails(address)).toBe(false);
    expect(checksumFails(address.toLowerCase())).toBe(false);
    expect(checksumFails(`0x${address.slice(2).toUpperCase()}`)).toBe(false);
    // One letter in the other case breaks it.
    const at = address.slice(2).search(/[a-f]/) + 2;
    const letter = address[at];
    expect(checksumFails(address.slice(0, at) + letter.toUpperCase() + address.slice(at + 1))).toBe(true);
  });
});
