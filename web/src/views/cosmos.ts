// The VELK chain: the balances, account number and sequence read from the chain's REST endpoint;
// a send and a delegation form; the emergency sweep of the balances to the safe destination.
// Each payment is read fresh, simulated for its gas, then signed after the wallet's own approval
// window and broadcast; the view says where it is at every step.

import { parseUnits } from '../amounts';
import { HOME_CHAIN, type CosmosChain } from '../chains';
import { type CosmosAccount, readCosmosAccount } from '../cosmosRest';
import * as native from '../native';
import {
  checkCosmosRecipient,
  coversSpend,
  type CosmosIntent,
  delegateIntent,
  sendIntent,
  signRequest,
  simulateRequest,
  sweepPlan,
  VALIDATOR_TEXT,
} from '../payments';
import type { BroadcastResult } from '../records';
import type { Session } from '../session';
import { button, copyField, el, Feedback, runBusy } from '../ui';
import { amountView, facts, type Field, field, followWallet, form } from './forms';

export const COSMOS_STEPS = {
  reading: 'Reading the account from the chain…',
  simulating: 'Working out the fee (simulating the transaction)…',
  approving: "Check the transaction in the wallet's window and approve it there…",
  sweeping: "Sweeping: approve each transfer in the wallet's window…",
};
export const COSMOS_NOT_ENOUGH = 'The balance does not cover the amount and the fee.';
export const COSMOS_PENDING =
  'Sent. The chain accepted it but it is not in a block yet; it is saved and can be checked under Recovery.';

// What a broadcast result means for the person.
export function describeBroadcast(result: BroadcastResult): { tone: 'success' | 'progress' | 'error'; text: string } {
  if (result.code !== 0) return { tone: 'error', text: `The chain refused the transaction (code ${result.code}).` };
  if (result.pending) return { tone: 'progress', text: COSMOS_PENDING };
  return { tone: 'success', text: 'Done: the transaction is in a block.' };
}

