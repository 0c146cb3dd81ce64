import { describe, expect, it } from 'vitest';
import { NETWORK_FAILURES, UNREACHABLE_PEER_TEXTS } from '../src/generated/commands';
import { CANCELLED_TEXT, type ErrorContext, explain, TIMEOUT_READ, TIMEOUT_SENT, UNKNOWN_NATIVE_TEXT, UNREACHABLE_TEXT } from '../src/messages';
import { CommandError } from '../src/native';
import { UNFINISHED_NOT_LOST, UNFINISHED_REFUSAL, unfinishedCounts } from '../src/unfinished';

describe('native error texts in plain words', () => {
  // context, the native text, words the plain text must hold
  const cases: Array<[ErrorContext, string, string]> = [
    ['restore', 'address encoding failed', 'belongs to another wallet'],
    ['restore_key', 'address encoding failed', 'private key belongs to another wallet'],
    ['safe', 'address encoding failed', 'not a valid address'],
    ['address', 'address encoding failed', "address could not be worked out"],
    ['import', 'invalid recovery phrase', 'recovery phrase is not valid'],
    ['key', 'invalid recovery phrase', '64 hexadecimal characters'],
    ['create', 'Recovery backup was not confirmed', 'type SAVED'],
    ['create', 'new passwords must match and contain at least 12 characters', 'at least 12 characters'],
    ['import', 'new passwords must match and contain at least 12 characters', 'at least 12 characters'],
    ['unlock', 'wallet changed while native recovery was open; try again', 'changed while the dialog was open'],
    ['safe', 'wallet changed during native review', 'changed while the dialog was open'],
    ['forget', 'type FORGET exactly to authorize vault deletion', 'FORGET in capital letters'],
    ['unlock', 'another native review is already open', 'Another wallet dialog is already open'],
    ['unlock', 'the device key cannot be opened by this Windows user and machine', 'another user account or computer'],
    ['forget', 'streaming recovery is still outstanding; this vault cannot be removed or replaced yet', 'no final result yet'],
    ['restore', 'streaming recovery is still outstanding; this vault cannot be removed or replaced yet. Unfinished: 1 operation.', 'unfinished records: 1 operation.'],
    ['unlock', 'wrong password', "this device's key for the wallet is missing"],
    ['send', 'a different signed transaction already owns this account sequence or nonce', 'Check the earlier one under Recovery'],
    ['reconcile', 'transaction was not found for this account', 'belongs to another account'],
    ['resend', 'This transaction was abandoned and will not be resent. Its chain outcome remains unknown.', 'abandoned earlier'],
    ['unlock', 'vault lifecycle recovery is pending; restart the wallet before changing it', 'Restart the wallet'],
    ['accounts', 'vault is locked', 'Unlock it'],
    ['safe', 'the safe address must not be one of your own accounts', "wallet's own accounts"],
    ['operation', "bond admission requires this exact root's native included code-0 funding receipt", 'not in a block yet'],
    ['send', 'this operation already has a signed deposit; reconcile its exact saved transaction', 'nothing was paid again'],
    ['operation', 'Native self-stake deposits continue through their Bridge dispatcher, not Sorvat ICA admission', 'through the bridge chain'],
    ['operation', 'Sorvat intake returned 503 Service Unavailable; the exact request is retained for recovery', 'Continue the operation under Recovery'],
    ['operation', 'Sorvat intake request failed: Timeout was reached', 'The wallet kept it'],
    ['operation', 'Sorvat intake response was not valid JSON', 'The wallet kept it'],
    [
      'operation',
      'Sorvat intake response was a redirect (HTTP 307 Temporary Redirect), which the wallet does not follow',
      'The wallet kept it',
    ],
    ['send', 'join quote expired or is from the future; review again', 'Get a new quote'],
    ['accounts', 'adding an account needs a signing-capable device \u2014 machine identity is uncertain (view-only).', 'can only view'],
    ['operation', 'transaction outcome conflicts with retained chain evidence', 'does not match what the wallet saved'],
  ];
  it.each(cases)('%s: %s', (context, text, words) => {
    const explained = explain(text, context);
    expect(explained.tone).toBe('error');
    expect(explained.text).toContain(words);
    expect(explained.detail).toBe(text);
  });

  // A peer that could not be reached: the view's own words, with the connection library's text
  // under Details, whatever command met it (Continue, Check status, Abandon, the intakes).
  it.each([
    ['reconcile', "transaction query failed: Failed to connect to 127.0.0.1 port 443 after 3 ms: Couldn't connect to server", 'The chain could not be reached. Check the connection and try again. Nothing was changed.'],
    ['operation', "transaction query failed: Failed to connect to 127.0.0.1 port 443 after 3 ms: Couldn't connect to server", 'The chain could not be reached. Check the connection and try again. Nothing was changed.'],
    ['operation_abandon', 'transaction query body failed: Recv failure: Connection reset by peer', 'The chain could not be reached. Check the connection and try again. Nothing was changed.'],
    ['operation', "Sorvat LP intake request failed: Couldn't resolve host name", 'The staking service did not take the request.'],
    ['operation', "Sorvat intake request failed: Couldn't connect to server", 'The staking service did not take the request.'],
    ['send', "eth rpc request failed: Couldn't connect to server", 'The Ethereum network could not be reached.'],
    ['general', 'Bridge delivery request failed: SSL connect error', 'The bridge could not be reached.'],
  ] as Array<[ErrorContext, string, string]>)('a peer out of reach, %s: %s', (context, text, words) => {
    expect(explain(new CommandError('operation_resume', text), context)).toEqual({ tone: 'error', text: expect.stringContaining(words), detail: text });
  });

  it("words the HTTP client's own text for a peer out of reach, alone or at the end", () => {
    for (const peer of UNREACHABLE_PEER_TEXTS) {
      for (const text of [peer, `Failed to connect to 127.0.0.1 port 9 after 0 ms: ${peer}`]) {
        expect(explain(new CommandError('operation_resume', text), 'operation')).toEqual({ tone: 'error', text: UNREACHABLE_TEXT.chain, detail: text });
      }
    }
    expect(UNREACHABLE_PEER_TEXTS).toContain("Couldn't connect to server");
    // Only the whole text, or after ": ": another text that merely holds the words is shown as it is.
    const other = "the receipt says Couldn't connect to server";
    expect(explain(other)).toEqual({ tone: 'error', text: other, detail: null });
  });

  it('words every native beginning that says a peer was out of reach', () => {
    for (const entry of NETWORK_FAILURES) {
      const text = `${entry.prefix}Couldn't connect to server`;
      expect(explain(text).text).toBe(UNREACHABLE_TEXT[entry.peer]);
      expect(explain(text).detail).toBe(text);
    }
  });

  it('never shows a native text it has no words for alone: a plain sentence leads, the text goes under Details', () => {
    expect(explain(new CommandError('vault_secure', 'account not found'), 'unlock'))
      .toEqual({ tone: 'error', text: UNKNOWN_NATIVE_TEXT, detail: 'account not found' });
    expect(explain(new CommandError('set_safe_address', 'address encoding failed'), 'safe').detail).toBe('address encoding failed');
  });

  it.each([
    'Nonce 3 on chain 1 is already used by vault swap 0xab (prepared, its payment not yet confirmed). Send its payment first.',
    'Saved transaction 0xcd (nonce 4) on chain 1 has no final result yet.',
    'Nonce 9 on chain 1 is not the next one: this account has 7 transactions on the chain.',
    'Another transaction of this account is waiting in the network on nonce 7 of chain 1.',
    "Could not ask chain 1 for this account's transaction count, so nonce 7 cannot be checked; nothing was signed.",
    'Nothing was closed: https://eth.velk.test/ could not answer: eth rpc returned 503. Try again later.',
  ])('shows a vault-swap refusal written for the person as it stands: %j', (text) => {
    expect(explain(new CommandError('evm_vault_swap_prepare', text))).toEqual({ tone: 'error', text, detail: null });
  });

  it.each([
    'account not found',
    'Command vault_open not found',
    'unexpected reply from vault_status: expected a boolean',
    '<b>not markup</b>',
    'toString',
    '',
  ])('shows a text it does not put otherwise as it is: %j', (text) => {
    expect(explain(text, 'unlock')).toEqual({ tone: 'error', text, detail: null });
  });

  // A time-out says whether something may have been sent: after a broadcast the transaction is
  // saved, after a read nothing was sent.
  it.each([
    ['sign_and_broadcast', TIMEOUT_SENT],
    ['eth_sign_and_send', TIMEOUT_SENT],
    ['emergency_sweep', TIMEOUT_SENT],
    ['simulate', TIMEOUT_READ],
    ['eth_account_info', TIMEOUT_READ],
    ['eth_estimate_gas', TIMEOUT_READ],
  ])('a time-out of %s', (command, words) => {
    const text = 'Operation timed out after 20001 milliseconds with 0 bytes received';
    expect(explain(new CommandError(command, text), 'send')).toEqual({ tone: 'error', text: words, detail: text });
  });

  it.each([
    ['resend', 'Nothing was sent again'],
    ['create', 'No wallet was created'],
    ['safe', 'safe destinations were not changed'],
    ['forget', 'not removed'],
    ['unlock', 'Cancelled.'],
  ] as Array<[ErrorContext, string]>)('a cancel in %s is a note, not an error', (context, words) => {
    const explained = explain(CANCELLED_TEXT, context);
    expect(explained.tone).toBe('cancelled');
    expect(explained.text).toContain(words);
    expect(explained.detail).toBeNull();
  });

  it('only the exact cancel text is a cancel', () => {
    expect(explain(`${CANCELLED_TEXT}.`, 'unlock').tone).toBe('error');
    expect(explain(CANCELLED_TEXT.toLowerCase(), 'unlock').tone).toBe('error');
  });
});

