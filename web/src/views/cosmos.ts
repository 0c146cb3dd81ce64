// The VELK chain: the balances, account number and sequence read from the chain's REST endpoint;
// a send form; the emergency sweep of the balances to the safe destination.
// Each payment is read fresh, simulated for its gas, then signed after the wallet's own approval
// window and broadcast; the view says where it is at every step.

import { parseUnits } from '../amounts';
import { HOME_CHAIN, type CosmosChain } from '../chains';
import { type Coin, type CosmosAccount, readCosmosAccount } from '../cosmosRest';
import * as native from '../native';
import { checkCosmosRecipient, type CosmosIntent, sendIntent, sweepPlan } from '../payments';
import { coinText, savedChanged } from '../saved';
export { COSMOS_NOT_ENOUGH, COSMOS_PENDING, COSMOS_STEPS, describeBroadcast } from './cosmosSign';
import type { Session } from '../session';
import { button, el, Feedback, runBusy } from '../ui';
import { cosmosPaymentWarnings } from '../warnings';
import { COSMOS_STEPS, signCosmos } from './cosmosSign';
import { amountView, clearFields, facts, type Field, field, followWallet, form, warningGate, WARNING_HELD } from './forms';

// The balances are read again this often while the view is shown.
export const BALANCE_REFRESH_MS = 30_000;

// The balances, one per line: the chain's own denomination first (shown as 0 when the chain has
// none), each in whole units where the page knows its decimals.
export function balanceLines(chain: CosmosChain, balances: Coin[]): HTMLElement[] {
  const own = balances.find((coin) => coin.denom === chain.denom) ?? { denom: chain.denom, amount: '0' };
  const others = balances.filter((coin) => coin.denom !== chain.denom);
  return [own, ...others].map((coin) => el('div', { class: 'balance-line' },
    coin.denom === chain.denom
      ? amountView(coin.amount, chain.decimals, chain.symbol, chain.denom, `cosmos-balance-${coin.denom}`)
      : el('span', { class: 'mono wrap', text: coinText(coin.amount, coin.denom), attrs: { 'data-testid': `cosmos-balance-${coin.denom}` } })));
}

export function readAtText(at: Date): string {
  return `Read at ${at.toLocaleTimeString()}`;
}

// What a sweep says when it ends: what moved (in the success colour when anything did) and, as a
// plain note, what stayed in the account.
export function sweepSummary(swept: number, total: number): { moved: string; stayed: string | null; failed: boolean } {
  const moved = `${swept} of ${total} balances swept`;
  if (swept === 0) return { moved: `${moved}; see the reason for each balance below.`, stayed: null, failed: true };
  if (swept === total) return { moved: `${moved}. Check the safe destination.`, stayed: null, failed: false };
  const left = total - swept;
  return {
    moved: `${moved}. Check the safe destination.`,
    stayed: `${left === 1 ? 'One balance stayed' : `${left} balances stayed`} in this account; the reason for each is below.`,
    failed: false,
  };
}

