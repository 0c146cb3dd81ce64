import { bech32 } from 'bech32';
import { describe, expect, it, vi } from 'vitest';
import { readChannelsReply, readDelegationsReply, readProposalsReply, readRewardsReply, readValidatorsReply } from '../src/chainReads';
import { checkChannel, checkProposalId, ibcTimeout, PROPOSAL_TEXT } from '../src/payments';
import { AKASH_CHAIN, AXELAR_CHAIN, HOME_CHAIN, HOST_CHAINS, STAKING_CHAIN } from '../src/chains';
import { BRIDGE_POOL } from '../src/bridgeQuote';
import independentCosmos from '../../tests/crosscheck/cosmos/cosmos_fixture.json';
import {
  CHOOSE_OPTION, CHOOSE_REWARDS, clock, FIELDS_REFUSED, GROSS_TOO_LARGE, HOST_VALIDATOR_TEXT, ICA_NOT_OURS, checkPacketMemo, memoText,
  NO_ICA, NO_PROPOSALS, NO_TALLY, percentText, tallyText, voteKindOf, votingEndText, wholeBase,
  icaBalanceText, validatorNames,
} from '../src/views/actions';
import { WARNING_HELD } from '../src/views/forms';
import { timing } from '../src/views/ethereum';
import { ACCOUNT0, type FakeBridge, type Handler, installBridge, settle } from './bridge';
import { usePage } from './page';

const words = (fill: number): number[] => bech32.toWords(new Array(20).fill(fill));
const OWN = bech32.encode('velk', words(1));
const VAL_A = bech32.encode('velkvaloper', words(3));
const VAL_B = bech32.encode('velkvaloper', words(4));
const OSMO = bech32.encode('osmo', words(5));
const OWN_SORVAT = bech32.encode('sorvat', words(1));
const OSMO_VAL = bech32.encode('osmovaloper', words(6));
const HOST_ACCOUNT = bech32.encode('osmo', new Array(32).fill(7).flatMap((b) => bech32.toWords([b])).slice(0, 52));
// The staking chain's record of the wallet's interchain account on Osmosis; no other host has one.
let icaReply: Record<string, string> = {};
// What the chains answer for the proposals in their voting period.
let proposalsReply: unknown = {};

// The chain's REST answers, in the shapes a Cosmos SDK node gives.
const VALIDATORS = {
  validators: [
    { operator_address: VAL_B, jailed: false, status: 'BOND_STATUS_UNBONDED', description: { moniker: 'Beta' }, commission: { commission_rates: { rate: '0.100000000000000000' } } },
    { operator_address: VAL_A, jailed: false, status: 'BOND_STATUS_BONDED', description: { moniker: 'Alpha' }, commission: { commission_rates: { rate: '0.050000000000000000' } } },
  ],
  pagination: { next_key: null, total: '2' },
};
const DELEGATIONS = {
  delegation_responses: [{ delegation: { delegator_address: OWN, validator_address: VAL_A, shares: '3000000.000000000000000000' }, balance: { denom: 'uvelk', amount: '3000000' } }],
};
const REWARDS = {
  rewards: [
    { validator_address: VAL_A, reward: [{ denom: 'uvelk', amount: '1500000.250000000000000000' }] },
    { validator_address: VAL_B, reward: [{ denom: 'uvelk', amount: '0.900000000000000000' }] },
  ],
  total: [{ denom: 'uvelk', amount: '1500001.150000000000000000' }],
};
const PROPOSALS = {
  proposals: [{
    id: '7', title: 'Raise the block size', status: 'PROPOSAL_STATUS_VOTING_PERIOD', voting_end_time: '2026-12-24T10:00:00Z',
    final_tally_result: { yes_count: '5000000', abstain_count: '0', no_count: '1000000', no_with_veto_count: '0' },
  }],
};
const CHANNELS = {
  channels: [
    { state: 'STATE_OPEN', ordering: 'ORDER_UNORDERED', port_id: 'transfer', channel_id: 'channel-0', counterparty: { port_id: 'transfer', channel_id: 'channel-12' } },
    { state: 'STATE_CLOSED', port_id: 'transfer', channel_id: 'channel-1', counterparty: { port_id: 'transfer', channel_id: 'channel-3' } },
    { state: 'STATE_OPEN', port_id: 'icacontroller-x', channel_id: 'channel-2', counterparty: { port_id: 'icahost', channel_id: 'channel-9' } },
  ],
};

