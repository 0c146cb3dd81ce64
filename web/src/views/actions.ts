// The Cosmos actions besides a plain send: staking, rewards, governance and IBC transfers. Each
// view reads what it shows from the chain's REST endpoint, checks its form in the page, and signs
// through the shared flow (simulate, review in the wallet's window, broadcast), with the result
// beside its own form.

import { withPrefix } from '../addresses';
import { formatUnits, parseUnits, U64_MAX } from '../amounts';
import { type CosmosChain, GOVERNANCE_CHAINS, HOME_CHAIN, HOST_CHAINS, type HostChain, STAKING_CHAIN } from '../chains';
import {
  type Channel,
  type Delegation,
  type Proposal,
  readChannels,
  readInterchainAccount,
  readDelegations,
  readProposals,
  readRewards,
  readValidators,
  type Validator,
  type ValidatorRewards,
} from '../chainReads';
import {
  checkChannel,
  checkCosmosRecipient,
  claimIntent,
  claimYieldIntent,
  COSMOS_RECIPIENT_TEXT,
  type CosmosIntent,
  delegateIntent,
  checkProposalId,
  icaGovernanceVoteIntent,
  icaSendHomeIntent,
  icaWithdrawRewardIntent,
  type InterchainAccount,
  ibcTransferIntent,
  IBC_TIMEOUT_MS,
  VALIDATOR_TEXT,
  VOTE_OPTIONS,
  voteIntent,
  type VoteIntent,
} from '../payments';
import { BRIDGE_POOL } from '../bridgeQuote';
import { askOsmosisBalance } from '../osmosisQuote';
import { coinText } from '../saved';
import type { Session } from '../session';
import { button, el, Feedback, runBusy } from '../ui';
import { delegationWarnings, WARN } from '../warnings';
import { signCosmos } from './cosmosSign';
import { clearFields, type Field, field, followWallet, form, hinted, warningGate, WARNING_HELD } from './forms';

export const FIELDS_REFUSED = 'Check the fields marked above. Nothing was sent.';

// "0.050000000000000000" is "5%": the rate moved two places, trailing zeros dropped.
export function percentText(rate: string): string {
  if (!/^[0-9]+(\.[0-9]+)?$/.test(rate)) return '?';
  const [whole, fraction = ''] = rate.split('.');
  const digits = `${whole}${fraction.padEnd(2, '0')}`;
  const cut = whole.length + 2;
  const head = digits.slice(0, cut).replace(/^0+(?=[0-9])/, '');
  const tail = digits.slice(cut, cut + 2).replace(/0+$/, '');
  return `${head}${tail ? `.${tail}` : ''}%`;
}

// A decimal reward ("1234.56") in whole base units: the fraction cannot be withdrawn.
export function wholeBase(amount: string): string {
  return amount.split('.')[0].replace(/^0+(?=[0-9])/, '') || '0';
}

// What every action view shares: the state text while no wallet is open, the chain's lists read
// when the view opens (and again on Refresh), and the signing of one intent.
interface ActionContext {
  chain: CosmosChain;
  address(): string | null;
  // Signs one intent; the lists are read again afterwards unless `reload` is false (a view whose
  // rows carry their own results).
  sign(go: HTMLButtonElement, feedback: Feedback, result: HTMLElement, hashId: string, intent: CosmosIntent,
    memo: string, sent: () => void, reload?: boolean): Promise<void>;
  // Reads the view's lists again.
  reload(): void;
}

interface ActionParts {
  nodes: Node[];
  load(address: string): Promise<void>;
  reset(): void;
}

