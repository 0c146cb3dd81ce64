// The staking chain's interchain account on Osmosis: the account a pool join pays from and the one
// whose coins the venue migration moves. Both views read it the same way and say the same when the
// chain has none yet.

import { readInterchainAccount } from '../chainReads';
import { STAKING_CHAIN } from '../chains';
import type { InterchainAccount } from '../payments';

export const NO_VENUE_TEXT =
  'The staking chain has no account on Osmosis for this wallet yet. Make a liquidity deposit first; it opens one.';

export async function readVenueAccount(wallet: string): Promise<InterchainAccount> {
  const venue = await readInterchainAccount(STAKING_CHAIN, wallet, 'osmosis-1');
  if (venue === null) throw new Error(NO_VENUE_TEXT);
  return venue;
}
