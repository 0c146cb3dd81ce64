import { describe, expect, it } from 'vitest';
import { parseUnits, U64_MAX } from '../src/amounts';
import { bridgeAsset } from '../src/bridgeQuote';
import { HOME_CHAIN } from '../src/chains';
import {
  checkChannel,
  checkCosmosRecipient,
  checkProposalId,
  claimIntent,
  claimYieldIntent,
  type CosmosIntent,
  delegateIntent,
  ibcTransferIntent,
  icaGovernanceVoteIntent,
  icaSendHomeIntent,
  icaWithdrawRewardIntent,
  type InterchainAccount,
  sendIntent,
  userSwapIntent,
  VALIDATOR_TEXT,
  voteIntent,
} from '../src/payments';
import { checkPacketMemo } from '../src/views/actions';
import { checkSwapRecipient } from '../src/views/swap';
import fixture from '../../tests/crosscheck/page_intents/page_intents.json';

// The intents the page builds from what a person enters, compared as text with those an
// independent script made from the same entries (tests/crosscheck/page_intents). Each input goes
// through the check its form applies before the intent is built.

type Input = Record<string, string | number | string[]>;

function accepted<T extends { ok: boolean }>(checked: T): Extract<T, { ok: true }> {
  expect(checked.ok, JSON.stringify(checked)).toBe(true);
  return checked as Extract<T, { ok: true }>;
}

const text = (input: Input, key: string): string => String(input[key]);
const address = (input: Input, key: string, reason?: string): string => accepted(checkCosmosRecipient(text(input, key), reason)).value;
const amount = (input: Input, key: string, decimals: number): string => accepted(parseUnits(text(input, key), decimals)).base;
const proposal = (input: Input): string => accepted(checkProposalId(text(input, 'proposal'))).value;
const ica = (input: Input): InterchainAccount => ({
  controllerPort: text(input, 'controller_port'),
  channel: text(input, 'channel'),
  hostAccount: text(input, 'host_account'),
});

// The pool join and migration kinds are built by the operation views from quotes and balances; their own tests
// check them.
type FixtureKind = Exclude<CosmosIntent['kind'], 'venuejoin' | 'venuemigrationwithdraw' | 'venuemigrationconvert' |
  'venuemigrationdeposit'>;

const BUILD: Record<FixtureKind, (input: Input) => CosmosIntent> = {
  send: (i) => sendIntent(address(i, 'to'), text(i, 'denom'), amount(i, 'amount', Number(i.decimals))),
  delegate: (i) => delegateIntent(address(i, 'validator', VALIDATOR_TEXT), text(i, 'denom'), amount(i, 'amount', Number(i.decimals))),
  claim: (i) => claimIntent(i.validators as string[]),
  claimyield: (i) => claimYieldIntent(i.denoms as string[]),
  governancevote: (i) => voteIntent(proposal(i), text(i, 'option'), 'governancevote'),
  axelargovernancevote: (i) => voteIntent(proposal(i), text(i, 'option'), 'axelargovernancevote'),
  icagovernancevote: (i) => icaGovernanceVoteIntent(ica(i), text(i, 'denom'), proposal(i), text(i, 'option')),
  ibctransfer: (i) => {
    const channel = accepted(checkChannel(text(i, 'channel'))).value;
    const receiver = address(i, 'receiver');
    return ibcTransferIntent(channel, receiver, text(i, 'denom'), amount(i, 'amount', Number(i.decimals)), Number(i.now_ms),
      accepted(checkPacketMemo(text(i, 'memo'), HOME_CHAIN, channel, receiver)).value);
  },
  icawithdrawreward: (i) => icaWithdrawRewardIntent(ica(i), address(i, 'validator'), text(i, 'denom')),
  icasendhome: (i) => {
    const gross = amount(i, 'amount', Number(i.decimals));
    expect(BigInt(gross) <= U64_MAX).toBe(true);
    return icaSendHomeIntent(ica(i), text(i, 'denom'), gross);
  },
  userswap: (i) => {
    const target = bridgeAsset(text(i, 'target_asset'));
    if (target === null) throw new Error(`no bridge asset ${text(i, 'target_asset')}`);
    expect(target.decimals).toBe(Number(i.target_decimals));
    return userSwapIntent(amount(i, 'amount', 6), target.symbol, accepted(checkSwapRecipient(text(i, 'recipient'), target)).value,
      amount(i, 'least', target.decimals));
  },
};

// As the wallet prints a JSON object: keys in byte order at every level, no white space.
function printed(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(printed).join(',')}]`;
  if (typeof value === 'object' && value !== null) {
    const entries = Object.entries(value).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    return `{${entries.map(([key, item]) => `${JSON.stringify(key)}:${printed(item)}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

interface Case {
  name: string;
  kind: string;
  input: Input;
  intent_json: string;
}

const cases = fixture.cases as unknown as Case[];

describe('the intents the page builds, against the independent fixture', () => {
  it('covers every kind the page signs', () => {
    expect(new Set(cases.map((c) => c.kind))).toEqual(new Set(Object.keys(BUILD)));
  });

  it.each(cases.map((c) => [c.name, c] as const))('%s', (_name, c) => {
    const build = BUILD[c.kind as FixtureKind];
    expect(printed(build(c.input))).toBe(c.intent_json);
  });
});
