import { bech32 } from 'bech32';
import { describe, expect, it } from 'vitest';
import { HOME_CHAIN } from '../src/chains';
import type { CosmosAccount } from '../src/cosmosRest';
import {
  checkCosmosRecipient,
  checkEthRecipient,
  COSMOS_RECIPIENT_TEXT,
  coversSpend,
  delegateIntent,
  ethEstimateRequest,
  ethFeeText,
  ethFieldsInRange,
  ethGasLimitFor,
  ethMaxCost,
  ethTxRequest,
  feeFor,
  gasLimitFor,
  NEW_ACCOUNT_TEXT,
  sendIntent,
  signRequest,
  simulateRequest,
  SWEEP_GAS_LIMIT,
  SWEEP_TOO_SMALL,
  sweepPlan,
} from '../src/payments';

const bytes = (n: number, fill = 7): number[] => Array.from({ length: n }, () => fill);
const addr = (prefix: string, n = 20): string => bech32.encode(prefix, bech32.toWords(bytes(n)), 1000);
const TO = addr('velk');
const ACCOUNT: CosmosAccount = { accountNumber: '12', sequence: '3', balances: [{ denom: 'uvelk', amount: '5000000' }] };

describe('Cosmos recipients and validators as the wallet accepts them', () => {
  it.each([
    [TO, true],
    [`  ${TO}\n`, true],
    [addr('velkvaloper'), true],
    [addr('osmo', 32), true],
    [addr('velk', 255), true],
    [TO.toUpperCase(), false], // the wallet wants a lower-case prefix
    [addr('velk', 0), false],
    [TO.slice(0, -1) + (TO.endsWith('q') ? 'p' : 'q'), false],
    ['velk1', false],
    ['', false],
  ])('%j accepted: %s', (text, ok) => {
    const checked = checkCosmosRecipient(text);
    expect(checked.ok).toBe(ok);
    if (checked.ok) expect(checked.value).toBe(text.trim());
    else expect(checked.reason).toBe(COSMOS_RECIPIENT_TEXT);
  });
});

describe('Cosmos requests', () => {
  it('simulates with the chain, the account and the intent', () => {
    expect(simulateRequest(HOME_CHAIN, ACCOUNT, sendIntent(TO, 'uvelk', '1500000'))).toEqual({
      prefix: 'velk',
      rest: HOME_CHAIN.rest,
      chain_id: HOME_CHAIN.chainId,
      account_number: '12',
      sequence: '3',
      fee_denom: 'uvelk',
      intent: { kind: 'send', to: TO, denom: 'uvelk', amount: '1500000' },
    });
  });

  it('signs with a third more gas than simulated and the fee at the gas price, every number a text', () => {
    const validator = addr('velkvaloper');
    const req = signRequest(HOME_CHAIN, ACCOUNT, delegateIntent(validator, 'uvelk', '2000000'), '100000', 'hi');
    expect(req).toEqual({
      prefix: 'velk',
      rest: HOME_CHAIN.rest,
      chain_id: HOME_CHAIN.chainId,
      account_number: '12',
      sequence: '3',
      fee_denom: 'uvelk',
      fee_amount: '3250',
      gas_limit: '130000',
      memo: 'hi',
      intent: { kind: 'delegate', validator, denom: 'uvelk', amount: '2000000' },
    });
  });

  it.each([
    ['0', '50000'],
    ['10', '50000'],
    ['100001', '130002'],
    ['1000000000000', '1300000000000'],
  ])('gas used %s gives the limit %s', (used, limit) => {
    expect(gasLimitFor(used)).toBe(limit);
  });

  it('rounds the fee up', () => {
    expect(feeFor(HOME_CHAIN, '1')).toBe('1');
    expect(feeFor(HOME_CHAIN, '40')).toBe('1');
    expect(feeFor(HOME_CHAIN, '41')).toBe('2');
  });

  it('refuses to build for an account the chain does not know', () => {
    const fresh: CosmosAccount = { accountNumber: null, sequence: '0', balances: [] };
    expect(() => simulateRequest(HOME_CHAIN, fresh, sendIntent(TO, 'uvelk', '1'))).toThrow(NEW_ACCOUNT_TEXT);
  });

  it.each([
    ['4996750', '3250', true],
    ['4996751', '3250', false],
  ])('a balance of 5000000 covers %s plus the fee %s: %s', (amount, fee, ok) => {
    expect(coversSpend(HOME_CHAIN, ACCOUNT.balances, sendIntent(TO, 'uvelk', amount), fee)).toBe(ok);
  });

  it('checks an amount of another denomination against its own balance and the fee against the fee denom', () => {
    const balances = [{ denom: 'uvelk', amount: '10' }, { denom: 'ibc/ABC', amount: '7' }];
    expect(coversSpend(HOME_CHAIN, balances, sendIntent(TO, 'ibc/ABC', '7'), '10')).toBe(true);
    expect(coversSpend(HOME_CHAIN, balances, sendIntent(TO, 'ibc/ABC', '8'), '10')).toBe(false);
    expect(coversSpend(HOME_CHAIN, balances, sendIntent(TO, 'ibc/ABC', '7'), '11')).toBe(false);
  });
});

