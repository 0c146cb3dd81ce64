// The page: the vault panel on top, then the views in groups, one tab per view. Each view is a
// module of its own under views/ with a `mount(container, session)` function; later views plug in
// here and into a group.

import type { Session } from './session';
import { evmVaultSwapReconcile } from './native';
import { el, focusFirst, OPEN_VIEW_EVENT, type OpenViewRequest, VIEW_SHOWN_EVENT } from './ui';
import { mountAccountsView } from './views/accounts';
import { mountBondView, mountLpView } from './views/bond';
import { mountJoinView } from './views/join';
import { mountGovernanceTab, mountIbcView, mountIcaView, mountRewardsView, mountStakingView } from './views/actions';
import { mountCosmosView } from './views/cosmos';
import { mountEthereumView } from './views/ethereum';
import { mountProviderView } from './views/provider';
import { followUnfinished, mountRecoveryView } from './views/recovery';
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

// The views in groups of a kind: the page shows every group at once (they wrap in a narrow
// window rather than scroll sideways) and, below them, the views of the chosen group.
export interface ViewGroup {
  id: string;
  title: string;
  views: string[];
}

export const GROUPS: ViewGroup[] = [
  { id: 'wallet', title: 'Wallet', views: ['wallet', 'accounts'] },
  { id: 'chains', title: 'Chains', views: ['velk', 'ethereum'] },
  { id: 'staking', title: 'Staking', views: ['staking', 'rewards', 'governance'] },
  { id: 'moves', title: 'Swap & move', views: ['ibc', 'ica', 'swap', 'vault-swaps'] },
  { id: 'deposits', title: 'Bonds & pools', views: ['bond', 'lp', 'join'] },
  { id: 'provider', title: 'Provider', views: ['provider'] },
  { id: 'recovery', title: 'Recovery', views: ['recovery'] },
  { id: 'safety', title: 'Safety', views: ['safety'] },
];