export function mountCosmosView(container: HTMLElement, session: Session, chain: CosmosChain = HOME_CHAIN): () => void {
  const stateText = el('p', { class: 'muted', attrs: { 'data-testid': 'cosmos-state' } });
  const accountBox = el('div', { attrs: { 'data-testid': 'cosmos-account' } });
  const readAt = el('p', { class: 'muted small', attrs: { 'data-testid': 'cosmos-read-at' } });
  const accountFeedback = new Feedback('cosmos-account');
  let address: string | null = null;
  let own: string[] = [];
  let lastRead: Date | null = null;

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
      // The figures still shown are the last ones read; say when that was.
      if (lastRead !== null) readAt.textContent = `${readAtText(lastRead)}; they could not be read again just now.`;
      return;
    }
    accountFeedback.clear();
  };

  const showAccount = (read: CosmosAccount): void => {
    lastRead = new Date();
    readAt.textContent = readAtText(lastRead);
    accountBox.replaceChildren(facts([
      ['Balances', el('div', { class: 'stack tight' }, ...balanceLines(chain, read.balances))],
      ['Account number', read.accountNumber ?? 'not on chain yet'],
      ['Sequence', read.sequence],
    ]));
  };

  // ---- one payment: read, simulate, sign and broadcast --------------------------------------
  const pay = async (
    go: HTMLButtonElement,
    feedback: Feedback,
    result: HTMLElement,
    hashId: string,
    intentOf: (denom: string) => CosmosIntent | null,
    memo: string,
    sent: () => void,
  ): Promise<void> => {
    result.replaceChildren();
    const intent = intentOf(chain.denom);
    if (intent === null || address === null) return;
    await signCosmos({ chain, address, intent, memo, go, feedback, result, hashId, showAccount, sent });
    void load();
  };

  const amountOf = (input: Field['input']): ReturnType<typeof parseUnits> => parseUnits(input.value, chain.decimals);

  // The send form.
  const to = field('Recipient', 'cosmos-to');
  const sendAmount = field(`Amount (${chain.symbol})`, 'cosmos-amount', { inputmode: 'decimal' });
  const memo = field('Memo (optional)', 'cosmos-memo', { maxlength: '256' });
  const sendFeedback = new Feedback('cosmos-send');
  const sendWarnings = warningGate('cosmos-send');
  const sendResult = el('div', { attrs: { 'data-testid': 'cosmos-send-result' } });
  const send = button('Review and send', () => pay(send, sendFeedback, sendResult, 'cosmos-txhash', (denom) => {
    const recipient = checkCosmosRecipient(to.input.value);
    const amount = amountOf(sendAmount.input);
    const ok = [to.judge(recipient.ok ? null : recipient.reason), sendAmount.judge(amount.ok ? null : amount.reason)];
    if (!recipient.ok || !amount.ok || ok.includes(false)) {
      sendFeedback.showError('Check the fields marked above. Nothing was sent.');
      return null;
    }
    if (!sendWarnings.pass(cosmosPaymentWarnings(recipient.value, chain, own))) {
      sendFeedback.showError(WARNING_HELD);
      return null;
    }
    return sendIntent(recipient.value, denom, amount.base);
  }, memo.input.value, () => {
    clearFields(to, sendAmount, memo);
    sendWarnings.reset();
  }));
  send.setAttribute('data-testid', 'cosmos-send');
  const sendForm = form('Send', to.node, sendAmount.node, memo.node, sendWarnings.node, send, sendFeedback.node, sendResult);

  // The emergency sweep.
  const sweepFeedback = new Feedback('cosmos-sweep');
  const stayed = el('p', { class: 'note', attrs: { 'data-testid': 'cosmos-sweep-stayed' } });
  stayed.hidden = true;
  const sweepResults = el('ul', { class: 'plain', attrs: { 'data-testid': 'cosmos-sweep-results' } });
  const sweep = button(`Sweep all ${chain.name} balances to the safe destination`, async () => {
    if (address === null) return;
    sweepResults.replaceChildren();
    stayed.hidden = true;
    const failure = await runBusy(sweep, async () => {
      const safe = await native.getSafeAddress();
      if (!safe.cosmos) throw new Error('no safe cosmos address is set');
      sweepFeedback.say(COSMOS_STEPS.reading, 'progress');
      const fresh = await readCosmosAccount(chain, address!);
      showAccount(fresh);
      const plan = sweepPlan(chain, fresh);
      for (const skipped of plan.skipped) {
        sweepResults.append(el('li', { class: 'muted', attrs: { 'data-testid': `cosmos-sweep-${skipped.denom}` },
          text: `${coinText(skipped.amount, skipped.denom)}: not swept, ${skipped.reason}.` }));
      }
      const total = plan.legs.length + plan.skipped.length;
      if (plan.legs.length === 0) throw new Error('nothing to sweep after the fee reserve');
      sweepFeedback.say(COSMOS_STEPS.sweeping, 'progress');
      const legs = await native.emergencySweep(plan.legs);
      let swept = 0;
      for (const leg of legs) {
        if (leg.ok) swept++;
        const planned = plan.legs.find((item) => item.denom === leg.denom);
        const what = planned ? coinText(planned.amount, leg.denom) : leg.denom;
        const line = el('li', { class: leg.ok ? 'moved' : '', attrs: { 'data-testid': `cosmos-sweep-${leg.denom}` } },
          el('strong', { text: `${what}: ${leg.ok ? 'swept' : leg.pending ? 'sent, waiting for a block' : 'not swept'}` }),
          leg.to ? el('div', { class: 'mono small', text: `to ${leg.to}` }) : null,
          leg.txhash ? el('div', { class: 'mono small', text: `hash ${leg.txhash}` }) : null);
        if (leg.error) {
          const legFeedback = new Feedback(`cosmos-sweep-${leg.denom}`);
          legFeedback.fail(leg.error, 'sweep');
          line.append(legFeedback.node);
        }
        sweepResults.append(line);
      }
      const summary = sweepSummary(swept, total);
      if (summary.failed) sweepFeedback.showError(summary.moved);
      else sweepFeedback.say(summary.moved, 'success');
      stayed.textContent = summary.stayed ?? '';
      stayed.hidden = summary.stayed === null;
    });
    if (failure !== null) sweepFeedback.fail(failure, 'sweep');
    savedChanged();
    void load();
  }, 'danger');
  sweep.setAttribute('data-testid', 'cosmos-sweep');
  const sweepZone = el('div', { class: 'danger-zone' },
    el('p', { class: 'muted', text: 'Emergency: sends every balance of this account, less its fee, to your safe VELK destination (set under Safety). Each transfer is approved in the wallet\'s window.' }),
    sweep, sweepFeedback.node, stayed, sweepResults);

  const body = el('div', { class: 'stack' },
    el('div', { class: 'toolbar' }, el('strong', { text: `${chain.name} account` }), refresh), accountFeedback.node, accountBox,
    readAt, sendForm, sweepZone);
  container.append(stateText, body);

  // Read again every half minute while this view is the one shown and nothing else is reading.
  const timer = setInterval(() => {
    if (address === null || !container.isConnected || container.hidden || document.hidden || refresh.disabled) return;
    void load();
  }, BALANCE_REFRESH_MS);

  const stop = followWallet(session, stateText, body, (snap) => [snap.address, snap.accounts], (snap) => {
    const changedAddress = (snap.state === 'unlocked' ? snap.address : null) !== address;
    address = snap.state === 'unlocked' ? snap.address : null;
    own = snap.accounts.map((account) => account.velk_address).filter((item) => item !== '');
    if (!changedAddress) return;
    lastRead = null;
    readAt.textContent = '';
    accountBox.replaceChildren();
    sendResult.replaceChildren();
    if (address !== null) void load();
  });
  return () => {
    clearInterval(timer);
    stop();
  };
}
