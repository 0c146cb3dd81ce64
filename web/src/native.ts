// The command wrappers. Every call of the native side goes through the shell's invoke bridge,
// `window.velk.invoke(name, args)`, which resolves with the command's JSON value and rejects with
// its error text. This module is the page's one seam to the native side.

import type { Args, CommandName, Reply } from './generated/commands';
import { SWAP_LIST_STAGES, SWAP_RECONCILE_STATES } from './generated/commands';
import type {
  Challenge,
  EthEstimateRequest,
  EthTxRequest,
  EvmVaultSwapReview,
  MinerStartReq,
  SignRequest,
  SimulateRequest,
  SweepLeg,
} from './generated/commands';
import type {
  AccountView,
  BroadcastResult,
  EthAccountInfo,
  EthReceiptStatus,
  EthSweepResult,
  EvmVaultSwapListItem,
  EvmVaultSwapReconcileResult,
  EvmVaultSwapReconcileState,
  EvmVaultSwapRecordView,
  EvmVaultSwapStage,
  OperationSummary,
  ProviderBlob,
  SorvatIntentReceipt,
  ProviderOnboardMaterial,
  SafeAddress,
  StorageProofJson,
  SweepLegResult,
  TransactionSummary,
  UpdateNotice,
} from './records';

export type { AccountView, SafeAddress, UpdateNotice } from './records';

// How far a long call has gone: the UTF-16 units of its argument text the window has taken, of
// how many. The bridge reports once before the first part and after each part; a text short enough
// to go whole is not reported.
export type Progress = (taken: number, total: number) => void;

interface VelkBridge {
  invoke(name: string, args?: Record<string, unknown>, progress?: Progress): Promise<unknown>;
}

declare global {
  interface Window {
    velk?: VelkBridge;
  }
}

export const NOT_IN_SHELL = 'not running inside the wallet shell';

export function insideShell(): boolean {
  return typeof window.velk?.invoke === 'function';
}

// The text of a rejection: the bridge rejects with the command's error text as a string.
export function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export class CommandError extends Error {
  constructor(readonly command: string, message: string) {
    super(message);
    this.name = 'CommandError';
  }
}

// The arguments of a call as the command list declares them (generated/commands.ts); they may
// be left out when the command needs none.
export type ArgsOf<N extends CommandName> =
  Record<string, never> extends Args<N> ? [args?: Args<N>] : [args: Args<N>];

// Calls a command by its name. The type-check refuses a name the native side does not have and
// arguments of another shape. The reply is typed as the command declares it, but it comes from
// outside the page: the wrappers below still check the shape of what they read.
export function invoke<N extends CommandName>(name: N, ...rest: ArgsOf<N>): Promise<Reply<N>> {
  return call(name, rest[0] ?? {});
}

// The same, telling `progress` how far the arguments have gone (see Progress).
export function invokeReporting<N extends CommandName>(name: N, args: Args<N>, progress: Progress): Promise<Reply<N>> {
  return call(name, args, progress);
}

async function call<N extends CommandName>(name: N, args: Record<string, unknown>, progress?: Progress): Promise<Reply<N>> {
  const bridge = window.velk;
  if (!bridge || typeof bridge.invoke !== 'function') throw new CommandError(name, NOT_IN_SHELL);
  try {
    return (await (progress ? bridge.invoke(name, args, progress) : bridge.invoke(name, args))) as Reply<N>;
  } catch (reason) {
    throw new CommandError(name, errorText(reason));
  }
}

// ---- reply checks: the page never trusts a reply's shape --------------------------------------

function fail(name: string, what: string): never {
  throw new CommandError(name, `unexpected reply from ${name}: ${what}`);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function asBoolean(name: string, value: unknown): boolean {
  if (typeof value !== 'boolean') fail(name, 'expected a boolean');
  return value;
}

function asString(name: string, value: unknown): string {
  if (typeof value !== 'string') fail(name, 'expected a text');
  return value;
}

function asOptionalString(name: string, value: unknown): string | null {
  if (value === null || value === undefined) return null;
  return asString(name, value);
}

function asIndex(name: string, value: unknown): number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0 || value > 0xffffffff) {
    fail(name, 'expected an account index');
  }
  return value;
}

