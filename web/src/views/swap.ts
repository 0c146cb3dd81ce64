// Swap through the bridge: a quote asked of the bridge service and shown with what goes in, the
// least that comes out, the bridge's fee and the time left; then the payment into the bridge pool
// bound to that quote, approved in the wallet's window. A quote that runs out first is refused
// by the wallet; the view says so and offers a new one.

import { formatUnits, parseUnits } from '../amounts';
import {
  BRIDGE_ASSETS, BRIDGE_CHAIN, BRIDGE_POOL, bridgeAsset, type BridgeAsset, countdownText, NATIVE_QUOTE_EXPIRED, type Quote,
  type QuoteAsk, QUOTE_EXPIRED, QUOTE_EXPIRED_AT_APPROVAL, requestQuote, tokensText,
} from '../bridgeQuote';
import { withPrefix } from '../addresses';
import { HOME_CHAIN } from '../chains';
import { checkCosmosRecipient, sendIntent, userSwapIntent } from '../payments';
import type { Session } from '../session';
import { button, el, Feedback, focusInstead, runBusy } from '../ui';
import { clock, FIELDS_REFUSED, mountActionView } from './actions';
import * as native from '../native';
import { signCosmos } from './cosmosSign';
import { clearFields, facts, field, form } from './forms';

export const SAME_ASSET = 'Choose two different assets: what you pay and what you receive.';
export const NO_FEE_NAMED = 'included in the amount you receive';
export const BRIDGE_RECIPIENT_TEXT = 'Not a bridge chain address: it should look like bridge1…, with its checksum intact.';
export const ZEPHYR_RECIPIENT_TEXT = 'Not a Zephyr address: it begins with ZEPHYR and holds 95 to 110 letters and digits.';
export const LEAST_TEXT = 'Say the least amount you accept: more than 0.';

// The home chain's swap binds no quote: the page asks the bridge what the same amount would bring
// now and offers that, less a margin for the price moving, as the least to accept.
export const HOME_ASSET: BridgeAsset = { symbol: HOME_CHAIN.symbol, decimals: HOME_CHAIN.decimals, denom: HOME_CHAIN.denom };
export const ESTIMATE_MARGIN_PERCENT = 1n;
export const ESTIMATE_ASKING = 'Asking the bridge what this amount brings now…';
export const ESTIMATE_NONE = 'The bridge gives no estimate for this swap now. Enter the least you accept yourself.';
export const ESTIMATE_STALE = 'Get an estimate again: the amount or the asset changed.';

// The estimate less the margin, rounded down; never below one base unit.
export function leastFromEstimate(base: string, marginPercent: bigint = ESTIMATE_MARGIN_PERCENT): string {
  const least = (BigInt(base) * (100n - marginPercent)) / 100n;
  return (least > 0n ? least : 1n).toString();
}

export function estimateText(base: string, paid: string, target: BridgeAsset): string {
  return `The bridge quotes about ${tokensText(base, target)} for ${formatUnits(paid, HOME_ASSET.decimals)} ${HOME_ASSET.symbol} now. ` +
    `This swap is not bound to that quote: the least you accept protects you if the price moves.`;
}