export function mountActionView(container: HTMLElement, session: Session, id: string, title: string,
  build: (context: ActionContext) => ActionParts, chain: CosmosChain = HOME_CHAIN): () => void {
  const stateText = el('p', { class: 'muted', attrs: { 'data-testid': `${id}-state` } });
  const listFeedback = new Feedback(`${id}-list`);
  let address: string | null = null;
  const refresh = button('Refresh', () => load(), 'small secondary');
  refresh.setAttribute('data-testid', `${id}-refresh`);
  const context: ActionContext = {
    chain,
    address: () => address,
    async sign(go, feedback, result, hashId, intent, memo, sent, reload = true) {
      result.replaceChildren();
      if (address === null) return;
      await signCosmos({ chain, address, intent, memo, go, feedback, result, hashId, sent });
      if (reload) void load();
    },
    reload: () => void load(),
  };
  const parts = build(context);
  const load = async (): Promise<void> => {
    if (address === null) return;
    const asked = address;
    listFeedback.say(`Reading from ${chain.name}…`, 'progress');
    const failure = await runBusy(refresh, () => parts.load(asked));
    if (failure !== null) listFeedback.fail(failure);
    else listFeedback.clear();
  };
  const body = el('div', { class: 'stack' },
    el('div', { class: 'toolbar' }, el('strong', { text: `${title} on ${chain.name}` }), refresh), listFeedback.node,
    ...parts.nodes);
  container.append(stateText, body);
  return followWallet(session, stateText, body, (snap) => [snap.address], (snap) => {
    // The same key signs on every chain: the account's address under the view's chain prefix.
    address = snap.state === 'unlocked' && snap.address ? withPrefix(snap.address, chain.prefix) : null;
    parts.reset();
    if (address !== null) void load();
  });
}

// ---- staking ----------------------------------------------------------------------------------

export const STATUS_WORDS: Record<Validator['status'], string> = {
  bonded: 'active',
  unbonding: 'leaving the active set',
  unbonded: 'inactive',
};

// Validators' names by operator address; one without a name is left out.
export function validatorNames(validators: Validator[]): Map<string, string> {
  return new Map(validators.filter((item) => item.moniker !== '').map((item) => [item.operator, item.moniker]));
}

export function mountStakingView(container: HTMLElement, session: Session): () => void {
  return mountActionView(container, session, 'staking', 'Staking', (context) => {
    const { chain } = context;
    const validatorList = el('ul', { class: 'records', attrs: { 'data-testid': 'staking-validators' } });
    const delegationList = el('ul', { class: 'records', attrs: { 'data-testid': 'staking-delegations' } });

    const validator = field('Validator', 'cosmos-validator');
    const amount = field(`Amount (${chain.symbol})`, 'cosmos-stake-amount', { inputmode: 'decimal' });
    const feedback = new Feedback('cosmos-stake');
    const warnings = warningGate('cosmos-stake');
    const result = el('div', { attrs: { 'data-testid': 'cosmos-stake-result' } });
    const go = button('Review and delegate', () => {
      result.replaceChildren();
      const checked = checkCosmosRecipient(validator.input.value, VALIDATOR_TEXT);
      const value = parseUnits(amount.input.value, chain.decimals);
      const ok = [validator.judge(checked.ok ? null : checked.reason), amount.judge(value.ok ? null : value.reason)];
      if (!checked.ok || !value.ok || ok.includes(false)) return feedback.showError(FIELDS_REFUSED);
      if (!warnings.pass(delegationWarnings(checked.value, chain))) return feedback.showError(WARNING_HELD);
      return context.sign(go, feedback, result, 'cosmos-stake-txhash', delegateIntent(checked.value, chain.denom, value.base), '', () => {
        clearFields(validator, amount);
        warnings.reset();
      });
    });
    go.setAttribute('data-testid', 'cosmos-delegate');

    const validatorRow = (item: Validator): HTMLElement => {
      const choose = button('Delegate to this one', () => {
        validator.input.value = item.operator;
        validator.judge(null);
        amount.input.focus();
      }, 'small secondary');
      choose.setAttribute('data-testid', `staking-choose-${item.operator}`);
      return el('li', { class: 'record', attrs: { 'data-testid': `staking-validator-${item.operator}` } },
        el('div', { class: 'record-title' }, el('strong', { class: 'wrap', text: item.moniker || item.operator }),
          el('span', { class: 'badge', text: item.jailed ? 'jailed' : STATUS_WORDS[item.status] })),
        el('p', { class: 'muted small', text: `Commission ${percentText(item.commission)}` }),
        el('code', { class: 'mono small wrap', text: item.operator }), choose);
    };
    const delegationRow = (item: Delegation, names: Map<string, string>): HTMLElement =>
      el('li', { class: 'record', attrs: { 'data-testid': `staking-delegation-${item.validator}` } },
        el('strong', { class: 'wrap', text: names.get(item.validator) ?? item.validator }),
        el('p', { class: 'mono', text: coinText(item.balance.amount, item.balance.denom) }));

    return {
      nodes: [
        el('h2', { text: 'Your delegations' }), delegationList,
        form('Delegate (stake)', validator.node, amount.node, warnings.node, go, feedback.node, result),
        el('h2', { text: 'Validators' }), validatorList,
      ],
      async load(address) {
        const [validators, delegations] = await Promise.all([readValidators(chain), readDelegations(chain, address)]);
        const ordered = [...validators].sort((a, b) => Number(b.status === 'bonded') - Number(a.status === 'bonded'));
        const names = validatorNames(validators);
        validatorList.replaceChildren(...(ordered.length ? ordered.map(validatorRow)
          : [el('li', { class: 'muted', text: 'The chain lists no validators.' })]));
        delegationList.replaceChildren(...(delegations.length ? delegations.map((item) => delegationRow(item, names))
          : [el('li', { class: 'muted', text: 'Nothing delegated yet.', attrs: { 'data-testid': 'staking-no-delegations' } })]));
      },
      reset() {
        validatorList.replaceChildren();
        delegationList.replaceChildren();
        result.replaceChildren();
        feedback.clear();
      },
    };
  });
}

