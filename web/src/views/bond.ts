// Bond and Liquidity: a person picks where the coins go and how much, reviews the intent the page
// built and the deposit that funds it, approves each step in the wallet's own window, and the view
// then follows the operation until its outcome is proven on the destination chain.
//
// Order of the steps. A bond is paid first and submitted to the intake service once its deposit is
// in a block (the service takes only a bond whose own deposit it can see); a liquidity deposit is
// submitted first and paid only once the service accepted it. Bonds to the self-staked hosts go to
// the staking chain's own validators through the bridge chain and are never submitted.
//
// Page choices, for a careful user of a staking wallet:
// - One deposit route per destination: a bank send on the staking chain, or on the bridge chain for
//   the self-staked hosts. A bank send is the one route the wallet checks in full before the
//   approval, with no lookup that could change between review and signing.
// - The amount is what the interchain account receives; the relayer gas is added on top and shown,
//   so that the total deposit is never a surprise.
// - After the deposit the view keeps following for a few minutes with growing pauses (the same
//   schedule as Continue in Recovery), then leaves the operation to Recovery, where it is listed.
// - A review is dropped as soon as a field changes, so that what is approved is what was shown.

import { withPrefix } from '../addresses';
import { parseUnits } from '../amounts';
import { HOST_CHAINS, type HostChain } from '../chains';
import {
  BOND_VALIDATORS, bondIntent, createdAtText, depositOf, type Intent, LP_ASSETS, LP_HOST, type LpAsset, lpIntent,
  newSerial, RELAYER_GAS, SELF_STAKE_HOSTS, sourceChainFor,
} from '../intents';
import * as native from '../native';
import { awaitingDeposit, operationTerms, phaseBadge, PHASE_TEXT, unpaidText } from '../operations';
import { explain } from '../messages';
import type { OperationSummary, SorvatIntentReceipt } from '../records';
import { onSavedChanged, savedChanged } from '../saved';
import type { Session, SessionSnapshot } from '../session';
import { button, el, Feedback, focusInstead, openView, runBusy } from '../ui';
import { checkDeposit, DEPOSIT_TEXT, DepositActions, FOLLOW_TEXT, followToEnd, payDeposit } from './deposit';
import { amountView, facts, field, followWallet, form } from './forms';

// Where the coins go: a host chain for a bond, a pool's asset for a liquidity deposit.
interface Target {
  id: string;
  label: string;
  denom: string;
  symbol: string;
  decimals: number;
}

// The connection the staking chain's interchain accounts use; the wallet checks only its form.
export const ICA_CONNECTION = 'connection-0';
// The pool a liquidity deposit of an asset goes to.
export const lpVenue = (asset: LpAsset): string => `osmosis-pool-${asset.denom}`;

export const FLOW_TEXT = {
  noWallet: DEPOSIT_TEXT.noWallet,
  bondSteps: (selfStake: boolean) => selfStake
    ? 'Next: you approve the deposit in the wallet\'s window. The bond then goes to the staking chain\'s own validator through the bridge chain; the view follows it until its outcome is proven.'
    : 'Next: you approve the deposit in the wallet\'s window; once it is in a block, you approve the intent for the staking service there too. The view then follows the bond until its outcome is proven.',
  lpSteps: 'Next: you approve the intent for the staking service in the wallet\'s window; once the service accepts it, you approve the deposit there too. The view then follows the deposit until its outcome is proven.',
  submitting: "Check the intent in the wallet's window and approve sending it to the staking service…",
  notAccepted: 'The staking service did not accept the intent. Nothing was paid.',
  acceptedUnpaid: 'The staking service accepted the intent, but nothing has been paid yet. Make the deposit from its line below, or under Recovery, when you are ready.',
  paidNotSubmitted: 'The deposit is paid, but the bond was not submitted to the staking service. Continue it under Recovery to submit it.',
  paidNotAccepted: 'The deposit is paid, but the staking service did not accept the bond. Recovery lists it: abandon it there, or continue it later.',
  depositPending: 'The deposit is not in a block yet. The view keeps asking for a few minutes and submits the intent once the deposit is in; after that, Continue under Recovery does it.',
  following: FOLLOW_TEXT.following,
  done: FOLLOW_TEXT.done,
  failed: FOLLOW_TEXT.failed,
  leftToRecovery: FOLLOW_TEXT.leftToRecovery,
  stale: 'The fields changed since the review. Review again.',
};

export const EMPTY_TEXT = { bond: 'No bonds yet.', lp: 'No liquidity deposits yet.' };