// Osmosis's answer to the balance query: 12.5 OSMO.
const field = (n: number, bytes: number[]): number[] => [(n << 3) | 2, bytes.length, ...bytes];
const ascii = (text: string): number[] => Array.from(new TextEncoder().encode(text));
const OSMO_BALANCE = { result: { response: { code: 0, height: '500',
  value: btoa(String.fromCharCode(...field(1, [...field(1, ascii('uosmo')), ...field(2, ascii('12500000'))]))) } } };

function chainRest(): void {
  vi.stubGlobal('fetch', async (url: string) => {
    const route: [string, unknown][] = [
      ['/native-yield/ica/', url.includes('host=osmosis-1') ? icaReply : undefined],
      ['/cosmos/auth/', { account: { '@type': '/cosmos.auth.v1beta1.BaseAccount', account_number: '8', sequence: '5' } }],
      ['/cosmos/bank/', { balances: ['uvelk', 'usorvat', 'uakt', 'uaxl'].map((denom) => ({ denom, amount: '9000000' })) }],
      ['/staking/v1beta1/validators', VALIDATORS],
      ['/staking/v1beta1/delegations/', DELEGATIONS],
      ['/rewards', REWARDS],
      ['/gov/v1/proposals', proposalsReply],
      ['/ibc/core/channel/', CHANNELS],
      ['osmosis.uvelk.io/abci_query', OSMO_BALANCE],
    ];
    const found = route.find(([part, reply]) => url.includes(part) && reply !== undefined);
    return new Response(JSON.stringify(found ? found[1] : {}), { status: found ? 200 : 404 });
  });
}

function wallet(overrides: Record<string, Handler> = {}): FakeBridge {
  return installBridge({
    vault_status: () => true,
    device_can_sign: () => true,
    vault_unlocked: () => true,
    account_address: () => OWN,
    accounts_list: () => [{ ...ACCOUNT0, velk_address: OWN, eth_address: null }],
    eth_address: () => '0x1111111111111111111111111111111111111111',
    eth_account_info: () => ({ chain_id: '1', nonce: '0', balance_wei: '0', base_fee_wei: '1', max_priority_wei: '1', code_present: false }),
    get_safe_address: () => ({ cosmos: null, eth: null }),
    app_version: () => '1.3.0',
    update_notice: () => ({ version: '1.3.0', notes: '', download_page: '' }),
    transaction_list: () => [],
    operation_list: () => [],
    simulate: () => ({ gas_used: '100000' }),
    sign_and_broadcast: () => ({ txhash: 'F00D', code: 0, raw_log: '', pending: false }),
    ...overrides,
  });
}

const page = usePage(() => {
  proposalsReply = PROPOSALS;
  icaReply = { ica_address: HOST_ACCOUNT, controller_port: `icacontroller-${OWN_SORVAT}`, channel_id: 'channel-31' };
  chainRest();
  timing.sleep = async () => undefined;
});
const { q, type } = page;
async function mount(): Promise<void> {
  await page.mount();
  for (let i = 0; i < 2; i++) await settle();
}
const signRequests = (bridge: FakeBridge): Record<string, unknown>[] =>
  bridge.calls.filter((c) => c.name === 'sign_and_broadcast').map((c) => c.args.req as Record<string, unknown>);
const signed = (bridge: FakeBridge): unknown[] => signRequests(bridge).map((req) => req.intent);
// Every URL the page fetches from here on.
function fetchedUrls(): string[] {
  const urls: string[] = [];
  const inner = globalThis.fetch;
  vi.stubGlobal('fetch', (url: string) => {
    urls.push(url);
    return inner(url);
  });
  return urls;
}
const visible = page.visibleText;
async function press(id: string): Promise<void> {
  q(id)?.click();
  for (let i = 0; i < 4; i++) await settle();
}