// ---- rewards ----------------------------------------------------------------------------------

export const NO_REWARDS = 'No rewards to claim yet.';
export const CHOOSE_REWARDS = 'Tick at least one validator whose rewards to claim.';

export function mountRewardsView(container: HTMLElement, session: Session): () => void {
  return mountActionView(container, session, 'rewards', 'Rewards', (context) => {
    const { chain } = context;
    const list = el('ul', { class: 'records', attrs: { 'data-testid': 'rewards-list' } });
    const total = el('p', { class: 'mono', attrs: { 'data-testid': 'rewards-total' } });
    const feedback = new Feedback('rewards-claim');
    const result = el('div', { attrs: { 'data-testid': 'rewards-result' } });
    let rewards: ValidatorRewards[] = [];
    const boxes = new Map<string, HTMLInputElement>();

    const claim = (chosenOnly: boolean, go: HTMLButtonElement): Promise<void> | void => {
      result.replaceChildren();
      const validators = rewards.map((item) => item.validator).filter((item) => !chosenOnly || boxes.get(item)?.checked);
      if (rewards.length === 0) return feedback.showError(NO_REWARDS);
      if (validators.length === 0) return feedback.showError(CHOOSE_REWARDS);
      return context.sign(go, feedback, result, 'rewards-txhash', claimIntent(validators), '', () => undefined);
    };
    const claimAll = button('Claim all rewards', () => claim(false, claimAll));
    claimAll.setAttribute('data-testid', 'rewards-claim-all');
    const claimChosen = button('Claim the ticked ones', () => claim(true, claimChosen), 'secondary');
    claimChosen.setAttribute('data-testid', 'rewards-claim-chosen');

    const yieldFeedback = new Feedback('rewards-yield');
    const yieldResult = el('div', { attrs: { 'data-testid': 'rewards-yield-result' } });
    const claimYield = button('Claim native yield', () =>
      context.sign(claimYield, yieldFeedback, yieldResult, 'rewards-yield-txhash', claimYieldIntent([]), '', () => undefined), 'secondary');
    claimYield.setAttribute('data-testid', 'rewards-claim-yield');

    // Each validator by its name, as Staking shows it, with its operator address under it.
    const row = (item: ValidatorRewards, names: Map<string, string>): HTMLElement => {
      const box = el('input', { attrs: { type: 'checkbox', 'data-testid': `rewards-choose-${item.validator}` } });
      boxes.set(item.validator, box);
      const amounts = item.reward.map((coin) => coinText(wholeBase(coin.amount), coin.denom)).join(', ') || 'nothing yet';
      const name = names.get(item.validator);
      return el('li', { class: 'record', attrs: { 'data-testid': `rewards-${item.validator}` } },
        el('label', { class: 'check' }, box, el('strong', { class: 'wrap', text: name ?? item.validator, attrs: { 'data-testid': `rewards-name-${item.validator}` } })),
        name !== undefined ? el('code', { class: 'mono small wrap', text: item.validator }) : null,
        el('p', { class: 'mono', text: amounts }));
    };

    return {
      nodes: [
        total, list,
        form('Claim staking rewards', el('div', { class: 'toolbar wrap' }, claimAll, claimChosen), feedback.node, result),
        form('Native yield',
          el('p', { class: 'muted small', text: `The yield ${chain.name} pays to holders, claimed from its distributor.` }),
          claimYield, yieldFeedback.node, yieldResult),
      ],
      async load(address) {
        // The names are a help: rewards are shown by operator address when the validators cannot be read.
        const [read, validators] = await Promise.all([readRewards(chain, address), readValidators(chain).catch(() => [])]);
        const names = validatorNames(validators);
        rewards = read.filter((item) => item.reward.some((coin) => wholeBase(coin.amount) !== '0'));
        boxes.clear();
        const sum = rewards.reduce((acc, item) => acc + item.reward
          .filter((coin) => coin.denom === chain.denom).reduce((inner, coin) => inner + BigInt(wholeBase(coin.amount)), 0n), 0n);
        total.textContent = `Total: ${formatUnits(sum, chain.decimals)} ${chain.symbol}`;
        list.replaceChildren(...(rewards.length ? rewards.map((item) => row(item, names))
          : [el('li', { class: 'muted', text: NO_REWARDS, attrs: { 'data-testid': 'rewards-none' } })]));
      },
      reset() {
        rewards = [];
        boxes.clear();
        list.replaceChildren();
        total.textContent = '';
        result.replaceChildren();
        yieldResult.replaceChildren();
      },
    };
  });
}

