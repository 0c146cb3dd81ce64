import { describe, expect, it } from 'vitest';
import type { TransactionSummary } from '../src/records';
import { describeSaved } from '../src/saved';

// What a Recovery row says about a saved Cosmos transaction, read from the request the wallet saved.
const saved = (chainId: string, intent: Record<string, unknown>): TransactionSummary => ({
  id: 'a1', kind: 'cosmos', chain_id: chainId, hash: 'AB', status: 'pending', request: { chain_id: chainId, intent }, outcome: null, created_at_ms: null,
});
const ica = { controller_port: 'icacontroller-sorvat1x', channel_id: 'channel-31', host_account: 'osmo1host' };

describe('saved transactions as a person reads them', () => {
  it.each([
    ['a send', saved('velk', { kind: 'send', to: 'velk1to', denom: 'uvelk', amount: '1500000' }),
      { what: 'Send', amount: '1.5 VELK (1500000 uvelk)', recipient: 'velk1to', chain: 'VELK' }],
    ['a vote on the staking chain for the interchain account', saved('sorvat-1', { kind: 'icagovernancevote', ...ica, denom: 'uosmo', proposal_id: '812', option: '4' }),
      { what: 'Governance vote on proposal #812 (No with veto)', amount: null, recipient: null, chain: 'Sorvat' }],
    ['a send home in the host coin', saved('sorvat-1', { kind: 'icasendhome', ...ica, denom: 'uosmo', gross_amount: '2500000' }),
      { what: 'Send home (interchain account)', amount: '2.5 OSMO (2500000 uosmo)', recipient: null, chain: 'Sorvat' }],
    ['a send home in a coin the page does not know', saved('sorvat-1', { kind: 'icasendhome', ...ica, denom: 'ibc/AB', gross_amount: '7' }),
      { what: 'Send home (interchain account)', amount: '7 ibc/AB', recipient: null, chain: 'Sorvat' }],
    ['a swap from the home chain', saved('velk', { kind: 'userswap', source_amount: '1000000', target_asset: 'ATOM', recipient: 'bridge1to', min_output: '5' }),
      { what: 'Bridge swap', amount: '1 VELK (1000000 uvelk)', recipient: 'bridge1to', chain: 'VELK' }],
    ['a payment into the bridge pool', saved('bridge-1', { kind: 'send', to: 'bridge1pool', denom: 'uatom', amount: '1000000' }),
      { what: 'Send', amount: '1 ATOM (1000000 uatom)', recipient: 'bridge1pool', chain: 'the bridge chain' }],
    ['a vote on a host chain, by the name the page gives it', saved('axelar-dojo-1', { kind: 'axelargovernancevote', proposal_id: '3', option: '1' }),
      { what: 'Governance vote on proposal #3 (Yes)', amount: null, recipient: null, chain: 'Axelar' }],
    ['a pool join, by its name rather than its message word', saved('sorvat-1', { kind: 'venuejoin', channel_id: 'channel-9', sender_ica: 'osmo1ica', pool_id: '7' }),
      { what: 'Pool join', amount: null, recipient: null, chain: 'Sorvat' }],
    ['a chain the page does not know', saved('other-9', { kind: 'claim', validators: [] }),
      { what: 'Reward claim', amount: null, recipient: null, chain: 'other-9' }],
  ])('%s', (_name, tx, view) => expect(describeSaved(tx)).toEqual(view));
});
