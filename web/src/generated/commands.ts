// The page's view of the native commands: every command name with the arguments it takes and
// the reply it gives. Generated from the command list by velk_gen_commands; do not edit.
// After changing a command, run scripts/gen-commands.

import type { AccountView, BroadcastResult, EthAccountInfo, EthReceiptStatus, EthSendResult, EthSweepResult, EvmVaultSwapListItem, EvmVaultSwapReconcileResult, EvmVaultSwapRecordView, OperationSummary, ProviderBlob, ProviderOnboardMaterial, RetrievalProofJson, SafeAddress, SimulateResult, SorvatIntentReceipt, SorvatWithdrawReceipt, StorageProofJson, SweepLegResult, TransactionSummary, UpdateNotice } from '../records';

export interface Challenge {
  verdict_id: string;
  contract_id: string;
  provider_id: string;
  cid: string;
  replica_id: string;
  archive_class: string;
  proof_family: string;
  worldview_id: string;
  challenge_nonce: string;
  proof_id?: string;
  reason_tag?: string;
  primitive?: string;
  epoch?: number;
  proof_size_bytes?: number;
  leaf_index?: number | null;
}

export interface Context {
  kind: unknown;
  intent: unknown;
}

export interface EthEstimateRequest {
  from: string;
  to: string;
  value: string;
  data: string;
  rpc?: string | null;
}

export interface EthTxRequest {
  chain_id: string;
  nonce: string;
  max_priority_fee_per_gas: string;
  max_fee_per_gas: string;
  gas_limit: string;
  to: string;
  value: string;
  data: string;
  rpc?: string | null;
}

export interface EvmVaultSwapPrepareRequest {
  tx: EthTxRequest;
  review: EvmVaultSwapReview;
}

export interface EvmVaultSwapReview {
  owner: string;
  source_amount_base_units: string;
  rail: string;
  route_id: string;
  target_asset: string;
  target_denom: string;
  recipient: string;
  min_output_base: string;
  pool: string;
  account_id: string;
  pay_denom: string;
}

export interface MinerStartReq {
  host: string;
  port?: number | null;
  account: string;
  threads?: number | null;
  light?: boolean | null;
}

export interface ProviderAuditReq {
  blob_dir: string;
  cid: string;
  offset: number;
  len: number;
}

export interface ProviderListReq {
  blob_dir: string;
}

export interface ProviderProveReq {
  blob_dir: string;
  challenge: Challenge;
}

export interface ProviderRetrieveReq {
  blob_dir: string;
  challenge: RetrievalChallenge;
}

export interface ProviderStoreReq {
  blob_dir: string;
  cid: string;
  data_b64: string;
}

export interface RetrievalChallenge {
  verdict_id: string;
  challenge_id: string;
  session_id: string;
  receipt_id: string;
  response_id: string;
  contract_id: string;
  cid: string;
  provider_id: string;
  replica_id: string;
  worldview_id: string;
  nonce: string;
  random_seed_hash: string;
  start_byte: number;
  end_byte: number;
  opened_height: number;
  served_height: number;
  proof_id: string;
  reason_tag?: string;
  primitive?: string;
}

export interface Review {
  routeId: string;
  sourceAsset: string;
  targetAsset: string;
  targetDenom: string;
  sourceDenom: string;
  sourceAmountBaseUnits: string;
  sourceAddress: string;
  recipient: string;
  paymentAddress: string;
  sourceDecimals: number;
  targetDecimals: number;
  quoteId: string;
  targetAmountBaseUnits: string;
  targetAmountTokens: string;
  expiresAtMs: number;
}

export interface SetSafeRequest {
  cosmos?: string | null;
  eth?: string | null;
}

export interface SignRequest {
  operation_context?: Context | null;
  bridge_quote?: Review | null;
  prefix: string;
  rest: string;
  chain_id: string;
  account_number: string;
  sequence: string;
  fee_denom: string;
  fee_amount: string;
  gas_limit: string;
  memo: string;
  intent: unknown;
  fee_granter?: string | null;
  rpc?: string | null;
}

export interface SimulateRequest {
  prefix: string;
  rest: string;
  chain_id: string;
  account_number: string;
  sequence: string;
  fee_denom: string;
  intent: unknown;
}

export interface SorvatBondIntentSubmitRequest {
  intent: unknown;
}

