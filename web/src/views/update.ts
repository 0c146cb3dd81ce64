// The update notice: asked once after start and shown only for a newer version that the user
// has not dismissed. A failed check is written to the console and, in plain words, to
// `statusSlot`: the person learns that it could not check, not that there is nothing new.

import { UPDATE_CHECK_FAILED } from '../messages';
import * as native from '../native';
import { DISMISSED_VERSION_KEY, shouldShowNotice } from '../version';
import { button, copyField, el } from '../ui';

function readDismissed(): string | null {
  try {
    return window.localStorage.getItem(DISMISSED_VERSION_KEY);
  } catch {
    return null;
  }
}

function writeDismissed(version: string): void {
  try {
    window.localStorage.setItem(DISMISSED_VERSION_KEY, version);
  } catch {
    // storage unavailable: the notice comes back at the next start
  }
}

// Fills `versionSlot` with the running version and shows the notice in `container` when due.
export async function checkForUpdate(container: HTMLElement, versionSlot: HTMLElement, statusSlot?: HTMLElement): Promise<void> {
  const couldNotCheck = (reason: unknown): void => {
    const text = native.errorText(reason);
    console.warn('[update check]', text);
    if (!statusSlot) return;
    statusSlot.textContent = UPDATE_CHECK_FAILED;
    statusSlot.title = text;
  };
  let running: string;
  try {
    running = await native.appVersion();
  } catch (reason) {
    couldNotCheck(reason);
    return;
  }
  versionSlot.textContent = running;
  let notice: native.UpdateNotice;
  try {
    notice = await native.updateNotice();
  } catch (reason) {
    couldNotCheck(reason);
    return;
  }
  if (!shouldShowNotice(notice.version, { running, dismissed: readDismissed(), userAgent: navigator.userAgent })) return;
  const box = el('aside', { class: 'notice', attrs: { role: 'status', 'data-testid': 'update-notice' } });
  const later = button('Not now', () => {
    writeDismissed(notice.version);
    box.remove();
  }, 'small secondary');
  box.append(
    el('strong', { text: `Version ${notice.version} is available` }),
    notice.notes ? el('p', { class: 'notes', text: notice.notes }) : '',
    notice.download_page ? copyField('Download page', notice.download_page, 'download-page') : '',
    later,
  );
  container.append(box);
}
