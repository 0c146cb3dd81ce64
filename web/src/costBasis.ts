// Cost-basis records of an account: stored by the native side under a key made from the
// account's address, with a copy in the page's local storage.

import { bech32 } from 'bech32';
import * as native from './native';

const LOCAL_PREFIX = 'wallet.costBasis.';

// The hexadecimal form of the address's data part; an address that does not decode gives its
// own letters and digits.
export function basisKey(address: string): string {
  const decoded = bech32.decodeUnsafe(address.trim(), 1023);
  const bytes = decoded ? bech32.fromWordsUnsafe(decoded.words) : undefined;
  if (bytes && bytes.length > 0) return bytes.map((b) => b.toString(16).padStart(2, '0')).join('');
  return address.replace(/[^A-Za-z0-9]/g, '');
}

function readLocal(key: string): string | null {
  try {
    return window.localStorage.getItem(LOCAL_PREFIX + key);
  } catch {
    return null;
  }
}

function writeLocal(key: string, text: string): void {
  try {
    window.localStorage.setItem(LOCAL_PREFIX + key, text);
  } catch {
    // the native copy is the one that counts
  }
}

// The stored text: the native copy when it has one, else the local copy, which is then written
// back to the native side. "" when neither exists.
export async function loadBasis(address: string): Promise<string> {
  const key = basisKey(address);
  const local = readLocal(key);
  let stored: string;
  try {
    stored = await native.basisLoad(key);
  } catch (reason) {
    if (local !== null) return local;
    throw reason;
  }
  if (stored !== '') {
    if (stored !== local) writeLocal(key, stored);
    return stored;
  }
  if (local !== null && local !== '') {
    await native.basisSave(key, local).catch(() => undefined);
    return local;
  }
  return '';
}

export async function saveBasis(address: string, text: string): Promise<void> {
  const key = basisKey(address);
  writeLocal(key, text);
  await native.basisSave(key, text);
}