export interface SorvatWithdrawRequestSubmitRequest {
  host_id: string;
  host_account: string;
}

export interface SweepLeg {
  prefix: string;
  rest: string;
  chain_id: string;
  account_number: string;
  sequence: string;
  denom: string;
  amount: string;
  fee_denom: string;
  fee_amount: string;
  gas_limit: string;
}

// The arguments of a command that takes none.
export type NoArgs = Record<string, never>;

export type CommandName =
  | 'account_add'
  | 'account_address'
  | 'account_retire'
  | 'account_select'
  | 'account_set_label'
  | 'accounts_list'
  | 'app_version'
  | 'basis_load'
  | 'basis_save'
  | 'device_can_sign'
  | 'emergency_sweep'
  | 'emergency_sweep_eth'
  | 'eth_account_info'
  | 'eth_address'
  | 'eth_estimate_gas'
  | 'eth_sign_and_send'
  | 'eth_transaction_receipt'
  | 'evm_vault_swap_list'
  | 'evm_vault_swap_prepare'
  | 'evm_vault_swap_reconcile'
  | 'get_safe_address'
  | 'miner_running'
  | 'miner_start'
  | 'miner_stop'
  | 'operation_abandon'
  | 'operation_import'
  | 'operation_list'
  | 'operation_resume'
  | 'provider_audit_stripe'
  | 'provider_dir'
  | 'provider_intake_store'
  | 'provider_list'
  | 'provider_onboard_material'
  | 'provider_prove'
  | 'provider_retrieve'
  | 'set_safe_address'
  | 'sign_and_broadcast'
  | 'simulate'
  | 'sorvat_submit_bond_intent'
  | 'sorvat_submit_lp_intent'
  | 'sorvat_submit_withdraw_request'
  | 'streaming_requester_public_key'
  | 'transaction_abandon'
  | 'transaction_list'
  | 'transaction_reconcile'
  | 'update_notice'
  | 'vault_keep_alive'
  | 'vault_lock'
  | 'vault_secure'
  | 'vault_status'
  | 'vault_unlocked'
  | 'view_address';

export interface Commands {
  account_add: { args: { label: string }; reply: AccountView };
  account_address: { args: { prefix: string }; reply: string };
  account_retire: { args: { index: number; hidden: boolean }; reply: null };
  account_select: { args: { index: number }; reply: null };
  account_set_label: { args: { index: number; label: string }; reply: null };
  accounts_list: { args: NoArgs; reply: AccountView[] };
  app_version: { args: NoArgs; reply: string };
  basis_load: { args: { key: string }; reply: string };
  basis_save: { args: { key: string; json: string }; reply: null };
  device_can_sign: { args: NoArgs; reply: boolean };
  emergency_sweep: { args: { legs: SweepLeg[] }; reply: SweepLegResult[] };
  emergency_sweep_eth: { args: { rpc?: string | null }; reply: EthSweepResult };
  eth_account_info: { args: { address: string; rpc?: string | null }; reply: EthAccountInfo };
  eth_address: { args: NoArgs; reply: string };
  eth_estimate_gas: { args: { req: EthEstimateRequest }; reply: string };
  eth_sign_and_send: { args: { req: EthTxRequest }; reply: EthSendResult };
  eth_transaction_receipt: { args: { hash: string; rpc?: string | null }; reply: EthReceiptStatus };
  evm_vault_swap_list: { args: { unfinished?: boolean | null; limit?: number | null; after?: string | null }; reply: EvmVaultSwapListItem[] };
  evm_vault_swap_prepare: { args: { req: EvmVaultSwapPrepareRequest }; reply: EvmVaultSwapRecordView };
  evm_vault_swap_reconcile: { args: { payTx: string; rpc?: string | null; close?: boolean | null }; reply: EvmVaultSwapReconcileResult };
  get_safe_address: { args: NoArgs; reply: SafeAddress };
  miner_running: { args: NoArgs; reply: boolean };
  miner_start: { args: { req: MinerStartReq }; reply: never };
  miner_stop: { args: NoArgs; reply: null };
  operation_abandon: { args: { id: string }; reply: OperationSummary };
  operation_import: { args: { context: Context; txHash: string }; reply: OperationSummary };
  operation_list: { args: NoArgs; reply: OperationSummary[] };
  operation_resume: { args: { id: string }; reply: OperationSummary };
  provider_audit_stripe: { args: { req: ProviderAuditReq }; reply: string };
  provider_dir: { args: NoArgs; reply: string };
  provider_intake_store: { args: { req: ProviderStoreReq }; reply: number };
  provider_list: { args: { req: ProviderListReq }; reply: ProviderBlob[] };
  provider_onboard_material: { args: { ts: number }; reply: ProviderOnboardMaterial };
  provider_prove: { args: { req: ProviderProveReq }; reply: StorageProofJson };
  provider_retrieve: { args: { req: ProviderRetrieveReq }; reply: RetrievalProofJson };
  set_safe_address: { args: { req: SetSafeRequest }; reply: null };
  sign_and_broadcast: { args: { req: SignRequest }; reply: BroadcastResult };
  simulate: { args: { req: SimulateRequest }; reply: SimulateResult };
  sorvat_submit_bond_intent: { args: { req: SorvatBondIntentSubmitRequest }; reply: SorvatIntentReceipt };
  sorvat_submit_lp_intent: { args: { req: SorvatBondIntentSubmitRequest }; reply: SorvatIntentReceipt };
  sorvat_submit_withdraw_request: { args: { req: SorvatWithdrawRequestSubmitRequest }; reply: SorvatWithdrawReceipt };
  streaming_requester_public_key: { args: NoArgs; reply: string };
  transaction_abandon: { args: { id: string }; reply: TransactionSummary };
  transaction_list: { args: NoArgs; reply: TransactionSummary[] };
  transaction_reconcile: { args: { id: string; resend: boolean }; reply: TransactionSummary };
  update_notice: { args: NoArgs; reply: UpdateNotice };
  vault_keep_alive: { args: NoArgs; reply: number };
  vault_lock: { args: NoArgs; reply: null };
  vault_secure: { args: { action: string; words?: number | null }; reply: null };
  vault_status: { args: NoArgs; reply: boolean };
  vault_unlocked: { args: NoArgs; reply: boolean };
  view_address: { args: { prefix: string }; reply: string };
}

