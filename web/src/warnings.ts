// Address checks before an approval: what is valid but probably a mistake. Each is a warning a
// person must read and confirm, never a silent refusal and never silently let through.

import { decodeBech32 } from './addresses';
import type { CosmosChain } from './chains';
import { checksumFails } from './keccak';

export const WARN = {
  otherChain: (prefix: string, chain: CosmosChain) =>
    `This address starts with "${prefix}", not "${chain.prefix}": it belongs to another chain. A payment on ${chain.name} ` +
    'to it may be lost.',
  ownAddress: 'This is one of this wallet\'s own addresses: the payment goes back to yourself.',
  accountNotValidator: (chain: CosmosChain) =>
    `This is an account address, not a validator's: a delegation needs an address starting with "${chain.prefix}valoper".`,
  validatorOtherChain: (chain: CosmosChain) =>
    `This validator address is not of ${chain.name}: a delegation needs an address starting with "${chain.prefix}valoper".`,
  badChecksum:
    'The mixed upper and lower case letters of this address do not match its checksum: it may have been mistyped.',
  zeroAddress: 'This is the zero address: nobody can ever spend what is sent there.',
  ibcToSameChain: (chain: CosmosChain) =>
    `This receiver is a ${chain.name} address, but an IBC transfer goes to another chain: the receiver should have ` +
    "the destination chain's prefix.",
};

function prefixOf(address: string): string {
  return decodeBech32(address)?.prefix ?? address.slice(0, Math.max(0, address.lastIndexOf('1')));
}

export function cosmosPaymentWarnings(to: string, chain: CosmosChain, own: string[]): string[] {
  const warnings: string[] = [];
  const prefix = prefixOf(to);
  if (prefix !== chain.prefix) warnings.push(WARN.otherChain(prefix, chain));
  if (own.includes(to)) warnings.push(WARN.ownAddress);
  return warnings;
}

export function delegationWarnings(validator: string, chain: CosmosChain): string[] {
  const prefix = prefixOf(validator);
  if (prefix === `${chain.prefix}valoper`) return [];
  return [prefix.endsWith('valoper') ? WARN.validatorOtherChain(chain) : WARN.accountNotValidator(chain)];
}

export function ethPaymentWarnings(to: string, own: string[]): string[] {
  const warnings: string[] = [];
  if (checksumFails(to)) warnings.push(WARN.badChecksum);
  if (/^0x0{40}$/i.test(to)) warnings.push(WARN.zeroAddress);
  if (own.some((address) => address.toLowerCase() === to.toLowerCase())) warnings.push(WARN.ownAddress);
  return warnings;
}
