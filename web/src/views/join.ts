// Pool join (and, below it, the venue migration of views/migrate.ts): the staking chain's interchain account on Osmosis pays OSMO into a pool and receives
// its shares. The page asks Osmosis for a quote (CalcJoinPoolShares), shows it with the least number
// of shares the join will accept and a countdown of the 30 s the quote is good for, asks again when
// the person signs, and sends both quotes with the deposit; the wallet checks them once more and
// re-quotes on its own before its approval window opens.
//
// Page choices, for a careful user of a staking wallet:
// - Only OSMO is offered: it is what the account on Osmosis holds natively, so the quoted coin is
//   the coin paid, with no bridged denomination to mistake.
// - The slippage is 1 % unless the person enters another figure (0.01 % to 10 %).
// - A quote that ran out is never signed: the button turns into "Get a new quote", and a refusal
//   of the wallet because the quote ran out meanwhile says the same.
// - The signing quote may not promise fewer shares than the least the person reviewed; when it
//   does, the person reviews the new figures instead of signing.

import { withPrefix } from '../addresses';
import { parseUnits } from '../amounts';
import { STAKING_CHAIN } from '../chains';
import {
  joinDeposit, joinOperation, joinQuote, type JoinQuote, type JoinTerms, type JoinVenue, quoteSecondsLeft, signingQuoteProblem,
} from '../intents';
import { askJoinQuote, askOsmosisBalance } from '../osmosisQuote';
import type { BroadcastResult } from '../records';
import type { Session, SessionSnapshot } from '../session';
import { button, el, Feedback, focusInstead, runBusy } from '../ui';
import { signCosmos } from './cosmosSign';
import { followToEnd } from './deposit';
import { clearFields, coinView, facts, field, followWallet, form } from './forms';
import { migrationPanel } from './migrate';
import { NO_VENUE_TEXT, readVenueAccount } from './venue';

export const JOIN_DENOM = { denom: 'uosmo', symbol: 'OSMO', decimals: 6 };
export const DEFAULT_SLIPPAGE_PERCENT = '1';

export const JOIN_TEXT = {
  noVenue: NO_VENUE_TEXT,
  asking: 'Asking Osmosis for a quote…',
  left: (seconds: number) => `This quote is good for ${seconds} s more.`,
  expired: 'This quote ran out. Get a new quote to go on; nothing was sent.',
  slippage: 'Enter the slippage in percent, from 0.01 to 10.',
  pool: 'Enter the pool number, such as 1.',
  quoteAgain: 'Asking Osmosis again for the signing quote…',
};

// "1" or "0.5" percent to basis points; null outside 0.01 % to 10 %.
export function slippageBps(text: string): number | null {
  const parsed = parseUnits(text, 2, 1000n);
  return parsed.ok ? Number(parsed.base) : null;
}