export type Args<N extends CommandName> = Commands[N]['args'];
export type Reply<N extends CommandName> = Commands[N]['reply'];

// The vault-swap journal's fixed values: the pool that every swap pays, and the rails with what
// each fixes (a route is route_prefix + the target asset in lower case + "-opening"; an empty
// target_asset takes any asset).
export const SWAP_POOL_ADDRESS = '0x3445b025977ca236335563117b4a69789d0889a4';

export interface SwapRail {
  rail: string;
  chain_id: string;
  route_prefix: string;
  pay_denom: string;
  target_asset: string;
  target_denom: string;
}

export const SWAP_RAILS: readonly SwapRail[] = [
  { rail: 'eth-cosmos', chain_id: '1', route_prefix: 'ethereum-eth-', pay_denom: 'ueth', target_asset: '', target_denom: '' },
  { rail: 'pol-cosmos', chain_id: '137', route_prefix: 'polygon-pol-', pay_denom: 'upol', target_asset: '', target_denom: '' },
  { rail: 'eth-pol', chain_id: '1', route_prefix: 'ethereum-eth-', pay_denom: 'ueth', target_asset: 'POL', target_denom: 'upol' },
  { rail: 'pol-eth', chain_id: '137', route_prefix: 'polygon-pol-', pay_denom: 'upol', target_asset: 'ETH', target_denom: 'ueth' },
];

// The vault swap's states as the wallet answers them: the record statuses a list item shows with
// its record, and the states one evm_vault_swap_reconcile call can answer, in the wallet's order.
export const SWAP_LIST_STAGES = [
  'prepared',
  'source_succeeded',
  'source_reverted_manual',
  'delivered',
  'closed_never_mined',
  'left_receipt_gone',
] as const;
export type SwapListStage = (typeof SWAP_LIST_STAGES)[number];

export const SWAP_RECONCILE_STATES = [
  'pending',
  'accepted',
  'source_succeeded',
  'source_reverted_manual',
  'delivered',
  'outcome_unknown',
  'never_minable',
  'closed_never_mined',
  'nonce_gap',
  'receipt_gone',
  'left_receipt_gone',
] as const;
export type SwapReconcileState = (typeof SWAP_RECONCILE_STATES)[number];

