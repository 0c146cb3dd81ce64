import { afterEach, describe, expect, it } from 'vitest';
import * as native from '../src/native';
import { ACCOUNT0, installBridge, refuse, removeBridge } from './bridge';

afterEach(removeBridge);

const SWAP_TX = {
  chain_id: '1',
  nonce: '0',
  max_priority_fee_per_gas: '1',
  max_fee_per_gas: '2',
  gas_limit: '120000',
  to: '0x' + 'b'.repeat(40),
  value: '0',
  data: '0x',
};
const SWAP_REVIEW = {
  owner: '0x' + 'a'.repeat(40),
  source_amount_base_units: '1000',
  rail: 'eth-cosmos',
  route_id: 'ethereum-eth-atom-opening',
  target_asset: 'atom',
  target_denom: 'uatom',
  recipient: 'cosmos1abc',
  min_output_base: '990',
  pool: '0x3445b025977ca236335563117b4a69789d0889a4',
  account_id: 'account-0',
  pay_denom: 'ueth',
};

const CHALLENGE = {
  verdict_id: 'v',
  contract_id: 'c',
  provider_id: 'p',
  cid: 'sha256:ab',
  replica_id: 'r',
  archive_class: 'cold',
  proof_family: 'cryptographic_storage_proof',
  worldview_id: 'w',
  challenge_nonce: 'abc',
  proof_id: 'id',
};

