// The page: the vault panel on top, then one tab per view. Each view is a module of its own
// under views/ with a `mount(container, session)` function; later views plug in here.

import type { Session } from './session';
import { evmVaultSwapReconcile } from './native';
import { el, OPEN_VIEW_EVENT } from './ui';
import { mountAccountsView } from './views/accounts';
import { mountBondView, mountLpView } from './views/bond';
import { mountJoinView } from './views/join';
import { mountGovernanceTab, mountIbcView, mountIcaView, mountRewardsView, mountStakingView } from './views/actions';
import { mountCosmosView } from './views/cosmos';
import { mountEthereumView } from './views/ethereum';
import { mountProviderView } from './views/provider';
import { mountRecoveryView } from './views/recovery';
import { mountSafeView } from './views/safe';
import { mountSwapView } from './views/swap';
import { checkForUpdate } from './views/update';
import { mountVaultSwapsView } from './views/vaultSwaps';
import { mountVaultPanel } from './views/vault';
import { mountWalletView } from './views/wallet';

interface ViewEntry {
  id: string;
  title: string;
  mount: (container: HTMLElement, session: Session) => () => void;
}

export const VIEWS: ViewEntry[] = [
  { id: 'wallet', title: 'Wallet', mount: mountWalletView },
  { id: 'accounts', title: 'Accounts', mount: mountAccountsView },
  { id: 'velk', title: 'VELK', mount: (container, session) => mountCosmosView(container, session) },
  { id: 'staking', title: 'Staking', mount: mountStakingView },
  { id: 'rewards', title: 'Rewards', mount: mountRewardsView },
  { id: 'governance', title: 'Governance', mount: mountGovernanceTab },
  { id: 'ibc', title: 'IBC', mount: mountIbcView },
  { id: 'ica', title: 'Interchain', mount: mountIcaView },
  { id: 'swap', title: 'Swap', mount: mountSwapView },
  { id: 'bond', title: 'Bond', mount: mountBondView },
  { id: 'lp', title: 'Liquidity', mount: mountLpView },
  { id: 'join', title: 'Pool join', mount: mountJoinView },
  { id: 'ethereum', title: 'Ethereum', mount: mountEthereumView },
  { id: 'vault-swaps', title: 'Vault swaps', mount: (container, session) => mountVaultSwapsView(container, session, evmVaultSwapReconcile) },
  { id: 'provider', title: 'Provider', mount: mountProviderView },
  { id: 'recovery', title: 'Recovery', mount: mountRecoveryView },
  { id: 'safety', title: 'Safety', mount: mountSafeView },
];

// Returns the update check, which the caller runs once the state has been read.
export function mountApp(root: HTMLElement, session: Session): () => Promise<void> {
  const notices = el('div', { class: 'notices' });
  const version = el('span', { class: 'mono', attrs: { 'data-testid': 'app-version' } });
  const header = el('header', { class: 'top' }, el('h1', { text: 'VELK Wallet' }));
  mountVaultPanel(header, session);

  const tabs = el('nav', { class: 'tabs', attrs: { role: 'tablist', 'aria-label': 'Views' } });
  const panels = el('main', { class: 'panels' });
  const buttons: HTMLButtonElement[] = [];
  const sections: HTMLElement[] = [];
  VIEWS.forEach((view, i) => {
    const tab = el('button', {
      class: 'tab',
      text: view.title,
      attrs: { type: 'button', role: 'tab', id: `tab-${view.id}`, 'aria-controls': `view-${view.id}`, 'data-testid': `tab-${view.id}` },
    });
    const section = el('section', {
      class: 'view',
      attrs: { role: 'tabpanel', id: `view-${view.id}`, 'aria-labelledby': `tab-${view.id}` },
    });
    tab.addEventListener('click', () => select(i));
    tab.addEventListener('keydown', (event) => {
      if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
        const next = (i + (event.key === 'ArrowRight' ? 1 : VIEWS.length - 1)) % VIEWS.length;
        select(next);
        buttons[next].focus();
        event.preventDefault();
      }
    });
    view.mount(section, session);
    buttons.push(tab);
    sections.push(section);
    tabs.append(tab);
    panels.append(section);
  });
  const select = (index: number): void => {
    buttons.forEach((tab, i) => {
      tab.setAttribute('aria-selected', String(i === index));
      tab.tabIndex = i === index ? 0 : -1;
      sections[i].hidden = i !== index;
    });
    // The tab bar scrolls sideways in a narrow window: keep the chosen tab in sight.
    buttons[index].scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  };
  select(0);
  root.addEventListener(OPEN_VIEW_EVENT, (event) => {
    const index = VIEWS.findIndex((view) => view.id === (event as CustomEvent<unknown>).detail);
    if (index >= 0) select(index);
  });

  const updateStatus = el('span', { class: 'update-status', attrs: { role: 'status', 'data-testid': 'update-status' } });
  const footer = el('footer', { class: 'foot' }, el('span', { text: 'Version ' }), version, updateStatus);
  root.replaceChildren(header, notices, tabs, panels, footer);
  return () => checkForUpdate(notices, version, updateStatus);
}
