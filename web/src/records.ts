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