// ---- governance -------------------------------------------------------------------------------

export const NO_PROPOSALS = 'No proposal is open for voting.';
export const CHOOSE_OPTION = 'Choose how to vote first.';

// The four vote options as one radio group; `chosen` gives the option's number, or null.
export function voteChoice(name: string, testId: string): { node: HTMLElement; chosen(): string | null; clear(): void } {
  const node = el('div', { class: 'toolbar wrap', attrs: { role: 'radiogroup', 'aria-label': 'Vote' } },
    ...VOTE_OPTIONS.map((item) => el('label', { class: 'check' },
      el('input', { attrs: { type: 'radio', name, value: item.option, 'data-testid': `${testId}-option-${item.option}` } }),
      el('span', { text: item.label }))));
  const radios = (): HTMLInputElement[] => Array.from(node.querySelectorAll<HTMLInputElement>('input'));
  return {
    node,
    chosen: () => radios().find((radio) => radio.checked)?.value ?? null,
    clear: () => radios().forEach((radio) => { radio.checked = false; }),
  };
}

export const NO_TALLY = 'The chain reports no tally for it yet.';

// The tally in whole units of the chain's coin, in the order of the vote options.
export function tallyText(tally: Proposal['tally'], chain: CosmosChain): string {
  if (tally === null) return NO_TALLY;
  const amount = (base: string): string => `${formatUnits(base, chain.decimals)} ${chain.symbol}`;
  return `Yes ${amount(tally.yes)} · Abstain ${amount(tally.abstain)} · No ${amount(tally.no)} · No with veto ${amount(tally.veto)}`;
}

export function votingEndText(votingEnd: string): string {
  const ends = votingEnd ? new Date(votingEnd) : null;
  return ends && !Number.isNaN(ends.getTime()) ? `Voting ends ${ends.toLocaleString()}` : 'Voting end unknown';
}

// The intent kind a vote on `chain` is signed as.
export function voteKindOf(chain: CosmosChain): VoteIntent['kind'] {
  return GOVERNANCE_CHAINS.find((item) => item.chain.chainId === chain.chainId)?.voteKind ?? 'governancevote';
}

