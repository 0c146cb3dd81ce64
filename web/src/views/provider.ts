// Storage provider: the wallet keeps blobs in its provider directory and proves that it holds them.
// The view shows the directory and its blobs, stores a file the person picks (its SHA-256 and
// base64 worked out here, the wallet checks both), makes the signed onboarding material for the
// provider coordinator, and answers a storage challenge pasted from the coordinator. What the
// wallet answers is shown for copying exactly as it came; the page never edits it.
// Only the onboarding material needs the wallet's key; the blob store works in every state.

import type { Challenge } from '../generated/commands';
import * as native from '../native';
import type { ProviderBlob } from '../records';
import type { Session, SessionSnapshot, VaultState } from '../session';
import { button, copyField, el, Feedback, NOTE_CLEAR_MS, runBusy } from '../ui';
import { facts } from './forms';

// ---- bytes ----------------------------------------------------------------------------------------

// The bytes btoa takes at a time: a whole number of 3-byte groups, so the pieces' texts join without
// padding between them.
const BASE64_PIECE = 3 * 16384;
// Pieces encoded between two turns of the page's other work (a Lock pressed meanwhile): about 768 KiB.
const BASE64_PIECES_PER_TURN = 16;

// Standard base64, padded with "=" to a multiple of four characters, written by the browser's own
// encoder a piece at a time. A large file gives the page's other work a turn every few pieces, so
// the window stays answerable while it is encoded.
export async function toBase64(bytes: Uint8Array): Promise<string> {
  const parts: string[] = [];
  for (let at = 0, piece = 0; at < bytes.length; at += BASE64_PIECE, piece++) {
    if (piece > 0 && piece % BASE64_PIECES_PER_TURN === 0) await new Promise((resolve) => setTimeout(resolve, 0));
    parts.push(btoa(String.fromCharCode.apply(null, bytes.subarray(at, at + BASE64_PIECE) as unknown as number[])));
  }
  return parts.join('');
}

// The content id the store files a body under: its SHA-256 in lower-case hex.
export async function contentId(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

// What the store needs of a file: its content id and its body in base64.
export async function blobOf(bytes: Uint8Array): Promise<{ cid: string; dataB64: string }> {
  return { cid: await contentId(bytes), dataB64: await toBase64(bytes) };
}

export function sizeText(size: number): string {
  const [shown, exact] = sizeParts(size);
  return exact === null ? shown : `${shown} (${exact})`;
}

// "1.0 KiB" and "1025 bytes"; below 1 KiB only the bytes.
export function sizeParts(size: number): [string, string | null] {
  if (size < 1024) return [`${size} bytes`, null];
  const units = ['KiB', 'MiB', 'GiB', 'TiB'];
  let value = size / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return [`${value.toFixed(1)} ${units[unit]}`, `${size} bytes`];
}

// ---- the names of stored files ----------------------------------------------------------------------

// The store keeps blobs by content id only; the page remembers, on this device, the name of the
// file each one was stored from, so that the list can show it. Only the name (never a path or the
// contents), and at most the newest BLOB_NAMES_KEPT of them.
export const BLOB_NAMES_KEY = 'velk.provider.blobNames';
export const BLOB_NAMES_KEPT = 500;
export const BLOB_NAME_UNKNOWN = 'Stored from another device or before names were kept';

// A listed id ("sha256:<hex>") or a stored one ("<hex>") as the hex digest both share.
export function digestOf(cid: string): string {
  return cid.startsWith('sha256:') ? cid.slice('sha256:'.length) : cid;
}

export function readBlobNames(): Record<string, string> {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(BLOB_NAMES_KEY) ?? '{}');
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
    return Object.fromEntries(Object.entries(parsed).filter((entry): entry is [string, string] => typeof entry[1] === 'string'));
  } catch {
    return {};
  }
}

export function rememberBlobName(cid: string, name: string): void {
  const names = readBlobNames();
  delete names[digestOf(cid)];
  names[digestOf(cid)] = name;
  const kept = Object.entries(names).slice(-BLOB_NAMES_KEPT);
  try {
    window.localStorage.setItem(BLOB_NAMES_KEY, JSON.stringify(Object.fromEntries(kept)));
  } catch {
    // storage unavailable: the list shows the content id alone
  }
}

// ---- the challenge ----------------------------------------------------------------------------------

