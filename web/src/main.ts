import './style.css';
import { mountApp } from './app';
import { insideShell, NOT_IN_SHELL } from './native';
import { Session } from './session';

function start(): void {
  const root = document.getElementById('root');
  if (!root) return;
  if (!insideShell()) {
    const note = document.createElement('p');
    note.className = 'muted';
    note.textContent = NOT_IN_SHELL;
    root.replaceChildren(note);
    return;
  }
  const session = new Session();
  const checkUpdate = mountApp(root, session);
  // The state is read first; the update check follows once.
  void session.start(document).finally(() => checkUpdate());
}

start();