interface FlowSpec {
  kind: 'bond' | 'lp';
  prefix: string;
  title: string;
  targetLabel: string;
  targets: Target[];
  build: (target: Target, wallet: string, principal: number) => Intent;
  details: (target: Target, intent: Intent) => [string, string][];
}

const bondTargets: Target[] = HOST_CHAINS.filter((host) => BOND_VALIDATORS[host.chainId] !== undefined).map((host: HostChain) => ({
  id: host.chainId,
  label: `${host.name} (${host.symbol})${SELF_STAKE_HOSTS.includes(host.chainId) ? ', through the bridge chain' : ''}`,
  denom: host.denom, symbol: host.symbol, decimals: host.decimals,
}));

const lpTargets: Target[] = LP_ASSETS.map((asset) => ({
  id: asset.denom, label: `${asset.symbol} pool on Osmosis`, denom: asset.denom, symbol: asset.symbol, decimals: asset.decimals,
}));

const common = (kind: 'bond' | 'lp', wallet: string, hostId: string, principal: number) => ({
  wallet, serial: newSerial(), createdAt: createdAtText(Date.now()), connectionId: ICA_CONNECTION,
  units: { principal, enteringGas: RELAYER_GAS.entering, sorvatGas: RELAYER_GAS.sorvat },
  sourceChain: sourceChainFor(kind, hostId),
});

export const BOND_FLOW: FlowSpec = {
  kind: 'bond', prefix: 'bond', title: 'Bond on a host chain', targetLabel: 'Host chain', targets: bondTargets,
  build: (target, wallet, principal) => bondIntent(common('bond', wallet, target.id, principal), target.id),
  details: (target) => [['Validator', BOND_VALIDATORS[target.id]], ['Host chain', target.id]],
};

export const LP_FLOW: FlowSpec = {
  kind: 'lp', prefix: 'lp', title: 'Deposit into a pool', targetLabel: 'Pool', targets: lpTargets,
  build: (target, wallet, principal) => {
    const asset = LP_ASSETS.find((item) => item.denom === target.id)!;
    return lpIntent(common('lp', wallet, LP_HOST, principal), asset, lpVenue(asset));
  },
  details: (_target, intent) => [['Pool', String(intent.message.packet.VenueID)], ['Host chain', LP_HOST]],
};

// The largest principal whose deposit, relayer gas included, is still a whole number both sides read alike.
const MAX_PRINCIPAL = BigInt(Number.MAX_SAFE_INTEGER - RELAYER_GAS.entering - RELAYER_GAS.sorvat);

export function mountBondView(container: HTMLElement, session: Session): () => void {
  return mountFlow(container, session, BOND_FLOW);
}

export function mountLpView(container: HTMLElement, session: Session): () => void {
  return mountFlow(container, session, LP_FLOW);
}

