// The records that commands reply with, as the page reads them. The generated command map
// (generated/commands.ts) names them as the replies of the commands; the native side writes them.

import type { EthTxRequest, SwapListStage, SwapReconcileState } from './generated/commands';

// One account of the vault.
export interface AccountView {
  index: number;
  label: string;
  velk_address: string;
  eth_address: string | null;
  active: boolean;
  hidden: boolean;
}

// The emergency destinations; null where none is stored.
export interface SafeAddress {
  cosmos: string | null;
  eth: string | null;
}

export interface UpdateNotice {
  version: string;
  notes: string;
  download_page: string;
}

// The gas a Cosmos transaction would use, as the chain's simulation reported it.
export interface SimulateResult {
  gas_used: string;
}

// The outcome of a Cosmos broadcast: the transaction hash, the node's or the block's code and log,
// and whether the transaction was still waiting for a block when the wallet stopped asking.
export interface BroadcastResult {
  txhash: string;
  code: number;
  raw_log: string;
  pending: boolean;
}

// One transfer of a Cosmos emergency sweep: where it went (the safe address under the leg's
// prefix; empty when it could not be written so), and what became of it.
export interface SweepLegResult {
  prefix: string;
  denom: string;
  to: string;
  ok: boolean;
  txhash: string | null;
  code: number | null;
  pending: boolean;
  error: string | null;
}

// One saved operation (bond, LP deposit or LP join) with the phase worked out from its journal
// record and the saved transactions that fund it.
export type OperationPhase =
  | 'prepared'
  | 'admission_pending'
  | 'admitted'
  | 'included'
  | 'deposit_outcome_unknown'
  | 'failed'
  | 'abandoned'
  | 'host_confirmed';

// A funding entry: a linked saved transaction, or last the legacy funding receipt ("legacy:HASH",
// whose outcome has no block_hash and whose hash and height are as stored).
export interface OperationFunding {
  abandoned: boolean;
  hash: unknown;
  id: string;
  outcome: { block_hash?: string | null; code: number; height: unknown } | null;
}

export interface OperationSummary {
  id: string;
  root: string;
  kind: 'bond' | 'lp' | 'lp_join';
  intent: unknown;
  phase: OperationPhase;
  receipt_root: string | null;
  terminal_receipt: unknown;
  funding: OperationFunding[];
}

// One saved signed transaction with its status worked out from its outcome and abandonment.
export type TransactionStatus = 'pending' | 'included' | 'failed' | 'abandoned';

export interface TransactionOutcome {
  code: number;
  height: string;
  block_hash: string | null;
}

export interface TransactionSummary {
  id: string;
  kind: 'cosmos' | 'evm';
  chain_id: string;
  hash: string;
  status: TransactionStatus;
  request: unknown;
  outcome: TransactionOutcome | null;
  // When the wallet first saved it, in milliseconds since 1970; null for one saved before the
  // wallet kept that time.
  created_at_ms: number | null;
}

// What a transaction form needs of an Ethereum or Polygon account; numbers are decimal strings.
export interface EthAccountInfo {
  chain_id: string;
  // The node's pending count: the next nonce counting the account's transactions still waiting.
  nonce: string;
  // The latest count: the next nonce the chain will mine (absent from an older wallet's answer).
  latest_nonce?: string;
  balance_wei: string;
  base_fee_wei: string;
  max_priority_wei: string;
  code_present: boolean;
}

// Whether a transaction is mined, and how it ended.
export type EthReceiptStatus =
  | { state: 'pending' }
  | { state: 'success' | 'reverted'; block_number: string; block_hash: string };

// The hash of a sent EVM transaction.
export interface EthSendResult {
  hash: string;
}

// The outcome of the ETH emergency sweep; `error` says why nothing was sent.
export interface EthSweepResult {
  to: string;
  value_wei: string;
  hash: string | null;
  error: string | null;
}

// The intake service's answer to a bond or LP intent (or the answer journaled with the operation
// when it was submitted before): whether it accepted it (or had it already), its receipt
// identifiers and reason tag ("" when it gave none), and the intent's two roots as checked.
// Server texts, shown as plain text only.
export interface SorvatIntentReceipt {
  accepted: boolean;
  duplicate: boolean;
  receipt_id: string;
  receipt_root: string;
  message_root: string;
  packet_root: string;
  raw_log: string;
}

