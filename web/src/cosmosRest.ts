// What the page reads itself from a Cosmos chain's REST endpoint: the account number and sequence
// that a transaction must carry, and the balances. Replies come from outside: every field is
// checked before it is used.

import { isBaseUnits } from './amounts';
import type { CosmosChain } from './chains';

export interface Coin {
  denom: string;
  amount: string;
}

export interface CosmosAccount {
  // Null while the chain has never seen the account (nothing received yet).
  accountNumber: string | null;
  sequence: string;
  balances: Coin[];
}

export type Fetcher = (url: string, init?: RequestInit) => Promise<Response>;

export const REST_TIMEOUT_MS = 12_000;
export const REST_UNREACHABLE = 'The chain could not be reached. Check the connection and try again.';

export class RestError extends Error {
  constructor(message: string, readonly detail: string | null = null) {
    super(message);
    this.name = 'RestError';
  }
}

export function restUrl(chain: CosmosChain, path: string): string {
  return chain.rest.replace(/\/+$/, '') + path;
}

export async function getJson(fetcher: Fetcher, url: string, allowNotFound: boolean): Promise<unknown | null> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REST_TIMEOUT_MS);
  let response: Response;
  try {
    response = await fetcher(url, { signal: controller.signal, headers: { accept: 'application/json' }, redirect: 'error' });
  } catch (reason) {
    throw new RestError(REST_UNREACHABLE, reason instanceof Error ? reason.message : String(reason));
  } finally {
    clearTimeout(timer);
  }
  if (allowNotFound && response.status === 404) return null;
  if (!response.ok) throw new RestError(`The chain answered with an error (HTTP ${response.status}).`, url);
  try {
    return await response.json();
  } catch {
    throw new RestError('The chain sent an answer the wallet cannot read.', url);
  }
}

export function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const BAD_ACCOUNT = 'The chain sent an account the wallet cannot read.';

// The base account inside the kinds of account a chain may report (plain, vesting, module).
export function baseAccount(account: unknown): Record<string, unknown> | null {
  let current: unknown = account;
  for (let depth = 0; depth < 4 && isObject(current); depth++) {
    if ('account_number' in current) return current;
    current = current.base_account ?? current.base_vesting_account;
  }
  return null;
}

export function readAccountReply(reply: unknown): { accountNumber: string; sequence: string } {
  const account = isObject(reply) ? baseAccount(reply.account) : null;
  const number = account?.account_number;
  const sequence = account?.sequence ?? '0';
  if (typeof number !== 'string' || !isBaseUnits(number) || typeof sequence !== 'string' || !isBaseUnits(sequence)) {
    throw new RestError(BAD_ACCOUNT);
  }
  return { accountNumber: number, sequence };
}

export function readBalancesReply(reply: unknown): Coin[] {
  const list = isObject(reply) ? reply.balances : null;
  if (!Array.isArray(list)) throw new RestError('The chain sent balances the wallet cannot read.');
  return list.map((item) => {
    if (!isObject(item) || typeof item.denom !== 'string' || typeof item.amount !== 'string' || !isBaseUnits(item.amount)) {
      throw new RestError('The chain sent balances the wallet cannot read.');
    }
    return { denom: item.denom, amount: item.amount };
  });
}

export async function readCosmosAccount(chain: CosmosChain, address: string, fetcher: Fetcher = fetch): Promise<CosmosAccount> {
  const encoded = encodeURIComponent(address);
  const [accountReply, balancesReply] = await Promise.all([
    getJson(fetcher, restUrl(chain, `/cosmos/auth/v1beta1/accounts/${encoded}`), true),
    getJson(fetcher, restUrl(chain, `/cosmos/bank/v1beta1/balances/${encoded}`), false),
  ]);
  const balances = readBalancesReply(balancesReply);
  if (accountReply === null) return { accountNumber: null, sequence: '0', balances };
  return { ...readAccountReply(accountReply), balances };
}
