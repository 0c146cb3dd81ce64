// Checked by the type-check of `npm test`, never run: the calls marked @ts-expect-error must not
// compile, so the page cannot call a command the native side does not have, or call one with
// arguments of another shape. The unmarked calls must compile.

import type { CommandName, Reply } from '../src/generated/commands';
import { invoke } from '../src/native';

export function callsThatMustNotCompile(): void {
  // @ts-expect-error a command the native side does not have
  void invoke('vault_open');
  // @ts-expect-error a name that differs only in case
  void invoke('Vault_lock');
  // @ts-expect-error a required argument left out
  void invoke('account_select');
  // @ts-expect-error a required argument left out of the object
  void invoke('account_retire', { index: 1 });
  // @ts-expect-error an argument of another type
  void invoke('account_select', { index: '3' });
  // @ts-expect-error a misspelt key
  void invoke('account_retire', { index: 1, hiden: true });
  // @ts-expect-error an argument sent to a command that takes none
  void invoke('vault_status', { index: 3 });
  // @ts-expect-error a record argument of another shape
  void invoke('set_safe_address', { req: { cosmos: 1 } });
  // @ts-expect-error a record argument without its required member
  void invoke('miner_start', { req: { host: 'pool', port: 3333 } });
  // @ts-expect-error a reply read as another type
  const wrongReply: Promise<string> = invoke('vault_status');
  void wrongReply;
  // @ts-expect-error not a command name
  const name: CommandName = 'vault_open';
  void name;
}

export function callsThatCompile(): void {
  void invoke('vault_status');
  void invoke('vault_status', {});
  void invoke('vault_secure', { action: 'unlock' });
  void invoke('vault_secure', { action: 'create', words: 24 });
  void invoke('vault_secure', { action: 'create', words: null });
  void invoke('account_retire', { index: 1, hidden: true });
  void invoke('set_safe_address', { req: { cosmos: null, eth: '0x1' } });
  void invoke('miner_start', { req: { host: 'pool', account: 'velk1x', threads: 2, light: true } });
  const accounts: Promise<Reply<'accounts_list'>> = invoke('accounts_list');
  const label: Promise<null> = invoke('account_set_label', { index: 0, label: 'x' });
  void accounts;
  void label;
}
