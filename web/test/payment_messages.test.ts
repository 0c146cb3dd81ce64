import { describe, expect, it } from 'vitest';
import { RestError } from '../src/cosmosRest';
import { CANCELLED_TEXT, type ErrorContext, explain } from '../src/messages';

describe('error texts of the payment commands in plain words', () => {
  // context, the native text, words the plain text must hold
  const cases: Array<[ErrorContext, string, string]> = [
    ['send', 'another signed transaction requires reconciliation before a new transaction on this account and chain', 'under Recovery'],
    ['send', 'signing is disabled on this device \u2014 machine identity is uncertain (view-only). Re-import from your recovery phrase to sign here.', 'cannot sign'],
    ['sweep', 'signing is disabled on this device \u2014 machine identity is uncertain (view-only).', 'cannot sign'],
    ['send', 'view-only on this device \u2014 machine identity is uncertain', 'cannot sign'],
    ['send', 'refusing to broadcast to a non-stack endpoint', "maker's own endpoints"],
    ['send', 'refusing to simulate against a non-stack endpoint', "maker's own endpoints"],
    ['send', 'native approval expired or the wallet/transaction changed; review again', 'Nothing was sent'],
    ['send', 'broadcast rejected by the node', 'refused the transaction'],
    ['send', 'eth rpc unreachable', 'could not be reached'],
    ['send', 'eth rpc request failed: timed out', 'could not be reached'],
    ['send', 'eth rpc returned 502', 'could not be reached'],
    ['send', 'bad eth rpc response: missing result', 'cannot read'],
    ['send', 'This retained transaction reverted; no new transaction was sent', 'reverted'],
    ['sweep', 'no safe ETH address is set', 'under Safety'],
    ['sweep', 'no safe cosmos address is set', 'under Safety'],
    ['sweep', 'no safe address is set', 'under Safety'],
    ['sweep', 'nothing to sweep after the gas reserve', 'nothing left'],
    ['sweep', 'fee too high relative to the swept amount \u2014 refusing to burn the balance as fees', 'a third'],
    ['sweep', 'balance/params exceed the single-tx sweep cap (~18.4 ETH) \u2014 sweep manually', 'several payments'],
    ['abandon', 'Abandonment was not confirmed; the transaction remains pending', 'STOP was not typed'],
    ['abandon', 'transaction changed during review; check its status again', 'changed while the dialog'],
    ['abandon', 'transaction not found for this account', 'another account'],
  ];
  it.each(cases)('%s: %s', (context, text, words) => {
    const explained = explain(text, context);
    expect(explained.tone).toBe('error');
    expect(explained.text).toContain(words);
    expect(explained.detail).toBe(text);
  });

  it('says a retained transaction may still go through, whatever stopped the broadcast', () => {
    const text = 'broadcast failed: timed out. Signed transaction ABCDEF is retained; check Recovery before another payment.';
    const explained = explain(text, 'send');
    expect(explained.text).toContain('may still go through');
    expect(explained.detail).toBe(text);
    // the same ending without the native beginning is not taken for it
    expect(explain('is retained; check Recovery before another payment.', 'send').detail).toBeNull();
  });

  it('keeps the network reason of a chain read as the detail', () => {
    const explained = explain(new RestError('The chain could not be reached.', 'Load failed'), 'send');
    expect(explained).toEqual({ tone: 'error', text: 'The chain could not be reached.', detail: 'Load failed' });
  });

  it.each([
    ['send', 'Nothing was signed or sent'],
    ['sweep', 'Nothing was swept'],
    ['abandon', 'still tracked'],
  ] as Array<[ErrorContext, string]>)('a cancel in %s is a note', (context, words) => {
    const explained = explain(CANCELLED_TEXT, context);
    expect(explained.tone).toBe('cancelled');
    expect(explained.text).toContain(words);
  });
});