// The wallet's own texts about closing a swap whose payment cannot be mined (or leaving a paid one
// whose payment nodes no longer show): its refusals (written for the person), the sentence that
// ends a nonce gap's text when a node holds the payment (closing is refused then), and what stands
// between an endpoint's name and its own error when one of the two endpoints the wallet asks could
// not answer.
export const SWAP_CLOSE_REFUSALS: readonly string[] = [
  'Closing was not confirmed; the swap stays open',
  'Only a prepared swap whose payment cannot be mined may be closed; this swap is not one',
  'Two nodes did not both show that this payment cannot be mined (its nonce is the next one the chain will mine, or a node knows the payment); the swap stays open',
  'Leaving was not confirmed; the swap stays open',
  'Two nodes did not both show that this paid payment is gone (a node still knows it, or does not count its nonce used); the swap stays open: check its delivery',
];
export const SWAP_GAP_HELD = 'A node holds this payment and will mine it then.';
export const SWAP_ENDPOINT_COULD_NOT_ANSWER = ' could not answer: ';

// The settings the page builds operations from, the wallet's own values: the validator a bond to
// each host chain delegates to, the account a deposit is paid to on each funding chain, the coins
// of the venue pool (in byte order) with the coin the migration converts into one of them, and the
// Osmosis endpoint the page asks for join quotes and balances, the one the wallet re-quotes on.
export const BOND_VALIDATORS: Readonly<Record<string, string>> = {
  celestia: 'celestiavaloper1ssfcx86gj4qpfha4x3z2k37dwktpz32afkgwsm',
  'osmosis-1': 'osmovaloper13h0f8u6supv0mwds8npvf8jjyg8g2a4lud6n8c',
  'akashnet-2': 'akashvaloper1xpw0mf2edts5j0gl29aw75w7gk92ug338tzp2r',
  'cosmoshub-4': 'cosmosvaloper1mml6vlc7etzxddqd2k0yaw4360muvdvlc2nj82',
  'axelar-dojo-1': 'axelarvaloper1cuwt7sv58z8xepw7esru2tt3yvz504lsyaghqv',
  'lava-mainnet-1': 'lava@valoper1s7a4mt8a892knc4pmqfdquwh3ywyw73jxj5vvy',
};

export const DEPOSIT_ACCOUNTS = {
  sorvat: 'sorvat1rpt4mfxh46jy3ytuygfjr8phk9jtqhsv29t3nr',
  bridge: 'bridge17suf2mcq50e8rd6dxn29se5246jxyjsk544s5a',
  home: 'velk18kjpykemc4q3eqmtvgjttwvs0v8ctamv9xphqr',
} as const;

export const VENUE_ASSETS: readonly string[] = [
  'ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378',
  'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2',
  'ibc/698350B8A61D575025F3ED13E9AC9C0F45C89DEFE92F76D5838F1D3C1A7FF7C9',
  'ibc/794C7D7F3B857713878A3A1927251FA6AC1EEE520424C1F6FAFE9BA26D476138',
  'ibc/C140AFD542AE77BD7DCC83F13FDD8C5E5BB8C4929785E6EC2F4C636F98F17901',
  'ibc/D79E7D83AB399BFFF93433E54FAA480C191248FC556924A2A8351AE2638B3877',
  'ibc/EA1D43981D5C9A1C4AAEA9C23BB1D4FA126BA9BC7020A25E0AE4AA841EA25DC5',
  'uosmo',
];
export const VENUE_CONVERT_FROM = 'ibc/498A0751C798A0D9A389AA3691123DADA57DAA4FE165D5C75894505B876BA6E4';

export const OSMOSIS_RPC = 'https://osmosis.uvelk.io';

// The beginnings of the native texts that say a peer could not be reached, with the kind of peer.
export type NetworkPeer = 'chain' | 'ethereum' | 'intake' | 'bridge';

export const NETWORK_FAILURES: readonly { prefix: string; peer: NetworkPeer }[] = [
  { prefix: 'transaction query failed: ', peer: 'chain' },
  { prefix: 'transaction query body failed: ', peer: 'chain' },
  { prefix: 'eth rpc request failed: ', peer: 'ethereum' },
  { prefix: 'Sorvat intake request failed: ', peer: 'intake' },
  { prefix: 'Sorvat LP intake request failed: ', peer: 'intake' },
  { prefix: 'Bridge delivery request failed: ', peer: 'bridge' },
];

