// The records that commands reply with, as the page reads them. The generated command map
// (generated/commands.ts) names them as the replies of the commands; the native side writes them.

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

// What a transaction form needs of an Ethereum or Polygon account; numbers are decimal strings.
export interface EthAccountInfo {
  chain_id: string;
  nonce: string;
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