describe('a payment refused for a vault swap', () => {
  const slot = 'a different signed transaction already owns this account sequence or nonce';
  it.each([
    [`. The vault swap 0x${'ab'.repeat(32)} (prepared, its payment not yet confirmed) holds this account's payments on this ` +
      'chain: send or follow its payment with "Send payment" on its row under Vault swaps.'],
    [`. The vault swap 0x${'ab'.repeat(32)} (delivered) used nonce 7: refresh the account, so that the payment takes the next nonce.`],
  ])('names the swap, its state and where to act: %s', (named) => {
    const explained = explain(`${slot}${named}`, 'send');
    expect(explained).toEqual({ tone: 'error', text: `${named.slice(2)} Nothing new was sent.`, detail: `${slot}${named}` });
  });
});

describe('a vault change refused for unfinished records', () => {
  // the sentence the native side adds after its fixed text, what the page names, its counts
  const kinds: Array<[string, string, [number, number, number, number, number]]> = [
    ['1 saved transaction', '1 saved transaction', [1, 0, 0, 0, 0]],
    ['3 saved transactions', '3 saved transactions', [3, 0, 0, 0, 0]],
    ['1 operation', '1 operation', [0, 1, 0, 0, 0]],
    ['2 operations', '2 operations', [0, 2, 0, 0, 0]],
    ['1 EVM vault swap', '1 EVM vault swap', [0, 0, 1, 0, 0]],
    ['4 EVM vault swaps', '4 EVM vault swaps', [0, 0, 4, 0, 0]],
    ['1 streaming recovery record', '1 streaming recovery record', [0, 0, 0, 0, 1]],
    ['2 saved transactions, 1 operation, 3 EVM vault swaps', '2 saved transactions, 1 operation and 3 EVM vault swaps', [2, 1, 3, 0, 0]],
    ['1 operation, 1 EVM vault swap', '1 operation and 1 EVM vault swap', [0, 1, 1, 0, 0]],
    // Files of the swap folder that name no swap are counted apart from the swaps.
    ['1 EVM vault swap, 2 other files in the EVM vault-swap folder',
      '1 EVM vault swap and 2 other files in the EVM vault-swap folder', [0, 0, 1, 2, 0]],
    ['1 other file in the EVM vault-swap folder', '1 other file in the EVM vault-swap folder', [0, 0, 0, 1, 0]],
  ];
  it.each(kinds)('Unfinished: %s', (counted, named, [transactions, operations, swaps, swapFiles, records]) => {
    const text = `${UNFINISHED_REFUSAL}. Unfinished: ${counted}.`;
    expect(unfinishedCounts(text)).toEqual({ transactions, operations, swaps, swapFiles, records });
    // What to do about a file that names no swap is said apart: it is nothing to settle.
    expect(explain(text, 'restore').text.includes("name no swap. Opening Vault swaps removes")).toBe(swapFiles > 0);
    for (const context of ['restore', 'restore_key', 'forget'] as const) {
      const explained = explain(text, context);
      expect(explained).toEqual({ tone: 'error', text: expect.stringContaining(`unfinished records: ${named}.`), detail: text });
      // The truth for a person who cannot unlock: settling needs the unlocked wallet; nothing is lost.
      expect(explained.text).toContain('only after unlocking this wallet');
      expect(explained.text).toContain(UNFINISHED_NOT_LOST);
      expect(explained.text).not.toContain('Some saved transactions');
    }
  });

  it.each([
    ['restore', 'restored from its recovery phrase on this device'],
    ['restore_key', 'restored from its private key on this device'],
    ['forget', 'removed from this device'],
    ['create', 'no new wallet can be made on this device'],
  ] as const)('names the refused change: %s', (context, words) => {
    expect(explain(`${UNFINISHED_REFUSAL}. Unfinished: 1 operation.`, context).text).toContain(words);
  });

  it.each([
    `${UNFINISHED_REFUSAL}x`,
    `${UNFINISHED_REFUSAL}. Something else.`,
    `the ${UNFINISHED_REFUSAL}`,
  ])('reads no counts out of another text: %j', (text) => {
    expect(unfinishedCounts(text)).toBeNull();
  });

  it('without counts names every kind that can block it', () => {
    expect(unfinishedCounts(UNFINISHED_REFUSAL)).toEqual({ transactions: 0, operations: 0, swaps: 0, swapFiles: 0, records: 0 });
    expect(explain(UNFINISHED_REFUSAL, 'restore').text).toContain('saved transactions, operations or EVM vault swaps');
  });
});
