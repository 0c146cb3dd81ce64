// Ethereum: the account's balance, nonce and fees; a send form that estimates the gas, is signed
// after the wallet's own approval window and then waits for its receipt; the ETH emergency sweep.

import { formatUnits, parseUnits, U64_MAX } from '../amounts';
import { ETH_DECIMALS, ETH_SYMBOL } from '../chains';
import * as native from '../native';
import { checkEthRecipient, ethEstimateRequest, ethFeeText, ethFieldsInRange, ethMaxCost, ethTxRequest } from '../payments';
import type { EthAccountInfo, EthReceiptStatus } from '../records';
import { heldBySwap } from '../messages';
import { describeSaved, onSavedChanged, pendingOn, savedChanged, settlePending } from '../saved';
import type { Session, SessionSnapshot } from '../session';
import { button, copyField, el, Feedback, runBusy } from '../ui';
import { ethPaymentWarnings } from '../warnings';
import { amountView, clearFields, facts, field, followWallet, form, warningGate, WARNING_HELD } from './forms';

// The page reads a receipt up to 12 times, 3 s apart, before it leaves the transaction to Recovery.
export const RECEIPT_READS = 12;
export const RECEIPT_INTERVAL_MS = 3_000;

export const ETH_STEPS = {
  reading: 'Reading the Ethereum account…',
  estimating: 'Estimating the gas…',
  approving: "Check the transaction in the wallet's window and approve it there…",
  sweeping: "Sweeping: approve the transfer in the wallet's window…",
};
export const ETH_NOT_ENOUGH = 'The balance does not cover the amount and the highest possible network fee.';
export const ETH_STILL_PENDING =
  'Sent, but not mined yet. It is saved; check it later under Recovery before sending again.';

export const ETH_PENDING_FIRST =
  'An earlier payment of this account on this network has no result yet. Nothing new was signed: check the ' +
  'earlier one first (it may still go through), so that nothing is paid twice.';
export const ETH_PENDING_STILL = 'The earlier payment still has no result. It may still go through; see Recovery.';
export const ETH_PENDING_SETTLED = 'The earlier payment now has its result. You can send.';

export const ETH_RECEIPT_UNREAD =
  'Sent, but whether it was mined could not be read. It is saved; check it under Recovery before sending again.';

export const timing = {
  sleep: (ms: number): Promise<void> => new Promise((resolve) => setTimeout(resolve, ms)),
};

// Reads the receipt until the transaction is mined or the reads run out; `progress` hears each
// read's number. A failed read counts as a read that saw nothing; when no read got an answer at
// all, the last failure is what the person learns.
export async function waitForReceipt(hash: string, progress: (read: number) => void): Promise<EthReceiptStatus> {
  let answered = false;
  let failure: unknown = null;
  for (let read = 1; read <= RECEIPT_READS; read++) {
    progress(read);
    try {
      const status = await native.ethTransactionReceipt(hash);
      answered = true;
      if (status.state !== 'pending') return status;
    } catch (reason) {
      failure = reason;
    }
    if (read < RECEIPT_READS) await timing.sleep(RECEIPT_INTERVAL_MS);
  }
  if (!answered && failure !== null) throw failure;
  return { state: 'pending' };
}

function gwei(wei: string): string {
  return `${formatUnits(wei, 9)} gwei`;
}