export function mountJoinView(container: HTMLElement, session: Session): () => void {
  const stateText = el('p', { class: 'muted', attrs: { 'data-testid': 'join-state' } });
  const feedback = new Feedback('join');
  const pool = field('Pool number', 'join-pool', { inputmode: 'numeric', placeholder: '1' });
  const amount = field(`Amount (${JOIN_DENOM.symbol})`, 'join-amount', { inputmode: 'decimal', placeholder: '0.0' });
  const slippage = field('Slippage (%)', 'join-slippage', { inputmode: 'decimal' });
  slippage.input.value = DEFAULT_SLIPPAGE_PERCENT;
  const review = el('div', { class: 'stack', attrs: { 'data-testid': 'join-review' } });
  const countdown = el('p', { class: 'small', attrs: { 'data-testid': 'join-countdown', role: 'status' } });
  const result = el('div', {});
  let wallet: string | null = null;
  let disposed = false;
  let reviewed: { quote: JoinQuote; venue: JoinVenue } | null = null;
  let ticker: ReturnType<typeof setInterval> | null = null;

  const stopTicker = (): void => {
    if (ticker !== null) clearInterval(ticker);
    ticker = null;
  };
  const dropReview = (): void => {
    stopTicker();
    reviewed = null;
    review.replaceChildren();
  };
  for (const item of [pool, amount, slippage]) item.input.addEventListener('input', dropReview);

  const sign = button('Join the pool', () => join());
  sign.setAttribute('data-testid', 'join-go');
  const again = button('Get a new quote', () => quote(), 'secondary');
  again.setAttribute('data-testid', 'join-requote');

  // The countdown; once the quote ran out, only a new quote is offered.
  const tick = (): void => {
    if (reviewed === null) return;
    const left = quoteSecondsLeft(reviewed.quote, Date.now());
    countdown.textContent = left > 0 ? JOIN_TEXT.left(left) : JOIN_TEXT.expired;
    sign.hidden = left === 0;
    if (left === 0) stopTicker();
  };

  const terms = (): { terms: JoinTerms; bps: number } | null => {
    const poolOk = pool.judge(/^[1-9][0-9]{0,18}$/.test(pool.input.value.trim()) && BigInt(pool.input.value.trim()) < 2n ** 64n ? null : JOIN_TEXT.pool);
    const parsed = parseUnits(amount.input.value, JOIN_DENOM.decimals);
    const amountOk = amount.judge(parsed.ok ? null : parsed.reason);
    const bps = slippageBps(slippage.input.value);
    const bpsOk = slippage.judge(bps === null ? JOIN_TEXT.slippage : null);
    if (!poolOk || !amountOk || !bpsOk || !parsed.ok || bps === null) return null;
    return { terms: { poolId: pool.input.value.trim(), tokenInDenom: JOIN_DENOM.denom, tokenInAmount: parsed.base, senderIca: '' }, bps };
  };

  const quote = async (): Promise<void> => {
    dropReview();
    feedback.clear();
    const asked = terms();
    if (asked === null || wallet === null) return;
    feedback.say(JOIN_TEXT.asking, 'progress');
    const failure = await runBusy(quoteButton, async () => {
      const venue = await readVenueAccount(wallet!);
      const full = { ...asked.terms, senderIca: venue.hostAccount };
      const baseline = await askOsmosisBalance(venue.hostAccount, `gamm/pool/${full.poolId}`);
      const answer = await askJoinQuote(full);
      const fresh = joinQuote(full, answer, asked.bps, Date.now());
      if (disposed) return;
      reviewed = {
        quote: fresh,
        venue: { venueId: `osmosis-pool-${full.poolId}`, wallet: wallet!, controllerChannelId: venue.channel, baselinePoolShareAmount: baseline },
      };
      // Amounts as the approval window names them: whole units from the coin table (a pool share
      // has POOL_SHARE_DECIMALS digits), the base units and the denomination beside.
      const shares = `gamm/pool/${full.poolId}`;
      review.replaceChildren(el('h3', { text: 'Review' }), facts([
        ['Pool', `${full.poolId} on Osmosis`],
        ['Paid in', coinView(fresh.tokenInAmount, fresh.tokenInDenom, 'join-paid', 'osmosis')],
        ['Shares quoted', coinView(fresh.shareOutAmount, shares, 'join-shares', 'osmosis')],
        ['Least shares accepted', coinView(fresh.minShareOutAmount, shares, 'join-least', 'osmosis')],
        ['Paid by', venue.hostAccount],
        ['Quoted at height', fresh.responseHeight],
      ]), countdown, el('div', { class: 'toolbar' }, sign, again));
      feedback.clear();
      tick();
      ticker = setInterval(tick, 1000);
    });
    if (failure !== null && !disposed) feedback.fail(failure);
  };
  const quoteButton = button('Get a quote', () => quote());
  quoteButton.setAttribute('data-testid', 'join-quote');

  const join = async (): Promise<void> => {
    const current = reviewed;
    const address = wallet;
    if (current === null || address === null) return;
    if (quoteSecondsLeft(current.quote, Date.now()) === 0) {
      tick();
      return;
    }
    let signing: JoinQuote | null = null;
    feedback.say(JOIN_TEXT.quoteAgain, 'progress');
    const failure = await runBusy(sign, async () => {
      const answer = await askJoinQuote(current.quote);
      signing = joinQuote(current.quote, answer, current.quote.slippageBps, Date.now());
    });
    if (failure !== null) return void feedback.fail(failure);
    const problem = signingQuoteProblem(current.quote, signing!);
    if (problem !== null || quoteSecondsLeft(current.quote, Date.now()) === 0) {
      feedback.showError(problem ?? JOIN_TEXT.expired);
      tick();
      return;
    }
    const deposit = joinDeposit(joinOperation(current.venue, current.quote, signing!));
    let paid: BroadcastResult | null = null;
    await signCosmos({
      chain: STAKING_CHAIN, address, intent: deposit.intent, memo: deposit.memo, context: deposit.context, rpc: deposit.rpc,
      go: sign, feedback, result, hashId: 'join-hash', sent: (answer) => { paid = answer; },
    });
    const done = paid as BroadcastResult | null;
    if (done === null || done.code !== 0) {
      tick();
      return;
    }
    // The join is paid: its review and the figures it was asked with go, so that nothing invites a
    // second join; the focus goes from the spent button to the form, which starts anew.
    dropReview();
    clearFields(pool, amount);
    focusInstead(sign, pool.input);
    const root = deposit.memo;
    const followed = await runBusy(quoteButton, () => followToEnd(root, feedback, () => disposed));
    if (followed !== null && !disposed) feedback.fail(followed, 'operation');
  };

  const body = el('div', { class: 'stack' },
    form('Join an Osmosis pool', pool.node, amount.node, slippage.node, el('div', { class: 'toolbar' }, quoteButton)),
    review, feedback.node, result, migrationPanel(() => wallet));
  container.replaceChildren(stateText, body);
  const unfollow = followWallet(session, stateText, body, (snap: SessionSnapshot) => [snap.address], (snap) => {
    wallet = snap.state === 'unlocked' && snap.address ? withPrefix(snap.address, 'sorvat') : null;
    dropReview();
    feedback.clear();
  });
  return () => {
    disposed = true;
    stopTicker();
    unfollow();
  };
}
