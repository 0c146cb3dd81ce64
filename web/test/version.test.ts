import { describe, expect, it } from 'vitest';
import { compareVersions, shouldShowNotice } from '../src/version';

describe('version comparison', () => {
  it.each([
    ['1.10.0', '1.9.9', 1],
    ['1.3', '1.3.0', 0],
    ['1.3.0', '1.3.1', -1],
    ['2', '1.99.99', 1],
    ['1.x.5', '1.0.5', 0],
    ['1.3.0-beta', '1.3.0', 0],
    ['', '0', 0],
  ])('%s against %s', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
    expect(compareVersions(b, a)).toBe(-expected || 0);
  });
});

describe('update notice', () => {
  const desktop = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';
  it.each([
    ['newer', '1.4.0', null, desktop, true],
    ['same', '1.3', null, desktop, false],
    ['older', '1.2.9', null, desktop, false],
    ['dismissed', '1.4.0', '1.4.0', desktop, false],
    ['another version dismissed', '1.5.0', '1.4.0', desktop, true],
    ['mobile', '1.4.0', null, 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', false],
  ])('%s', (_title, published, dismissed, userAgent, expected) => {
    expect(shouldShowNotice(published, { running: '1.3.0', dismissed, userAgent })).toBe(expected);
  });
});