export function mountEthereumView(container: HTMLElement, session: Session): () => void {
  const stateText = el('p', { class: 'muted', attrs: { 'data-testid': 'eth-state' } });
  const accountBox = el('div', { attrs: { 'data-testid': 'eth-account' } });
  const accountFeedback = new Feedback('eth-account');
  let address: string | null = null;
  let generation = 0;
  let ethOfActive: string | null = null;
  let ownEth: string[] = [];

  // The forms whose last refusal came from a vault swap holding the account's payments.
  const refusedForSwap = new Set<Feedback>();
  const fail = (feedback: Feedback, reason: unknown, context: 'send' | 'sweep'): void => {
    feedback.fail(reason, context);
    if (heldBySwap(reason)) refusedForSwap.add(feedback);
  };

  const refresh = button('Refresh', () => load(), 'small secondary');
  refresh.setAttribute('data-testid', 'eth-refresh');

  const showInfo = (info: EthAccountInfo): void => {
    accountBox.replaceChildren(facts([
      ['Address', address ?? ''],
      ['Balance', amountView(info.balance_wei, ETH_DECIMALS, ETH_SYMBOL, 'wei', 'eth-balance')],
      ['Nonce', info.nonce],
      ['Base fee', gwei(info.base_fee_wei)],
      ['Priority fee', gwei(info.max_priority_wei)],
    ]));
  };

  const readInfo = async (): Promise<EthAccountInfo> => {
    // The account list carries the address; the wallet is asked only when it does not.
    if (address === null) address = ethOfActive ?? (await native.ethAddress());
    const info = await native.ethAccountInfo(address);
    showInfo(info);
    return info;
  };

  const load = async (): Promise<void> => {
    const mine = generation;
    accountFeedback.say(ETH_STEPS.reading, 'progress');
    const failure = await runBusy(refresh, async () => {
      if (mine === generation) await readInfo();
    });
    if (failure !== null) accountFeedback.fail(failure, 'send');
    else accountFeedback.clear();
  };

  // Follows a sent transaction to its receipt and says how it ended.
  const follow = async (hash: string, feedback: Feedback, result: HTMLElement): Promise<void> => {
    result.replaceChildren(copyField('Transaction hash', hash, 'eth-txhash'));
    let status: EthReceiptStatus;
    try {
      status = await waitForReceipt(hash, (read) =>
        feedback.say(`Sent. Waiting for it to be mined (check ${read} of ${RECEIPT_READS})…`, 'progress'));
    } catch (reason) {
      feedback.showError(ETH_RECEIPT_UNREAD, native.errorText(reason));
      return;
    }
    if (status.state === 'success') feedback.say(`Mined in block ${status.block_number}.`, 'success');
    else if (status.state === 'reverted') feedback.showError(`Mined in block ${status.block_number}, but it reverted: nothing was transferred; only the fee was spent.`);
    else feedback.say(ETH_STILL_PENDING, 'info');
    // A mined transaction is recorded as such now, not at the next payment.
    if (status.state !== 'pending') await settleEvm();
  };

  const settleEvm = async (): Promise<void> => {
    try {
      await settlePending((tx) => tx.kind === 'evm');
    } catch {
      // Recovery asks again when it opens.
    }
    savedChanged();
  };

  // The earlier payment that holds this one back, with a way to ask about it again.
  const showBlocking = (id: string, what: string): void => {
    const check = button('Check status', async () => {
      const failure = await runBusy(check, async () => {
        const fresh = await native.transactionReconcile(id, false);
        savedChanged();
        if (fresh.status === 'pending') sendFeedback.say(ETH_PENDING_STILL, 'info');
        else {
          sendFeedback.say(ETH_PENDING_SETTLED, 'success');
          result.replaceChildren();
        }
      });
      if (failure !== null) sendFeedback.fail(failure, 'reconcile');
    }, 'small secondary');
    check.setAttribute('data-testid', 'eth-pending-check');
    result.replaceChildren(el('div', { class: 'toolbar wrap', attrs: { 'data-testid': 'eth-pending' } },
      el('span', { class: 'mono small wrap', text: what }), check));
  };

  // The send form.
  const to = field('Recipient', 'eth-to');
  const amount = field(`Amount (${ETH_SYMBOL})`, 'eth-amount', { inputmode: 'decimal' });
  const sendFeedback = new Feedback('eth-send');
  const sendWarnings = warningGate('eth-send');
  const result = el('div', { attrs: { 'data-testid': 'eth-result' } });
  const send = button('Review and send', async () => {
    refusedForSwap.delete(sendFeedback);
    result.replaceChildren();
    const recipient = checkEthRecipient(to.input.value);
    const value = parseUnits(amount.input.value, ETH_DECIMALS, U64_MAX);
    const okTo = to.judge(recipient.ok ? null : recipient.reason);
    const okAmount = amount.judge(value.ok ? null : value.reason);
    if (!recipient.ok || !value.ok || !okTo || !okAmount) {
      sendFeedback.showError('Check the fields marked above. Nothing was sent.');
      return;
    }
    if (!sendWarnings.pass(ethPaymentWarnings(recipient.value, ownEth))) {
      sendFeedback.showError(WARNING_HELD);
      return;
    }
    let blocked = false;
    const failure = await runBusy(send, async () => {
      sendFeedback.say(ETH_STEPS.reading, 'progress');
      const info = await readInfo();
      // A second payment while one is unresolved would be refused after its approval: say so now.
      const pending = await pendingOn('evm', info.chain_id);
      if (pending !== null) {
        blocked = true;
        const seen = describeSaved(pending);
        sendFeedback.showError(ETH_PENDING_FIRST);
        showBlocking(pending.id, [seen.amount, seen.recipient ? `to ${seen.recipient}` : null, pending.hash].filter(Boolean).join(' '));
        return;
      }
      sendFeedback.say(ETH_STEPS.estimating, 'progress');
      const gas = await native.ethEstimateGas(ethEstimateRequest(address!, recipient.value, value.base));
      const tx = ethTxRequest(info, recipient.value, value.base, gas);
      if (!ethFieldsInRange(tx)) throw new Error('The fees are out of the range this wallet can sign.');
      if (ethMaxCost(tx) > BigInt(info.balance_wei)) throw new Error(ETH_NOT_ENOUGH);
      sendFeedback.say(`${ETH_STEPS.approving}\n${ethFeeText(tx)}`, 'progress');
      const hash = await native.ethSignAndSend(tx);
      clearFields(to, amount);
      sendWarnings.reset();
      savedChanged();
      await follow(hash, sendFeedback, result);
    });
    if (failure !== null) fail(sendFeedback, failure, 'send');
    if (!blocked) void load();
  });
  send.setAttribute('data-testid', 'eth-send');
  const sendForm = form('Send ETH', to.node, amount.node, sendWarnings.node, send, sendFeedback.node, result);

  // The emergency sweep.
  const sweepFeedback = new Feedback('eth-sweep');
  const sweepResult = el('div', { attrs: { 'data-testid': 'eth-sweep-result' } });
  const sweep = button('Sweep all ETH to the safe destination', async () => {
    refusedForSwap.delete(sweepFeedback);
    sweepResult.replaceChildren();
    const failure = await runBusy(sweep, async () => {
      sweepFeedback.say(ETH_STEPS.sweeping, 'progress');
      const swept = await native.emergencySweepEth();
      if (swept.hash === null) {
        fail(sweepFeedback, swept.error ?? 'nothing was sent', 'sweep');
        return;
      }
      sweepResult.append(facts([
        ['To', swept.to],
        ['Amount', amountView(swept.value_wei, ETH_DECIMALS, ETH_SYMBOL, 'wei', 'eth-sweep-amount')],
      ]));
      const followed = el('div');
      sweepResult.append(followed);
      await follow(swept.hash, sweepFeedback, followed);
    });
    if (failure !== null) fail(sweepFeedback, failure, 'sweep');
    void load();
  }, 'danger');
  sweep.setAttribute('data-testid', 'eth-sweep');
  const sweepZone = el('div', { class: 'danger-zone' },
    el('p', { class: 'muted', text: 'Emergency: sends the whole ETH balance, less the network fee, to your safe Ethereum destination (set under Safety), after approval in the wallet\'s window.' }),
    sweep, sweepFeedback.node, sweepResult);

  const body = el('div', { class: 'stack' },
    el('div', { class: 'toolbar' }, el('strong', { text: 'Ethereum account' }), refresh), accountFeedback.node, accountBox,
    sendForm, sweepZone);
  container.append(stateText, body);

  // A swap's refusal speaks of the swaps as they were: once the lists change (the swap delivered,
  // reverted or closed), it no longer holds, and the balance and nonce beside it are read again.
  const stopSaved = onSavedChanged(() => {
    if (refusedForSwap.size === 0) return;
    for (const feedback of refusedForSwap) feedback.clear();
    refusedForSwap.clear();
    if (session.snapshot.state === 'unlocked') void load();
  });

  const activeOf = (snap: SessionSnapshot) => snap.accounts.find((account) => account.active);
  const stopFollowing = followWallet(session, stateText, body, (snap) => {
    const active = activeOf(snap);
    return [active?.index, active?.eth_address, snap.address, snap.accounts.map((account) => account.eth_address)];
  }, (snap) => {
    const active = activeOf(snap);
    generation++;
    address = null;
    ethOfActive = active?.eth_address ?? null;
    ownEth = snap.accounts.map((account) => account.eth_address).filter((item): item is string => item !== null);
    accountBox.replaceChildren();
    result.replaceChildren();
    refusedForSwap.clear();
    if (snap.state === 'unlocked') void load();
  });
  return () => {
    stopSaved();
    stopFollowing();
  };
}