describe('figures as a person reads them', () => {
  it.each([
    ['0.050000000000000000', '5%'], ['0.100000000000000000', '10%'], ['0.125000000000000000', '12.5%'],
    ['1.000000000000000000', '100%'], ['0', '0%'], ['0.000100000000000000', '0.01%'], ['bad', '?'],
  ])('commission %s is %s', (rate, text) => expect(percentText(rate)).toBe(text));

  it.each([['1500000.25', '1500000'], ['0.9', '0'], ['12', '12'], ['007.5', '7']])('reward %s withdraws %s base units', (amount, base) =>
    expect(wholeBase(amount)).toBe(base));

  it('times an IBC transfer out ten minutes ahead, in nanoseconds', () => {
    expect(ibcTimeout(1_700_000_000_000)).toBe('1700000600000000000');
  });

  it.each([['channel-0', true], [' channel-12 ', true], ['channel-01', false], ['channel-', false], ['transfer/channel-0', false]])(
    'channel %j is accepted: %s', (text, ok) => expect(checkChannel(text).ok).toBe(ok));

  it.each([
    ['812', '812'], [' #7 ', '7'], ['18446744073709551615', '18446744073709551615'], ['18446744073709551616', null],
    ['0', null], ['07', null], ['1.5', null], ['-3', null], ['', null], ['99999999999999999999', null],
  ])('proposal number %j reads as %j', (text, value) => {
    const checked = checkProposalId(text);
    expect(checked.ok ? checked.value : checked.reason).toBe(value ?? PROPOSAL_TEXT);
  });
});

describe('the chain replies the views read', () => {
  it('reads validators, delegations, rewards, proposals and open transfer channels', () => {
    expect(readValidatorsReply(VALIDATORS).map((v) => [v.moniker, v.commission, v.status])).toEqual([
      ['Beta', '0.100000000000000000', 'unbonded'], ['Alpha', '0.050000000000000000', 'bonded']]);
    expect(readDelegationsReply(DELEGATIONS)).toEqual([{ validator: VAL_A, balance: { denom: 'uvelk', amount: '3000000' } }]);
    expect(readRewardsReply(REWARDS)[0]).toEqual({ validator: VAL_A, reward: [{ denom: 'uvelk', amount: '1500000.250000000000000000' }] });
    expect(readProposalsReply(PROPOSALS)[0]).toMatchObject({ id: '7', title: 'Raise the block size', tally: { yes: '5000000', no: '1000000' } });
    expect(readChannelsReply(CHANNELS)).toEqual([{ channel: 'channel-0', port: 'transfer', counterpartyChannel: 'channel-12' }]);
  });

  it.each([
    ['validators', () => readValidatorsReply({ validators: [{ operator_address: VAL_A, status: 'SOMETHING' }] })],
    ['delegations', () => readDelegationsReply({ delegation_responses: [{ delegation: {}, balance: { denom: 'uvelk', amount: '1' } }] })],
    ['rewards', () => readRewardsReply({ rewards: [{ validator_address: VAL_A, reward: [{ denom: 'uvelk', amount: '-1' }] }] })],
    ['proposals', () => readProposalsReply({ proposals: [{ id: '0' }] })],
    ['channels', () => readChannelsReply({})],
  ])('refuses %s it cannot read', (what, read) => {
    expect(read).toThrow(`The chain sent ${what} the wallet cannot read.`);
  });
});