// The open proposals of one chain with their vote. The wallet signs a plain vote only on the chains
// its vote kinds name (Akash for "governancevote", Axelar for "axelargovernancevote").
export function mountGovernanceView(container: HTMLElement, session: Session, chain: CosmosChain): () => void {
  return mountActionView(container, session, 'governance', 'Governance', (context) => {
    const { chain } = context;
    const list = el('ul', { class: 'records', attrs: { 'data-testid': 'governance-proposals' } });

    const row = (proposal: Proposal): HTMLElement => {
      const testId = `governance-${proposal.id}`;
      const feedback = new Feedback(testId);
      const result = el('div', { attrs: { 'data-testid': `${testId}-result` } });
      const options = voteChoice(`vote-${proposal.id}`, testId);
      const vote = button('Review and vote', () => {
        result.replaceChildren();
        const chosen = options.chosen();
        if (chosen === null) return feedback.showError(CHOOSE_OPTION);
        const intent = voteIntent(proposal.id, chosen, voteKindOf(chain));
        return context.sign(vote, feedback, result, `${testId}-txhash`, intent, '', () => options.clear(), false);
      });
      vote.setAttribute('data-testid', `${testId}-vote`);
      return el('li', { class: 'record', attrs: { 'data-testid': testId } },
        el('strong', { class: 'wrap', text: `#${proposal.id} ${proposal.title}` }),
        el('p', { class: 'muted small', text: votingEndText(proposal.votingEnd) }),
        el('p', { class: 'small wrap', text: tallyText(proposal.tally, chain) }),
        options.node, vote, feedback.node, result);
    };

    return {
      nodes: [list],
      async load() {
        const proposals = await readProposals(chain);
        list.replaceChildren(...(proposals.length ? proposals.map(row)
          : [el('li', { class: 'muted', text: NO_PROPOSALS, attrs: { 'data-testid': 'governance-none' } })]));
      },
      reset() {
        list.replaceChildren();
      },
    };
  }, chain);
}

// The Governance tab: a choice of chain above that chain's proposals, the view built afresh for
// each chain chosen.
export function mountGovernanceTab(container: HTMLElement, session: Session): () => void {
  const select = el('select', { attrs: { 'data-testid': 'governance-chain', 'aria-label': 'Chain' } },
    ...GOVERNANCE_CHAINS.map(({ chain }) => el('option', { text: chain.name, attrs: { value: chain.chainId } })));
  const chooser = el('label', { class: 'stack' }, el('span', { text: 'Chain' }), select);
  const holder = el('div');
  let unmount = (): void => undefined;
  const show = (): void => {
    unmount();
    holder.replaceChildren();
    const chosen = GOVERNANCE_CHAINS.find(({ chain }) => chain.chainId === select.value) ?? GOVERNANCE_CHAINS[0];
    unmount = mountGovernanceView(holder, session, chosen.chain);
  };
  select.addEventListener('change', show);
  container.append(chooser, holder);
  show();
  const unfollow = session.subscribe((snap) => { chooser.hidden = snap.state !== 'unlocked'; });
  return () => {
    unfollow();
    unmount();
  };
}

// ---- IBC transfer -----------------------------------------------------------------------------

export const IBC_TIMEOUT_TEXT = `If it is not received within ${IBC_TIMEOUT_MS / 60_000} minutes, it times out and the amount comes back.`;

export const clock = { now: (): number => Date.now() };

// The one packet memo the wallet signs on a transfer from this form is the payment of a bridge
// swap: a JSON object, sent through the bridge route of the chain to the bridge pool. (A memo that
// funds an operation is signed only with its operation, which this form does not send.) Any other
// memo, such as a forward memo or a plain text, the wallet refuses after its approval window with
// "The transaction could not be built or signed.", so the page refuses it before.
export const BRIDGE_PAYMENT_CHANNELS: Readonly<Record<string, string>> = { velk: 'channel-12', 'sorvat-1': 'channel-4' };
export const BRIDGE_MEMO_MAX_BYTES = 256;
const U128_LIMIT = 1n << 128n;

export function memoText(chain: CosmosChain): string {
  const channel = BRIDGE_PAYMENT_CHANNELS[chain.chainId];
  if (channel === undefined) return 'Leave the packet memo empty: the wallet signs no packet memo on this chain.';
  return `Leave it empty for a plain transfer. The one memo the wallet signs here pays a bridge swap: sent through ${channel} ` +
    `to the bridge pool ${BRIDGE_POOL}, a JSON object of at most ${BRIDGE_MEMO_MAX_BYTES} bytes with "type": ` +
    `"bridge_user_swap_payment", "source_chain": "${chain.chainId}", "request_id" and "target_asset" (not blank), ` +
    '"recipient" (bridge1…) and "min_output" (a whole number above 0), each a JSON string.';
}

function memoMember(memo: Record<string, unknown>, key: string): string | null {
  const value = Object.prototype.hasOwnProperty.call(memo, key) ? memo[key] : undefined;
  return typeof value === 'string' ? value : null;
}

