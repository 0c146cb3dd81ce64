import { describe, expect, it } from 'vitest';
import fixture from '../../tests/crosscheck/intake/intake_fixture.json';
import bodies from '../../tests/crosscheck/intake/intent_bodies.json';
import {
  BOND_VALIDATORS, BRIDGE_DEPOSIT_ACCOUNT, bondIntent, canonicalJson, createdAtText, depositOf, type Intent, type IntentCommon,
  joinDeposit, joinOperation, joinQuote, LP_ASSETS, lpIntent, minShares, quoteSecondsLeft, rootIntent, rootMemo,
  signingQuoteProblem, SORVAT_DEPOSIT_ACCOUNT, sourceChainFor,
} from '../src/intents';
import { sha256Hex } from '../src/sha256';

type FixtureIntent = Intent;
const INTENTS = fixture.intents as unknown as Record<string, FixtureIntent>;
const UNITS = { principal: 900_000, enteringGas: 60_000, sorvatGas: 40_000 };

// The intent as the independent signer wrote it into its request body, keys sorted at every depth.
function bodyIntentText(name: string): string {
  const row = bodies.rows.find((r) => r.intent === name)!;
  const body = row.body;
  const start = body.indexOf('{', body.indexOf('"intent":'));
  return body.slice(start, body.lastIndexOf(',"wallet_signature"'));
}

function common(intent: FixtureIntent, sourceChain: string): IntentCommon {
  return { wallet: intent.message.authority, serial: '0001', createdAt: intent.createdAt, units: UNITS, sourceChain, connectionId: 'connection-0' };
}

describe('SHA-256', () => {
  it.each([
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq', '248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1'],
  ])('of %j', (text, hex) => {
    expect(sha256Hex(text)).toBe(hex);
  });
});

describe('canonical JSON and the roots, against the independent writer', () => {
  it.each(Object.keys(INTENTS).filter((name) => name !== 'bond/folded'))('%s', (name) => {
    const intent = INTENTS[name];
    expect(rootIntent(intent.message, intent.createdAt)).toEqual(intent);
    if (bodies.rows.some((r) => r.intent === name)) expect(canonicalJson(intent)).toBe(bodyIntentText(name));
  });
  it('refuses a fraction, which two writers may print differently', () => {
    expect(() => canonicalJson({ a: 24.5 })).toThrow('whole number');
  });
  it('orders keys by their bytes, not by UTF-16 units', () => {
    expect(canonicalJson({ '\u{1F600}': 1, '\uFF01': 2, B: 3, a: 4 })).toBe('{"B":3,"a":4,"！":2,"😀":1}');
  });
});

describe('bond intents built by the page', () => {
  it('uses the validators the wallet accepts', () => {
    expect(BOND_VALIDATORS).toEqual(fixture.validators);
  });
  it.each(Object.keys(fixture.validators))('to %s: the fixture packet with the route it is funded on', (host) => {
    const expected = INTENTS[`bond/${host}`];
    const source = sourceChainFor('bond', host);
    const built = bondIntent(common(expected, source), host);
    const { SourceChain, IngressChain, ...rest } = built.message.packet;
    expect([SourceChain, IngressChain]).toEqual([host === 'akashnet-2' || host === 'axelar-dojo-1' ? 'bridge' : 'sorvat', 'sorvat-1']);
    expect(rest).toEqual(expected.message.packet);
    expect({ ...built.message, packet: rest }).toEqual(expected.message);
    expect(built.messageRoot).toBe(rootIntent(built.message, built.createdAt).messageRoot);
  });
  it('for account 1', () => {
    const expected = INTENTS['bond/celestia/account1'];
    const { SourceChain: _s, IngressChain: _i, ...rest } = bondIntent(common(expected, 'sorvat'), 'celestia').message.packet;
    expect(rest).toEqual(expected.message.packet);
  });
  it('refuses a host outside the table', () => {
    expect(() => bondIntent(common(INTENTS['bond/celestia'], 'sorvat'), 'sorvat-1')).toThrow('not a host');
  });
});

describe('LP intents built by the page', () => {
  it.each(['lp/uatom', 'lp/ulava', 'lp/uosmo', 'lp/uosmo/account1'])('%s, byte for byte', (name) => {
    const expected = INTENTS[name];
    const packet = expected.message.packet;
    const asset = LP_ASSETS.find((a) => a.denom === packet.AssetDenom)!;
    const built = lpIntent(common(expected, String(packet.SourceChain)), asset, String(packet.VenueID));
    expect(canonicalJson(built)).toBe(canonicalJson(expected));
    if (bodies.rows.some((r) => r.intent === name)) expect(canonicalJson(built)).toBe(bodyIntentText(name));
  });
});