// The intake service's answer to a withdraw request: whether it accepted it (or had it already),
// its receipt identifiers and reason tag ("" when it gave none), the address that signed and the
// interchain account as sent. Server texts, shown as plain text only.
export interface SorvatWithdrawReceipt {
  accepted: boolean;
  duplicate: boolean;
  receipt_id: string;
  receipt_root: string;
  sorvat_wallet: string;
  host_account: string;
  raw_log: string;
}

// ---- storage provider ---------------------------------------------------------------------------

// One stored blob: "sha256:" + its 64 lower-case hex digits, and its size in bytes.
export interface ProviderBlob {
  cid: string;
  size: number;
}

// The signed onboarding statement's parts, passed on to the provider coordinator unchanged.
export interface ProviderOnboardMaterial {
  provider_id: string;
  pubkey: string;
  sig: string;
  ts: number;
}

// One step of a chunk's inclusion path: the side of the sibling ("left" or "right") and its hash.
export interface MerklePathStepJson {
  Direction: string;
  SiblingHash: string;
}

// The possession proof of one chunk: the challenge's identifiers, the chunk's leaf hash, the
// blob's Merkle root, the inclusion path and the chunk in standard base64.
export interface MerklePossessionProofJson {
  CID: string;
  ContractID: string;
  LeafBytes: string;
  LeafHash: string;
  LeafIndex: number;
  Nonce: string;
  Path: MerklePathStepJson[];
  ProofID: string;
  ProviderID: string;
  ReasonTag: string;
  ReplicaID: string;
  RootHash: string;
  WorldviewID: string;
}

// The answer to a storage challenge, relayed to the coordinator exactly as the native side wrote
// it. `MerkleProof` only in the "cryptographic_storage_proof" family.
export interface StorageProofJson {
  ArchiveClass: string;
  BytesProved: number;
  CID: string;
  ChallengeHash: string;
  CommitmentHash: string;
  ContractID: string;
  Epoch: number;
  EvidenceHash: string;
  MerkleProof?: MerklePossessionProofJson;
  Primitive: string;
  ProofFamily: string;
  ProofSizeBytes: number;
  ProviderID: string;
  ReplicaID: string;
  VerdictID: string;
  WorldviewID: string;
}

// The served range of a retrieval proof.
export interface RetrievalResponseJson {
  CID: string;
  ChallengeID: string;
  ChunkHash: string;
  ContractID: string;
  EndByte: number;
  ProviderID: string;
  ReasonTag: string;
  ResponseHash: string;
  ResponseID: string;
  ServedHeight: number;
  SessionID: string;
  StartByte: number;
  WorldviewID: string;
}

// The answer to a retrieval challenge. Declared for the command types only: the page does not
// ask for retrievals.
export interface RetrievalProofJson {
  ChallengeHash: string;
  EvidenceHash: string;
  PossessionProof: MerklePossessionProofJson;
  Primitive: string;
  Response: RetrievalResponseJson;
  VerdictID: string;
  WorldviewID: string;
}
// ---- EVM vault swaps ----------------------------------------------------------------------------

// What the page sends to prepare a swap: the payment and the review the user approves with it.
export type { EvmVaultSwapPrepareRequest, EvmVaultSwapReview } from './generated/commands';

// What a swap's payment is bound to; every member a text as stored.
export interface EvmVaultSwapBinding {
  chain_id: string;
  nonce: string;
  owner: string;
  source_amount_base_units: string;
  rail: string;
  route_id: string;
  target_asset: string;
  target_denom: string;
  recipient: string;
  min_output_base: string;
  pool: string;
  tx_to: string;
  account_id: string;
  pay_denom: string;
}

// The user's authorization of the payment.
export interface EvmVaultSwapAuthorization {
  schema: string;
  proof_kind: string;
  pay_tx: string;
  evidence_ref: string;
  binding: EvmVaultSwapBinding;
}

