// The three steps of the venue migration, each a transaction on the staking chain that its
// interchain account on Osmosis carries out: give up the shares of the old pool, convert the one
// coin the new pool does not take, and join the new pool with exactly one leg of each of its eight
// coins. The wallet signs only these pools, coins and counts.

import { VENUE_ASSETS, VENUE_CONVERT_FROM } from './generated/commands';
import type { CosmosIntent } from './payments';

export const MIGRATION_FROM_POOL = '3492';
export const MIGRATION_FROM_SHARES = `gamm/pool/${MIGRATION_FROM_POOL}`;
// The coin converted, and the coins of the new pool in byte order: the wallet's own table (generated).
export { VENUE_ASSETS, VENUE_CONVERT_FROM as CONVERT_FROM };
// Each leg joins with exactly its amount; the least shares per leg is the same 1 that the wallet
// itself gives the legs of a migration.
export const LEG_MIN_SHARES = '1';

export type MigrationStep = 'withdraw' | 'convert' | 'deposit';

export interface VenueAccount {
  channel: string;
  hostAccount: string;
}

const positive = (amount: string): boolean => /^[1-9][0-9]*$/.test(amount);

// The intent of one step; `amounts` is what the account holds, by denomination (base units).
// Null when the account holds nothing this step could move.
export function migrationIntent(step: MigrationStep, venue: VenueAccount, amounts: Record<string, string>): CosmosIntent | null {
  const base = { channel_id: venue.channel, sender_ica: venue.hostAccount };
  switch (step) {
    case 'withdraw': {
      const shares = amounts[MIGRATION_FROM_SHARES] ?? '0';
      return positive(shares) ? { kind: 'venuemigrationwithdraw', ...base, share_in_amount: shares } : null;
    }
    case 'convert': {
      const amount = amounts[VENUE_CONVERT_FROM] ?? '0';
      return positive(amount) ? { kind: 'venuemigrationconvert', ...base, token_in_amount: amount } : null;
    }
    case 'deposit': {
      if (!VENUE_ASSETS.every((denom) => positive(amounts[denom] ?? '0'))) return null;
      return {
        kind: 'venuemigrationdeposit', ...base,
        legs: VENUE_ASSETS.map((denom) => ({ denom, amount: amounts[denom], share_out_min_amount: LEG_MIN_SHARES })),
      };
    }
  }
}

// The denominations each step reads the balance of.
export const STEP_DENOMS: Record<MigrationStep, readonly string[]> = {
  withdraw: [MIGRATION_FROM_SHARES],
  convert: [VENUE_CONVERT_FROM],
  deposit: VENUE_ASSETS,
};
