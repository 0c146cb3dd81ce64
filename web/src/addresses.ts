// The forms of the safe destinations, checked in the page with the wallet's own rules before the
// native dialog asks for the password. The wallet checks them again when it saves them and stays
// the authority; these checks only spare the person a password prompt for an address that
// cannot be saved, and must never refuse one the wallet accepts.
//
// The rules: both sides are trimmed of Unicode white space; an empty side clears that
// destination. The Cosmos side is a bech32 address (BIP-173) with any human-readable prefix and
// exactly 20 data bytes. The Ethereum side is "0x" or "0X" followed by 40 hexadecimal digits in
// either case.

// Unicode white space, as the wallet trims it (the White_Space property). It differs from
// String.prototype.trim, which keeps U+0085 and removes U+FEFF.
export function isUnicodeSpace(codePoint: number): boolean {
  return (
    (codePoint >= 0x09 && codePoint <= 0x0d) ||
    codePoint === 0x20 ||
    codePoint === 0x85 ||
    codePoint === 0xa0 ||
    codePoint === 0x1680 ||
    (codePoint >= 0x2000 && codePoint <= 0x200a) ||
    codePoint === 0x2028 ||
    codePoint === 0x2029 ||
    codePoint === 0x202f ||
    codePoint === 0x205f ||
    codePoint === 0x3000
  );
}

export function trimUnicodeSpace(text: string): string {
  const chars = Array.from(text);
  let first = 0;
  let last = chars.length;
  while (first < last && isUnicodeSpace(chars[first].codePointAt(0) ?? 0)) first++;
  while (last > first && isUnicodeSpace(chars[last - 1].codePointAt(0) ?? 0)) last--;
  return chars.slice(first, last).join('');
}

// ---- bech32 ------------------------------------------------------------------------------------

const CHARSET = 'qpzry9x8gf2tvdw0s3jn54khce6mua7l';
const GENERATOR = [0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd, 0x2a1462b3];

function polymod(values: number[]): number {
  let chk = 1;
  for (const value of values) {
    const top = chk >>> 25;
    chk = (((chk & 0x1ffffff) << 5) ^ value) >>> 0;
    for (let i = 0; i < 5; i++) if ((top >>> i) & 1) chk = (chk ^ GENERATOR[i]) >>> 0;
  }
  return chk;
}

export interface Bech32Decoded {
  prefix: string; // lower case
  data: Uint8Array;
}

// Decodes a bech32 text into its prefix and 5-bit words (without the checksum). The length is
// not capped at 90 characters as BIP-173 does (Cosmos accounts may hold up to 255 bytes);
// everything else is as BIP-173 says: characters 33..126 only, no mixed case, a prefix of 1 to
// 83 characters before the last "1", and at least six checksum characters.
export function decodeBech32Words(text: string): { prefix: string; words: number[] } | null {
  let lower = false;
  let upper = false;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 33 || c > 126) return null;
    if (c >= 97 && c <= 122) lower = true;
    if (c >= 65 && c <= 90) upper = true;
  }
  if (lower && upper) return null;
  const folded = text.toLowerCase();
  const separator = folded.lastIndexOf('1');
  if (separator < 1 || separator > 83 || separator + 7 > folded.length) return null;
  const prefix = folded.slice(0, separator);
  const words: number[] = [];
  for (const c of folded.slice(separator + 1)) {
    const value = CHARSET.indexOf(c);
    if (value < 0) return null;
    words.push(value);
  }
  const expanded: number[] = [];
  for (const c of prefix) expanded.push(c.charCodeAt(0) >> 5);
  expanded.push(0);
  for (const c of prefix) expanded.push(c.charCodeAt(0) & 31);
  if (polymod([...expanded, ...words]) !== 1) return null;
  return { prefix, words: words.slice(0, -6) };
}

// The same with the words regrouped into bytes; the padding must be fewer than 5 zero bits.
export function decodeBech32(text: string): Bech32Decoded | null {
  const decoded = decodeBech32Words(text);
  const data = decoded ? fromWords(decoded.words) : null;
  return decoded && data ? { prefix: decoded.prefix, data } : null;
}

function fromWords(words: number[]): Uint8Array | null {
  let acc = 0;
  let bits = 0;
  const out: number[] = [];
  for (const word of words) {
    acc = ((acc << 5) | word) & 0xfff;
    bits += 5;
    while (bits >= 8) {
      bits -= 8;
      out.push((acc >> bits) & 0xff);
    }
  }
  if (bits >= 5 || ((acc << (8 - bits)) & 0xff) !== 0) return null;
  return Uint8Array.from(out);
}

// The same account under another chain's prefix: the data words kept, the checksum made anew.
// Null when the text is not bech32.
export function withPrefix(address: string, prefix: string): string | null {
  const decoded = decodeBech32Words(address);
  if (!decoded) return null;
  const expanded: number[] = [];
  for (const c of prefix) expanded.push(c.charCodeAt(0) >> 5);
  expanded.push(0);
  for (const c of prefix) expanded.push(c.charCodeAt(0) & 31);
  const check = polymod([...expanded, ...decoded.words, 0, 0, 0, 0, 0, 0]) ^ 1;
  const sum = [0, 1, 2, 3, 4, 5].map((i) => (check >>> (5 * (5 - i))) & 31);
  return `${prefix}1${[...decoded.words, ...sum].map((word) => CHARSET[word]).join('')}`;
}

// ---- the safe destinations -----------------------------------------------------------------------

export type SideCheck = { ok: true; value: string | null } | { ok: false; reason: string };

export const COSMOS_FORM_TEXT =
  'Not a valid account address: it should look like velk1… (any chain prefix), with its checksum intact.';
export const ETH_FORM_TEXT = 'Not a valid Ethereum address: it should be 0x followed by 40 hexadecimal characters.';

// The value to send is the trimmed text, or null for an empty side.
export function checkCosmosDestination(text: string): SideCheck {
  const value = trimUnicodeSpace(text);
  if (value === '') return { ok: true, value: null };
  const decoded = decodeBech32(value);
  if (!decoded || decoded.data.length !== 20) return { ok: false, reason: COSMOS_FORM_TEXT };
  return { ok: true, value };
}

export function checkEthDestination(text: string): SideCheck {
  const value = trimUnicodeSpace(text);
  if (value === '') return { ok: true, value: null };
  if (!/^0[xX][0-9a-fA-F]{40}$/.test(value)) return { ok: false, reason: ETH_FORM_TEXT };
  return { ok: true, value };
}