describe('the open proposals as the Governance tab reads them', () => {
  const one = (item: Record<string, unknown>) => readProposalsReply({ proposals: [{ id: '9', ...item }] })[0];
  const COUNTS = { yes_count: '1', abstain_count: '2', no_count: '3', no_with_veto_count: '4' };

  it.each([
    ['its own title', { title: ' Fund the pool ' }, 'Fund the pool'],
    ['only a legacy content title', { messages: [{ '@type': '/cosmos.gov.v1.MsgExecLegacyContent', content: { title: 'Old style' } }] }, 'Old style'],
    ['an empty title', { title: '  ' }, 'Proposal 9'],
    ['no title', {}, 'Proposal 9'],
    ['a title that is not text', { title: 7, messages: 'none' }, 'Proposal 9'],
  ])('a proposal with %s is titled %j', (_, item, title) => expect(one(item).title).toBe(title));

  it.each([
    ['four decimal strings', COUNTS, { yes: '1', abstain: '2', no: '3', veto: '4' }],
    ['a count as a JSON number', { ...COUNTS, yes_count: 1 }, null],
    ['a count left out', { ...COUNTS, no_with_veto_count: undefined }, null],
    ['a negative count', { ...COUNTS, no_count: '-3' }, null],
    ['a fractional count', { ...COUNTS, abstain_count: '2.5' }, null],
    ['no tally at all', undefined, null],
  ])('a tally of %s reads as %j', (_, counts, tally) => expect(one({ final_tally_result: counts }).tally).toEqual(tally));

  it.each([
    [{ voting_end_time: '2026-12-24T10:00:00Z' }, `Voting ends ${new Date('2026-12-24T10:00:00Z').toLocaleString()}`],
    [{ voting_end_time: 'next week' }, 'Voting end unknown'],
    [{ voting_end_time: 1766570400 }, 'Voting end unknown'],
    [{}, 'Voting end unknown'],
  ])('an end time of %j shows as %j', (item, text) => expect(votingEndText(one(item).votingEnd)).toBe(text));

  it('shows the tally in whole units of the chain\'s coin, or says there is none', () => {
    expect(tallyText({ yes: '5000000', abstain: '0', no: '1250000', veto: '1' }, AKASH_CHAIN))
      .toBe('Yes 5 AKT · Abstain 0 AKT · No 1.25 AKT · No with veto 0.000001 AKT');
    expect(tallyText(null, AXELAR_CHAIN)).toBe(NO_TALLY);
  });

  it('signs a vote as the kind of its chain', () => {
    expect([voteKindOf(AKASH_CHAIN), voteKindOf(AXELAR_CHAIN)]).toEqual(['governancevote', 'axelargovernancevote']);
  });
});

