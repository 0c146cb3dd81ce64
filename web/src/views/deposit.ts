// The deposit that funds a bond or liquidity operation, as the Bond and Liquidity views and Recovery
// share it: the checks it will meet that the page can know, run before anything is signed or sent
// (so that a refusal costs nothing); the deposit paid with its operation, so that the wallet's own
// guards and admission decide on it; the deposit an operation of the journal still waits for,
// rebuilt from its stored intent ("Make the deposit"); and following the operation to its end.

import { withPrefix } from '../addresses';
import { readCosmosAccount } from '../cosmosRest';
import { type Deposit, depositOf, FUNDING_CHAINS, type Intent } from '../intents';
import { EARLIER_UNRESOLVED } from '../messages';
import * as native from '../native';
import { awaitingDeposit, followOperation, operationFinished, PHASE_TEXT, RESUME_TEXT, UNPAID_TEXT, unpaidText } from '../operations';
import { coversSpend, signRequest, simulateRequest } from '../payments';
import type { BroadcastResult, OperationSummary } from '../records';
import { pendingOn, savedChanged } from '../saved';
import { button, el, Feedback, focusInstead, runBusy } from '../ui';
import { COSMOS_NOT_ENOUGH, signCosmos } from './cosmosSign';

export const DEPOSIT_TEXT = {
  checking: 'Checking the deposit first: earlier transactions on its chain, the balance and the fee…',
  noWallet: 'The active account has no address here yet. Unlock the wallet again.',
  notRebuilt: (why: string) => `The saved operation does not hold the deposit it expects (${why}). Abandon it under Recovery and start a new one.`,
  action: 'Make the deposit',
};

export const FOLLOW_TEXT = {
  following: 'Following the operation…',
  done: RESUME_TEXT.done,
  failed: 'The operation failed and cannot continue. Abandon it under Recovery and start a new one if you still want it.',
  leftToRecovery: 'Not finished yet: nothing more happens on its own. Recovery lists it; press Continue there later.',
  unpaid: 'Make the deposit beside it, here or under Recovery.',
};

// Every check the deposit will meet that the page can know, with the account and balances read
// fresh: no earlier transaction of the account on the deposit's chain without a result, and a
// balance that covers the amount and the fee. Throws the refusal in plain words.
export async function checkDeposit(deposit: Deposit, address: string, say: (text: string) => void): Promise<void> {
  say(DEPOSIT_TEXT.checking);
  if (await pendingOn('cosmos', deposit.chain.chainId) !== null) throw new Error(EARLIER_UNRESOLVED);
  const fresh = await readCosmosAccount(deposit.chain, address);
  // The amount alone first: a chain does not simulate a send that it could not pay.
  if (!coversSpend(deposit.chain, fresh.balances, deposit.send, '0')) throw new Error(COSMOS_NOT_ENOUGH);
  const gas = await native.simulate(simulateRequest(deposit.chain, fresh, deposit.send));
  const fee = signRequest(deposit.chain, fresh, deposit.send, gas, deposit.memo).fee_amount;
  if (!coversSpend(deposit.chain, fresh.balances, deposit.send, fee)) throw new Error(COSMOS_NOT_ENOUGH);
}

export interface DepositJob {
  deposit: Deposit;
  address: string;
  go: HTMLButtonElement;
  feedback: Feedback;
  result: HTMLElement;
  hashId: string;
}

// The deposit signed and sent with its operation after the wallet's own approval: the chain's
// answer when it took it (in a block or waiting for one), else null (the view has said why).
export async function payDeposit(job: DepositJob): Promise<BroadcastResult | null> {
  const { deposit } = job;
  let broadcast: BroadcastResult | null = null;
  await signCosmos({
    chain: deposit.chain, address: job.address, intent: deposit.send, memo: deposit.memo, context: deposit.context,
    go: job.go, feedback: job.feedback, result: job.result, hashId: job.hashId, sent: (answer) => { broadcast = answer; },
  });
  const paid = broadcast as BroadcastResult | null;
  return paid !== null && paid.code === 0 ? paid : null;
}

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>)[key] : undefined;
}

const isText = (value: unknown): boolean => typeof value === 'string' && value.trim() !== '';

// The deposit an operation of the journal expects, built from its stored intent exactly as for
// the first attempt, or why it cannot be. The intent is read as untrusted: the wallet's own checks
// decide on the deposit again before it is signed.
export function depositOfOperation(op: Pick<OperationSummary, 'kind' | 'intent'>): Deposit | string {
  if (op.kind !== 'bond' && op.kind !== 'lp') return 'not a bond or liquidity deposit';
  const packet = member(member(op.intent, 'message'), 'packet');
  if (!isText(member(op.intent, 'messageRoot'))) return 'no operation root';
  if (typeof packet !== 'object' || packet === null) return 'no packet';
  const gross = member(packet, 'GrossDepositUnits');
  if (typeof gross !== 'number' || !Number.isSafeInteger(gross) || gross <= 0) return 'no deposit amount';
  if (!isText(member(packet, 'SourceDenom'))) return 'no deposit denomination';
  const source = member(packet, 'SourceChain');
  if (typeof source !== 'string' || !Object.prototype.hasOwnProperty.call(FUNDING_CHAINS, source)) return 'no deposit route the wallet knows';
  const memoKeys = ['ICAControllerPortID', 'IngressChain', ...(op.kind === 'lp' ? ['VenueID'] : [])];
  if (!memoKeys.every((key) => isText(member(packet, key)))) return 'no memo fields';
  return depositOf(op.kind, op.intent as Intent);
}

