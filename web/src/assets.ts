// The names a person reads for the denominations the page meets: a chain's own coin by its
// symbol, an Osmosis pool's shares as "pool 3492 shares", an IBC denomination on Osmosis by the
// asset it carries where the page knows it, else shortened (the full name goes under Details).

import { ASSET_UNITS, OSMOSIS_IBC, POOL_SHARE_DECIMALS } from './generated/commands';

export interface Asset {
  // What a person reads: "ATOM", "pool 3492 shares".
  name: string;
  // Digits after the point of one whole unit; null when the page does not know them.
  decimals: number | null;
  // True when `name` is a shortened form of the denomination itself.
  shortened: boolean;
}

// The coins, the IBC denominations on Osmosis of the venue's coins and the digits of a pool share
// come from the wallet's own table, the one its approval window names amounts with. An IBC
// denomination names a path that holds on one chain only, so those are read as such only for what
// is on Osmosis.
export { OSMOSIS_IBC, POOL_SHARE_DECIMALS };

// "ibc/1AEF145C…B378": the prefix and the first and last characters of the hash.
export function shortDenom(denom: string): string {
  const match = /^(ibc\/)([0-9A-Fa-f]{16,})$/.exec(denom);
  if (match === null) return denom.length > 24 ? `${denom.slice(0, 12)}…${denom.slice(-4)}` : denom;
  const hash = match[2];
  return `${match[1]}${hash.slice(0, 8)}…${hash.slice(-4)}`;
}

// `on` names the chain the coin is on where that decides its name (an IBC denomination).
export function assetOf(denom: string, on: 'osmosis' | null = null): Asset {
  const coin = ASSET_UNITS.find((item) => item.denom === denom);
  if (coin) return { name: coin.symbol, decimals: coin.decimals, shortened: false };
  const pool = /^gamm\/pool\/([0-9]+)$/.exec(denom);
  if (pool) return { name: `pool ${pool[1]} shares`, decimals: POOL_SHARE_DECIMALS, shortened: false };
  const carried = on === 'osmosis' ? OSMOSIS_IBC[denom] : undefined;
  const host = carried === undefined ? undefined : ASSET_UNITS.find((item) => item.denom === carried);
  if (host) return { name: host.symbol, decimals: host.decimals, shortened: false };
  const short = shortDenom(denom);
  return { name: short, decimals: null, shortened: short !== denom };
}