// The memo as the wallet will judge it: empty, or the bridge payment above on its route (the
// channel and receiver as the form read them).
export function checkPacketMemo(text: string, chain: CosmosChain, channel: string, receiver: string):
  { ok: true; value: string } | { ok: false; reason: string } {
  if (text.trim() === '') return { ok: true, value: '' };
  const refused = { ok: false as const, reason: memoText(chain) };
  const route = BRIDGE_PAYMENT_CHANNELS[chain.chainId];
  if (route === undefined || channel !== route || receiver !== BRIDGE_POOL) return refused;
  if (new TextEncoder().encode(text).length > BRIDGE_MEMO_MAX_BYTES) return refused;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return refused;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return refused;
  const memo = parsed as Record<string, unknown>;
  const [type, source, request, target, recipient, least] =
    ['type', 'source_chain', 'request_id', 'target_asset', 'recipient', 'min_output'].map((key) => memoMember(memo, key));
  if (type !== 'bridge_user_swap_payment' || source !== chain.chainId) return refused;
  if (request === null || request.trim() === '' || target === null || target.trim() === '') return refused;
  if (recipient === null || !recipient.startsWith('bridge1')) return refused;
  if (least === null || !/^\+?[0-9]+$/.test(least)) return refused;
  const amount = BigInt(least.replace('+', ''));
  if (amount === 0n || amount >= U128_LIMIT) return refused;
  return { ok: true, value: text };
}

export function mountIbcView(container: HTMLElement, session: Session): () => void {
  return mountActionView(container, session, 'ibc', 'IBC transfer', (context) => {
    const { chain } = context;
    const channels = el('datalist', { attrs: { id: 'ibc-channels' } });
    const channel = field('Source channel', 'ibc-channel', { list: 'ibc-channels', placeholder: 'channel-0' });
    const receiver = field('Receiver (an address of the destination chain)', 'ibc-receiver');
    const amount = field(`Amount (${chain.symbol})`, 'ibc-amount', { inputmode: 'decimal' });
    const memo = hinted(field('Packet memo (optional, JSON)', 'ibc-memo'), memoText(chain));
    const feedback = new Feedback('ibc');
    const warnings = warningGate('ibc');
    const result = el('div', { attrs: { 'data-testid': 'ibc-result' } });
    const go = button('Review and transfer', () => {
      result.replaceChildren();
      const checks: [Field, { ok: boolean; reason?: string }][] = [];
      const source = checkChannel(channel.input.value);
      const to = checkCosmosRecipient(receiver.input.value, COSMOS_RECIPIENT_TEXT.replace('velk1…', 'cosmos1… (the destination chain\'s prefix)'));
      const value = parseUnits(amount.input.value, chain.decimals);
      const packetMemo = checkPacketMemo(memo.input.value, chain, source.ok ? source.value : '', to.ok ? to.value : '');
      checks.push([channel, source], [receiver, to], [amount, value], [memo, packetMemo]);
      const ok = checks.map(([item, verdict]) => item.judge(verdict.ok ? null : verdict.reason ?? null));
      if (!source.ok || !to.ok || !value.ok || !packetMemo.ok || ok.includes(false)) return feedback.showError(FIELDS_REFUSED);
      const prefix = to.value.slice(0, to.value.lastIndexOf('1'));
      const warned = prefix === chain.prefix ? [WARN.ibcToSameChain(chain)] : [];
      if (!warnings.pass(warned)) return feedback.showError(WARNING_HELD);
      const intent = ibcTransferIntent(source.value, to.value, chain.denom, value.base, clock.now(), packetMemo.value);
      return context.sign(go, feedback, result, 'ibc-txhash', intent, '', () => {
        clearFields(receiver, amount, memo);
        warnings.reset();
      });
    });
    go.setAttribute('data-testid', 'ibc-send');
    const known = el('p', { class: 'muted small', attrs: { 'data-testid': 'ibc-known-channels' } });

    return {
      nodes: [
        form('Send to another chain', channel.node, channels, known, receiver.node, amount.node, memo.node,
          el('p', { class: 'muted small', text: IBC_TIMEOUT_TEXT }), warnings.node, go, feedback.node, result),
      ],
      async load() {
        const open: Channel[] = await readChannels(chain);
        channels.replaceChildren(...open.map((item) => el('option', { attrs: { value: item.channel } })));
        known.textContent = open.length ? `Open transfer channels: ${open.map((item) => item.channel).join(', ')}` : 'The chain lists no open transfer channel.';
      },
      reset() {
        channels.replaceChildren();
        known.textContent = '';
        result.replaceChildren();
      },
    };
  });
}