// Returns the update check, which the caller runs once the state has been read.
export function mountApp(root: HTMLElement, session: Session): () => Promise<void> {
  const notices = el('div', { class: 'notices' });
  const version = el('span', { class: 'mono', attrs: { 'data-testid': 'app-version' } });
  const header = el('header', { class: 'top' }, el('h1', { text: 'VELK Wallet' }));
  mountVaultPanel(header, session);

  const groupOf = (viewId: string): number => GROUPS.findIndex((group) => group.views.includes(viewId));
  const groupRow = el('div', { class: 'groups' });
  const nav = el('nav', { class: 'tabs', attrs: { 'aria-label': 'Views' } }, groupRow);
  const panels = el('main', { class: 'panels' });
  const buttons: HTMLButtonElement[] = [];
  const sections: HTMLElement[] = [];
  // The view each group last showed: choosing the group again shows it.
  const lastView = GROUPS.map((group) => VIEWS.findIndex((view) => view.id === group.views[0]));
  const recoveryCount = el('span', { class: 'count', attrs: { 'data-testid': 'recovery-count', hidden: '' } });

  const groupButtons = GROUPS.map((group, g) => {
    const node = el('button', {
      class: 'group',
      text: group.title,
      attrs: { type: 'button', 'data-testid': `group-${group.id}`, 'aria-controls': group.views.length > 1 ? `tabs-${group.id}` : `view-${group.views[0]}` },
    });
    if (group.id === 'recovery') node.append(recoveryCount);
    node.addEventListener('click', () => select(lastView[g]));
    node.addEventListener('keydown', (event) => {
      if (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft') return;
      const next = (g + (event.key === 'ArrowRight' ? 1 : GROUPS.length - 1)) % GROUPS.length;
      groupButtons[next].focus();
      event.preventDefault();
    });
    groupRow.append(node);
    return node;
  });
  const groupTabs = GROUPS.map((group) => {
    const list = el('div', { class: 'subtabs', attrs: { role: 'tablist', id: `tabs-${group.id}`, 'aria-label': group.title } });
    nav.append(list);
    return list;
  });

  VIEWS.forEach((view, i) => {
    const g = groupOf(view.id);
    const tab = el('button', {
      class: 'tab',
      text: view.title,
      attrs: { type: 'button', role: 'tab', id: `tab-${view.id}`, 'aria-controls': `view-${view.id}`, 'data-testid': `tab-${view.id}`, 'data-group': GROUPS[g].id },
    });
    const section = el('section', {
      class: 'view',
      attrs: { role: 'tabpanel', id: `view-${view.id}`, 'aria-labelledby': GROUPS[g].views.length > 1 ? `tab-${view.id}` : `group-${GROUPS[g].id}` },
    });
    tab.addEventListener('click', () => select(i));
    // Arrow keys move within the group; Tab goes on to the view (and back to the groups).
    tab.addEventListener('keydown', (event) => {
      const own = GROUPS[g].views.map((id) => VIEWS.findIndex((entry) => entry.id === id));
      const at = own.indexOf(i);
      let next: number | null = null;
      if (event.key === 'ArrowRight') next = own[(at + 1) % own.length];
      else if (event.key === 'ArrowLeft') next = own[(at + own.length - 1) % own.length];
      else if (event.key === 'Home') next = own[0];
      else if (event.key === 'End') next = own[own.length - 1];
      if (next === null) return;
      select(next);
      buttons[next].focus();
      event.preventDefault();
    });
    view.mount(section, session);
    buttons.push(tab);
    sections.push(section);
    groupTabs[g].append(tab);
    panels.append(section);
  });
  groupButtons.forEach((node, g) => {
    if (GROUPS[g].views.length === 1) node.id = `group-${GROUPS[g].id}`;
  });
  const select = (index: number): void => {
    const g = groupOf(VIEWS[index].id);
    lastView[g] = index;
    groupButtons.forEach((node, i) => {
      if (i === g) node.setAttribute('aria-current', 'true');
      else node.removeAttribute('aria-current');
    });
    groupTabs.forEach((list, i) => {
      list.hidden = i !== g || GROUPS[i].views.length === 1;
    });
    buttons.forEach((tab, i) => {
      tab.setAttribute('aria-selected', String(i === index));
      tab.tabIndex = i === index ? 0 : -1;
      const shown = sections[i].hidden && i === index;
      sections[i].hidden = i !== index;
      if (shown) sections[i].dispatchEvent(new Event(VIEW_SHOWN_EVENT));
    });
  };
  select(0);
  root.addEventListener(OPEN_VIEW_EVENT, (event) => {
    const asked = (event as CustomEvent<OpenViewRequest>).detail;
    const index = VIEWS.findIndex((view) => view.id === asked.id);
    if (index < 0) return;
    select(index);
    if (asked.focus !== undefined) {
      // The element the person is sent to (a row) takes the focus even where Tab passes it by.
      const target = sections[index].querySelector<HTMLElement>(`[data-testid="${asked.focus}"]`);
      if (target !== null && target.tabIndex < 0 && !target.hasAttribute('tabindex')) target.setAttribute('tabindex', '-1');
      focusFirst(target);
    }
  });
  followUnfinished(session, (count) => {
    recoveryCount.hidden = count === 0;
    recoveryCount.textContent = count === 0 ? '' : String(count);
    groupButtons[GROUPS.findIndex((group) => group.id === 'recovery')].setAttribute(
      'aria-label', count === 0 ? 'Recovery' : `Recovery, ${count} unfinished`);
  });

  const updateStatus = el('span', { class: 'update-status', attrs: { role: 'status', 'data-testid': 'update-status' } });
  const footer = el('footer', { class: 'foot' }, el('span', { text: 'Version ' }), version, updateStatus);
  root.replaceChildren(header, notices, nav, panels, footer);
  return () => checkForUpdate(notices, version, updateStatus);
}