function mountFlow(container: HTMLElement, session: Session, spec: FlowSpec): () => void {
  const p = spec.prefix;
  const stateText = el('p', { class: 'muted', attrs: { 'data-testid': `${p}-state` } });
  const feedback = new Feedback(p);
  const target = el('select', { attrs: { 'data-testid': `${p}-target` } },
    ...spec.targets.map((item) => el('option', { text: item.label, attrs: { value: item.id } })));
  const amount = field('Amount', `${p}-amount`, { inputmode: 'decimal', placeholder: '0.0' });
  const unit = el('span', { class: 'muted small', attrs: { 'data-testid': `${p}-unit` } });
  const review = el('div', { class: 'stack', attrs: { 'data-testid': `${p}-review` } });
  const result = el('div', {});
  const list = el('ul', { class: 'records', attrs: { 'data-testid': `${p}-operations` } });
  let wallet: string | null = null;
  let reviewed: { intent: Intent; target: Target } | null = null;
  let disposed = false;
  // The operation that what the view last said speaks of, with its phase in the list that followed
  // (undefined until then): once the operation moves on (its deposit made from its line, or
  // continued under Recovery), what was said is stale and goes.
  let noted: { root: string; phase?: string } | null = null;
  const noteFor = async (root: string): Promise<void> => {
    noted = { root };
    await loadList();
    // The review's button is gone once its intent went out: the focus goes to the operation's line
    // (its Make the deposit, where it waits for one), not to the page's top.
    if (!go.isConnected) {
      const line = Array.from(list.querySelectorAll<HTMLElement>('li[data-root]')).find((item) => item.dataset.root === root);
      focusInstead(go, line?.querySelector<HTMLElement>('button'), line, amount.input);
    }
  };

  const chosen = (): Target => spec.targets.find((item) => item.id === target.value) ?? spec.targets[0];
  const showUnit = (): void => {
    unit.textContent = `In ${chosen().symbol}. The relayer gas is added on top and shown in the review.`;
  };
  const dropReview = (): void => {
    reviewed = null;
    review.replaceChildren();
  };
  // The review's intent went out: the service keeps it, and its operation goes on from its line.
  // The figures that made it go too, so that nothing invites a second one.
  const spendReview = (): void => {
    dropReview();
    amount.input.value = '';
  };
  target.addEventListener('change', () => {
    showUnit();
    dropReview();
  });
  amount.input.addEventListener('input', dropReview);

  const reviewButton = button('Review', () => {
    feedback.clear();
    noted = null;
    const item = chosen();
    const parsed = parseUnits(amount.input.value, item.decimals, MAX_PRINCIPAL);
    if (!amount.judge(parsed.ok ? null : parsed.reason) || !parsed.ok) return;
    if (wallet === null) {
      feedback.showError(FLOW_TEXT.noWallet);
      return;
    }
    let intent: Intent;
    try {
      intent = spec.build(item, wallet, Number(parsed.base));
    } catch (reason) {
      feedback.showError(reason instanceof Error ? reason.message : String(reason));
      return;
    }
    reviewed = { intent, target: item };
    showReview(intent, item);
  });
  reviewButton.setAttribute('data-testid', `${p}-review-button`);

  const go = button(spec.kind === 'bond' ? 'Deposit and bond' : 'Submit and deposit', () => run(), '');
  go.setAttribute('data-testid', `${p}-go`);

  const showReview = (intent: Intent, item: Target): void => {
    const deposit = depositOf(spec.kind, intent);
    const packet = intent.message.packet;
    const selfStake = spec.kind === 'bond' && SELF_STAKE_HOSTS.includes(item.id);
    review.replaceChildren(
      el('h3', { text: 'Review' }),
      facts([
        [spec.kind === 'bond' ? 'Bond' : 'Into the pool', amountView(String(packet.ICAPrincipalUnits), item.decimals, item.symbol, item.denom, `${p}-review-principal`)],
        ['Relayer gas', amountView(String(Number(packet.EnteringRelayerGasUnits) + Number(packet.SorvatRelayerGasUnits)), item.decimals, item.symbol, item.denom, `${p}-review-gas`)],
        ['Deposit in total', amountView(deposit.send.amount, item.decimals, item.symbol, item.denom, `${p}-review-total`)],
        ...spec.details(item, intent),
        ['Paid on', `${deposit.chain.name} (${deposit.chain.chainId})`],
        ['To the deposit account', deposit.send.to],
        ['Operation', intent.messageRoot],
      ]),
      el('p', { class: 'small', text: spec.kind === 'bond' ? FLOW_TEXT.bondSteps(selfStake) : FLOW_TEXT.lpSteps }),
      el('div', { class: 'toolbar' }, go));
  };

  const run = async (): Promise<void> => {
    const current = reviewed;
    if (current === null) {
      feedback.showError(FLOW_TEXT.stale);
      return;
    }
    const { intent } = current;
    noted = null;
    result.replaceChildren();
    const deposit = depositOf(spec.kind, intent);
    const address = wallet === null ? null : withPrefix(wallet, deposit.chain.prefix);
    if (address === null) {
      feedback.showError(FLOW_TEXT.noWallet);
      return;
    }
    // Everything the deposit will meet that the page can know, before the intent is signed or
    // sent: a refusal here leaves nothing behind.
    const checked = await runBusy(go, () => checkDeposit(deposit, address, (text) => feedback.say(text, 'progress')));
    if (checked !== null) {
      feedback.fail(checked, 'send');
      return;
    }
    if (reviewed !== current) {
      feedback.showError(FLOW_TEXT.stale);
      return;
    }
    if (spec.kind === 'lp') {
      feedback.say(FLOW_TEXT.submitting, 'progress');
      let accepted = false;
      const failure = await runBusy(go, async () => {
        const receipt = await native.submitLpIntent(intent);
        accepted = receipt.accepted;
        if (!accepted) feedback.showError(FLOW_TEXT.notAccepted, receipt.raw_log || null);
      });
      if (failure !== null) feedback.fail(failure, 'operation');
      // Once the intent went out (unless its window was cancelled), this review is spent: the
      // service keeps the intent, and the operation goes on from its line below or under Recovery.
      if (failure === null || explain(failure, 'operation').tone !== 'cancelled') spendReview();
      if (failure !== null || !accepted) return noteFor(intent.messageRoot);
    }
    const paid = await payDeposit({ deposit, address, go, feedback, result, hashId: `${p}-hash` });
    if (paid === null) {
      // A cancel says that nothing was signed; the intent was, and the service keeps it. A deposit
      // that failed was sent with its operation, which goes on from its line below.
      if (spec.kind === 'lp' && feedback.error.hidden) feedback.say(FLOW_TEXT.acceptedUnpaid, 'info');
      if (!feedback.error.hidden) spendReview();
      return noteFor(intent.messageRoot);
    }
    spendReview();
    const failure = await runBusy(go, async () => {
      if (spec.kind === 'bond' && !SELF_STAKE_HOSTS.includes(current.target.id)) {
        if (paid.pending) feedback.say(FLOW_TEXT.depositPending, 'progress');
        else {
          feedback.say(FLOW_TEXT.submitting, 'progress');
          let receipt: SorvatIntentReceipt;
          try {
            receipt = await native.submitBondIntent(intent);
          } catch (reason) {
            // Paid but not submitted (cancelled or refused): Continue in Recovery submits it later.
            const explained = explain(reason, 'operation');
            feedback.showError(FLOW_TEXT.paidNotSubmitted, explained.detail ?? explained.text);
            return;
          }
          if (!receipt.accepted) {
            feedback.showError(FLOW_TEXT.paidNotAccepted, receipt.raw_log || null);
            return;
          }
        }
      }
      await followToEnd(intent.messageRoot, feedback, () => disposed);
    });
    if (failure !== null && !disposed) feedback.fail(failure, 'operation');
    savedChanged();
    await noteFor(intent.messageRoot);
  };

  // An operation accepted (or prepared) whose deposit was never made, or was refused or cancelled,
  // is said as such and offers its deposit here.
  const deposits = new DepositActions(`${p}-op`, () => wallet, () => disposed, () => loadList());
  const operationLine = (op: OperationSummary): HTMLElement => {
    const terms = operationTerms(op);
    return el('li', { class: 'record', attrs: { 'data-testid': `${p}-op-${op.id}`, 'data-phase': op.phase, 'data-root': op.root, tabindex: '-1' } },
      el('div', { class: 'record-title' },
        el('strong', { text: [terms.amount, terms.host ? `to ${terms.host}` : null, terms.venue].filter(Boolean).join(', ') || op.root }),
        el('span', { class: 'badge', text: phaseBadge(op) })),
      el('p', { class: 'muted small', attrs: { 'data-testid': `${p}-op-state-${op.id}` },
        text: awaitingDeposit(op) ? unpaidText(op) : PHASE_TEXT[op.phase] ?? op.phase }),
      deposits.block(op));
  };

  const listFeedback = new Feedback(`${p}-list`);
  const loadList = async (): Promise<void> => {
    try {
      const ops = (await native.operationList()).filter((op) => op.kind === spec.kind);
      if (disposed) return;
      if (noted !== null) {
        const phase = ops.find((op) => op.root === noted?.root)?.phase ?? 'none';
        if (noted.phase === undefined) noted.phase = phase;
        else if (phase !== noted.phase) {
          feedback.clear();
          noted = null;
        }
      }
      list.replaceChildren(...(ops.length ? ops.map(operationLine)
        : [el('li', { class: 'muted', text: EMPTY_TEXT[spec.kind], attrs: { 'data-testid': `${p}-empty` } })]));
      listFeedback.clear();
    } catch (reason) {
      listFeedback.fail(reason, 'operation');
    }
  };
  const toRecovery = button('Continue or abandon them under Recovery', () => openView(container, 'recovery'), 'small secondary');

  const body = el('div', { class: 'stack' },
    form(spec.title,
      el('label', { class: 'stack' }, el('span', { text: spec.targetLabel }), target),
      amount.node, unit,
      el('div', { class: 'toolbar' }, reviewButton)),
    review, feedback.node, result,
    el('h2', { text: spec.kind === 'bond' ? 'Your bonds' : 'Your liquidity deposits' }), list, listFeedback.node, toRecovery);
  container.replaceChildren(stateText, body);
  showUnit();

  const unfollow = followWallet(session, stateText, body, (snap: SessionSnapshot) => [snap.address], (snap) => {
    wallet = snap.state === 'unlocked' && snap.address ? withPrefix(snap.address, 'sorvat') : null;
    dropReview();
    feedback.clear();
    if (snap.state === 'unlocked') void loadList();
  });
  const unsaved = onSavedChanged(() => {
    if (session.snapshot.state === 'unlocked') void loadList();
  });
  return () => {
    disposed = true;
    unfollow();
    unsaved();
  };
}
