// One Cosmos transaction from a form: the account read fresh, the transaction simulated for its
// gas, then signed after the wallet's own approval window and broadcast, with the view saying
// where it is at every step and the result put beside the form that asked for it.

import type { CosmosChain } from '../chains';
import { type CosmosAccount, readCosmosAccount } from '../cosmosRest';
import * as native from '../native';
import { coversSpend, type CosmosIntent, signRequest, simulateRequest } from '../payments';
import type { Context, Review } from '../generated/commands';
import type { BroadcastResult } from '../records';
import { coinText, savedChanged } from '../saved';
import { copyField, Feedback, runBusy } from '../ui';

export const COSMOS_STEPS = {
  reading: 'Reading the account from the chain…',
  simulating: 'Working out the fee (simulating the transaction)…',
  approving: "Check the transaction in the wallet's window and approve it there…",
  sending: 'Sending, then waiting for a block (the wallet checks up to 10 times)…',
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

// What the approval window's wait turns into once the person has answered it: the wallet's window
// closing gives this one its focus back, and the wallet then sends and waits for a block.
function onApprovalAnswered(feedback: Feedback, text: string): () => void {
  const moveOn = (): void => feedback.say(text, 'progress');
  window.addEventListener('focus', moveOn, { once: true });
  return () => window.removeEventListener('focus', moveOn);
}

// The fee the approval window will show, in whole units with the base units beside it.
export function feeText(chain: CosmosChain, fee: string, gasLimit: string): string {
  return `Fee: ${coinText(fee, chain.denom)} (${fee} ${chain.denom}) for up to ${gasLimit} gas.`;
}

export interface CosmosSigning {
  chain: CosmosChain;
  address: string;
  intent: CosmosIntent;
  memo: string;
  go: HTMLButtonElement;
  feedback: Feedback;
  result: HTMLElement;
  hashId: string;
  // Hears the account as read fresh for the transaction.
  showAccount?: (account: CosmosAccount) => void;
  // Runs when the chain took the transaction (in a block or still waiting for one).
  sent?: (result: BroadcastResult) => void;
  // The operation a deposit funds, and the RPC endpoint its checks need, sent with the request.
  context?: Context;
  rpc?: string;
  // The bridge quote the person reviewed, for a payment bound to it.
  quote?: Review;
  // A plainer text for a refusal this form knows better, or null for the usual one.
  explain?: (failure: string) => string | null;
}

export async function signCosmos(job: CosmosSigning): Promise<void> {
  const { chain, intent, feedback, result } = job;
  let stopWaiting = (): void => undefined;
  const failure = await runBusy(job.go, async () => {
    feedback.say(COSMOS_STEPS.reading, 'progress');
    const fresh = await readCosmosAccount(chain, job.address);
    job.showAccount?.(fresh);
    feedback.say(COSMOS_STEPS.simulating, 'progress');
    const gas = await native.simulate(simulateRequest(chain, fresh, intent));
    const req = signRequest(chain, fresh, intent, gas, job.memo);
    if (job.quote) req.bridge_quote = job.quote;
    if (job.context) req.operation_context = job.context;
    if (job.rpc) req.rpc = job.rpc;
    if (!coversSpend(chain, fresh.balances, intent, req.fee_amount)) throw new Error(COSMOS_NOT_ENOUGH);
    feedback.say(`${COSMOS_STEPS.approving}\n${feeText(chain, req.fee_amount, req.gas_limit)}`, 'progress');
    stopWaiting = onApprovalAnswered(feedback, COSMOS_STEPS.sending);
    const broadcast = await native.signAndBroadcast(req);
    stopWaiting();
    const meaning = describeBroadcast(broadcast);
    if (meaning.tone === 'error') feedback.showError(meaning.text, broadcast.raw_log || null);
    else {
      feedback.say(meaning.text, meaning.tone === 'success' ? 'success' : 'info');
      job.sent?.(broadcast);
    }
    if (broadcast.txhash) result.replaceChildren(copyField('Transaction hash', broadcast.txhash, job.hashId));
  });
  stopWaiting();
  const plainer = failure !== null ? job.explain?.(native.errorText(failure)) ?? null : null;
  if (plainer !== null) feedback.showError(plainer, native.errorText(failure));
  else if (failure !== null) feedback.fail(failure, 'send');
  savedChanged();
}
