// The names a person reads for the denominations the page meets: a chain's own coin by its
// symbol, an Osmosis pool's shares as "pool 3492 shares", an IBC denomination on Osmosis by the
// asset it carries where the page knows it, else shortened (the full name goes under Details).

import { AKASH_CHAIN, AXELAR_CHAIN, HOME_CHAIN, HOST_CHAINS, STAKING_CHAIN } from './chains';

export interface Asset {
  // What a person reads: "ATOM", "pool 3492 shares".
  name: string;
  // Digits after the point of one whole unit; null when the page does not know them.
  decimals: number | null;
  // True when `name` is a shortened form of the denomination itself.
  shortened: boolean;
}

const CHAIN_COINS: { denom: string; symbol: string; decimals: number }[] = [
  HOME_CHAIN, STAKING_CHAIN, AKASH_CHAIN, AXELAR_CHAIN, ...HOST_CHAINS,
];

// IBC denominations on Osmosis whose asset the wallet itself fixes (the LP assets' denominations
// there), with the coin they carry. An IBC denomination names a path that holds on one chain only,
// so these are read as such only for what is on Osmosis.
export const OSMOSIS_IBC: Record<string, string> = {
  'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2': 'uatom',
  'ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378': 'ulava',
};

// Osmosis counts pool shares with 18 digits after the point.
export const POOL_SHARE_DECIMALS = 18;

// "ibc/1AEF145C…B378": the prefix and the first and last characters of the hash.
export function shortDenom(denom: string): string {
  const match = /^(ibc\/)([0-9A-Fa-f]{16,})$/.exec(denom);
  if (match === null) return denom.length > 24 ? `${denom.slice(0, 12)}…${denom.slice(-4)}` : denom;
  const hash = match[2];
  return `${match[1]}${hash.slice(0, 8)}…${hash.slice(-4)}`;
}

// `on` names the chain the coin is on where that decides its name (an IBC denomination).
export function assetOf(denom: string, on: 'osmosis' | null = null): Asset {
  const coin = CHAIN_COINS.find((item) => item.denom === denom);
  if (coin) return { name: coin.symbol, decimals: coin.decimals, shortened: false };
  const pool = /^gamm\/pool\/([0-9]+)$/.exec(denom);
  if (pool) return { name: `pool ${pool[1]} shares`, decimals: POOL_SHARE_DECIMALS, shortened: false };
  const carried = on === 'osmosis' ? OSMOSIS_IBC[denom] : undefined;
  const host = carried === undefined ? undefined : CHAIN_COINS.find((item) => item.denom === carried);
  if (host) return { name: host.symbol, decimals: host.decimals, shortened: false };
  const short = shortDenom(denom);
  return { name: short, decimals: null, shortened: short !== denom };
}