// ---- interchain accounts ----------------------------------------------------------------------

export const NO_ICA = 'You have no interchain account on this host chain yet: it is opened by a bond or a pool join.';
export const ICA_NOT_OURS = 'The staking chain named an interchain account controlled by another wallet; nothing can be signed for it.';
export const HOST_VALIDATOR_TEXT = 'Not a valid validator address of the host chain: bech32, with its checksum intact.';
export const GROSS_TOO_LARGE = 'That amount is larger than the staking chain can send back in one go.';
export const ICA_VOTE_TEXT = 'The interchain account votes with what it stakes on the host chain; find the proposal ' +
  'number in the host chain\'s governance list.';

export const ICA_BALANCE_READING = 'Reading what the interchain account holds…';
export const ICA_BALANCE_UNREAD = 'What the interchain account holds could not be read just now.';

export function readsBalanceOn(host: HostChain): boolean {
  return host.chainId === 'osmosis-1';
}

// "The interchain account holds 12.5 OSMO (12500000 uosmo)."; null: the page cannot read it there.
export function icaBalanceText(host: HostChain, base: string | null): string {
  if (base === null) return `This page cannot read balances on ${host.name}; the host chain's explorer shows what the interchain account holds.`;
  return `The interchain account holds ${formatUnits(base, host.decimals)} ${host.symbol} (${base} ${host.denom}).`;
}