describe('the action views', () => {
  it('staking: lists the validators (active first) and the delegations, and delegates to a chosen one', async () => {
    const bridge = wallet();
    await mount();
    const rows = Array.from(page.root.querySelectorAll('[data-testid="staking-validators"] > li'), (li) => li.textContent ?? '');
    expect(rows[0]).toContain('Alpha');
    expect(rows[0]).toContain('Commission 5%');
    expect(rows[0]).toContain('active');
    expect(rows[1]).toContain('inactive');
    expect(q(`staking-delegation-${VAL_A}`)?.textContent).toContain('Alpha3 VELK');
    q(`staking-choose-${VAL_A}`)?.click();
    type('cosmos-stake-amount', '2');
    await press('cosmos-delegate');
    expect(signed(bridge)).toEqual([{ kind: 'delegate', validator: VAL_A, denom: 'uvelk', amount: '2000000' }]);
    expect(q('cosmos-stake-txhash')?.textContent).toBe('F00D');
  });

  it('rewards: shows what each validator owes in whole units, claims all or the ticked ones, and the native yield', async () => {
    const bridge = wallet();
    await mount();
    expect(q(`rewards-${VAL_A}`)?.textContent).toContain('1.5 VELK');
    expect(q(`rewards-name-${VAL_A}`)?.textContent).toBe('Alpha'); // by name, as Staking shows it
    expect(q(`rewards-${VAL_A}`)?.textContent).toContain(VAL_A);
    expect(q(`rewards-${VAL_B}`)).toBeNull(); // less than one base unit: nothing to withdraw
    expect(q('rewards-total')?.textContent).toBe('Total: 1.5 VELK');
    await press('rewards-claim-chosen');
    expect(visible('rewards-claim-error')).toBe(CHOOSE_REWARDS);
    (q(`rewards-choose-${VAL_A}`) as HTMLInputElement).checked = true;
    await press('rewards-claim-chosen');
    await press('rewards-claim-all');
    await press('rewards-claim-yield');
    expect(signed(bridge)).toEqual([
      { kind: 'claim', validators: [VAL_A] },
      { kind: 'claim', validators: [VAL_A] },
      { kind: 'claimyield', denoms: [] },
    ]);
    expect(q('rewards-yield-txhash')?.textContent).toBe('F00D');
  });

  it('governance: a tab after Rewards that lists Akash\'s open proposals and votes there, then on Axelar', async () => {
    const urls = fetchedUrls();
    const bridge = wallet();
    await mount();
    const tabs = Array.from(page.root.querySelectorAll('[role=tab]'), (tab) => tab.textContent);
    expect(tabs.slice(tabs.indexOf('Rewards'), tabs.indexOf('Rewards') + 3)).toEqual(['Rewards', 'Governance', 'IBC']);
    expect(urls).toContain('https://akash.uvelk.io/rest/cosmos/gov/v1/proposals?proposal_status=2');
    expect(q('governance-7')?.textContent).toContain('#7 Raise the block size');
    expect(q('governance-7')?.textContent).toContain('Yes 5 AKT · Abstain 0 AKT · No 1 AKT · No with veto 0 AKT');
    await press('governance-7-vote');
    expect(visible('governance-7-error')).toBe(CHOOSE_OPTION);
    expect(signed(bridge)).toEqual([]);
    (q('governance-7-option-4') as HTMLInputElement).checked = true;
    await press('governance-7-vote');
    expect(signed(bridge)).toEqual([{ kind: 'governancevote', proposal_id: '7', option: '4' }]);
    const akash = signRequests(bridge)[0];
    expect([akash.prefix, akash.chain_id, akash.rest, akash.fee_denom]).toEqual(['akash', 'akashnet-2', 'https://akash.uvelk.io/rest', 'uakt']);
    expect(q('governance-7-txhash')?.textContent).toBe('F00D');
    expect((q('governance-7-option-4') as HTMLInputElement).checked).toBe(false);

    const chain = q('governance-chain') as HTMLSelectElement;
    chain.value = 'axelar-dojo-1';
    chain.dispatchEvent(new Event('change'));
    for (let i = 0; i < 3; i++) await settle();
    expect(urls).toContain('https://axelar.uvelk.io/rest/cosmos/gov/v1/proposals?proposal_status=2');
    expect(page.root.querySelectorAll('[data-testid="governance-7"]')).toHaveLength(1);
    expect(q('governance-7-txhash')).toBeNull();
    expect(q('governance-7')?.textContent).toContain('Yes 5 AXL');
    (q('governance-7-option-2') as HTMLInputElement).checked = true;
    await press('governance-7-vote');
    expect(signed(bridge)[1]).toEqual({ kind: 'axelargovernancevote', proposal_id: '7', option: '2' });
    const axelar = signRequests(bridge)[1];
    expect([axelar.prefix, axelar.chain_id, axelar.rest, axelar.fee_denom]).toEqual(['axelar', 'axelar-dojo-1', 'https://axelar.uvelk.io/rest', 'uaxl']);
  });

  it('governance: says so when no proposal is open', async () => {
    proposalsReply = { proposals: [], pagination: { next_key: null, total: '0' } };
    wallet();
    await mount();
    expect(visible('governance-none')).toBe(NO_PROPOSALS);
  });

  it('IBC: offers the open transfer channels, warns about a receiver of this chain, and sends with a time-out ahead', async () => {
    clock.now = () => 1_700_000_000_000;
    const bridge = wallet();
    await mount();
    expect(q('ibc-known-channels')?.textContent).toContain('channel-0');
    expect(q('ibc-known-channels')?.textContent).not.toContain('channel-1');
    type('ibc-channel', 'chan 0');
    type('ibc-receiver', OSMO);
    type('ibc-amount', '1');
    await press('ibc-send');
    expect(visible('ibc-error')).toBe(FIELDS_REFUSED);
    expect(visible('ibc-channel-problem')).toContain('channel-0');
    type('ibc-channel', 'channel-0');
    type('ibc-receiver', OWN);
    await press('ibc-send');
    expect(visible('ibc-error')).toBe(WARNING_HELD);
    expect(signed(bridge)).toEqual([]);
    type('ibc-receiver', OSMO);
    // The memos the wallet signs are said under the field before anything is signed.
    expect(visible('ibc-memo-hint')).toBe(memoText(HOME_CHAIN));
    expect(q('ibc-memo')?.getAttribute('aria-describedby')).toContain('ibc-memo-hint');
    type('ibc-memo', 'hello');
    await press('ibc-send');
    expect(visible('ibc-memo-problem')).toBe(memoText(HOME_CHAIN));
    // A forward memo is JSON, but the wallet would refuse it after its window: refused here first.
    type('ibc-memo', '{"forward":{}}');
    await press('ibc-send');
    expect(visible('ibc-memo-problem')).toBe(memoText(HOME_CHAIN));
    expect(signed(bridge)).toEqual([]);
    type('ibc-memo', '');
    await press('ibc-send');
    expect(signed(bridge)).toEqual([{
      kind: 'ibctransfer', source_channel: 'channel-0', receiver: OSMO, denom: 'uvelk', amount: '1000000',
      timeout_timestamp: '1700000600000000000', packet_memo: '',
    }]);
    expect((q('ibc-receiver') as HTMLInputElement).value).toBe('');
  });

  it('IBC: signs the one memo the wallet signs, a bridge payment on its route', async () => {
    clock.now = () => 1_700_000_000_000;
    const bridge = wallet();
    await mount();
    type('ibc-channel', 'channel-12');
    type('ibc-receiver', BRIDGE_POOL);
    type('ibc-amount', '1');
    type('ibc-memo', ` ${BRIDGE_MEMO} `);
    await press('ibc-send');
    expect(visible('ibc-memo-problem')).toBe('');
    expect(signed(bridge)).toEqual([{
      kind: 'ibctransfer', source_channel: 'channel-12', receiver: BRIDGE_POOL, denom: 'uvelk', amount: '1000000',
      timeout_timestamp: '1700000600000000000', packet_memo: ` ${BRIDGE_MEMO} `,
    }]);
  });

  it('interchain account: reads it for the chosen host, withdraws its rewards and sends an amount home on the staking chain', async () => {
    const urls: string[] = [];
    const inner = globalThis.fetch;
    vi.stubGlobal('fetch', (url: string) => {
      urls.push(url);
      return inner(url);
    });
    const bridge = wallet();
    await mount();
    expect(urls).toContain(`https://sorvat.uvelk.io/rest/native-yield/ica/${OWN_SORVAT}?host=osmosis-1`);
    expect(q('ica-host-account')?.textContent).toBe(HOST_ACCOUNT);
    for (let i = 0; i < 3; i++) await settle();
    expect(visible('ica-balance')).toBe('The interchain account holds 12.5 OSMO (12500000 uosmo).');
    type('ica-validator', 'not a validator');
    await press('ica-withdraw');
    expect(visible('ica-validator-problem')).toBe(HOST_VALIDATOR_TEXT);
    type('ica-validator', OSMO_VAL);
    await press('ica-withdraw');
    type('ica-home-amount', '18446744073709.551616');
    await press('ica-send-home');
    expect(visible('ica-home-amount-problem')).toBe(GROSS_TOO_LARGE);
    type('ica-home-amount', '2.5');
    await press('ica-send-home');
    const ica = { controller_port: `icacontroller-${OWN_SORVAT}`, channel_id: 'channel-31', host_account: HOST_ACCOUNT };
    expect(signed(bridge)).toEqual([
      { kind: 'icawithdrawreward', ...ica, validator: OSMO_VAL, denom: 'uosmo' },
      { kind: 'icasendhome', ...ica, denom: 'uosmo', gross_amount: '2500000' },
    ]);
    const reqs = bridge.calls.filter((c) => c.name === 'sign_and_broadcast').map((c) => c.args.req as Record<string, string>);
    expect(reqs.map((r) => [r.prefix, r.chain_id, r.rest])).toEqual(new Array(2).fill(['sorvat', 'sorvat-1', 'https://sorvat.uvelk.io/rest']));
    expect(q('ica-home-txhash')?.textContent).toBe('F00D');
    expect((q('ica-home-amount') as HTMLInputElement).value).toBe('');

    const host = q('ica-host') as HTMLSelectElement;
    host.value = 'cosmoshub-4';
    host.dispatchEvent(new Event('change'));
    for (let i = 0; i < 3; i++) await settle();
    expect(visible('ica-none')).toBe(NO_ICA);
    expect(visible('ica-balance')).toBe('');
    await press('ica-withdraw');
    expect(visible('ica-reward-error')).toBe(NO_ICA);
    expect(signed(bridge)).toHaveLength(2);
  });

  it('interchain account: votes on a host-chain proposal with the chosen option, the controller port left to the chain', async () => {
    const bridge = wallet();
    await mount();
    type('ica-proposal', '0');
    await press('ica-vote');
    expect(visible('ica-proposal-problem')).toBe(PROPOSAL_TEXT);
    expect(visible('ica-vote-error')).toBe(FIELDS_REFUSED);
    type('ica-proposal', ' 812 ');
    await press('ica-vote');
    expect(visible('ica-vote-error')).toBe(CHOOSE_OPTION);
    expect(signed(bridge)).toEqual([]);
    (q('ica-vote-option-3') as HTMLInputElement).checked = true;
    await press('ica-vote');
    expect(signed(bridge)).toEqual([{
      kind: 'icagovernancevote', channel_id: 'channel-31', host_account: HOST_ACCOUNT, denom: 'uosmo', proposal_id: '812', option: '3',
    }]);
    const req = bridge.calls.find((c) => c.name === 'sign_and_broadcast')?.args.req as Record<string, string>;
    expect([req.prefix, req.chain_id, req.rest]).toEqual(['sorvat', 'sorvat-1', 'https://sorvat.uvelk.io/rest']);
    expect(q('ica-vote-txhash')?.textContent).toBe('F00D');
    expect((q('ica-proposal') as HTMLInputElement).value).toBe('');
    expect((q('ica-vote-option-3') as HTMLInputElement).checked).toBe(false);

    const host = q('ica-host') as HTMLSelectElement;
    host.value = 'celestia';
    host.dispatchEvent(new Event('change'));
    for (let i = 0; i < 3; i++) await settle();
    expect(q('ica-vote-txhash')).toBeNull();
    type('ica-proposal', '9');
    (q('ica-vote-option-1') as HTMLInputElement).checked = true;
    await press('ica-vote');
    expect(visible('ica-vote-error')).toBe(NO_ICA);
    expect(signed(bridge)).toHaveLength(1);
  });

  it('interchain account: one whose controller is another wallet\'s is refused, nothing offered to sign', async () => {
    icaReply = { ...icaReply, controller_port: 'icacontroller-sorvat1someoneelse' };
    const bridge = wallet();
    await mount();
    expect(visible('ica-list-error')).toContain(ICA_NOT_OURS);
    type('ica-validator', OSMO_VAL);
    await press('ica-withdraw');
    expect(visible('ica-reward-error')).toBe(NO_ICA);
    expect(signed(bridge)).toEqual([]);
  });

  it('says what is true when locked and reads nothing', async () => {
    const fetchSpy = vi.fn();
    vi.stubGlobal('fetch', fetchSpy);
    installBridge({
      vault_status: () => true, device_can_sign: () => true, vault_unlocked: () => false, accounts_list: () => [],
      get_safe_address: () => ({ cosmos: null, eth: null }), app_version: () => '1.3.0',
      update_notice: () => ({ version: '1.3.0', notes: '', download_page: '' }),
    });
    await mount();
    for (const id of ['staking', 'rewards', 'governance', 'ibc', 'ica', 'swap']) expect(visible(`${id}-state`)).toContain('locked');
    expect(q('governance-chain')?.closest('label')?.hidden).toBe(true);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('says that a view-only wallet cannot vote, and reads no proposals', async () => {
    const urls = fetchedUrls();
    wallet({ device_can_sign: () => false, vault_unlocked: () => false, view_address: () => OWN });
    await mount();
    expect(visible('governance-state')).toContain('can only view this wallet');
    expect(q('governance-chain')?.closest('label')?.hidden).toBe(true);
    expect(q('governance-proposals')?.closest('.stack')?.hasAttribute('hidden')).toBe(true);
    expect(urls.filter((url) => url.includes('/gov/'))).toEqual([]);
  });
});

describe('names and holdings beside the actions', () => {
  it('names validators that have a name only', () => {
    const row = (operator: string, moniker: string) => ({ operator, moniker, jailed: false, status: 'bonded' as const, commission: '0' });
    expect([...validatorNames([row('valA', 'Alpha'), row('valB', '')])]).toEqual([['valA', 'Alpha']]);
  });
  it.each([
    ['osmosis-1', '12500000', 'The interchain account holds 12.5 OSMO (12500000 uosmo).'],
    ['cosmoshub-4', null, "This page cannot read balances on Cosmos Hub; the host chain's explorer shows what the interchain account holds."],
  ])('%s', (chainId, base, text) => {
    expect(icaBalanceText(HOST_CHAINS.find((host) => host.chainId === chainId)!, base)).toBe(text);
  });
});


// The bridge payment memo the wallet's own message tests sign (tests/crosscheck/cosmos), and what the
// wallet refuses of it: the page judges a memo as the wallet does.
const BRIDGE_MEMO = independentCosmos.standard_messages.map((item) => item.intent as Record<string, unknown>)
  .find((intent) => intent.kind === 'ibctransfer' && intent.packet_memo !== '')?.packet_memo as string;
describe('the packet memo the wallet signs', () => {
  const memo = (change: Record<string, unknown>): string => JSON.stringify({ ...JSON.parse(BRIDGE_MEMO), ...change });
  it.each<[string, string, string, string, boolean]>([
    ['no memo', '', 'channel-0', OSMO, true],
    ['blank', '   ', 'channel-0', OSMO, true],
    ['the bridge payment', BRIDGE_MEMO, 'channel-12', BRIDGE_POOL, true],
    ['a least output with a plus sign', memo({ min_output: '+7' }), 'channel-12', BRIDGE_POOL, true],
    ['the bridge payment through another channel', BRIDGE_MEMO, 'channel-0', BRIDGE_POOL, false],
    ['the bridge payment to another receiver', BRIDGE_MEMO, 'channel-12', OSMO, false],
    ['a forward memo', '{"forward":{"receiver":"osmo1x","port":"transfer","channel":"channel-1"}}', 'channel-12', BRIDGE_POOL, false],
    ['a text', 'hello', 'channel-12', BRIDGE_POOL, false],
    ['an array', `[${BRIDGE_MEMO}]`, 'channel-12', BRIDGE_POOL, false],
    ['another type', memo({ type: 'bridge_payment' }), 'channel-12', BRIDGE_POOL, false],
    ['another source chain', memo({ source_chain: 'sorvat-1' }), 'channel-12', BRIDGE_POOL, false],
    ['a blank request id', memo({ request_id: ' ' }), 'channel-12', BRIDGE_POOL, false],
    ['a target asset that is a number', memo({ target_asset: 5 }), 'channel-12', BRIDGE_POOL, false],
    ['a recipient off the bridge chain', memo({ recipient: 'osmo1hfmxfms39040xzdcqqdagnwv6dxw9qhv7m0fdt' }), 'channel-12', BRIDGE_POOL, false],
    ['no least output', memo({ min_output: undefined }), 'channel-12', BRIDGE_POOL, false],
    ['a least output of 0', memo({ min_output: '0' }), 'channel-12', BRIDGE_POOL, false],
    ['a least output that is a number', memo({ min_output: 7 }), 'channel-12', BRIDGE_POOL, false],
    ['a least output beyond 128 bits', memo({ min_output: (1n << 128n).toString() }), 'channel-12', BRIDGE_POOL, false],
    ['257 bytes', memo({ request_id: 'r'.repeat(256 - BRIDGE_MEMO.length + 'req-7f3a'.length + 1) }), 'channel-12', BRIDGE_POOL, false],
    ['256 bytes', memo({ request_id: 'r'.repeat(256 - BRIDGE_MEMO.length + 'req-7f3a'.length) }), 'channel-12', BRIDGE_POOL, true],
  ])('%s', (_what, text, channel, receiver, signs) => {
    expect(checkPacketMemo(text, HOME_CHAIN, channel, receiver).ok).toBe(signs);
  });
  it('says on the staking chain which route it takes, and on another chain that no memo is signed', () => {
    expect(checkPacketMemo(memo({ source_chain: 'sorvat-1' }), STAKING_CHAIN, 'channel-4', BRIDGE_POOL).ok).toBe(true);
    expect(memoText(STAKING_CHAIN)).toContain('channel-4');
    expect(checkPacketMemo(BRIDGE_MEMO, AKASH_CHAIN, 'channel-12', BRIDGE_POOL).ok).toBe(false);
  });
});