describe('command wrappers', () => {
  // name of the wrapper call, the command and arguments it must send, a reply, the value it must give
  const cases: Array<[string, () => Promise<unknown>, string, Record<string, unknown>, unknown, unknown]> = [
    ['vault status', () => native.vaultStatus(), 'vault_status', {}, true, true],
    ['unlocked', () => native.vaultUnlocked(), 'vault_unlocked', {}, false, false],
    ['can sign', () => native.deviceCanSign(), 'device_can_sign', {}, true, true],
    ['create 12', () => native.vaultSecure('create', 12), 'vault_secure', { action: 'create', words: 12 }, null, undefined],
    ['create 24', () => native.vaultSecure('create', 24), 'vault_secure', { action: 'create', words: 24 }, null, undefined],
    ['unlock sends no count', () => native.vaultSecure('unlock', 24), 'vault_secure', { action: 'unlock', words: null }, null, undefined],
    ['lock', () => native.vaultLock(), 'vault_lock', {}, null, undefined],
    ['keep alive', () => native.vaultKeepAlive(), 'vault_keep_alive', {}, 300, 300],
    ['address', () => native.accountAddress('velk'), 'account_address', { prefix: 'velk' }, 'velk1x', 'velk1x'],
    ['view address', () => native.viewAddress('velk'), 'view_address', { prefix: 'velk' }, 'velk1y', 'velk1y'],
    ['eth address', () => native.ethAddress(), 'eth_address', {}, '0xAb', '0xAb'],
    ['add sends the empty label', () => native.accountAdd(), 'account_add', { label: '' }, ACCOUNT0, ACCOUNT0],
    ['select', () => native.accountSelect(3), 'account_select', { index: 3 }, null, undefined],
    ['hide', () => native.accountRetire(2, true), 'account_retire', { index: 2, hidden: true }, null, undefined],
    ['safe, none stored', () => native.getSafeAddress(), 'get_safe_address', {}, null, { cosmos: null, eth: null }],
    ['safe', () => native.getSafeAddress(), 'get_safe_address', {}, { cosmos: 'velk1s', eth: null }, { cosmos: 'velk1s', eth: null }],
    ['set safe', () => native.setSafeAddress({ cosmos: null, eth: '0x1' }), 'set_safe_address', { req: { cosmos: null, eth: '0x1' } }, null, undefined],
    ['version', () => native.appVersion(), 'app_version', {}, '1.3.0', '1.3.0'],
    ['notice without notes', () => native.updateNotice(), 'update_notice', {}, { version: '2.0.0', notes: 7, download_page: 'https://d' },
      { version: '2.0.0', notes: '', download_page: 'https://d' }],
    ['provider dir', () => native.providerDir(), 'provider_dir', {}, '/d/provider-blobs', '/d/provider-blobs'],
    ['provider list', () => native.providerList('/d'), 'provider_list', { req: { blob_dir: '/d' } },
      [{ cid: 'sha256:ab', size: 3 }], [{ cid: 'sha256:ab', size: 3 }]],
    ['provider store', () => native.providerIntakeStore('/d', 'ab', 'YWJj'), 'provider_intake_store',
      { req: { blob_dir: '/d', cid: 'ab', data_b64: 'YWJj' } }, 3, 3],
    ['onboarding', () => native.providerOnboardMaterial(-5), 'provider_onboard_material', { ts: -5 },
      { provider_id: 'wallet-00', pubkey: '02', sig: '00', ts: -5 }, { provider_id: 'wallet-00', pubkey: '02', sig: '00', ts: -5 }],
  ];

  it.each(cases)('%s', async (_title, call, name, args, reply, expected) => {
    const bridge = installBridge({ [name]: () => reply });
    await expect(call()).resolves.toEqual(expected);
    expect(bridge.calls).toEqual([{ name, args }]);
  });

  it('lists accounts with missing members filled in', async () => {
    installBridge({ accounts_list: () => [ACCOUNT0, { index: 4 }] });
    await expect(native.accountsList()).resolves.toEqual([
      ACCOUNT0,
      { index: 4, label: '', velk_address: '', eth_address: null, active: false, hidden: false },
    ]);
  });

  it('relays a storage proof exactly as the native side wrote it', async () => {
    // Keys in the native order, a negative epoch and a number past the 53-bit range included.
    const proof = JSON.parse(
      '{"ArchiveClass":"cold","BytesProved":3000,"CID":"SHA256:AB","ChallengeHash":"abc","CommitmentHash":"r",' +
        '"ContractID":"c","Epoch":-7,"EvidenceHash":"e","MerkleProof":{"CID":"SHA256:AB","LeafIndex":2,' +
        '"Path":[{"Direction":"left","SiblingHash":"s"}]},"Primitive":"zkp","ProofFamily":"cryptographic_storage_proof",' +
        '"ProofSizeBytes":9007199254740993,"ProviderID":"p","ReplicaID":"r","VerdictID":" v","WorldviewID":"w","zz":1}',
    );
    const text = JSON.stringify(proof);
    const bridge = installBridge({ provider_prove: () => proof });
    const relayed = await native.providerProve('/d', CHALLENGE);
    expect(relayed).toBe(proof);
    expect(JSON.stringify(relayed)).toBe(text);
    expect(bridge.calls).toEqual([{ name: 'provider_prove', args: { req: { blob_dir: '/d', challenge: CHALLENGE } } }]);
  });

  it('lists vault swaps: stage rows with what a list shows, needs_reconcile with its reason; unfinished ones alone', async () => {
    const row = {
      status: 'prepared', pay_tx: '0x' + '1'.repeat(64), created_at_unix_ms: 1765000000000, chain_id: '1', rail: 'eth-cosmos',
      source_amount_base_units: '1000', pay_denom: 'ueth', target_asset: 'ATOM', recipient: 'cosmos1x',
    };
    const problem = { status: 'needs_reconcile', pay_tx: '0x' + '0'.repeat(64), detail: 'why' };
    // Members the page does not read are not kept.
    const bridge = installBridge({ evm_vault_swap_list: () => [{ ...row, extra: 'x' }, problem] });
    await expect(native.evmVaultSwapList()).resolves.toEqual([row, problem]);
    await expect(native.evmVaultSwapList(true)).resolves.toEqual([row, problem]);
    // The whole history is asked with no arguments; the unfinished swaps alone with the flag.
    expect(bridge.calls).toEqual([
      { name: 'evm_vault_swap_list', args: {} },
      { name: 'evm_vault_swap_list', args: { unfinished: true } },
    ]);
  });

  it('lists and reconciles a paid swap left after two nodes no longer showed its payment', async () => {
    const record = { status: 'left_receipt_gone', pay_tx: '0x' + '2'.repeat(64) };
    const row = {
      status: 'left_receipt_gone', pay_tx: record.pay_tx, created_at_unix_ms: 1765000000000, chain_id: '1', rail: 'eth-cosmos',
      source_amount_base_units: '1000', pay_denom: 'ueth', target_asset: 'ATOM', recipient: 'cosmos1x',
    };
    installBridge({ evm_vault_swap_list: () => [row] });
    await expect(native.evmVaultSwapList()).resolves.toEqual([row]);
    const paid = { ...record, status: 'source_succeeded' };
    const bridge = installBridge({
      evm_vault_swap_reconcile: (args) =>
        args?.close === true
          ? { record, reconcile_state: 'left_receipt_gone' }
          : { record: paid, reconcile_state: 'receipt_gone', error: 'two nodes no longer show it' },
    });
    await expect(native.evmVaultSwapReconcile(record.pay_tx)).resolves.toEqual({
      record: paid,
      reconcile_state: 'receipt_gone',
      error: 'two nodes no longer show it',
    });
    await expect(native.evmVaultSwapReconcile(record.pay_tx, null, true)).resolves.toEqual({
      record,
      reconcile_state: 'left_receipt_gone',
    });
    expect(bridge.calls[1]).toEqual({ name: 'evm_vault_swap_reconcile', args: { payTx: record.pay_tx, rpc: null, close: true } });
  });

  it('prepares a vault swap with the payment and review as one request', async () => {
    const record = { status: 'prepared', pay_tx: '0x' + '1'.repeat(64), binding: { chain_id: '1' } };
    const bridge = installBridge({ evm_vault_swap_prepare: () => record });
    await expect(native.evmVaultSwapPrepare(SWAP_TX, SWAP_REVIEW)).resolves.toEqual(record);
    expect(bridge.calls).toEqual([{ name: 'evm_vault_swap_prepare', args: { req: { tx: SWAP_TX, review: SWAP_REVIEW } } }]);
  });

  it('reconciles a vault swap by its payment hash, with or without an endpoint', async () => {
    const record = { status: 'delivered', pay_tx: '0x' + '1'.repeat(64) };
    const bridge = installBridge({
      evm_vault_swap_reconcile: (args) =>
        args?.rpc === null ? { record, reconcile_state: 'delivered' } : { record, reconcile_state: 'pending', error: 'not final' },
    });
    await expect(native.evmVaultSwapReconcile(record.pay_tx)).resolves.toEqual({ record, reconcile_state: 'delivered' });
    await expect(native.evmVaultSwapReconcile(record.pay_tx, 'https://rpc.example')).resolves.toEqual({
      record,
      reconcile_state: 'pending',
      error: 'not final',
    });
    installBridge({ evm_vault_swap_reconcile: () => ({ record, reconcile_state: 'pending', error: null }) });
    // A null error reads as no error, like an absent member.
    await expect(native.evmVaultSwapReconcile(record.pay_tx)).resolves.toEqual({ record, reconcile_state: 'pending' });
    expect(bridge.calls).toEqual([
      { name: 'evm_vault_swap_reconcile', args: { payTx: record.pay_tx, rpc: null } },
      { name: 'evm_vault_swap_reconcile', args: { payTx: record.pay_tx, rpc: 'https://rpc.example' } },
    ]);
  });

  it('passes the error text of the native side on unchanged', async () => {
    installBridge({ account_add: refuse('vault is locked') });
    const failure = await native.accountAdd().catch((reason: unknown) => reason);
    expect(failure).toBeInstanceOf(native.CommandError);
    expect((failure as Error).message).toBe('vault is locked');
    expect(native.errorText(failure)).toBe('vault is locked');
  });

  const badReplies: Array<[string, () => Promise<unknown>, string, unknown]> = [
    ['status not a boolean', () => native.vaultStatus(), 'vault_status', 'true'],
    ['address not a text', () => native.accountAddress('velk'), 'account_address', 5],
    ['list not an array', () => native.accountsList(), 'accounts_list', {}],
    ['swap list not an array', () => native.evmVaultSwapList(), 'evm_vault_swap_list', {}],
    ['swap item without status', () => native.evmVaultSwapList(), 'evm_vault_swap_list', [{ pay_tx: '0x' }]],
    ['swap item of an unknown status', () => native.evmVaultSwapList(), 'evm_vault_swap_list', [{ status: 'settled', pay_tx: '0x' }]],
    ['stage item without its row', () => native.evmVaultSwapList(), 'evm_vault_swap_list', [{ status: 'delivered', pay_tx: '0x' }]],
    ['stage item with a time as text', () => native.evmVaultSwapList(), 'evm_vault_swap_list', [{
      status: 'delivered', pay_tx: '0x', created_at_unix_ms: '1', chain_id: '1', rail: 'eth-cosmos', source_amount_base_units: '1',
      pay_denom: 'ueth', target_asset: 'ATOM', recipient: 'cosmos1x',
    }]],
    ['needs_reconcile without detail', () => native.evmVaultSwapList(), 'evm_vault_swap_list', [{ status: 'needs_reconcile', pay_tx: '0x' }]],
    ['prepared swap without pay_tx', () => native.evmVaultSwapPrepare(SWAP_TX, SWAP_REVIEW), 'evm_vault_swap_prepare',
      { status: 'prepared', binding: {} }],
    ['prepared swap without binding', () => native.evmVaultSwapPrepare(SWAP_TX, SWAP_REVIEW), 'evm_vault_swap_prepare',
      { status: 'prepared', pay_tx: '0x' + '1'.repeat(64) }],
    ['reconcile without a record', () => native.evmVaultSwapReconcile('0x1'), 'evm_vault_swap_reconcile',
      { reconcile_state: 'pending' }],
    ['reconcile of an unknown state', () => native.evmVaultSwapReconcile('0x1'), 'evm_vault_swap_reconcile',
      { record: { pay_tx: '0x1' }, reconcile_state: 'settled' }],
    ['reconcile with a numeric error', () => native.evmVaultSwapReconcile('0x1'), 'evm_vault_swap_reconcile',
      { record: { pay_tx: '0x1' }, reconcile_state: 'pending', error: 7 }],
    ['account without index', () => native.accountsList(), 'accounts_list', [{ label: 'x' }]],
    ['negative index', () => native.accountAdd(), 'account_add', { index: -1 }],
    ['safe side of a wrong type', () => native.getSafeAddress(), 'get_safe_address', { cosmos: 1, eth: null }],
    ['notice without version', () => native.updateNotice(), 'update_notice', { notes: '' }],
    ['provider dir not a text', () => native.providerDir(), 'provider_dir', 5],
    ['provider list not an array', () => native.providerList('/d'), 'provider_list', {}],
    ['blob with a negative size', () => native.providerList('/d'), 'provider_list', [{ cid: 'sha256:ab', size: -1 }]],
    ['stored size not a number', () => native.providerIntakeStore('/d', 'ab', ''), 'provider_intake_store', '3'],
    ['onboarding without a signature', () => native.providerOnboardMaterial(1), 'provider_onboard_material',
      { provider_id: 'wallet-00', pubkey: '02', ts: 1 }],
    ['proof not an object', () => native.providerProve('/d', CHALLENGE), 'provider_prove', '{}'],
    ['proof a list', () => native.providerProve('/d', CHALLENGE), 'provider_prove', []],
  ];
  it.each(badReplies)('refuses a malformed reply: %s', async (_title, call, name, reply) => {
    installBridge({ [name]: () => reply });
    await expect(call()).rejects.toThrow(`unexpected reply from ${name}`);
  });

  it('fails plainly outside the shell', async () => {
    removeBridge();
    expect(native.insideShell()).toBe(false);
    await expect(native.vaultStatus()).rejects.toThrow(native.NOT_IN_SHELL);
  });
});