// The staking chain acts through the wallet's interchain account on a host chain: it withdraws the
// account's staking rewards there, sends an amount back home, or votes on a proposal of the host
// chain. Each is signed on the staking chain, with the account the chain itself reports for this
// wallet and host.
export function mountIcaView(container: HTMLElement, session: Session): () => void {
  return mountActionView(container, session, 'ica', 'Interchain accounts', (context) => {
    const { chain } = context;
    const hostSelect = el('select', { attrs: { 'data-testid': 'ica-host', 'aria-label': 'Host chain' } },
      ...HOST_CHAINS.map((host) => el('option', { text: host.name, attrs: { value: host.chainId } })));
    const hostOf = (): HostChain => HOST_CHAINS.find((host) => host.chainId === hostSelect.value) ?? HOST_CHAINS[0];
    const account = el('div', { attrs: { 'data-testid': 'ica-account' } });
    let ica: InterchainAccount | null = null;

    const validator = field('Validator on the host chain', 'ica-validator');
    const rewardFeedback = new Feedback('ica-reward');
    const rewardResult = el('div', { attrs: { 'data-testid': 'ica-reward-result' } });
    const withdraw = button('Review and withdraw rewards', () => {
      rewardResult.replaceChildren();
      if (ica === null) return rewardFeedback.showError(NO_ICA);
      const checked = checkCosmosRecipient(validator.input.value, HOST_VALIDATOR_TEXT);
      if (!validator.judge(checked.ok ? null : checked.reason) || !checked.ok) return rewardFeedback.showError(FIELDS_REFUSED);
      const intent = icaWithdrawRewardIntent(ica, checked.value, hostOf().denom);
      return context.sign(withdraw, rewardFeedback, rewardResult, 'ica-reward-txhash', intent, '', () => clearFields(validator), false);
    });
    withdraw.setAttribute('data-testid', 'ica-withdraw');

    const amount = field('Amount to send home', 'ica-home-amount', { inputmode: 'decimal' });
    const held = el('p', { class: 'small', attrs: { 'data-testid': 'ica-balance', 'aria-live': 'polite' } });
    const homeFeedback = new Feedback('ica-home');
    const homeResult = el('div', { attrs: { 'data-testid': 'ica-home-result' } });
    const sendHome = button('Review and send home', () => {
      homeResult.replaceChildren();
      if (ica === null) return homeFeedback.showError(NO_ICA);
      const host = hostOf();
      const value = parseUnits(amount.input.value, host.decimals);
      const tooLarge = value.ok && BigInt(value.base) > U64_MAX;
      if (!amount.judge(!value.ok ? value.reason : tooLarge ? GROSS_TOO_LARGE : null) || !value.ok || tooLarge) {
        return homeFeedback.showError(FIELDS_REFUSED);
      }
      const intent = icaSendHomeIntent(ica, host.denom, value.base);
      return context.sign(sendHome, homeFeedback, homeResult, 'ica-home-txhash', intent, '', () => clearFields(amount), false);
    });
    sendHome.setAttribute('data-testid', 'ica-send-home');

    const proposal = field('Proposal number on the host chain', 'ica-proposal', { inputmode: 'numeric' });
    const voteOptions = voteChoice('ica-vote', 'ica-vote');
    const voteFeedback = new Feedback('ica-vote');
    const voteResult = el('div', { attrs: { 'data-testid': 'ica-vote-result' } });
    const vote = button('Review and vote', () => {
      voteResult.replaceChildren();
      if (ica === null) return voteFeedback.showError(NO_ICA);
      const id = checkProposalId(proposal.input.value);
      if (!proposal.judge(id.ok ? null : id.reason) || !id.ok) return voteFeedback.showError(FIELDS_REFUSED);
      const option = voteOptions.chosen();
      if (option === null) return voteFeedback.showError(CHOOSE_OPTION);
      const intent = icaGovernanceVoteIntent(ica, hostOf().denom, id.value, option);
      return context.sign(vote, voteFeedback, voteResult, 'ica-vote-txhash', intent, '', () => {
        clearFields(proposal);
        voteOptions.clear();
      }, false);
    });
    vote.setAttribute('data-testid', 'ica-vote');

    // What the interchain account holds of the host's coin, beside "send home". The page reads
    // balances on Osmosis only; elsewhere it says so.
    const showHeld = async (host: HostChain, hostAccount: string): Promise<void> => {
      if (!readsBalanceOn(host)) {
        held.textContent = icaBalanceText(host, null);
        return;
      }
      held.textContent = ICA_BALANCE_READING;
      let text: string;
      try {
        text = icaBalanceText(host, await askOsmosisBalance(hostAccount, host.denom));
      } catch {
        text = ICA_BALANCE_UNREAD;
      }
      if (ica?.hostAccount === hostAccount && hostOf() === host) held.textContent = text;
    };

    const reset = (): void => {
      ica = null;
      account.replaceChildren();
      held.textContent = '';
      for (const node of [rewardResult, homeResult, voteResult]) node.replaceChildren();
      rewardFeedback.clear();
      homeFeedback.clear();
      voteFeedback.clear();
    };
    hostSelect.addEventListener('change', () => {
      reset();
      context.reload();
    });

    return {
      nodes: [
        el('label', { class: 'stack' }, el('span', { text: 'Host chain' }), hostSelect), account,
        form('Withdraw staking rewards on the host chain', validator.node, withdraw, rewardFeedback.node, rewardResult),
        form('Send home to the staking chain', held, amount.node,
          el('p', { class: 'muted small', text: 'The amount goes from the interchain account back to your address on the staking chain.' }),
          sendHome, homeFeedback.node, homeResult),
        form('Vote on a host-chain proposal', proposal.node,
          el('p', { class: 'muted small', text: ICA_VOTE_TEXT }),
          voteOptions.node, vote, voteFeedback.node, voteResult),
      ],
      async load(address) {
        const host = hostOf();
        amount.node.querySelector('span')?.replaceChildren(`Amount to send home (${host.symbol})`);
        const found = await readInterchainAccount(chain, address, host.chainId);
        if (found !== null && found.controllerPort !== `icacontroller-${address}`) throw new Error(ICA_NOT_OURS);
        ica = found;
        account.replaceChildren(found === null
          ? el('p', { class: 'muted', text: NO_ICA, attrs: { 'data-testid': 'ica-none' } })
          : el('div', { class: 'record' },
            el('p', { class: 'small', text: `Interchain account on ${host.name} (channel ${found.channel})` }),
            el('code', { class: 'mono small wrap', text: found.hostAccount, attrs: { 'data-testid': 'ica-host-account' } })));
        if (found !== null) void showHeld(host, found.hostAccount);
      },
      reset,
    };
  }, STAKING_CHAIN);
}
