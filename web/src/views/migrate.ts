// The venue migration, beside the pool join: three steps, each read fresh from Osmosis (the shares
// and coins the staking chain's account holds there) and signed as its own transaction on the
// staking chain after the wallet's approval.
//
// Page choices, for a careful user of a staking wallet: each step moves everything the account
// holds of what that step moves (a migration leaves nothing behind in the old pool), and the page
// shows the figures before the approval; a step with nothing to move says so and sends nothing.

import { STAKING_CHAIN } from '../chains';
import { migrationIntent, type MigrationStep, STEP_DENOMS, type VenueAccount } from '../migrations';
import { askOsmosisBalance } from '../osmosisQuote';
import type { CosmosIntent } from '../payments';
import { button, el, Feedback, focusInstead, runBusy } from '../ui';
import { signCosmos } from './cosmosSign';
import { coinView } from './forms';
import { readVenueAccount } from './venue';

export const MIGRATION_TEXT: Record<MigrationStep, { title: string; button: string; nothing: string }> = {
  withdraw: { title: '1. Leave the old pool', button: 'Withdraw the old pool shares', nothing: 'The account holds no shares of the old pool.' },
  convert: { title: '2. Convert', button: 'Convert the coin the new pool does not take', nothing: 'The account holds nothing to convert.' },
  deposit: { title: '3. Join the new pool', button: 'Join the new pool with all eight coins', nothing: 'The account does not hold all eight coins of the new pool yet. Do steps 1 and 2 first.' },
};

const STEPS: MigrationStep[] = ['withdraw', 'convert', 'deposit'];

export function migrationPanel(walletOf: () => string | null): HTMLElement {
  const panel = el('div', { class: 'stack', attrs: { 'data-testid': 'migrate' } }, el('h2', { text: 'Move to the new pool' }));
  for (const step of STEPS) {
    const feedback = new Feedback(`migrate-${step}`);
    const shown = el('div', { attrs: { 'data-testid': `migrate-${step}-figures` } });
    const result = el('div', {});
    let ready: CosmosIntent | null = null;
    const read = button('Read what moves', async () => {
      ready = null;
      shown.replaceChildren();
      go.hidden = true;
      feedback.clear();
      const wallet = walletOf();
      if (wallet === null) return;
      const failure = await runBusy(read, async () => {
        const venue = await readVenueAccount(wallet);
        const account: VenueAccount = { channel: venue.channel, hostAccount: venue.hostAccount };
        const amounts: Record<string, string> = {};
        for (const denom of STEP_DENOMS[step]) amounts[denom] = await askOsmosisBalance(venue.hostAccount, denom);
        ready = migrationIntent(step, account, amounts);
        shown.replaceChildren(el('ul', { class: 'plain' },
          ...STEP_DENOMS[step].map((denom, index) => el('li', {}, coinView(amounts[denom], denom, `migrate-${step}-coin-${index}`, 'osmosis')))));
        if (ready === null) feedback.say(MIGRATION_TEXT[step].nothing, 'info');
        go.hidden = ready === null;
      });
      if (failure !== null) feedback.fail(failure);
    }, 'secondary');
    read.setAttribute('data-testid', `migrate-${step}-read`);
    const go = button(MIGRATION_TEXT[step].button, async () => {
      const wallet = walletOf();
      if (ready === null || wallet === null) return;
      let sent = false;
      await signCosmos({
        chain: STAKING_CHAIN, address: wallet, intent: ready, memo: '', go, feedback, result, hashId: `migrate-${step}-hash`,
        sent: () => { sent = true; },
      });
      if (!sent) return;
      // The chain took the step: its figures are spent, and the same withdrawal signed again would
      // only fail and cost its fee. The step is offered again once its figures are read anew.
      ready = null;
      shown.replaceChildren();
      go.hidden = true;
      focusInstead(go, read);
    });
    go.setAttribute('data-testid', `migrate-${step}-go`);
    go.hidden = true;
    panel.append(el('h3', { text: MIGRATION_TEXT[step].title }), el('div', { class: 'toolbar' }, read, go), shown, feedback.node, result);
  }
  return panel;
}