export const CHALLENGE_EMPTY = 'Paste the storage challenge (a JSON object) first.';
export const CHALLENGE_NOT_JSON = 'The challenge is not valid JSON.';
export const CHALLENGE_NOT_OBJECT = 'The challenge must be a JSON object (or the array form the coordinator sends).';

// The pasted challenge as it will be sent: an object or an array, never changed by the page.
export function parseChallenge(text: string): { value: Challenge } | string {
  if (text.trim() === '') return CHALLENGE_EMPTY;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return CHALLENGE_NOT_JSON;
  }
  if (typeof value !== 'object' || value === null) return CHALLENGE_NOT_OBJECT;
  return { value: value as Challenge };
}

// ---- relaying the wallet's answers ------------------------------------------------------------------

// Orders two keys by their UTF-8 bytes (code point order; UTF-16 order differs above U+D7FF).
function byteOrder(a: string, b: string): number {
  const x = Array.from(a, (c) => c.codePointAt(0)!);
  const y = Array.from(b, (c) => c.codePointAt(0)!);
  for (let i = 0; i < Math.min(x.length, y.length); i++) if (x[i] !== y[i]) return x[i] - y[i];
  return x.length - y.length;
}

// The wallet's JSON text of an answer. The wallet writes every object with its keys in byte order,
// but the window's bridge hands the page an object whose key order is not kept; writing the keys
// back in byte order, compact, gives the wallet's own text again. Nothing else is changed.
export function walletJson(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(walletJson).join(',')}]`;
  if (typeof value === 'object' && value !== null) {
    const record = value as Record<string, unknown>;
    const keys = Object.keys(record).filter((key) => record[key] !== undefined).sort(byteOrder);
    return `{${keys.map((key) => `${JSON.stringify(key)}:${walletJson(record[key])}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'null';
}

// ---- states -----------------------------------------------------------------------------------------

export const ONBOARD_STATE_TEXT: Partial<Record<VaultState, string>> = {
  checking: 'Reading the wallet on this device…',
  absent: 'There is no wallet on this device yet. Create or import one (above) to make the onboarding material.',
  locked: 'The wallet is locked. Unlock it (above) to make the onboarding material; the blob store works while locked.',
  'view-only':
    'This device can only view this wallet, so it cannot sign the onboarding material. Restore the wallet from its ' +
    'recovery phrase to sign here. The blob store works all the same.',
};

export const PROVIDER_STEPS = {
  reading: 'Reading the file…',
  hashing: 'Working out its content id…',
  handing: (percent: number, seconds: number) => `Handing the file to the wallet… ${percent}% (${seconds} s)`,
  storing: (seconds: number) => `Storing the blob… (${seconds} s)`,
  stored: (name: string, size: number) => `Stored ${name}: ${sizeText(size)}.`,
  proving: 'Building the storage proof…',
  proved: 'Proof ready. Copy it and pass it on unchanged.',
  onboarding: 'Signing the onboarding statement…',
  onboarded: 'Onboarding material ready. Copy it and pass it on unchanged.',
};
// The store's step after `seconds`: while the window is still taking the file's text (`taken` of
// `total` units, as the bridge reports a long text), how much of it has gone; then the store itself.
export function storeStepText(taken: number, total: number, seconds: number): string {
  return taken < total ? PROVIDER_STEPS.handing(Math.floor((taken * 100) / total), seconds) : PROVIDER_STEPS.storing(seconds);
}
export const NO_FILE = 'Choose a file first.';
export const BLOB_ABSENT = 'The blob named by the challenge is not in the store. Store it first, then prove again.';

// A failure of the page's own with the wallet's text behind it.
class Explained extends Error {
  constructor(message: string, readonly detail: string) {
    super(message);
  }
}

function providerFailure(reason: unknown): unknown {
  return native.errorText(reason) === 'absent' ? new Explained(BLOB_ABSENT, 'absent') : reason;
}

// ---- the view ---------------------------------------------------------------------------------------

export function mountProviderView(container: HTMLElement, session: Session): () => void {
  let disposed = false;
  let blobDir: string | null = null;
  const dirFeedback = new Feedback('provider-dir');
  const dirBox = el('div', { attrs: { 'data-testid': 'provider-dir' } });

  // The stored blobs.
  const blobs = el('table', { class: 'records', attrs: { 'data-testid': 'provider-blobs' } });
  const listFeedback = new Feedback('provider-list');
  const refresh = button('Refresh', () => loadList(), 'small secondary');
  refresh.setAttribute('data-testid', 'provider-refresh');
  const showBlobs = (items: ProviderBlob[]): void => {
    const names = readBlobNames();
    const head = el('tr', {}, el('th', { text: 'File' }), el('th', { text: 'Size' }));
    const rows = items.map((item) => {
      const known = names[digestOf(item.cid)];
      return el('tr', { attrs: { 'data-testid': `provider-blob-${item.cid}` } },
        el('td', {},
          el('div', { class: known === undefined ? 'muted small' : 'wrap', text: known ?? BLOB_NAME_UNKNOWN,
            attrs: { 'data-testid': `provider-name-${item.cid}` } }),
          el('div', { class: 'mono small wrap muted', text: item.cid })),
        el('td', { class: 'size', attrs: { 'data-testid': `provider-size-${item.cid}`, 'data-size': String(item.size) } },
          ...sizeParts(item.size).map((part, index) => part === null ? null
            : el('div', { class: index === 0 ? 'mono' : 'mono small muted', text: index === 0 ? part : `(${part})` }))));
    });
    blobs.replaceChildren(head, ...(rows.length ? rows
      : [el('tr', {}, el('td', { class: 'muted', text: 'No blobs stored yet.', attrs: { colspan: '2', 'data-testid': 'provider-none' } }))]));
  };
  const loadList = async (): Promise<void> => {
    if (blobDir === null) return;
    const dir = blobDir;
    listFeedback.say('Reading the stored blobs…', 'progress');
    const failure = await runBusy(refresh, async () => showBlobs(await native.providerList(dir)));
    if (disposed) return;
    if (failure !== null) listFeedback.fail(failure);
    else listFeedback.clear();
  };

  // Storing a file.
  const file = el('input', { attrs: { type: 'file', 'data-testid': 'provider-file' } });
  const storeFeedback = new Feedback('provider-store');
  const progress = el('progress', { attrs: { 'data-testid': 'provider-progress' } });
  progress.hidden = true;
  const store = button('Store the file', async () => {
    const chosen = file.files?.[0];
    if (!chosen) {
      storeFeedback.showError(NO_FILE);
      return;
    }
    if (blobDir === null) return;
    const dir = blobDir;
    let size = 0;
    let storedCid: string | null = null;
    let ticker: ReturnType<typeof setInterval> | null = null;
    const failure = await runBusy(store, async () => {
      storeFeedback.say(PROVIDER_STEPS.reading, 'progress');
      progress.hidden = false;
      const bytes = new Uint8Array(await chosen.arrayBuffer());
      storeFeedback.say(PROVIDER_STEPS.hashing, 'progress');
      const blob = await blobOf(bytes);
      const started = Date.now();
      let taken = 0;
      let total = 0;
      const show = (): void => {
        storeFeedback.say(storeStepText(taken, total, Math.floor((Date.now() - started) / 1000)), 'progress');
        // A bar that fills while the file goes over, then one that only says the wallet is busy.
        if (taken < total) {
          progress.max = total;
          progress.value = taken;
        } else {
          progress.removeAttribute('value');
        }
      };
      show();
      ticker = setInterval(show, 1000);
      size = await native.providerIntakeStore(dir, blob.cid, blob.dataB64, (sent, of) => {
        taken = sent;
        total = of;
        show();
      });
      storedCid = blob.cid;
    });
    if (ticker !== null) clearInterval(ticker);
    progress.hidden = true;
    if (disposed) return;
    if (failure !== null) {
      storeFeedback.fail(failure);
      return;
    }
    file.value = '';
    if (storedCid !== null) rememberBlobName(storedCid, chosen.name);
    storeFeedback.say(PROVIDER_STEPS.stored(chosen.name, size), 'success', NOTE_CLEAR_MS);
    await loadList();
  }, 'small');
  store.setAttribute('data-testid', 'provider-store');

  // Onboarding.
  const onboardState = el('p', { class: 'muted', attrs: { 'data-testid': 'provider-onboard-state' } });
  const onboardFeedback = new Feedback('provider-onboard');
  const onboardResult = el('div', { attrs: { 'data-testid': 'provider-onboard-result' } });
  const onboard = button('Make onboarding material', async () => {
    onboardResult.replaceChildren();
    let text = '';
    const failure = await runBusy(onboard, async () => {
      onboardFeedback.say(PROVIDER_STEPS.onboarding, 'progress');
      const material = await native.providerOnboardMaterial(Math.floor(Date.now() / 1000));
      text = walletJson(material);
    });
    if (disposed) return;
    if (failure !== null) {
      onboardFeedback.fail(failure);
      return;
    }
    onboardFeedback.say(PROVIDER_STEPS.onboarded, 'success', NOTE_CLEAR_MS);
    onboardResult.replaceChildren(copyField('Onboarding material (JSON)', text, 'provider-onboard-json'));
  }, 'small');
  onboard.setAttribute('data-testid', 'provider-onboard');

  // Proving a challenge.
  const challenge = el('textarea', { class: 'mono', attrs: { rows: '6', spellcheck: 'false', 'data-testid': 'provider-challenge' } });
  const proveFeedback = new Feedback('provider-prove');
  const proveResult = el('div', { attrs: { 'data-testid': 'provider-prove-result' } });
  const prove = button('Prove', async () => {
    proveResult.replaceChildren();
    const parsed = parseChallenge(challenge.value);
    if (typeof parsed === 'string') {
      proveFeedback.showError(parsed);
      return;
    }
    if (blobDir === null) return;
    const dir = blobDir;
    let text = '';
    const failure = await runBusy(prove, async () => {
      proveFeedback.say(PROVIDER_STEPS.proving, 'progress');
      try {
        text = walletJson(await native.providerProve(dir, parsed.value));
      } catch (reason) {
        throw providerFailure(reason);
      }
    });
    if (disposed) return;
    if (failure !== null) {
      proveFeedback.fail(failure);
      return;
    }
    proveFeedback.say(PROVIDER_STEPS.proved, 'success', NOTE_CLEAR_MS);
    proveResult.replaceChildren(copyField('Storage proof (JSON)', text, 'provider-proof-json'));
  }, 'small');
  prove.setAttribute('data-testid', 'provider-prove');

  const storeSection = el('div', { class: 'stack', attrs: { role: 'group', 'aria-label': 'Store a file' } },
    el('h2', { text: 'Store a file' }), file, progress, store, storeFeedback.node);
  const onboardSection = el('div', { class: 'stack', attrs: { role: 'group', 'aria-label': 'Onboarding' } },
    el('h2', { text: 'Onboarding' }),
    el('p', { class: 'small', text: "Signs the provider statement with the active account's key, for the provider coordinator." }),
    onboardState, onboard, onboardFeedback.node, onboardResult);
  const proveSection = el('div', { class: 'stack', attrs: { role: 'group', 'aria-label': 'Storage challenge' } },
    el('h2', { text: 'Answer a storage challenge' }),
    el('label', { class: 'stack' }, el('span', { text: 'Challenge (JSON, as the coordinator sent it)' }), challenge),
    prove, proveFeedback.node, proveResult);
  const body = el('div', { class: 'stack', attrs: { 'data-testid': 'provider-body' } },
    el('div', { class: 'toolbar' }, el('h2', { text: 'Stored blobs' }), refresh), listFeedback.node, blobs,
    storeSection, proveSection);
  body.hidden = true;
  container.append(dirBox, dirFeedback.node, body, onboardSection);

  const start = async (): Promise<void> => {
    dirFeedback.say('Reading the provider directory…', 'progress');
    try {
      blobDir = await native.providerDir();
    } catch (reason) {
      if (!disposed) dirFeedback.fail(reason);
      return;
    }
    if (disposed) return;
    dirFeedback.clear();
    dirBox.replaceChildren(facts([['Blob directory', blobDir]]));
    body.hidden = false;
    await loadList();
  };
  // Started once the page has read the wallet's state: that is what the page asks first.
  let started = false;

  let signer: string | null = null;
  const unsubscribe = session.subscribe((snap: SessionSnapshot) => {
    if (!started && snap.state !== 'checking') {
      started = true;
      void start();
    }
    // Material of another account (or of a wallet no longer unlocked) is not left on show.
    const now = JSON.stringify([snap.state, snap.address, snap.accounts.find((account) => account.active)?.index]);
    if (now !== signer) onboardResult.replaceChildren();
    signer = now;
    const text = snap.state === 'unlocked' ? undefined : ONBOARD_STATE_TEXT[snap.state];
    onboardState.textContent = text ?? '';
    onboardState.hidden = text === undefined;
    onboard.hidden = snap.state !== 'unlocked';
  });
  return () => {
    disposed = true;
    unsubscribe();
  };
}
