// The three steps of the venue migration, each a transaction on the staking chain that its
// interchain account on Osmosis carries out: give up the shares of the old pool, convert the one
// coin the new pool does not take, and join the new pool with exactly one leg of each of its eight
// coins. The wallet signs only these pools, coins and counts.

import type { CosmosIntent } from './payments';

export const MIGRATION_FROM_POOL = '3492';
export const MIGRATION_FROM_SHARES = `gamm/pool/${MIGRATION_FROM_POOL}`;
export const CONVERT_FROM = 'ibc/498A0751C798A0D9A389AA3691123DADA57DAA4FE165D5C75894505B876BA6E4';
// The coins of the new pool, in byte order.
export const VENUE_ASSETS = [
  'ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378',
  'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2',
  'ibc/698350B8A61D575025F3ED13E9AC9C0F45C89DEFE92F76D5838F1D3C1A7FF7C9',
  'ibc/794C7D7F3B857713878A3A1927251FA6AC1EEE520424C1F6FAFE9BA26D476138',
  'ibc/C140AFD542AE77BD7DCC83F13FDD8C5E5BB8C4929785E6EC2F4C636F98F17901',
  'ibc/D79E7D83AB399BFFF93433E54FAA480C191248FC556924A2A8351AE2638B3877',
  'ibc/EA1D43981D5C9A1C4AAEA9C23BB1D4FA126BA9BC7020A25E0AE4AA841EA25DC5',
  'uosmo',
];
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
      const amount = amounts[CONVERT_FROM] ?? '0';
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
export const STEP_DENOMS: Record<MigrationStep, string[]> = {
  withdraw: [MIGRATION_FROM_SHARES],
  convert: [CONVERT_FROM],
  deposit: VENUE_ASSETS,
};
