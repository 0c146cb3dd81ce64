import { describe, expect, it } from 'vitest';
import { AMOUNT_FORM_TEXT, AMOUNT_ZERO_TEXT, formatUnits, parseUnits, U64_MAX } from '../src/amounts';

describe('whole units from base units', () => {
  it.each([
    ['0', 6, '0'],
    ['1', 6, '0.000001'],
    ['1500000', 6, '1.5'],
    ['1000000', 6, '1'],
    ['123456789012345678901234567890', 18, '123456789012.34567890123456789'],
    ['18446744073709551615', 18, '18.446744073709551615'],
    ['42', 0, '42'],
  ])('%s with %i decimals reads %s', (base, decimals, whole) => {
    expect(formatUnits(base, decimals)).toBe(whole);
  });
});

describe('base units from what a person typed', () => {
  it.each([
    ['1.5', 6, '1500000'],
    [' 1.5 ', 6, '1500000'],
    ['.25', 6, '250000'],
    ['2.', 6, '2000000'],
    ['0.000001', 6, '1'],
    ['007', 6, '7000000'],
    ['1.000000000000000001', 18, '1000000000000000001'],
  ])('%j with %i decimals is %s', (text, decimals, base) => {
    expect(parseUnits(text, decimals)).toEqual({ ok: true, base });
  });

  it.each([
    ['', AMOUNT_FORM_TEXT],
    ['.', AMOUNT_FORM_TEXT],
    ['-1', AMOUNT_FORM_TEXT],
    ['1e6', AMOUNT_FORM_TEXT],
    ['1,5', AMOUNT_FORM_TEXT],
    ['1.2.3', AMOUNT_FORM_TEXT],
    ['0x10', AMOUNT_FORM_TEXT],
    ['0', AMOUNT_ZERO_TEXT],
    ['0.000000', AMOUNT_ZERO_TEXT],
    ['0.0000001', 'At most 6 digits after the decimal point.'],
  ])('%j is refused', (text, reason) => {
    expect(parseUnits(text, 6)).toEqual({ ok: false, reason });
  });

  it('refuses more than the cap and keeps the cap itself', () => {
    expect(parseUnits('18.446744073709551615', 18, U64_MAX)).toEqual({ ok: true, base: U64_MAX.toString() });
    expect(parseUnits('18.446744073709551616', 18, U64_MAX).ok).toBe(false);
  });

  it('round-trips through the display form', () => {
    for (const base of ['1', '10', '999999', '1000001', '123456789']) {
      expect(parseUnits(formatUnits(base, 6), 6)).toEqual({ ok: true, base });
    }
  });
});
