// Swap through the bridge: a quote asked of the bridge service and shown with what goes in, the
// least that comes out, the bridge's fee and the time left; then the payment into the bridge pool
// bound to that quote, approved in the wallet's window. A quote that runs out first is refused
// by the wallet; the view says so and offers a new one.

import { parseUnits } from '../amounts';
import {
  BRIDGE_ASSETS, BRIDGE_CHAIN, BRIDGE_POOL, bridgeAsset, type BridgeAsset, countdownText, NATIVE_QUOTE_EXPIRED, type Quote,
  type QuoteAsk, QUOTE_EXPIRED, QUOTE_EXPIRED_AT_APPROVAL, requestQuote, tokensText,
} from '../bridgeQuote';
import { sendIntent } from '../payments';
import type { Session } from '../session';
import { button, el, Feedback, runBusy } from '../ui';
import { clock, FIELDS_REFUSED, mountActionView } from './actions';
import { signCosmos } from './cosmosSign';
import { clearFields, facts, field, form } from './forms';

export const SAME_ASSET = 'Choose two different assets: what you pay and what you receive.';
export const NO_FEE_NAMED = 'included in the amount you receive';

function assetSelect(testId: string, label: string, chosen: string): { node: HTMLElement; asset(): BridgeAsset } {
  const select = el('select', { attrs: { 'data-testid': testId, 'aria-label': label } },
    ...BRIDGE_ASSETS.map((asset) => el('option', { text: asset.symbol, attrs: { value: asset.symbol } })));
  select.value = chosen;
  return {
    node: el('label', { class: 'stack' }, el('span', { text: label }), select),
    asset: () => bridgeAsset(select.value) ?? BRIDGE_ASSETS[0],
  };
}

export function mountSwapView(container: HTMLElement, session: Session): () => void {
  return mountActionView(container, session, 'swap', 'Swap through the bridge', (context) => {
    const { chain } = context;
    const pay = assetSelect('swap-source', 'You pay', 'ATOM');
    const receive = assetSelect('swap-target', 'You receive', 'OSMO');
    const amount = field('Amount to pay', 'swap-amount', { inputmode: 'decimal' });
    const quoteFeedback = new Feedback('swap-quote');
    const payFeedback = new Feedback('swap-pay');
    const shown = el('div', { attrs: { 'data-testid': 'swap-quote' } });
    const countdown = el('p', { class: 'mono', attrs: { 'data-testid': 'swap-expiry', role: 'timer' } });
    const result = el('div', { attrs: { 'data-testid': 'swap-result' } });
    let quote: Quote | null = null;
    let lastAsk: QuoteAsk | null = null;
    let ticker: ReturnType<typeof setInterval> | null = null;

    const stopTicking = (): void => {
      if (ticker !== null) clearInterval(ticker);
      ticker = null;
    };
    const dropQuote = (): void => {
      stopTicking();
      quote = null;
      shown.replaceChildren();
      payButton.hidden = true;
    };
    // Counts down the time left; once it has run out the quote cannot be paid.
    const tick = (): void => {
      if (quote === null) return;
      const left = countdownText(quote.review.expiresAtMs, clock.now());
      if (left !== null) {
        countdown.textContent = `Expires in ${left}`;
        return;
      }
      stopTicking();
      countdown.textContent = QUOTE_EXPIRED;
      payButton.disabled = true;
      newQuote.hidden = false;
    };

    const ask = async (go: HTMLButtonElement, wanted: QuoteAsk): Promise<void> => {
      dropQuote();
      result.replaceChildren();
      payFeedback.clear();
      quoteFeedback.say('Asking the bridge for a quote…', 'progress');
      const failure = await runBusy(go, async () => {
        const got = await requestQuote(wanted);
        quote = got;
        lastAsk = wanted;
        const { review } = got;
        shown.replaceChildren(facts([
          ['You pay', tokensText(review.sourceAmountBaseUnits, wanted.sourceAsset)],
          ['You receive at least', tokensText(review.targetAmountBaseUnits, wanted.targetAsset)],
          ['Bridge fee', got.fee !== null ? `${got.fee} ${wanted.targetAsset.symbol}` : NO_FEE_NAMED],
          ['Paid to', BRIDGE_POOL],
        ]), countdown);
        payButton.hidden = false;
        payButton.disabled = false;
        newQuote.hidden = true;
        tick();
        if (quote !== null) ticker = setInterval(tick, 1000);
      });
      if (failure !== null) quoteFeedback.fail(failure);
      else quoteFeedback.clear();
    };

    const getQuote = button('Get a quote', () => {
      const address = context.address();
      if (address === null) return undefined;
      const source = pay.asset();
      const target = receive.asset();
      const value = parseUnits(amount.input.value, source.decimals);
      if (!amount.judge(value.ok ? null : value.reason) || !value.ok) return quoteFeedback.showError(FIELDS_REFUSED);
      if (source.symbol === target.symbol) return quoteFeedback.showError(SAME_ASSET);
      return ask(getQuote, { sourceAsset: source, targetAsset: target, amountBase: value.base, address });
    });
    getQuote.setAttribute('data-testid', 'swap-get-quote');
    const newQuote = button('Get a new quote', () => (lastAsk !== null ? ask(newQuote, lastAsk) : undefined), 'secondary');
    newQuote.setAttribute('data-testid', 'swap-new-quote');
    newQuote.hidden = true;

    const payButton = button('Review and pay', async () => {
      result.replaceChildren();
      const address = context.address();
      if (quote === null || address === null) return;
      const paying = quote;
      if (countdownText(paying.review.expiresAtMs, clock.now()) === null) {
        tick();
        payFeedback.showError(QUOTE_EXPIRED);
        return;
      }
      let refusedAsExpired = false;
      await signCosmos({
        chain, address, go: payButton, feedback: payFeedback, result, hashId: 'swap-txhash',
        intent: sendIntent(BRIDGE_POOL, paying.review.sourceDenom, paying.review.sourceAmountBaseUnits),
        memo: paying.memo,
        quote: paying.review,
        explain: (text) => {
          refusedAsExpired = text.includes(NATIVE_QUOTE_EXPIRED);
          return refusedAsExpired ? QUOTE_EXPIRED_AT_APPROVAL : null;
        },
        sent: () => {
          dropQuote();
          clearFields(amount);
        },
      });
      if (refusedAsExpired) {
        stopTicking();
        countdown.textContent = QUOTE_EXPIRED;
        payButton.disabled = true;
        newQuote.hidden = false;
      }
    });
    payButton.setAttribute('data-testid', 'swap-pay');
    payButton.hidden = true;
    // A quote shown is for the figures it was asked with: changing them takes it away.
    amount.input.addEventListener('input', dropQuote);
    for (const node of [pay.node, receive.node]) node.addEventListener('change', dropQuote);

    return {
      nodes: [
        form('Swap', pay.node, amount.node, receive.node,
          el('p', { class: 'muted small', text: 'The bridge delivers what you receive to this account on the bridge chain.' }),
          getQuote, quoteFeedback.node, shown, payButton, newQuote, payFeedback.node, result),
      ],
      async load() {
        // Nothing to read before a quote is asked for.
      },
      reset() {
        dropQuote();
        lastAsk = null;
        newQuote.hidden = true;
        result.replaceChildren();
        quoteFeedback.clear();
        payFeedback.clear();
      },
    };
  }, BRIDGE_CHAIN);
}