// Where the bridge may deliver: a Zephyr address for that asset, else an account of the bridge chain.
export function checkSwapRecipient(text: string, target: BridgeAsset): { ok: true; value: string } | { ok: false; reason: string } {
  const value = text.trim();
  if (target.symbol === 'ZEPH') {
    return /^ZEPHYR[A-Za-z0-9]{89,104}$/.test(value) ? { ok: true, value } : { ok: false, reason: ZEPHYR_RECIPIENT_TEXT };
  }
  const checked = checkCosmosRecipient(value, BRIDGE_RECIPIENT_TEXT);
  return checked.ok && checked.value.startsWith('bridge1') ? checked : { ok: false, reason: BRIDGE_RECIPIENT_TEXT };
}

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
      clearHomeForm();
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
      clearHomeForm();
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
      // Paid, the quote and its button are gone: the focus goes to the payment's hash shown instead.
      if (payButton.hidden) focusInstead(payButton, result.querySelector<HTMLElement>('button'), amount.input);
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

    // VELK into the home chain's swap module: the person names the least they accept, and the
    // bridge credits the output to the recipient on its chain (this account's by default).
    const homeTarget = assetSelect('userswap-target', 'You receive', 'ATOM');
    const homeAmount = field(`Amount (${HOME_CHAIN.symbol})`, 'userswap-amount', { inputmode: 'decimal' });
    const least = field('Least you accept', 'userswap-least', { inputmode: 'decimal' });
    const recipient = field('Recipient on the bridge chain', 'userswap-recipient');
    const homeFeedback = new Feedback('userswap');
    const homeResult = el('div', { attrs: { 'data-testid': 'userswap-result' } });
    const estimateFeedback = new Feedback('userswap-estimate');
    const estimateShown = el('div', { attrs: { 'data-testid': 'userswap-estimate' } });
    const dropEstimate = (): void => {
      if (estimateShown.childNodes.length > 0) estimateFeedback.say(ESTIMATE_STALE, 'info');
      estimateShown.replaceChildren();
    };
    const estimate = button('Get an estimate', async () => {
      const bridgeAddress = context.address();
      if (bridgeAddress === null) return;
      clearBridgeForm();
      estimateShown.replaceChildren();
      const target = homeTarget.asset();
      const value = parseUnits(homeAmount.input.value, HOME_CHAIN.decimals);
      if (!homeAmount.judge(value.ok ? null : value.reason) || !value.ok) {
        estimateFeedback.showError(FIELDS_REFUSED);
        return;
      }
      estimateFeedback.say(ESTIMATE_ASKING, 'progress');
      let got: Quote | null = null;
      const failure = await runBusy(estimate, async () => {
        got = await requestQuote({ sourceAsset: HOME_ASSET, targetAsset: target, amountBase: value.base, address: bridgeAddress });
      });
      if (failure !== null || got === null) {
        estimateFeedback.showError(ESTIMATE_NONE, failure === null ? null : native.errorText(failure));
        return;
      }
      const quoted = (got as Quote).review.targetAmountBaseUnits;
      const floor = leastFromEstimate(quoted);
      const accept = button(`Accept ${tokensText(floor, target)} as the least`, () => {
        least.input.value = formatUnits(floor, target.decimals);
        least.judge(null);
        homeGo.focus();
      }, 'secondary');
      accept.setAttribute('data-testid', 'userswap-accept-estimate');
      estimateFeedback.clear();
      estimateShown.replaceChildren(el('p', { class: 'small', text: estimateText(quoted, value.base, target) }), accept);
    }, 'secondary');
    estimate.setAttribute('data-testid', 'userswap-get-estimate');
    homeAmount.input.addEventListener('input', dropEstimate);
    homeTarget.node.addEventListener('change', dropEstimate);

    // Each form's old result goes when the other form is used.
    const clearHomeForm = (): void => {
      homeResult.replaceChildren();
      homeFeedback.clear();
      estimateShown.replaceChildren();
      estimateFeedback.clear();
    };
    const clearBridgeForm = (): void => {
      result.replaceChildren();
      payFeedback.clear();
      if (quote === null) quoteFeedback.clear();
    };

    const homeGo = button('Review and swap', () => {
      homeResult.replaceChildren();
      clearBridgeForm();
      const bridgeAddress = context.address();
      const homeAddress = bridgeAddress === null ? null : withPrefix(bridgeAddress, HOME_CHAIN.prefix);
      if (homeAddress === null) return undefined;
      const target = homeTarget.asset();
      const value = parseUnits(homeAmount.input.value, HOME_CHAIN.decimals);
      const floor = parseUnits(least.input.value, target.decimals);
      const floorOk = floor.ok && floor.base !== '0';
      const to = checkSwapRecipient(recipient.input.value === '' ? bridgeAddress ?? '' : recipient.input.value, target);
      const ok = [homeAmount.judge(value.ok ? null : value.reason), least.judge(floorOk ? null : LEAST_TEXT),
        recipient.judge(to.ok ? null : to.reason)];
      if (!value.ok || !floor.ok || !to.ok || ok.includes(false)) return homeFeedback.showError(FIELDS_REFUSED);
      return signCosmos({
        chain: HOME_CHAIN, address: homeAddress, go: homeGo, feedback: homeFeedback, result: homeResult, hashId: 'userswap-txhash',
        intent: userSwapIntent(value.base, target.symbol, to.value, floor.base), memo: '',
        sent: () => {
          clearFields(homeAmount, least, recipient);
          estimateShown.replaceChildren();
        },
      });
    });
    homeGo.setAttribute('data-testid', 'userswap-send');

    return {
      nodes: [
        form(`Swap ${HOME_CHAIN.symbol} from ${HOME_CHAIN.name}`, homeAmount.node, homeTarget.node,
          el('div', { class: 'toolbar' }, estimate), estimateFeedback.node, estimateShown, least.node, recipient.node,
          el('p', { class: 'muted small', text: 'Leave the recipient empty to receive on this account on the bridge chain.' }),
          homeGo, homeFeedback.node, homeResult),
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
        homeResult.replaceChildren();
        estimateShown.replaceChildren();
        estimateFeedback.clear();
        quoteFeedback.clear();
        payFeedback.clear();
        homeFeedback.clear();
      },
    };
  }, BRIDGE_CHAIN);
}
