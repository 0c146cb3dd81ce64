import { createHash } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import {
  blobOf, BLOB_ABSENT, BLOB_NAME_UNKNOWN, BLOB_NAMES_KEY, BLOB_NAMES_KEPT, walletJson, CHALLENGE_NOT_JSON, CHALLENGE_NOT_OBJECT, NO_FILE,
  ONBOARD_STATE_TEXT, parseChallenge, PROVIDER_STEPS, readBlobNames, rememberBlobName, sizeText, storeStepText, toBase64,
} from '../src/views/provider';
import { ACCOUNT0, type FakeBridge, installBridge, refuse, settle } from './bridge';
import { usePage } from './page';

function patterned(size: number): Uint8Array {
  return Uint8Array.from({ length: size }, (_, i) => (i * 131 + 7) & 0xff);
}

describe('a file as the store takes it', () => {
  it.each([0, 1, 2, 3, 1024, 1025])('%i bytes: base64 and content id as Node computes them', async (size) => {
    const bytes = patterned(size);
    const blob = await blobOf(bytes);
    expect(blob.dataB64).toBe(Buffer.from(bytes).toString('base64'));
    expect(blob.cid).toBe(createHash('sha256').update(bytes).digest('hex'));
    expect((await toBase64(bytes)).length % 4).toBe(0);
  });

  it('gives the page a turn while a large file is encoded, and joins the pieces as one text', async () => {
    const bytes = patterned(3 * 16384 * 40 + 2);
    const order: string[] = [];
    setTimeout(() => order.push('other work'), 0);
    const text = await toBase64(bytes).then((value) => { order.push('encoded'); return value; });
    expect(order).toEqual(['other work', 'encoded']);
    expect(text).toBe(Buffer.from(bytes).toString('base64'));
  });
});

describe("the wallet's text of an answer", () => {
  it('writes the keys back in byte order at every depth, and changes nothing else', () => {
    const scrambled = { b: 1, MerkleProof: { Path: [{ SiblingHash: 's', Direction: 'left' }], LeafIndex: 0 }, A: 'é"\\\n', a: null, Z: [3, 1] };
    expect(walletJson(scrambled)).toBe(
      '{"A":"é\\"\\\\\\n","MerkleProof":{"LeafIndex":0,"Path":[{"Direction":"left","SiblingHash":"s"}]},"Z":[3,1],"a":null,"b":1}');
    expect(walletJson({ '\u{1F600}': 1, '\uFFFD': 2 })).toBe('{"\uFFFD":2,"\u{1F600}":1}');
  });
});

describe('a pasted challenge', () => {
  it('is sent as it was pasted, object or array', () => {
    expect(parseChallenge('{"cid":"x","epoch":3,"leaf_index":null}')).toEqual({ value: { cid: 'x', epoch: 3, leaf_index: null } });
    expect(parseChallenge('["v","c"]')).toEqual({ value: ['v', 'c'] });
  });

  it.each([['{', CHALLENGE_NOT_JSON], ['"text"', CHALLENGE_NOT_OBJECT], ['null', CHALLENGE_NOT_OBJECT], ['42', CHALLENGE_NOT_OBJECT]])(
    'refuses %s', (text, reason) => {
      expect(parseChallenge(text)).toBe(reason);
    });
});

const DIR = '/home/u/.local/share/velk/provider-blobs';
const CID = `sha256:${'a'.repeat(64)}`;
const VIEW_ONLY_81 = 'signing is disabled on this device \u2014 machine identity is uncertain (view-only).';
// The proof as the wallet writes it: keys in byte order, one number and one nested object.
const PROOF = {
  ArchiveClass: 'hot', BytesProved: 1025, CID: CID.toUpperCase(), ChallengeHash: 'n', CommitmentHash: 'r', ContractID: 'c', Epoch: 0,
  EvidenceHash: 'e', MerkleProof: { CID: 'x', LeafIndex: 1, Path: [{ Direction: 'left', SiblingHash: 's' }] }, Primitive: 'zkp',
  ProofFamily: 'cryptographic_storage_proof', ProofSizeBytes: 0, ProviderID: 'p', ReplicaID: 'r1', VerdictID: 'v', WorldviewID: 'w',
};

