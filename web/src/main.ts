import './style.css';
import { appVersion, insideShell, vaultStatus } from './native';

function row(list: HTMLElement, label: string): HTMLElement {
  const term = document.createElement('dt');
  term.textContent = label;
  const value = document.createElement('dd');
  value.textContent = '…';
  list.append(term, value);
  return value;
}

function show(target: HTMLElement, call: Promise<unknown>): Promise<void> {
  return call.then(
    (value) => {
      target.textContent = JSON.stringify(value);
    },
    (reason: unknown) => {
      target.textContent = `error: ${String(reason instanceof Error ? reason.message : reason)}`;
    },
  );
}

async function start(): Promise<void> {
  const root = document.getElementById('root');
  if (!root) return;
  const title = document.createElement('h1');
  title.textContent = 'VELK Wallet';
  const list = document.createElement('dl');
  root.append(title, list);
  const vault = row(list, 'vault_status');
  const version = row(list, 'app_version');
  if (!insideShell()) {
    vault.textContent = version.textContent = 'not running inside the wallet shell';
    return;
  }
  // The state sequence starts with vault_status; the version comes after it.
  await show(vault, vaultStatus());
  await show(version, appVersion());
}

void start();