// The HTTP client's own descriptions of a peer that could not be reached: a native text is one
// of them, or ends with ": " and one of them.
export const UNREACHABLE_PEER_TEXTS: readonly string[] = [
  'Couldn\'t resolve proxy name',
  'Couldn\'t resolve host name',
  'Couldn\'t connect to server',
  'SSL connect error',
  'Failed sending data to the peer',
  'Failure when receiving data from the peer',
];

// The wallet's table of coins, from which the approval window names amounts: the Cosmos coins by
// denomination, the IBC denominations on Osmosis of the venue's coins with the denomination of
// the coin each carries, the digits of an Osmosis pool share, and the assets the bridge quotes.
export interface AssetUnit {
  denom: string;
  symbol: string;
  decimals: number;
}

export const ASSET_UNITS: readonly AssetUnit[] = [
  { denom: 'uvelk', symbol: 'VELK', decimals: 6 },
  { denom: 'usorvat', symbol: 'SORVAT', decimals: 6 },
  { denom: 'ubridge', symbol: 'BRIDGE', decimals: 6 },
  { denom: 'uatom', symbol: 'ATOM', decimals: 6 },
  { denom: 'uosmo', symbol: 'OSMO', decimals: 6 },
  { denom: 'utia', symbol: 'TIA', decimals: 6 },
  { denom: 'uakt', symbol: 'AKT', decimals: 6 },
  { denom: 'uaxl', symbol: 'AXL', decimals: 6 },
  { denom: 'ulava', symbol: 'LAVA', decimals: 6 },
  { denom: 'uusdc', symbol: 'USDC', decimals: 6 },
  { denom: 'stuatom', symbol: 'stATOM', decimals: 6 },
  { denom: 'stutia', symbol: 'stTIA', decimals: 6 },
  { denom: 'weth-wei', symbol: 'WETH.axl', decimals: 18 },
];

export const OSMOSIS_IBC: Readonly<Record<string, string>> = {
  'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2': 'uatom',
  'ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378': 'ulava',
  'ibc/498A0751C798A0D9A389AA3691123DADA57DAA4FE165D5C75894505B876BA6E4': 'uusdc',
  'ibc/698350B8A61D575025F3ED13E9AC9C0F45C89DEFE92F76D5838F1D3C1A7FF7C9': 'stutia',
  'ibc/C140AFD542AE77BD7DCC83F13FDD8C5E5BB8C4929785E6EC2F4C636F98F17901': 'stuatom',
  'ibc/D79E7D83AB399BFFF93433E54FAA480C191248FC556924A2A8351AE2638B3877': 'utia',
  'ibc/EA1D43981D5C9A1C4AAEA9C23BB1D4FA126BA9BC7020A25E0AE4AA841EA25DC5': 'weth-wei',
};

export const POOL_SHARE_DECIMALS = 18;

export const BRIDGE_ASSET_UNITS: readonly AssetUnit[] = [
  { denom: 'uinj', symbol: 'INJ', decimals: 18 },
  { denom: 'ueth', symbol: 'ETH', decimals: 18 },
  { denom: 'upol', symbol: 'POL', decimals: 18 },
  { denom: 'ubtc', symbol: 'BTC', decimals: 8 },
  { denom: 'uakt', symbol: 'AKT', decimals: 6 },
  { denom: 'utia', symbol: 'TIA', decimals: 6 },
  { denom: 'uaxl', symbol: 'AXL', decimals: 6 },
  { denom: 'usteth', symbol: 'STETH', decimals: 18 },
  { denom: 'uatom', symbol: 'ATOM', decimals: 6 },
  { denom: 'uosmo', symbol: 'OSMO', decimals: 6 },
  { denom: 'uusdc', symbol: 'USDC', decimals: 6 },
  { denom: 'upaxg', symbol: 'PAXG', decimals: 18 },
  { denom: 'untrn', symbol: 'NTRN', decimals: 6 },
  { denom: 'adydx', symbol: 'DYDX', decimals: 18 },
  { denom: 'ustrd', symbol: 'STRD', decimals: 6 },
  { denom: 'uzeph', symbol: 'ZEPH', decimals: 12 },
  { denom: 'ulava', symbol: 'LAVA', decimals: 6 },
  { denom: 'ureth', symbol: 'RETH', decimals: 18 },
  { denom: 'ueeth', symbol: 'EETH', decimals: 18 },
];