describe('the provider view', () => {
  const page = usePage(() => vi.stubGlobal('fetch', async () => new Response('{}', { status: 404 })));
  let stored: { cid: string; size: number }[] = [];

  const wallet = (state: 'unlocked' | 'locked' | 'view-only'): FakeBridge => {
    stored = [{ cid: CID, size: 1025 }];
    return installBridge({
      vault_status: () => true, device_can_sign: () => state !== 'view-only', vault_unlocked: () => state === 'unlocked',
      account_address: () => 'velk1aaa', view_address: () => 'velk1aaa', accounts_list: () => [ACCOUNT0],
      app_version: () => '1.3.0', update_notice: () => ({ version: '1.3.0', notes: '', download_page: '' }),
      get_safe_address: () => null, transaction_list: () => [], operation_list: () => [], evm_vault_swap_list: () => [],
      eth_account_info: () => ({ chain_id: '1', nonce: '0', balance_wei: '0', base_fee_wei: '1', max_priority_wei: '1' }),
      provider_dir: () => DIR,
      provider_list: () => stored,
      provider_intake_store: (args) => {
        const req = args.req as { cid: string; data_b64: string };
        const size = Buffer.from(req.data_b64, 'base64').length;
        stored = [...stored, { cid: `sha256:${req.cid}`, size }];
        return size;
      },
      provider_onboard_material: (args) => ({ provider_id: `wallet-${'1'.repeat(40)}`, pubkey: `02${'3'.repeat(64)}`, sig: '4'.repeat(128), ts: args.ts }),
      provider_prove: () => PROOF,
    });
  };

  it('shows the directory and the blobs, and uses that directory for every call', async () => {
    const fake = wallet('unlocked');
    await page.mount();
    expect(page.q('provider-dir')?.textContent).toContain(DIR);
    expect(page.q(`provider-size-${CID}`)?.dataset.size).toBe('1025');
    expect(fake.calls.filter((call) => call.name === 'provider_list').map((call) => call.args)).toEqual([{ req: { blob_dir: DIR } }]);
    // The wallet's state is read first, as at every start of the page.
    expect(fake.names()[0]).toBe('vault_status');
    expect(fake.names().indexOf('provider_dir')).toBeGreaterThan(fake.names().indexOf('vault_status'));
  });

  it('stores a chosen file with its content id and base64, then lists it with its size', async () => {
    const fake = wallet('unlocked');
    await page.mount();
    page.q('provider-store')!.click();
    await settle();
    expect(page.visibleText('provider-store-error')).toBe(NO_FILE);
    const bytes = patterned(5);
    Object.defineProperty(page.input('provider-file'), 'files', { value: [new File([bytes], 'small.bin')], configurable: true });
    page.q('provider-store')!.click();
    for (let i = 0; i < 5; i++) await settle();
    await vi.waitFor(() => expect(fake.names()).toContain('provider_intake_store'));
    const hex = createHash('sha256').update(bytes).digest('hex');
    expect(fake.calls.find((call) => call.name === 'provider_intake_store')!.args)
      .toEqual({ req: { blob_dir: DIR, cid: hex, data_b64: Buffer.from(bytes).toString('base64') } });
    await vi.waitFor(() => expect(page.q(`provider-size-sha256:${hex}`)?.dataset.size).toBe('5'));
    expect(page.visibleText('provider-store-note')).toBe('Stored small.bin: 5 bytes.');
    // The list names the file it was stored from, on this device; another blob keeps its id alone.
    expect(page.visibleText(`provider-name-sha256:${hex}`)).toBe('small.bin');
    expect(page.visibleText(`provider-name-${CID}`)).toBe(BLOB_NAME_UNKNOWN);
    expect(page.q(`provider-blob-sha256:${hex}`)?.textContent).toContain(hex);
  });

  it('shows how much of the file the wallet has taken, then that it stores it', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_765_990_000_000);
    const fake = wallet('unlocked');
    let report: (taken: number, total: number) => void = () => undefined;
    let answer: (size: number) => void = () => undefined;
    fake.handlers.provider_intake_store = (_args, progress) => {
      report = progress!;
      return new Promise<number>((resolve) => { answer = resolve; });
    };
    await page.mount();
    Object.defineProperty(page.input('provider-file'), 'files', { value: [new File([patterned(5)], 'big.bin')], configurable: true });
    page.q('provider-store')!.click();
    await vi.waitFor(() => expect(fake.names()).toContain('provider_intake_store'));
    const bar = page.q('provider-progress') as HTMLProgressElement;
    const seen = ([[0, 400], [100, 400], [399, 400], [400, 400]] as const).map(([taken, total]) => {
      report(taken, total);
      return [page.visibleText('provider-store-note'), bar.hasAttribute('value') ? `${bar.value}/${bar.max}` : 'busy'];
    });
    expect(seen).toEqual([
      ['Handing the file to the wallet… 0% (0 s)', '0/400'],
      ['Handing the file to the wallet… 25% (0 s)', '100/400'],
      ['Handing the file to the wallet… 99% (0 s)', '399/400'],
      ['Storing the blob… (0 s)', 'busy'],
    ]);
    answer(5);
    await vi.waitFor(() => expect(page.visibleText('provider-store-note')).toBe('Stored big.bin: 5 bytes.'));
    expect(bar.hidden).toBe(true);
  });

  it.each([[0, 0, 7, PROVIDER_STEPS.storing(7)], [1, 3, 2, PROVIDER_STEPS.handing(33, 2)], [3, 3, 0, PROVIDER_STEPS.storing(0)]])(
    'the store step with %i of %i units taken after %i s', (taken, total, seconds, text) => {
      expect(storeStepText(taken, total, seconds)).toBe(text);
    });

  it('makes the onboarding material with the current Unix seconds and shows it unchanged', async () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_765_990_000_999);
    const fake = wallet('unlocked');
    await page.mount();
    page.q('provider-onboard')!.click();
    await settle();
    expect(fake.calls.find((call) => call.name === 'provider_onboard_material')!.args).toEqual({ ts: 1_765_990_000 });
    const shown = JSON.parse(page.q('provider-onboard-json')!.textContent!);
    expect(Object.keys(shown)).toEqual(['provider_id', 'pubkey', 'sig', 'ts']);
    expect([shown.provider_id.length, shown.pubkey.length, shown.sig.length, shown.ts]).toEqual([47, 66, 128, 1_765_990_000]);
  });

  it('relays the proof exactly as the wallet answered it, for the challenge as pasted', async () => {
    const fake = wallet('locked');
    await page.mount();
    const pasted = '{"verdict_id":"v","contract_id":"c","provider_id":"p","cid":"SHA256:AAAA","replica_id":"r1","archive_class":"hot",' +
      '"proof_family":"cryptographic_storage_proof","worldview_id":"w","challenge_nonce":"n","unknown_key":[1,2]}';
    (page.q('provider-challenge') as HTMLTextAreaElement).value = pasted;
    page.q('provider-prove')!.click();
    await settle();
    expect(fake.calls.find((call) => call.name === 'provider_prove')!.args).toEqual({ req: { blob_dir: DIR, challenge: JSON.parse(pasted) } });
    expect(page.q('provider-proof-json')?.textContent).toBe(JSON.stringify(PROOF));
    // The bridge may hand the answer over with its keys in another order: the text stays the wallet's.
    fake.handlers.provider_prove = () => Object.fromEntries(Object.entries(PROOF).reverse());
    page.q('provider-prove')!.click();
    await settle();
    expect(page.q('provider-proof-json')?.textContent).toBe(JSON.stringify(PROOF));
    fake.handlers.provider_prove = refuse('absent');
    page.q('provider-prove')!.click();
    await settle();
    expect(page.visibleText('provider-prove-error')).toBe(BLOB_ABSENT);
    expect(page.q('provider-prove-detail')?.textContent).toContain('absent');
  });

  it.each([
    ['locked', ONBOARD_STATE_TEXT.locked],
    ['view-only', ONBOARD_STATE_TEXT['view-only']],
  ] as const)('when %s: the store works and onboarding says what is true', async (state, text) => {
    const fake = wallet(state);
    await page.mount();
    expect(page.visibleText('provider-onboard-state')).toBe(text);
    expect(page.q('provider-onboard')?.hidden).toBe(true);
    expect(fake.names()).toContain('provider_list');
    expect(fake.names()).not.toContain('provider_onboard_material');
  });

  it('puts the view-only refusal (81 bytes) in plain words, with the text as a detail', async () => {
    expect(new TextEncoder().encode(VIEW_ONLY_81).length).toBe(81);
    const fake = wallet('unlocked');
    fake.handlers.provider_onboard_material = refuse(VIEW_ONLY_81);
    await page.mount();
    page.q('provider-onboard')!.click();
    await settle();
    expect(page.visibleText('provider-onboard-error')).toContain('This device can only view this wallet, so it cannot sign.');
    expect(page.q('provider-onboard-detail')?.textContent).toContain(VIEW_ONLY_81);
  });
});