describe('deposits', () => {
  const bond = (host: string) => bondIntent(common(INTENTS[`bond/${host}`], sourceChainFor('bond', host)), host);
  it.each<[string, string, string, string]>([
    ['celestia', 'sorvat-1', SORVAT_DEPOSIT_ACCOUNT, 'utia'],
    ['cosmoshub-4', 'sorvat-1', SORVAT_DEPOSIT_ACCOUNT, 'uatom'],
    ['akashnet-2', 'bridge-1', BRIDGE_DEPOSIT_ACCOUNT, 'uakt'],
    ['axelar-dojo-1', 'bridge-1', BRIDGE_DEPOSIT_ACCOUNT, 'uaxl'],
  ])('a bond to %s is a send on %s', (host, chainId, to, denom) => {
    const intent = bond(host);
    const deposit = depositOf('bond', intent);
    expect(deposit.chain.chainId).toBe(chainId);
    expect(deposit.send).toEqual({ kind: 'send', to, denom, amount: '1000000' });
    expect(JSON.parse(deposit.memo)).toEqual({
      type: 'sorvat_native_yield_bond', message_root: intent.messageRoot, ica_port: `icacontroller-${intent.message.authority}`, ingress_chain: 'sorvat-1',
    });
    expect(deposit.context).toEqual({ kind: 'bond', intent });
  });
  it('an LP deposit names its venue in the memo', () => {
    const expected = INTENTS['lp/uosmo'];
    const intent = lpIntent(common(expected, 'sorvat'), LP_ASSETS[2], 'osmosis-pool-uosmo');
    expect(rootMemo('lp', intent).venue_id).toBe('osmosis-pool-uosmo');
    expect(depositOf('lp', intent).send.to).toBe(SORVAT_DEPOSIT_ACCOUNT);
  });
  it('writes the creation time to the second', () => {
    expect(createdAtText(Date.UTC(2026, 2, 1, 12, 0, 0, 999))).toBe('2026-03-01T12:00:00Z');
  });
});

describe('pool join records', () => {
  const terms = { poolId: '7', tokenInDenom: 'uosmo', tokenInAmount: '1000000', senderIca: 'osmo1ica' };
  it.each<[string, number, string | null]>([
    ['10000', 1000, '9000'],
    ['10000', 1, '9999'],
    ['1', 1, null],
    ['12345', 50, '12283'],
  ])('%s shares less %i bps: %s', (shares, bps, min) => {
    if (min === null) expect(() => minShares(shares, bps)).toThrow('no shares');
    else expect(minShares(shares, bps)).toBe(min);
  });
  it.each([0, 1001, 5.5])('refuses a slippage of %s bps', (bps) => {
    expect(() => minShares('10000', bps)).toThrow('0.01% to 10%');
  });
  it.each<[number, number]>([
    [1_000, 30], [1_001, 30], [30_999, 1], [31_000, 0], [999, 0], [40_000, 0],
  ])('the countdown at %i ms: %i s', (now, left) => {
    expect(quoteSecondsLeft({ observedAtMs: 1_000, expiresAtMs: 31_000 }, now)).toBe(left);
  });
  it('binds both quotes and the deposit to one root', () => {
    const reviewed = joinQuote(terms, { shareOutAmount: '10000', responseHeight: '50' }, 100, 1_000);
    const signing = joinQuote(terms, { shareOutAmount: '9950', responseHeight: '52' }, 100, 9_000);
    expect(reviewed.expiresAtMs).toBe(31_000);
    expect(reviewed.tokensOut).toEqual([{ amount: '1000000', denom: 'uosmo' }]);
    expect(signingQuoteProblem(reviewed, signing)).toBeNull();
    const join = joinOperation({ venueId: 'v', wallet: 'sorvat1w', controllerChannelId: 'channel-3', baselinePoolShareAmount: '0' }, reviewed, signing);
    expect(Object.keys(join)).toHaveLength(13);
    expect(join.poolShareDenom).toBe('gamm/pool/7');
    expect(join.minShareOutAmount).toBe('9900');
    const deposit = joinDeposit(join);
    expect(deposit.memo).toBe(sha256Hex(canonicalJson(join)));
    expect(deposit.context).toEqual({ kind: 'lp_join', intent: { messageRoot: deposit.memo, join } });
    expect(deposit.intent).toEqual({
      kind: 'venuejoin', channel_id: 'channel-3', sender_ica: 'osmo1ica', pool_id: '7', token_in_denom: 'uosmo',
      token_in_amount: '1000000', share_out_min_amount: '9900', migration_legs: [],
    });
  });
  it.each<[string, Partial<{ shareOutAmount: string; responseHeight: string; at: number; bps: number }>, string | null]>([
    ['the same quote', {}, null],
    ['fewer shares than the reviewed least', { shareOutAmount: '8999' }, 'fewer shares'],
    ['an older height', { responseHeight: '49' }, 'older'],
    ['an earlier time', { at: 999 }, 'older'],
    ['another slippage', { bps: 200 }, 'slippage'],
  ])('a signing quote with %s', (_what, change, problem) => {
    const reviewed = joinQuote(terms, { shareOutAmount: '10000', responseHeight: '50' }, 1000, 1_000);
    const signing = joinQuote(terms, { shareOutAmount: change.shareOutAmount ?? '10000', responseHeight: change.responseHeight ?? '50' },
      change.bps ?? 1000, change.at ?? 1_000);
    const found = signingQuoteProblem(reviewed, signing);
    if (problem === null) expect(found).toBeNull();
    else expect(found).toContain(problem);
  });
});