export function mountCosmosView(container: HTMLElement, session: Session, chain: CosmosChain = HOME_CHAIN): () => void {
  const stateText = el('p', { class: 'muted', attrs: { 'data-testid': 'cosmos-state' } });
  const accountBox = el('div', { attrs: { 'data-testid': 'cosmos-account' } });
  const accountFeedback = new Feedback('cosmos-account');
  let address: string | null = null;

  const refresh = button('Refresh', () => load(), 'small secondary');
  refresh.setAttribute('data-testid', 'cosmos-refresh');

  const load = async (): Promise<void> => {
    if (address === null) return;
    const asked = address;
    accountFeedback.say(COSMOS_STEPS.reading, 'progress');
    const failure = await runBusy(refresh, async () => {
      const read = await readCosmosAccount(chain, asked);
      if (asked !== address) return;
      showAccount(read);
    });
    if (failure !== null) {
      accountFeedback.fail(failure, 'send');
      return;
    }
    accountFeedback.clear();
  };

  const showAccount = (read: CosmosAccount): void => {
    const balances = read.balances.length === 0
      ? el('span', { class: 'muted', text: 'none' })
      : el('div', { class: 'stack' }, ...read.balances.map((coin) =>
        coin.denom === chain.denom
          ? amountView(coin.amount, chain.decimals, chain.symbol, chain.denom, `cosmos-balance-${coin.denom}`)
          : el('span', { class: 'mono', text: `${coin.amount} ${coin.denom}`, attrs: { 'data-testid': `cosmos-balance-${coin.denom}` } })));
    accountBox.replaceChildren(facts([
      ['Balances', balances],
      ['Account number', read.accountNumber ?? 'not on chain yet'],
      ['Sequence', read.sequence],
    ]));
  };

  // ---- one payment: read, simulate, sign and broadcast --------------------------------------
  const result = el('div', { attrs: { 'data-testid': 'cosmos-result' } });
  const pay = async (go: HTMLButtonElement, feedback: Feedback, intentOf: (denom: string) => CosmosIntent | null, memo: string): Promise<void> => {
    const intent = intentOf(chain.denom);
    if (intent === null || address === null) return;
    result.replaceChildren();
    const failure = await runBusy(go, async () => {
      feedback.say(COSMOS_STEPS.reading, 'progress');
      const fresh = await readCosmosAccount(chain, address!);
      showAccount(fresh);
      feedback.say(COSMOS_STEPS.simulating, 'progress');
      const gas = await native.simulate(simulateRequest(chain, fresh, intent));
      const req = signRequest(chain, fresh, intent, gas, memo);
      if (!coversSpend(chain, fresh.balances, intent, req.fee_amount)) throw new Error(COSMOS_NOT_ENOUGH);
      feedback.say(`${COSMOS_STEPS.approving}\nFee: ${req.fee_amount} ${chain.denom} for up to ${req.gas_limit} gas.`, 'progress');
      const sent = await native.signAndBroadcast(req);
      const meaning = describeBroadcast(sent);
      if (meaning.tone === 'error') feedback.showError(meaning.text, sent.raw_log || null);
      else feedback.say(meaning.text, meaning.tone === 'success' ? 'success' : 'info');
      if (sent.txhash) result.replaceChildren(copyField('Transaction hash', sent.txhash, 'cosmos-txhash'));
    });
    if (failure !== null) feedback.fail(failure, 'send');
    void load();
  };

  const amountOf = (input: Field['input']): ReturnType<typeof parseUnits> => parseUnits(input.value, chain.decimals);

  // The send form.
  const to = field('Recipient', 'cosmos-to');
  const sendAmount = field(`Amount (${chain.symbol})`, 'cosmos-amount', { inputmode: 'decimal' });
  const memo = field('Memo (optional)', 'cosmos-memo', { maxlength: '256' });
  const sendFeedback = new Feedback('cosmos-send');
  const send = button('Review and send', () => pay(send, sendFeedback, (denom) => {
    const recipient = checkCosmosRecipient(to.input.value);
    const amount = amountOf(sendAmount.input);
    const ok = [to.judge(recipient.ok ? null : recipient.reason), sendAmount.judge(amount.ok ? null : amount.reason)];
    if (!recipient.ok || !amount.ok || ok.includes(false)) {
      sendFeedback.showError('Check the fields marked above. Nothing was sent.');
      return null;
    }
    return sendIntent(recipient.value, denom, amount.base);
  }, memo.input.value));
  send.setAttribute('data-testid', 'cosmos-send');
  const sendForm = form('Send', to.node, sendAmount.node, memo.node, send, sendFeedback.node);

  // The delegation form.
  const validator = field('Validator', 'cosmos-validator');
  const stakeAmount = field(`Amount (${chain.symbol})`, 'cosmos-stake-amount', { inputmode: 'decimal' });
  const stakeFeedback = new Feedback('cosmos-stake');
  const stake = button('Review and delegate', () => pay(stake, stakeFeedback, (denom) => {
    const checked = checkCosmosRecipient(validator.input.value, VALIDATOR_TEXT);
    const amount = amountOf(stakeAmount.input);
    const ok = [validator.judge(checked.ok ? null : checked.reason), stakeAmount.judge(amount.ok ? null : amount.reason)];
    if (!checked.ok || !amount.ok || ok.includes(false)) {
      stakeFeedback.showError('Check the fields marked above. Nothing was sent.');
      return null;
    }
    return delegateIntent(checked.value, denom, amount.base);
  }, ''));
  stake.setAttribute('data-testid', 'cosmos-delegate');
  const stakeForm = form('Delegate (stake)', validator.node, stakeAmount.node, stake, stakeFeedback.node);

  // The emergency sweep.
  const sweepFeedback = new Feedback('cosmos-sweep');
  const sweepResults = el('ul', { class: 'plain', attrs: { 'data-testid': 'cosmos-sweep-results' } });
  const sweep = button(`Sweep all ${chain.name} balances to the safe destination`, async () => {
    if (address === null) return;
    sweepResults.replaceChildren();
    const failure = await runBusy(sweep, async () => {
      const safe = await native.getSafeAddress();
      if (!safe.cosmos) throw new Error('no safe cosmos address is set');
      sweepFeedback.say(COSMOS_STEPS.reading, 'progress');
      const fresh = await readCosmosAccount(chain, address!);
      showAccount(fresh);
      const plan = sweepPlan(chain, fresh);
      for (const skipped of plan.skipped) {
        sweepResults.append(el('li', { class: 'muted', text: `${skipped.amount} ${skipped.denom}: not swept, ${skipped.reason}.` }));
      }
      if (plan.legs.length === 0) throw new Error('nothing to sweep after the fee reserve');
      sweepFeedback.say(COSMOS_STEPS.sweeping, 'progress');
      const legs = await native.emergencySweep(plan.legs);
      let allOk = true;
      for (const leg of legs) {
        allOk &&= leg.ok;
        const line = el('li', { attrs: { 'data-testid': `cosmos-sweep-${leg.denom}` } },
          el('strong', { text: `${leg.denom}: ${leg.ok ? 'swept' : leg.pending ? 'sent, waiting for a block' : 'not swept'}` }),
          leg.to ? el('div', { class: 'mono small', text: `to ${leg.to}` }) : null,
          leg.txhash ? el('div', { class: 'mono small', text: `hash ${leg.txhash}` }) : null);
        if (leg.error) {
          const legFeedback = new Feedback(`cosmos-sweep-${leg.denom}`);
          legFeedback.fail(leg.error, 'sweep');
          line.append(legFeedback.node);
        }
        sweepResults.append(line);
      }
      if (allOk) sweepFeedback.say('Swept. Check the safe destination.', 'success');
      else sweepFeedback.showError('Not everything was swept; see each balance below.');
    });
    if (failure !== null) sweepFeedback.fail(failure, 'sweep');
    void load();
  }, 'danger');
  sweep.setAttribute('data-testid', 'cosmos-sweep');
  const sweepZone = el('div', { class: 'danger-zone' },
    el('p', { class: 'muted', text: 'Emergency: sends every balance of this account, less its fee, to your safe VELK destination (set under Safety). Each transfer is approved in the wallet\'s window.' }),
    sweep, sweepFeedback.node, sweepResults);

  const body = el('div', { class: 'stack' },
    el('div', { class: 'toolbar' }, el('strong', { text: `${chain.name} account` }), refresh), accountFeedback.node, accountBox,
    sendForm, stakeForm, result, sweepZone);
  container.append(stateText, body);

  return followWallet(session, stateText, body, (snap) => [snap.address], (snap) => {
    address = snap.state === 'unlocked' ? snap.address : null;
    accountBox.replaceChildren();
    result.replaceChildren();
    if (address !== null) void load();
  });
}