// ---- records -----------------------------------------------------------------------------------

export type SecureAction = 'create' | 'import' | 'key' | 'unlock' | 'restore' | 'restore_key' | 'forget';
export type WordCount = 12 | 24;

export function accountView(name: string, value: unknown): AccountView {
  if (!isObject(value)) fail(name, 'expected an account');
  return {
    index: asIndex(name, value.index),
    label: typeof value.label === 'string' ? value.label : '',
    velk_address: typeof value.velk_address === 'string' ? value.velk_address : '',
    eth_address: typeof value.eth_address === 'string' ? value.eth_address : null,
    active: value.active === true,
    hidden: value.hidden === true,
  };
}

// ---- session and vault -------------------------------------------------------------------------

export const vaultStatus = async (): Promise<boolean> => asBoolean('vault_status', await invoke('vault_status'));
export const vaultUnlocked = async (): Promise<boolean> =>
  asBoolean('vault_unlocked', await invoke('vault_unlocked'));
export const deviceCanSign = async (): Promise<boolean> =>
  asBoolean('device_can_sign', await invoke('device_can_sign'));

export async function vaultSecure(action: SecureAction, words: WordCount | null = null): Promise<void> {
  await invoke('vault_secure', { action, words: action === 'create' ? words : null });
}

export async function vaultLock(): Promise<void> {
  await invoke('vault_lock');
}

// The answer is the idle time-out in seconds: 0 means the wallet is locked.
export async function vaultKeepAlive(): Promise<number> {
  const value = await invoke('vault_keep_alive');
  return typeof value === 'number' ? value : 0;
}

export const appVersion = async (): Promise<string> => asString('app_version', await invoke('app_version'));

export async function updateNotice(): Promise<UpdateNotice> {
  const value = await invoke('update_notice');
  if (!isObject(value)) fail('update_notice', 'expected an object');
  return {
    version: asString('update_notice', value.version),
    notes: typeof value.notes === 'string' ? value.notes : '',
    download_page: typeof value.download_page === 'string' ? value.download_page : '',
  };
}

// ---- accounts and addresses --------------------------------------------------------------------

export const accountAddress = async (prefix: string): Promise<string> =>
  asString('account_address', await invoke('account_address', { prefix }));
export const viewAddress = async (prefix: string): Promise<string> =>
  asString('view_address', await invoke('view_address', { prefix }));
export const ethAddress = async (): Promise<string> => asString('eth_address', await invoke('eth_address'));

export async function accountsList(): Promise<AccountView[]> {
  const value = await invoke('accounts_list');
  if (!Array.isArray(value)) fail('accounts_list', 'expected a list');
  return value.map((item) => accountView('accounts_list', item));
}

// The stages a list item shows with its record, as the wallet lists them (generated from its table).
const SWAP_STAGES: readonly string[] = SWAP_LIST_STAGES;

const SWAP_ROW_TEXTS = ['pay_tx', 'chain_id', 'rail', 'source_amount_base_units', 'pay_denom', 'target_asset', 'recipient'] as const;

// One item of evm_vault_swap_list: a stage word with the swap's row, or "needs_reconcile" with its
// hash and reason as texts.
export function evmVaultSwapListItem(name: string, value: unknown): EvmVaultSwapListItem {
  if (!isObject(value)) fail(name, 'expected a swap item');
  const status = value.status;
  if (status === 'needs_reconcile') {
    if (typeof value.pay_tx !== 'string' || typeof value.detail !== 'string') fail(name, 'expected pay_tx and detail');
    return { status, pay_tx: value.pay_tx, detail: value.detail };
  }
  if (typeof status !== 'string' || !SWAP_STAGES.includes(status)) fail(name, 'expected a swap status');
  for (const key of SWAP_ROW_TEXTS) {
    if (typeof value[key] !== 'string') fail(name, `expected ${key}`);
  }
  const created = value.created_at_unix_ms;
  if (typeof created !== 'number' || !Number.isSafeInteger(created) || created < 0) fail(name, 'expected created_at_unix_ms');
  return {
    status: status as EvmVaultSwapStage,
    pay_tx: value.pay_tx as string,
    created_at_unix_ms: created,
    chain_id: value.chain_id as string,
    rail: value.rail as string,
    source_amount_base_units: value.source_amount_base_units as string,
    pay_denom: value.pay_denom as string,
    target_asset: value.target_asset as string,
    recipient: value.recipient as string,
  };
}