describe('the names of stored files, kept on this device', () => {
  it('keeps the newest names only, by digest, and reads a damaged store as empty', () => {
    window.localStorage.clear();
    rememberBlobName('aa', 'first.txt');
    rememberBlobName('sha256:bb', 'second.txt');
    rememberBlobName('aa', 'again.txt');
    expect(readBlobNames()).toEqual({ bb: 'second.txt', aa: 'again.txt' });
    for (let i = 0; i < BLOB_NAMES_KEPT; i++) rememberBlobName(`c${i}`, `${i}.bin`);
    const kept = readBlobNames();
    expect(Object.keys(kept)).toHaveLength(BLOB_NAMES_KEPT);
    expect(kept.aa).toBeUndefined();
    expect(kept[`c${BLOB_NAMES_KEPT - 1}`]).toBe(`${BLOB_NAMES_KEPT - 1}.bin`);
    window.localStorage.setItem(BLOB_NAMES_KEY, '[1,2]');
    expect(readBlobNames()).toEqual({});
    window.localStorage.setItem(BLOB_NAMES_KEY, '{"x": 5, "y": "y.bin"}');
    expect(readBlobNames()).toEqual({ y: 'y.bin' });
    window.localStorage.clear();
  });
});

describe('sizes', () => {
  it.each([
    [5, '5 bytes'], [1023, '1023 bytes'], [1025, '1.0 KiB (1025 bytes)'], [1_610_612_736, '1.5 GiB (1610612736 bytes)'],
  ])('%i bytes read as %s', (size, text) => {
    expect(sizeText(size)).toBe(text);
  });
});
