// What the action views read from a Cosmos chain's REST endpoint, in the shapes a Cosmos SDK node
// answers with: the validators, the account's delegations and rewards, the open proposals with
// their tally, and the IBC channels. Every field is checked before it is used; what cannot be read
// is an error, never a guess.

import { isBaseUnits } from './amounts';
import type { CosmosChain } from './chains';
import type { InterchainAccount } from './payments';
import { type Coin, type Fetcher, getJson, isObject, restUrl, RestError } from './cosmosRest';

export interface Validator {
  operator: string;
  moniker: string;
  // The commission rate as the chain writes it ("0.050000000000000000").
  commission: string;
  status: 'bonded' | 'unbonding' | 'unbonded';
  jailed: boolean;
}

export interface Delegation {
  validator: string;
  balance: Coin;
}

// Rewards are decimal coins ("123.450000000000000000"): only their whole base units can be claimed.
export interface ValidatorRewards {
  validator: string;
  reward: Coin[];
}

export interface Proposal {
  id: string;
  title: string;
  // As the chain writes it (RFC 3339), or '' when it names none.
  votingEnd: string;
  // The counts in base units, or null unless the chain gave all four as decimal strings.
  tally: { yes: string; abstain: string; no: string; veto: string } | null;
}

export interface Channel {
  channel: string;
  port: string;
  counterpartyChannel: string;
}

function unreadable(what: string): RestError {
  return new RestError(`The chain sent ${what} the wallet cannot read.`);
}

function text(value: unknown, what: string): string {
  if (typeof value !== 'string') throw unreadable(what);
  return value;
}

function listAt(reply: unknown, key: string, what: string): unknown[] {
  const list = isObject(reply) ? reply[key] : null;
  if (!Array.isArray(list)) throw unreadable(what);
  return list;
}

const STATUS: Record<string, Validator['status']> = {
  BOND_STATUS_BONDED: 'bonded',
  BOND_STATUS_UNBONDING: 'unbonding',
  BOND_STATUS_UNBONDED: 'unbonded',
};

export function readValidatorsReply(reply: unknown): Validator[] {
  return listAt(reply, 'validators', 'validators').map((item) => {
    if (!isObject(item)) throw unreadable('validators');
    const description = isObject(item.description) ? item.description : {};
    const commission = isObject(item.commission) && isObject(item.commission.commission_rates)
      ? item.commission.commission_rates.rate : null;
    const status = STATUS[text(item.status, 'validators')];
    if (status === undefined) throw unreadable('validators');
    return {
      operator: text(item.operator_address, 'validators'),
      moniker: typeof description.moniker === 'string' ? description.moniker : '',
      commission: typeof commission === 'string' && /^[0-9]+(\.[0-9]+)?$/.test(commission) ? commission : '',
      status,
      jailed: item.jailed === true,
    };
  });
}

function coin(value: unknown, what: string, decimal = false): Coin {
  if (!isObject(value)) throw unreadable(what);
  const amount = text(value.amount, what);
  if (!(decimal ? /^[0-9]+(\.[0-9]+)?$/.test(amount) : isBaseUnits(amount))) throw unreadable(what);
  return { denom: text(value.denom, what), amount };
}

export function readDelegationsReply(reply: unknown): Delegation[] {
  return listAt(reply, 'delegation_responses', 'delegations').map((item) => {
    if (!isObject(item) || !isObject(item.delegation)) throw unreadable('delegations');
    return { validator: text(item.delegation.validator_address, 'delegations'), balance: coin(item.balance, 'delegations') };
  });
}

export function readRewardsReply(reply: unknown): ValidatorRewards[] {
  return listAt(reply, 'rewards', 'rewards').map((item) => {
    if (!isObject(item) || !Array.isArray(item.reward)) throw unreadable('rewards');
    return {
      validator: text(item.validator_address, 'rewards'),
      reward: item.reward.map((entry) => coin(entry, 'rewards', true)),
    };
  });
}

// A proposal's title: its own, else that of the legacy content its first message carries (chains
// whose proposals predate titles), else its number.
function proposalTitle(item: Record<string, unknown>, id: string): string {
  const first = Array.isArray(item.messages) ? item.messages[0] : undefined;
  const legacy = isObject(first) && isObject(first.content) ? first.content.title : undefined;
  for (const title of [item.title, legacy]) {
    if (typeof title === 'string' && title.trim() !== '') return title.trim();
  }
  return `Proposal ${id}`;
}

