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

export const HOME_CHAIN: CosmosChain = {
  id: 'velk',
  name: 'VELK',
  prefix: 'velk',
  chainId: 'velk',
  rest: 'https://uvelk.io/api',
  denom: 'uvelk',
  symbol: 'VELK',
  decimals: 6,
  gasPrice: { num: 25n, den: 1000n },
};

export const COSMOS_CHAINS: CosmosChain[] = [HOME_CHAIN];

// Ethereum mainnet through the wallet's default endpoint ("rpc" left out).
export const ETH_DECIMALS = 18;
export const ETH_SYMBOL = 'ETH';