// The active account's swaps; with `unfinished`, only those with something left to do (the
// light question Recovery and its count ask: the wallet leaves out every finished swap).
export async function evmVaultSwapList(unfinished = false): Promise<EvmVaultSwapListItem[]> {
  const value = await (unfinished ? invoke('evm_vault_swap_list', { unfinished: true }) : invoke('evm_vault_swap_list'));
  if (!Array.isArray(value)) fail('evm_vault_swap_list', 'expected a list');
  return value.map((item) => evmVaultSwapListItem('evm_vault_swap_list', item));
}

// Asks the user to approve the swap's payment in the native window; the answer is the stored
// "prepared" record (or the record stored earlier for the same payment and review).
export async function evmVaultSwapPrepare(tx: EthTxRequest, review: EvmVaultSwapReview): Promise<EvmVaultSwapRecordView> {
  const name = 'evm_vault_swap_prepare';
  const value = asObject(name, await invoke(name, { req: { tx, review } }));
  if (typeof value.pay_tx !== 'string') fail(name, 'expected pay_tx');
  if (!isObject(value.binding)) fail(name, 'expected a binding');
  return value as unknown as EvmVaultSwapRecordView;
}

// Every state the wallet's reconcile can answer, generated from its own list: a state the wallet
// adds reaches this check with the generated file.
const RECONCILE_STATES: readonly string[] = SWAP_RECONCILE_STATES;

// Carries the swap of `payTx` one step toward its delivery; `rpc` (when given and not blank)
// replaces the configured Ethereum endpoints for this call. Call again until the state is
// "delivered" or "source_reverted_manual", or until the person must act ("never_minable",
// "nonce_gap", "receipt_gone"). With `close`, a swap whose payment can never be made is closed after
// the person types STOP in the wallet's window ("closed_never_mined"); a paid swap whose payment two
// nodes no longer show ("receipt_gone") is left the same way ("left_receipt_gone").
export async function evmVaultSwapReconcile(payTx: string, rpc?: string | null, close = false): Promise<EvmVaultSwapReconcileResult> {
  const name = 'evm_vault_swap_reconcile';
  const value = asObject(name, await invoke(name, close ? { payTx, rpc: rpc ?? null, close: true } : { payTx, rpc: rpc ?? null }));
  if (!isObject(value.record) || typeof value.record.pay_tx !== 'string') fail(name, 'expected a swap record');
  const state = value.reconcile_state;
  if (typeof state !== 'string' || !RECONCILE_STATES.includes(state)) fail(name, 'expected a reconcile state');
  // No text may come as an absent member or as null; both mean the call has nothing to add.
  if (value.error !== undefined && value.error !== null && typeof value.error !== 'string') fail(name, 'expected an error text');
  const result: EvmVaultSwapReconcileResult = {
    record: value.record as unknown as EvmVaultSwapRecordView,
    reconcile_state: state as EvmVaultSwapReconcileState,
  };
  if (typeof value.error === 'string') result.error = value.error;
  return result;
}

export async function accountAdd(label = ''): Promise<AccountView> {
  return accountView('account_add', await invoke('account_add', { label }));
}

export async function accountSelect(index: number): Promise<void> {
  await invoke('account_select', { index });
}

export async function accountRetire(index: number, hidden: boolean): Promise<void> {
  await invoke('account_retire', { index, hidden });
}

export async function getSafeAddress(): Promise<SafeAddress> {
  const value = await invoke('get_safe_address');
  if (value === null) return { cosmos: null, eth: null };
  if (!isObject(value)) fail('get_safe_address', 'expected an object');
  return {
    cosmos: asOptionalString('get_safe_address', value.cosmos),
    eth: asOptionalString('get_safe_address', value.eth),
  };
}

// The native side shows the destinations in its own dialog and asks for the vault password there.
export async function setSafeAddress(safe: SafeAddress): Promise<void> {
  await invoke('set_safe_address', { req: { cosmos: safe.cosmos, eth: safe.eth } });
}

