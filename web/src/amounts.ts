// Amounts. The native side counts in base units (uvelk, wei) as decimal texts; a person reads and
// types whole units ("1.5 VELK"). The page converts exactly, with integers only.

export const U64_MAX = (1n << 64n) - 1n;
export const U128_MAX = (1n << 128n) - 1n;

// A base-unit amount as the chain or the wallet writes it: digits only.
export function isBaseUnits(text: string): boolean {
  return /^[0-9]+$/.test(text);
}

// "1500000" with 6 decimals is "1.5"; trailing zeros of the fraction are dropped.
export function formatUnits(base: string | bigint, decimals: number): string {
  const value = typeof base === 'bigint' ? base : BigInt(isBaseUnits(base) ? base : '0');
  const negative = value < 0n;
  const digits = (negative ? -value : value).toString().padStart(decimals + 1, '0');
  const whole = digits.slice(0, digits.length - decimals);
  const fraction = decimals > 0 ? digits.slice(digits.length - decimals).replace(/0+$/, '') : '';
  return (negative ? '-' : '') + whole + (fraction ? `.${fraction}` : '');
}

export type AmountCheck = { ok: true; base: string } | { ok: false; reason: string };

export const AMOUNT_FORM_TEXT = 'Enter an amount such as 1.5, with digits and at most one decimal point.';
export const AMOUNT_ZERO_TEXT = 'The amount must be more than zero.';

// Reads whole units typed by a person into base units. At most `decimals` digits after the point;
// no signs, exponents or group separators; more than `max` base units is refused.
export function parseUnits(text: string, decimals: number, max: bigint = U128_MAX): AmountCheck {
  const value = text.trim();
  const match = /^([0-9]*)(?:\.([0-9]*))?$/.exec(value);
  if (!match || value === '' || value === '.' ) return { ok: false, reason: AMOUNT_FORM_TEXT };
  const whole = match[1] ?? '';
  const fraction = match[2] ?? '';
  if (fraction.length > decimals) {
    return { ok: false, reason: `At most ${decimals} digits after the decimal point.` };
  }
  const base = BigInt((whole || '0') + fraction.padEnd(decimals, '0'));
  if (base === 0n) return { ok: false, reason: AMOUNT_ZERO_TEXT };
  if (base > max) return { ok: false, reason: 'The amount is larger than this wallet can send in one transaction.' };
  return { ok: true, base: base.toString() };
}

// Integer helpers for decimal texts that have been checked.
export function ceilDiv(a: bigint, b: bigint): bigint {
  return (a + b - 1n) / b;
}
