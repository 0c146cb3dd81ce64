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