// ---- cost basis: the page's own JSON text, stored per account key ------------------------------

export const basisLoad = async (key: string): Promise<string> =>
  asString('basis_load', await invoke('basis_load', { key }));

export async function basisSave(key: string, json: string): Promise<void> {
  await invoke('basis_save', { key, json });
}

// ---- payments ----------------------------------------------------------------------------------

function asDecimal(name: string, value: unknown): string {
  if (typeof value !== 'string' || !/^[0-9]+$/.test(value)) fail(name, 'expected a decimal number');
  return value;
}

function asCode(name: string, value: unknown): number {
  if (typeof value !== 'number' || !Number.isInteger(value)) fail(name, 'expected a result code');
  return value;
}

function asObject(name: string, value: unknown): Record<string, unknown> {
  if (!isObject(value)) fail(name, 'expected an object');
  return value;
}

export async function simulate(req: SimulateRequest): Promise<string> {
  const value = asObject('simulate', await invoke('simulate', { req }));
  return asDecimal('simulate', value.gas_used);
}

export async function signAndBroadcast(req: SignRequest): Promise<BroadcastResult> {
  const value = asObject('sign_and_broadcast', await invoke('sign_and_broadcast', { req }));
  return {
    txhash: asString('sign_and_broadcast', value.txhash),
    code: asCode('sign_and_broadcast', value.code),
    raw_log: typeof value.raw_log === 'string' ? value.raw_log : '',
    pending: value.pending === true,
  };
}

export async function emergencySweep(legs: SweepLeg[]): Promise<SweepLegResult[]> {
  const value = await invoke('emergency_sweep', { legs });
  if (!Array.isArray(value)) fail('emergency_sweep', 'expected a list');
  return value.map((item) => {
    const leg = asObject('emergency_sweep', item);
    return {
      prefix: asString('emergency_sweep', leg.prefix),
      denom: asString('emergency_sweep', leg.denom),
      to: typeof leg.to === 'string' ? leg.to : '',
      ok: leg.ok === true,
      txhash: asOptionalString('emergency_sweep', leg.txhash),
      code: leg.code === null || leg.code === undefined ? null : asCode('emergency_sweep', leg.code),
      pending: leg.pending === true,
      error: asOptionalString('emergency_sweep', leg.error),
    };
  });
}

export async function ethAccountInfo(address: string): Promise<EthAccountInfo> {
  const name = 'eth_account_info';
  const value = asObject(name, await invoke(name, { address }));
  return {
    chain_id: asDecimal(name, value.chain_id),
    nonce: asDecimal(name, value.nonce),
    balance_wei: asDecimal(name, value.balance_wei),
    base_fee_wei: asDecimal(name, value.base_fee_wei),
    max_priority_wei: asDecimal(name, value.max_priority_wei),
    code_present: value.code_present === true,
    ...(value.latest_nonce === undefined ? {} : { latest_nonce: asDecimal(name, value.latest_nonce) }),
  };
}

export const ethEstimateGas = async (req: EthEstimateRequest): Promise<string> =>
  asDecimal('eth_estimate_gas', await invoke('eth_estimate_gas', { req }));

export async function ethSignAndSend(req: EthTxRequest): Promise<string> {
  const value = asObject('eth_sign_and_send', await invoke('eth_sign_and_send', { req }));
  return asString('eth_sign_and_send', value.hash);
}

export async function ethTransactionReceipt(hash: string): Promise<EthReceiptStatus> {
  const name = 'eth_transaction_receipt';
  const value = asObject(name, await invoke(name, { hash }));
  if (value.state === 'pending') return { state: 'pending' };
  if (value.state !== 'success' && value.state !== 'reverted') fail(name, 'expected a receipt state');
  return { state: value.state, block_number: asString(name, value.block_number), block_hash: asString(name, value.block_hash) };
}

export async function emergencySweepEth(): Promise<EthSweepResult> {
  const name = 'emergency_sweep_eth';
  const value = asObject(name, await invoke(name, { rpc: null }));
  return {
    to: typeof value.to === 'string' ? value.to : '',
    value_wei: typeof value.value_wei === 'string' ? value.value_wei : '0',
    hash: asOptionalString(name, value.hash),
    error: asOptionalString(name, value.error),
  };
}

