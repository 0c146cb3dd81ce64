// @vitest-environment node
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import type { Rollup } from 'vite';
import { describe, expect, it } from 'vitest';

// Served by the wallet for other callers, never asked for by this page.
const NEVER_CALLED = ['sorvat_submit_withdraw_request', 'provider_audit_stripe', 'provider_retrieve'];

describe('the built page', () => {
  it('names none of the commands it never calls', async () => {
    const root = fileURLToPath(new URL('..', import.meta.url));
    const output = (await build({ root, logLevel: 'silent', build: { write: false } })) as Rollup.RollupOutput;
    const code = output.output.flatMap((item) => (item.type === 'chunk' ? [item.code] : []));
    expect(code.length).toBeGreaterThan(0);
    // The test sees the modules the page is made of: the views that do call commands are there.
    expect(code.join('\n')).toContain('evm_vault_swap_prepare');
    expect(code.join('\n')).toContain('provider_intake_store');
    expect(code.join('\n')).toContain('basis_save');
    expect(code.join('\n')).toContain('miner_start');
    for (const name of NEVER_CALLED) expect(code.join('\n')).not.toContain(name);
  }, 60_000);
});