describe('the Cosmos sweep plan', () => {
  it('sends each balance less its own fee, with the next sequence each, and leaves out what cannot pay', () => {
    const fee = feeFor(HOME_CHAIN, SWEEP_GAS_LIMIT);
    expect(fee).toBe('5000');
    const plan = sweepPlan(HOME_CHAIN, {
      accountNumber: '4',
      sequence: '9',
      balances: [
        { denom: 'uvelk', amount: '1000000' },
        { denom: 'ibc/DUST', amount: '19999' }, // 14999 left: fee above a third
        { denom: 'ibc/OK', amount: '20003' }, // 15003 left: 5000 is within a third
        { denom: 'uzero', amount: '0' },
      ],
    });
    expect(plan.legs.map((leg) => [leg.denom, leg.amount, leg.fee_denom, leg.fee_amount, leg.sequence])).toEqual([
      ['uvelk', '995000', 'uvelk', '5000', '9'],
      ['ibc/OK', '15003', 'ibc/OK', '5000', '10'],
    ]);
    expect(plan.legs[0]).toMatchObject({ prefix: 'velk', rest: HOME_CHAIN.rest, chain_id: HOME_CHAIN.chainId, account_number: '4', gas_limit: '200000' });
    expect(plan.skipped).toEqual([{ denom: 'ibc/DUST', amount: '19999', reason: SWEEP_TOO_SMALL }]);
  });

  it('plans nothing for an account the chain does not know', () => {
    expect(sweepPlan(HOME_CHAIN, { accountNumber: null, sequence: '0', balances: [] })).toEqual({ legs: [], skipped: [] });
  });
});

describe('Ethereum requests', () => {
  const info = { chain_id: '1', nonce: '5', balance_wei: '1000000000000000000', base_fee_wei: '20000000000', max_priority_wei: '1500000000', code_present: false };
  const TO_ETH = '0x00000000000000000000000000000000000000aA';

  it.each([
    [TO_ETH, true],
    [`  ${TO_ETH.replace('0x', '0X')} `, true],
    ['', false],
    ['0x123', false],
    [`${TO_ETH}0`, false],
  ])('%j accepted: %s', (text, ok) => {
    expect(checkEthRecipient(text).ok).toBe(ok);
  });

  it('estimates a plain transfer', () => {
    expect(ethEstimateRequest('0xfrom', TO_ETH, '7')).toEqual({ from: '0xfrom', to: TO_ETH, value: '7', data: '0x' });
  });

  it('builds the transaction from the account, with a fifth more gas and a fee cap of twice the base fee plus the tip', () => {
    const tx = ethTxRequest(info, TO_ETH, '1000', '21000');
    expect(tx).toEqual({
      chain_id: '1',
      nonce: '5',
      max_priority_fee_per_gas: '1500000000',
      max_fee_per_gas: '41500000000',
      gas_limit: '25200',
      to: TO_ETH,
      value: '1000',
      data: '0x',
    });
    expect(ethMaxCost(tx)).toBe(1000n + 25200n * 41500000000n);
    expect(ethFieldsInRange(tx)).toBe(true);
    expect(ethFieldsInRange({ ...tx, max_fee_per_gas: '18446744073709551616' })).toBe(false);
  });

  it('never goes below 21000 gas', () => {
    expect(ethGasLimitFor('100')).toBe('21000');
    expect(ethGasLimitFor('50001')).toBe('60002');
  });
});

describe('the most an Ethereum payment can cost in fees', () => {
  const tx = { chain_id: '1', nonce: '0', max_priority_fee_per_gas: '1', to: '0x', value: '5', data: '0x' };
  it.each([
    ['21000', '3300000000', 'ETH', 'Network fee at most 0.0000693 ETH (69300000000000 wei) for up to 21000 gas.'],
    ['108000', '21', 'POL', 'Network fee at most 0.000000000002268 POL (2268000 wei) for up to 108000 gas.'],
  ])('%s gas at %s wei', (gas, fee, symbol, text) => {
    expect(ethFeeText({ ...tx, gas_limit: gas, max_fee_per_gas: fee }, symbol)).toBe(text);
  });
});
