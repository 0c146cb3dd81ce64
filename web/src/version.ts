// Version comparison for the update notice: dotted and numeric; a part that is not a number and
// a missing part both count as 0; the first differing part decides.

function parts(version: string): number[] {
  return version.split('.').map((part) => {
    const value = /^\s*\d+\s*$/.test(part) ? Number.parseInt(part, 10) : 0;
    return Number.isFinite(value) ? value : 0;
  });
}

export function compareVersions(a: string, b: string): number {
  const left = parts(a);
  const right = parts(b);
  const length = Math.max(left.length, right.length);
  for (let i = 0; i < length; i++) {
    const x = left[i] ?? 0;
    const y = right[i] ?? 0;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

export const DISMISSED_VERSION_KEY = 'wallet.updateDismissedVersion';

export function isMobileUserAgent(userAgent: string): boolean {
  return /Android|iPhone|iPad|iPod/i.test(userAgent);
}

export interface NoticeContext {
  running: string;
  dismissed: string | null;
  userAgent: string;
}

export function shouldShowNotice(published: string, context: NoticeContext): boolean {
  if (isMobileUserAgent(context.userAgent)) return false;
  if (context.dismissed !== null && context.dismissed === published) return false;
  return compareVersions(published, context.running) > 0;
}