// ---- saved transactions and operations -----------------------------------------------------------

const TX_STATUSES = ['pending', 'included', 'failed', 'abandoned'];

export function transactionSummary(name: string, value: unknown): TransactionSummary {
  const item = asObject(name, value);
  if (!TX_STATUSES.includes(item.status as string)) fail(name, 'expected a transaction status');
  const outcome = isObject(item.outcome) ? item.outcome : null;
  return {
    id: asString(name, item.id),
    kind: item.kind === 'evm' ? 'evm' : 'cosmos',
    chain_id: typeof item.chain_id === 'string' ? item.chain_id : String(item.chain_id ?? ''),
    hash: asString(name, item.hash),
    status: item.status as TransactionSummary['status'],
    request: item.request,
    outcome: outcome === null ? null : {
      code: typeof outcome.code === 'number' ? outcome.code : 0,
      height: String(outcome.height ?? ''),
      block_hash: typeof outcome.block_hash === 'string' ? outcome.block_hash : null,
    },
    created_at_ms: Number.isSafeInteger(item.created_at_ms) && (item.created_at_ms as number) > 0 ? item.created_at_ms as number : null,
  };
}

export async function transactionList(): Promise<TransactionSummary[]> {
  const value = await invoke('transaction_list');
  if (!Array.isArray(value)) fail('transaction_list', 'expected a list');
  return value.map((item) => transactionSummary('transaction_list', item));
}

export async function transactionAbandon(id: string): Promise<TransactionSummary> {
  return transactionSummary('transaction_abandon', await invoke('transaction_abandon', { id }));
}

// Asks the chain again for a saved transaction's outcome; with `resend`, broadcasts its saved bytes
// once more after a new approval in the wallet's window (nothing new is signed).
export async function transactionReconcile(id: string, resend: boolean): Promise<TransactionSummary> {
  return transactionSummary('transaction_reconcile', await invoke('transaction_reconcile', { id, resend }));
}

const OPERATION_KINDS: readonly string[] = ['bond', 'lp', 'lp_join'];
const OPERATION_PHASES: readonly string[] = [
  'prepared', 'admission_pending', 'admitted', 'included', 'deposit_outcome_unknown', 'failed', 'abandoned', 'host_confirmed',
];

function operationFunding(name: string, value: unknown): OperationSummary['funding'][number] {
  const entry = asObject(name, value);
  const outcome = entry.outcome === null || entry.outcome === undefined ? null : asObject(name, entry.outcome);
  return {
    abandoned: entry.abandoned === true,
    hash: entry.hash,
    id: asString(name, entry.id),
    outcome: outcome === null ? null : {
      block_hash: typeof outcome.block_hash === 'string' ? outcome.block_hash : null,
      code: asCode(name, outcome.code),
      height: outcome.height,
    },
  };
}

// One saved operation as the recovery commands answer it; an unknown kind or phase word is refused
// rather than shown as something it is not.
export function operationSummary(name: string, value: unknown): OperationSummary {
  const item = asObject(name, value);
  if (!OPERATION_KINDS.includes(item.kind as string)) fail(name, 'expected an operation kind');
  if (!OPERATION_PHASES.includes(item.phase as string)) fail(name, 'expected an operation phase');
  if (!Array.isArray(item.funding)) fail(name, 'expected a funding list');
  return {
    id: asString(name, item.id),
    root: asString(name, item.root),
    kind: item.kind as OperationSummary['kind'],
    intent: item.intent,
    phase: item.phase as OperationSummary['phase'],
    receipt_root: asOptionalString(name, item.receipt_root),
    terminal_receipt: item.terminal_receipt ?? null,
    funding: item.funding.map((entry) => operationFunding(name, entry)),
  };
}

export async function operationList(): Promise<OperationSummary[]> {
  const name = 'operation_list';
  const value = await invoke(name);
  if (!Array.isArray(value)) fail(name, 'expected a list');
  return value.map((raw) => operationSummary(name, raw));
}

// Brings one operation forward: checks its deposits, submits it where it was not yet accepted
// (the wallet's window asks for approval) and looks for its outcome on the host chain.
export async function operationResume(id: string): Promise<OperationSummary> {
  return operationSummary('operation_resume', await invoke('operation_resume', { id }));
}

