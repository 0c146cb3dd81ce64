import { describe, expect, it } from 'vitest';
import { HOME_CHAIN } from '../src/chains';
import { type Fetcher, readAccountReply, readBalancesReply, readCosmosAccount, REST_UNREACHABLE, RestError } from '../src/cosmosRest';

const json = (body: unknown, status = 200): Response =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

describe('account replies', () => {
  it.each([
    ['a plain account', { account: { '@type': '/cosmos.auth.v1beta1.BaseAccount', account_number: '7', sequence: '2' } }],
    ['a vesting account', { account: { base_vesting_account: { base_account: { account_number: '7', sequence: '2' } } } }],
    ['a module-style account', { account: { base_account: { account_number: '7', sequence: '2' } } }],
  ])('reads %s', (_, reply) => {
    expect(readAccountReply(reply)).toEqual({ accountNumber: '7', sequence: '2' });
  });

  it('takes a missing sequence as 0 (the chain leaves out zero values)', () => {
    expect(readAccountReply({ account: { account_number: '0' } })).toEqual({ accountNumber: '0', sequence: '0' });
  });

  it.each([
    [{}],
    [{ account: { account_number: 7, sequence: '2' } }],
    [{ account: { account_number: '-1', sequence: '2' } }],
    [{ account: { account_number: '1', sequence: '1e3' } }],
    [null],
  ])('refuses %j', (reply) => {
    expect(() => readAccountReply(reply)).toThrow(RestError);
  });

  it.each([
    [{ balances: [{ denom: 'uvelk', amount: '1.5' }] }],
    [{ balances: [{ denom: 'uvelk' }] }],
    [{ balances: 'none' }],
  ])('refuses balances %j', (reply) => {
    expect(() => readBalancesReply(reply)).toThrow(RestError);
  });
});

describe('reading an account from the REST endpoint', () => {
  it('asks the two REST paths under the chain endpoint and reads both', async () => {
    const urls: string[] = [];
    const fetcher: Fetcher = async (url) => {
      urls.push(url);
      return url.includes('/auth/')
        ? json({ account: { account_number: '3', sequence: '9' } })
        : json({ balances: [{ denom: 'uvelk', amount: '1000' }], pagination: { total: '1' } });
    };
    const read = await readCosmosAccount(HOME_CHAIN, 'velk1x', fetcher);
    expect(read).toEqual({ accountNumber: '3', sequence: '9', balances: [{ denom: 'uvelk', amount: '1000' }] });
    expect(urls.sort()).toEqual([
      `${HOME_CHAIN.rest}/cosmos/auth/v1beta1/accounts/velk1x`,
      `${HOME_CHAIN.rest}/cosmos/bank/v1beta1/balances/velk1x`,
    ]);
  });

  it('takes an account the chain does not know as one without an account number', async () => {
    const fetcher: Fetcher = async (url) => (url.includes('/auth/') ? json({ code: 5 }, 404) : json({ balances: [] }));
    expect(await readCosmosAccount(HOME_CHAIN, 'velk1x', fetcher)).toEqual({ accountNumber: null, sequence: '0', balances: [] });
  });

  it('says the chain could not be reached, with the reason as a detail', async () => {
    const fetcher: Fetcher = async () => {
      throw new TypeError('Load failed');
    };
    await expect(readCosmosAccount(HOME_CHAIN, 'velk1x', fetcher)).rejects.toMatchObject({ message: REST_UNREACHABLE, detail: 'Load failed' });
  });

  it('reports an error status of the balances', async () => {
    const fetcher: Fetcher = async (url) => (url.includes('/auth/') ? json({}, 404) : json({}, 500));
    await expect(readCosmosAccount(HOME_CHAIN, 'velk1x', fetcher)).rejects.toThrow('HTTP 500');
  });
});