// Follows the operation of `root` to its end, with the phase in words; an operation left
// unfinished stays listed in Recovery.
export async function followToEnd(root: string, feedback: Feedback, stopped: () => boolean): Promise<void> {
  feedback.say(FOLLOW_TEXT.following, 'progress');
  const op = (await native.operationList()).find((item) => item.root === root);
  if (!op) return;
  const ended = await followOperation(op.id, op.phase, {
    resume: native.operationResume,
    pause: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    stopped,
    say: (text) => feedback.say(text, 'progress'),
  }, true);
  // Each Continue may have journaled a receipt: the other views list the operation anew.
  savedChanged();
  if (ended.end === 'stopped') return;
  const now = ended.op;
  // A proven error on the destination chain is a terminal receipt too: it must not read as done.
  if (awaitingDeposit(now)) feedback.say(`${unpaidText(now)} ${FOLLOW_TEXT.unpaid}`, 'info');
  else if (now.phase === 'failed') feedback.showError(FOLLOW_TEXT.failed);
  else if (now.phase === 'host_confirmed' || (operationFinished(now) && now.phase !== 'abandoned')) feedback.say(FOLLOW_TEXT.done, 'success');
  else feedback.say(`${PHASE_TEXT[now.phase] ?? now.phase} ${FOLLOW_TEXT.leftToRecovery}`, 'info');
}

// "Make the deposit" on the rows of a list of operations. A list is built anew whenever the
// operations change (the deposit itself changes them), so what the action says, and that it is
// running, is kept per operation for the life of the view and put into each new row.
export class DepositActions {
  private readonly kept = new Map<string, { feedback: Feedback; result: HTMLElement }>();
  private readonly running = new Set<string>();

  // `prefix` names the test ids; `wallet` answers the active account's address (any prefix);
  // `ended` runs once a deposit run is over, so that the view lists the operations anew (done
  // when what it answers has settled).
  constructor(private readonly prefix: string, private readonly wallet: () => string | null,
    private readonly stopped: () => boolean, private readonly ended: () => unknown) {}

  // The action, for an operation that waits for its deposit, and what the last run said; null
  // when there is neither.
  block(op: OperationSummary): HTMLElement | null {
    const waiting = awaitingDeposit(op);
    if (!waiting && !this.kept.has(op.id)) return null;
    const kept = this.kept.get(op.id) ?? { feedback: new Feedback(`${this.prefix}-deposit-${op.id}`), result: el('div', {}) };
    this.kept.set(op.id, kept);
    if (!waiting) return el('div', {}, kept.feedback.node, kept.result);
    const go = button(DEPOSIT_TEXT.action, () => this.run(op, go, kept.feedback, kept.result), 'small');
    go.setAttribute('data-testid', `${this.prefix}-deposit-${op.id}`);
    go.disabled = this.running.has(op.id);
    return el('div', {}, el('p', { class: 'small', text: UNPAID_TEXT.next }), el('div', { class: 'toolbar' }, go),
      kept.feedback.node, kept.result);
  }

  private async run(op: OperationSummary, go: HTMLButtonElement, feedback: Feedback, result: HTMLElement): Promise<void> {
    feedback.clear();
    if (this.running.has(op.id)) return;
    const deposit = depositOfOperation(op);
    if (typeof deposit === 'string') {
      feedback.showError(DEPOSIT_TEXT.notRebuilt(deposit));
      return;
    }
    const own = this.wallet();
    const address = own === null ? null : withPrefix(own, deposit.chain.prefix);
    if (address === null) {
      feedback.showError(DEPOSIT_TEXT.noWallet);
      return;
    }
    this.running.add(op.id);
    try {
      const checked = await runBusy(go, () => checkDeposit(deposit, address, (text) => feedback.say(text, 'progress')));
      if (checked !== null) {
        feedback.fail(checked, 'send');
        return;
      }
      const paid = await payDeposit({ deposit, address, go, feedback, result, hashId: `${this.prefix}-deposit-hash-${op.id}` });
      if (paid === null) return;
      const failure = await runBusy(go, () => followToEnd(op.root, feedback, this.stopped));
      if (failure !== null && !this.stopped()) feedback.fail(failure, 'operation');
    } finally {
      this.running.delete(op.id);
      await this.ended();
      // The row is drawn anew: the focus goes from the button acted on to the same button there,
      // or, once the deposit is made and the button gone, to the row with what the run said.
      const row = feedback.node.closest<HTMLElement>('li');
      focusInstead(go, row?.querySelector<HTMLElement>(`[data-testid="${this.prefix}-deposit-${op.id}"]`), row);
    }
  }
}