// Stops the wallet's own recovery of an operation after STOP is typed in the wallet's window.
export async function operationAbandon(id: string): Promise<OperationSummary> {
  return operationSummary('operation_abandon', await invoke('operation_abandon', { id }));
}

// Records a deposit made elsewhere for an operation; an empty hash lets the wallet search for it.
export async function operationImport(kind: 'bond' | 'lp', intent: unknown, txHash: string): Promise<OperationSummary> {
  return operationSummary('operation_import', await invoke('operation_import', { context: { kind, intent }, txHash }));
}

// The intake service's answer to a submitted bond or LP intent, after the wallet's window approved it.
export function intentReceipt(name: string, value: unknown): SorvatIntentReceipt {
  const item = asObject(name, value);
  return {
    accepted: asBoolean(name, item.accepted),
    duplicate: asBoolean(name, item.duplicate),
    receipt_id: typeof item.receipt_id === 'string' ? item.receipt_id : '',
    receipt_root: asString(name, item.receipt_root),
    message_root: asString(name, item.message_root),
    packet_root: typeof item.packet_root === 'string' ? item.packet_root : '',
    raw_log: typeof item.raw_log === 'string' ? item.raw_log : '',
  };
}

export async function submitBondIntent(intent: unknown): Promise<SorvatIntentReceipt> {
  return intentReceipt('sorvat_submit_bond_intent', await invoke('sorvat_submit_bond_intent', { req: { intent } }));
}

export async function submitLpIntent(intent: unknown): Promise<SorvatIntentReceipt> {
  return intentReceipt('sorvat_submit_lp_intent', await invoke('sorvat_submit_lp_intent', { req: { intent } }));
}

// ---- storage provider ---------------------------------------------------------------------------

function asSize(name: string, value: unknown): number {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0) fail(name, 'expected a size');
  return value;
}

export const providerDir = async (): Promise<string> => asString('provider_dir', await invoke('provider_dir'));

export async function providerList(blobDir: string): Promise<ProviderBlob[]> {
  const name = 'provider_list';
  const value = await invoke(name, { req: { blob_dir: blobDir } });
  if (!Array.isArray(value)) fail(name, 'expected a list');
  return value.map((raw) => {
    const item = asObject(name, raw);
    return { cid: asString(name, item.cid), size: asSize(name, item.size) };
  });
}

// The body goes as standard padded base64; the answer is the stored blob's size. `progress` hears
// how much of a large body the window has taken.
export async function providerIntakeStore(blobDir: string, cid: string, dataB64: string, progress: Progress = () => {}): Promise<number> {
  const name = 'provider_intake_store';
  return asSize(name, await invokeReporting(name, { req: { blob_dir: blobDir, cid, data_b64: dataB64 } }, progress));
}

export async function providerOnboardMaterial(ts: number): Promise<ProviderOnboardMaterial> {
  const name = 'provider_onboard_material';
  const item = asObject(name, await invoke(name, { ts }));
  if (typeof item.ts !== 'number' || !Number.isInteger(item.ts)) fail(name, 'expected a timestamp');
  return {
    provider_id: asString(name, item.provider_id),
    pubkey: asString(name, item.pubkey),
    sig: asString(name, item.sig),
    ts: item.ts,
  };
}

// The proof is the coordinator's to check: it is relayed exactly as the native side wrote it
// (the same object, its key order and numbers untouched); only a reply that is not an object is
// refused.
export async function providerProve(blobDir: string, challenge: Challenge): Promise<StorageProofJson> {
  const name = 'provider_prove';
  const proof = await invoke(name, { req: { blob_dir: blobDir, challenge } });
  asObject(name, proof);
  return proof;
}

// ---- the miner: this build has none, and says so when asked to start ---------------------------

export async function minerStart(req: MinerStartReq): Promise<void> {
  await invoke('miner_start', { req });
}

export async function minerStop(): Promise<void> {
  await invoke('miner_stop');
}

export async function minerRunning(): Promise<boolean> {
  const value = await invoke('miner_running');
  if (typeof value !== 'boolean') fail('miner_running', 'expected a boolean');
  return value;
}
