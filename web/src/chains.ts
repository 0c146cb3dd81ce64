import { ASSET_UNITS, type AssetUnit } from './generated/commands';

// The Cosmos chains the page reads and signs on. The REST endpoints are the hosts that the page's
// content security policy lets it reach (the main chain's host); the wallet also refuses to sign
// for an endpoint outside the maker's domain, so an endpoint here must be on it.

export interface CosmosChain {
  id: string;
  name: string;
  prefix: string;
  chainId: string;
  rest: string;
  // The staking and fee denomination and how a person reads it.
  denom: string;
  symbol: string;
  decimals: number;
  // Fee per unit of gas, as a fraction of base units: fee = ceil(gas * num / den).
  gasPrice: { num: bigint; den: bigint };
}

// A coin as the wallet's own table names it (the approval window reads the same rows).
export function coinOf(denom: string): AssetUnit {
  const unit = ASSET_UNITS.find((row) => row.denom === denom);
  if (unit === undefined) throw new Error(`the wallet's coin table has no ${denom}`);
  return { denom: unit.denom, symbol: unit.symbol, decimals: unit.decimals };
}

export const HOME_CHAIN: CosmosChain = {
  id: 'velk',
  name: 'VELK',
  prefix: 'velk',
  chainId: 'velk',
  rest: 'https://uvelk.io/api',
  ...coinOf('uvelk'),
  gasPrice: { num: 25n, den: 1000n },
};

// The staking chain: it keeps the wallet's interchain accounts on the host chains and acts through
// them on the wallet's behalf.
export const STAKING_CHAIN: CosmosChain = {
  id: 'sorvat',
  name: 'Sorvat',
  prefix: 'sorvat',
  chainId: 'sorvat-1',
  rest: 'https://sorvat.uvelk.io/rest',
  ...coinOf('usorvat'),
  gasPrice: { num: 25n, den: 1000n },
};

// The host chains on which the staking chain may hold an interchain account, with the coin the
// account stakes there.
export interface HostChain {
  chainId: string;
  name: string;
  denom: string;
  symbol: string;
  decimals: number;
}

export const HOST_CHAINS: HostChain[] = [
  { chainId: 'osmosis-1', name: 'Osmosis', ...coinOf('uosmo') },
  { chainId: 'cosmoshub-4', name: 'Cosmos Hub', ...coinOf('uatom') },
  { chainId: 'celestia', name: 'Celestia', ...coinOf('utia') },
  { chainId: 'akashnet-2', name: 'Akash', ...coinOf('uakt') },
  { chainId: 'axelar-dojo-1', name: 'Axelar', ...coinOf('uaxl') },
  { chainId: 'lava-mainnet-1', name: 'Lava', ...coinOf('ulava') },
];

export const COSMOS_CHAINS: CosmosChain[] = [HOME_CHAIN];

// ---- Governance chains: endpoints of the page's own choosing -----------------------------------
// The wallet signs a plain governance vote on Akash ("governancevote") and on Axelar
// ("axelargovernancevote"), and only through an endpoint on the maker's domain. No such endpoint
// is published for either chain, so these two are the page's choice, laid out like the staking
// chain's ("https://<chain>.uvelk.io/rest"), and named in the wallet's page hosts so the page may
// reach them. Change them here and in the wallet's settings together.
export const AKASH_CHAIN: CosmosChain = {
  id: 'akash',
  name: 'Akash',
  prefix: 'akash',
  chainId: 'akashnet-2',
  rest: 'https://akash.uvelk.io/rest',
  ...coinOf('uakt'),
  gasPrice: { num: 25n, den: 1000n },
};

export const AXELAR_CHAIN: CosmosChain = {
  id: 'axelar',
  name: 'Axelar',
  prefix: 'axelar',
  chainId: 'axelar-dojo-1',
  rest: 'https://axelar.uvelk.io/rest',
  ...coinOf('uaxl'),
  gasPrice: { num: 25n, den: 1000n },
};

// The chains the Governance tab votes on, with the intent kind each one's vote is signed as.
export const GOVERNANCE_CHAINS: { chain: CosmosChain; voteKind: 'governancevote' | 'axelargovernancevote' }[] = [
  { chain: AKASH_CHAIN, voteKind: 'governancevote' },
  { chain: AXELAR_CHAIN, voteKind: 'axelargovernancevote' },
];

// Ethereum mainnet through the wallet's default endpoint ("rpc" left out).
export const ETH_DECIMALS = 18;
export const ETH_SYMBOL = 'ETH';
