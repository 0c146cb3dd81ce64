// What a person recognises an operation by: where it goes and how much it moves, read from its
// stored intent. The intent came from outside the page, so a missing or mistyped field gives null
// rather than a guess.

import type { OperationSummary } from './records';

export interface OperationTerms {
  host: string | null;
  // Base units with their denomination, e.g. "5000000 uatom".
  amount: string | null;
  venue: string | null;
}

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>)[key] : undefined;
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null;
}

export function operationTerms(op: Pick<OperationSummary, 'kind' | 'intent'>): OperationTerms {
  const packet = member(member(op.intent, 'message'), 'packet');
  const units = member(packet, 'BondUnits');
  const denom = text(member(packet, op.kind === 'bond' ? 'SorvatAtomDenom' : 'AssetDenom'));
  const whole = typeof units === 'number' && Number.isSafeInteger(units) && units > 0 ? String(units) : null;
  return {
    host: text(member(packet, 'HostID')),
    amount: whole !== null && denom !== null ? `${whole} ${denom}` : null,
    venue: op.kind === 'bond' ? null : text(member(packet, 'VenueID')),
  };
}
