import { describe, expect, it } from 'vitest';
import { assetOf, shortDenom } from '../src/assets';
import { STAKING_CHAIN } from '../src/chains';
import { coinText } from '../src/saved';
import { feeText } from '../src/views/cosmosSign';
import { coinView } from '../src/views/forms';

describe('the names of denominations', () => {
  it.each([
    ['uvelk', 'VELK', 6, false],
    ['usorvat', 'SORVAT', 6, false],
    ['uosmo', 'OSMO', 6, false],
    ['gamm/pool/3492', 'pool 3492 shares', 18, false],
    ['ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2', 'ATOM', 6, false],
    ['ibc/1AEF145C549D4F9847C79E49710B198C294C7F4A107F4610DEE8E725FFC4B378', 'LAVA', 6, false],
    // The venue's coins and the coin its migration converts, each carried over the channel its
    // IBC name hashes: Noble's USDC, Stride's stTIA and stATOM, Celestia's TIA, Axelar's WETH.
    ['ibc/498A0751C798A0D9A389AA3691123DADA57DAA4FE165D5C75894505B876BA6E4', 'USDC', 6, false],
    ['ibc/698350B8A61D575025F3ED13E9AC9C0F45C89DEFE92F76D5838F1D3C1A7FF7C9', 'stTIA', 6, false],
    ['ibc/C140AFD542AE77BD7DCC83F13FDD8C5E5BB8C4929785E6EC2F4C636F98F17901', 'stATOM', 6, false],
    ['ibc/D79E7D83AB399BFFF93433E54FAA480C191248FC556924A2A8351AE2638B3877', 'TIA', 6, false],
    ['ibc/EA1D43981D5C9A1C4AAEA9C23BB1D4FA126BA9BC7020A25E0AE4AA841EA25DC5', 'WETH.axl', 18, false],
    ['ibc/794C7D7F3B857713878A3A1927251FA6AC1EEE520424C1F6FAFE9BA26D476138', 'ibc/794C7D7F…6138', null, true],
    ['ibc/X', 'ibc/X', null, false],
    ['factory/osmo1averyveryverylongcreator/token', 'factory/osmo…oken', null, true],
  ] as const)('%s reads as %s', (denom, name, decimals, shortened) => {
    expect(assetOf(denom, 'osmosis')).toEqual({ name, decimals, shortened });
  });

  it('names an IBC denomination by its asset only on the chain whose path it names', () => {
    const atomOnOsmosis = 'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2';
    expect(assetOf(atomOnOsmosis)).toEqual({ name: 'ibc/27394FB0…5EB2', decimals: null, shortened: true });
    expect(coinText('5', atomOnOsmosis)).toBe(`5 ${atomOnOsmosis}`);
  });

  it.each([
    ['123456789000000000000', 'gamm/pool/3492', '123.456789 pool 3492 shares'],
    ['2641', 'usorvat', '0.002641 SORVAT'],
    ['1500000', 'ibc/27394FB092D2ECCD56123C74F36E4C1F926001CEADA9CA97EA622B25F41E5EB2', '1.5 ATOM'],
    ['77', 'ibc/498A0751C798A0D9A389AA3691123DADA57DAA4FE165D5C75894505B876BA6E4', '0.000077 USDC'],
    ['77', 'ibc/794C7D7F3B857713878A3A1927251FA6AC1EEE520424C1F6FAFE9BA26D476138', '77 ibc/794C7D7F…6138'],
  ])('%s %s is %s', (amount, denom, text) => {
    expect(coinView(amount, denom, 'coin', 'osmosis').querySelector('strong')?.textContent).toBe(text);
  });

  it('keeps the full name where it cannot show it elsewhere, and whole units where it knows them', () => {
    expect(coinText('2641', 'usorvat')).toBe('0.002641 SORVAT');
    expect(coinText('10', 'ibc/DUST')).toBe('10 ibc/DUST');
    expect(coinText('77', 'ibc/498A0751C798A0D9A389AA3691123DADA57DAA4FE165D5C75894505B876BA6E4'))
      .toBe('77 ibc/498A0751C798A0D9A389AA3691123DADA57DAA4FE165D5C75894505B876BA6E4');
    expect(shortDenom('uatom')).toBe('uatom');
  });
});

it('the fee note before an approval is in whole units', () => {
  expect(feeText(STAKING_CHAIN, '2641', '105640')).toBe('Fee: 0.002641 SORVAT (2641 usorvat) for up to 105640 gas.');
});