// The payment transaction's fields as texts: those of the request that made it, without an endpoint.
export type EvmVaultSwapStoredTx = Omit<EthTxRequest, 'rpc'>;

// How the payment ended on its chain, signed by the owner.
export interface EvmVaultSwapSourceOutcome {
  schema: string;
  verification: string;
  chain_id: string;
  pay_tx: string;
  outcome: string;
  finalized_block_number: string;
  finalized_block_hash: string;
  finality_method: string;
  finalized_head_number: string;
  finality_confirmations: number;
  observed_at_unix_ms: number;
  outcome_ref: string;
  native_signer: string;
  native_signature: string;
}

// The bridge's delivery, signed by the owner; the three assigned-vault details may be absent.
export interface EvmVaultSwapDeliveryEvidence {
  schema: string;
  verification: string;
  bridge_origin: string;
  endpoint_path: string;
  pay_tx: string;
  authorization_evidence_ref: string;
  target_asset: string;
  target_denom: string;
  recipient: string;
  source_amount_base_units: string;
  min_output_base: string;
  assigned_vault: string;
  assigned_vault_account_ref?: string;
  assigned_vault_intake?: string;
  assigned_vault_query_block?: string;
  delivery_denom: string;
  output_base: string;
  delivery_ref: string;
  proof_kind: string;
  bridge_response_json: string;
  bridge_response_sha256: string;
  fetched_at_unix_ms: number;
  delivery_evidence_ref: string;
  native_signer: string;
  native_signature: string;
}

// Why a swap whose payment could never be made was closed, signed by the owner: the chain's
// count of the owner's transactions past the payment's nonce, and no receipt of the payment.
export interface EvmVaultSwapClosure {
  schema: string;
  verification: string;
  chain_id: string;
  pay_tx: string;
  nonce: string;
  observed_transaction_count: string;
  endpoints_asked: number;
  observed_at_unix_ms: number;
  closure_ref: string;
  native_signer: string;
  native_signature: string;
}

// One swap as the journal holds it, without its schema and its signed transaction.
export interface EvmVaultSwapRecordView {
  status: string;
  created_at_unix_ms: number;
  pay_tx: string;
  raw_tx_sha256: string;
  tx: EvmVaultSwapStoredTx;
  binding: EvmVaultSwapBinding;
  authorization: EvmVaultSwapAuthorization;
  source_outcome?: EvmVaultSwapSourceOutcome;
  delivery?: EvmVaultSwapDeliveryEvidence;
  closure?: EvmVaultSwapClosure;
}

// The stages a list item shows with its record, and the states one evm_vault_swap_reconcile call
// can answer, both as the wallet lists them (generated). "delivered", "source_reverted_manual",
// "closed_never_mined" and "left_receipt_gone" are final; "never_minable" (the payment's nonce was
// used by another transaction) and "nonce_gap" (its nonce stands above the chain's count) wait for
// the person, who may close the swap, and "receipt_gone" (a paid payment two nodes no longer show)
// for the person, who may leave it; the page calls again after any other.
export type EvmVaultSwapStage = SwapListStage;
export type EvmVaultSwapReconcileState = SwapReconcileState;

// The answer of evm_vault_swap_reconcile: the record at the end of the call, the state reached,
// and why the call stopped short of a final state (absent when there is nothing to say).
export interface EvmVaultSwapReconcileResult {
  record: EvmVaultSwapRecordView;
  reconcile_state: EvmVaultSwapReconcileState;
  error?: string;
}

// One swap at its stage as evm_vault_swap_list answers it: what a list shows of its record (when,
// how much, which way, to whom). The whole record comes with prepare and reconcile.
export interface EvmVaultSwapListRow {
  status: EvmVaultSwapStage;
  pay_tx: string;
  created_at_unix_ms: number;
  chain_id: string;
  rail: string;
  source_amount_base_units: string;
  pay_denom: string;
  target_asset: string;
  recipient: string;
}

// One item of evm_vault_swap_list: a swap at its stage, or a swap the journal could not read, tell
// apart or show, with its payment hash and the reason.
export type EvmVaultSwapListItem = EvmVaultSwapListRow | { status: 'needs_reconcile'; pay_tx: string; detail: string };
