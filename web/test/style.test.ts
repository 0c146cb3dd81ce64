// @vitest-environment node
// The style sheet's colours where a control must be seen: the store's progress bar and the text
// areas (an intent pasted under Recovery, a provider's challenge) against the page and the panels.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const CSS = readFileSync(fileURLToPath(new URL('../src/style.css', import.meta.url)), 'utf8');

// Every rule as its selectors and its declarations (the sheet has no nested rules).
const RULES = [...CSS.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/([^{}]+)\{([^{}]*)\}/g)].map((match) => ({
  selectors: match[1].split(',').map((item) => item.trim()),
  declarations: Object.fromEntries(match[2].split(';').map((item) => item.split(':').map((part) => part.trim()))
    .filter((pair) => pair.length >= 2).map(([key, ...value]) => [key, value.join(':')])),
}));

function declaration(selector: string, property: string): string {
  const rule = RULES.filter((item) => item.selectors.includes(selector) && property in item.declarations).pop();
  if (!rule) throw new Error(`no ${property} for ${selector}`);
  const value = rule.declarations[property];
  return value.replace(/var\((--[a-z-]+)\)/g, (_all, name: string) => declaration(':root', name));
}

const colourOf = (value: string): string => {
  const found = /#[0-9a-f]{6}\b/i.exec(value);
  if (!found) throw new Error(`no colour in ${value}`);
  return found[0];
};

// WCAG 2 relative luminance and contrast ratio.
function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((at) => {
    const c = parseInt(hex.slice(at, at + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(a: string, b: string): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

describe('the controls that must be seen', () => {
  const page = colourOf(declaration(':root', 'background'));
  const panel = colourOf(declaration(':root', '--panel'));

  it('the progress bar: its track stands out from the page and the panels, and the part done from the track', () => {
    const edge = colourOf(declaration('progress', 'border'));
    const track = colourOf(declaration('progress::-webkit-progress-bar', 'background'));
    const done = colourOf(declaration('progress::-webkit-progress-value', 'background'));
    expect(contrast(edge, page)).toBeGreaterThanOrEqual(3);
    expect(contrast(edge, panel)).toBeGreaterThanOrEqual(3);
    expect(contrast(done, track)).toBeGreaterThanOrEqual(3);
    expect(declaration('progress::-moz-progress-bar', 'background')).toBe(declaration('progress::-webkit-progress-value', 'background'));
  });

  it('a text area is drawn as the inputs are, with their focus ring and their mark of a refused field', () => {
    for (const property of ['background', 'border', 'color', 'font', 'border-radius', 'padding']) {
      expect(declaration('textarea', property)).toBe(declaration('input', property));
    }
    expect(declaration('textarea:focus-visible', 'outline')).toBe(declaration('input:focus-visible', 'outline'));
    expect(declaration("textarea[aria-invalid='true']", 'border-color')).toBe(declaration("input[aria-invalid='true']", 'border-color'));
    expect(contrast(colourOf(declaration('textarea', 'border')), page)).toBeGreaterThanOrEqual(3);
  });
});