export function readProposalsReply(reply: unknown): Proposal[] {
  return listAt(reply, 'proposals', 'proposals').map((item) => {
    if (!isObject(item)) throw unreadable('proposals');
    const id = text(item.id, 'proposals');
    if (!/^[1-9][0-9]*$/.test(id)) throw unreadable('proposals');
    const counts = isObject(item.final_tally_result) ? item.final_tally_result : {};
    const [yes, abstain, no, veto] = ['yes_count', 'abstain_count', 'no_count', 'no_with_veto_count'].map((key) => counts[key]);
    const read = [yes, abstain, no, veto].every((value) => typeof value === 'string' && isBaseUnits(value));
    return {
      id,
      title: proposalTitle(item, id),
      votingEnd: typeof item.voting_end_time === 'string' ? item.voting_end_time : '',
      tally: read ? { yes: yes as string, abstain: abstain as string, no: no as string, veto: veto as string } : null,
    };
  });
}

export function readChannelsReply(reply: unknown): Channel[] {
  return listAt(reply, 'channels', 'channels')
    .filter((item) => isObject(item) && item.state === 'STATE_OPEN' && item.port_id === 'transfer')
    .map((item) => {
      const channel = item as Record<string, unknown>;
      const counterparty = isObject(channel.counterparty) ? channel.counterparty : {};
      return {
        channel: text(channel.channel_id, 'channels'),
        port: 'transfer',
        counterpartyChannel: typeof counterparty.channel_id === 'string' ? counterparty.channel_id : '',
      };
    });
}

const get = (chain: CosmosChain, path: string, fetcher: Fetcher): Promise<unknown> =>
  getJson(fetcher, restUrl(chain, path), false);

export const LIST_LIMIT = 200;

export async function readValidators(chain: CosmosChain, fetcher: Fetcher = fetch): Promise<Validator[]> {
  return readValidatorsReply(await get(chain, `/cosmos/staking/v1beta1/validators?pagination.limit=${LIST_LIMIT}`, fetcher));
}

export async function readDelegations(chain: CosmosChain, address: string, fetcher: Fetcher = fetch): Promise<Delegation[]> {
  return readDelegationsReply(await get(chain, `/cosmos/staking/v1beta1/delegations/${encodeURIComponent(address)}`, fetcher));
}

export async function readRewards(chain: CosmosChain, address: string, fetcher: Fetcher = fetch): Promise<ValidatorRewards[]> {
  return readRewardsReply(await get(chain, `/cosmos/distribution/v1beta1/delegators/${encodeURIComponent(address)}/rewards`, fetcher));
}

// The proposals in their voting period.
export async function readProposals(chain: CosmosChain, fetcher: Fetcher = fetch): Promise<Proposal[]> {
  return readProposalsReply(await get(chain, '/cosmos/gov/v1/proposals?proposal_status=2', fetcher));
}

export async function readChannels(chain: CosmosChain, fetcher: Fetcher = fetch): Promise<Channel[]> {
  return readChannelsReply(await get(chain, `/ibc/core/channel/v1/channels?pagination.limit=${LIST_LIMIT}`, fetcher));
}

// The staking chain's record of the wallet's interchain account on one host: null when it has none.
export function readInterchainAccountReply(reply: unknown): InterchainAccount | null {
  if (reply === null) return null;
  const text = (key: string): string => {
    const value = isObject(reply) ? reply[key] : undefined;
    if (typeof value !== 'string' || value === '') throw new RestError('The chain sent an interchain account the wallet cannot read.');
    return value;
  };
  return { hostAccount: text('ica_address'), controllerPort: text('controller_port'), channel: text('channel_id') };
}

export async function readInterchainAccount(chain: CosmosChain, address: string, host: string,
  fetcher: Fetcher = fetch): Promise<InterchainAccount | null> {
  const url = restUrl(chain, `/native-yield/ica/${encodeURIComponent(address)}?host=${encodeURIComponent(host)}`);
  return readInterchainAccountReply(await getJson(fetcher, url, true));
}
