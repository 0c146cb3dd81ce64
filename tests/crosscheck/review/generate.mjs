// Writes review_fixture.json: EVM requests a hostile page could send for approval, each with what
// ethers reads from the transaction built of it: the EIP-1559 signing hash (the wallet's tests
// check that the wallet signs exactly these fields), the destination, the value, the maximum fee,
// and the amount of a bridge-vault call found in the call data, each in wei and in whole units.
// The review tests require that the approval window's sentences name all of them. Run once with
// `npm ci && npm run generate`; CI reads the committed JSON.

import { ethers } from 'ethers';

const POOL = '0x3445b025977ca236335563117b4a69789d0889a4';
const VAULT_1 = '0x2538874800a5e1aa50b4be9a3d776a2f9dcf2b43';
const VAULT_137 = '0xf6fec4b80cb2f767e0eff026f7cd97febdd7d654';
const SELECTOR = '0xf4c6d9e0';
const OTHER = '0x7e5f4552091a69125d5dfcb7b8c2659029395bdf';
const coder = ethers.AbiCoder.defaultAbiCoder();

const vaultCall = (amount, pool = POOL) =>
  SELECTOR + coder.encode(['address', 'uint256', 'bytes32'], [pool, amount, '0x' + 'aa'.repeat(32)]).slice(2);

const base = { chain_id: '1', nonce: '7', max_priority_fee_per_gas: '1000000000', max_fee_per_gas: '60000000000',
  gas_limit: '120000', data: '0x', rpc: null };
const review = { min_output_base: '990000', target_asset: 'ATOM', target_denom: 'uatom', recipient: 'cosmos1r' };

const cases = [
  ['plain send', { to: OTHER, value: '500000000000000000' }],
  ['vault call data with 5 ETH to another contract', { to: OTHER, value: '5000000000000000000', data: vaultCall(10n ** 15n) }],
  ['vault call data to another contract, no value', { to: OTHER, value: '0', data: vaultCall(10n ** 15n) }, review],
  ['vault payment to the vault', { to: VAULT_1, value: '0', data: vaultCall(25n * 10n ** 16n) }, review],
  ['vault payment of 2^128 wei', { to: VAULT_1, value: '0', data: vaultCall(1n << 128n) }, review],
  ['vault payment of 2^256 - 1 wei', { to: VAULT_1, value: '0', data: vaultCall((1n << 256n) - 1n) }, review],
  ['vault call to the vault with value', { to: VAULT_1, value: '3', data: vaultCall(10n ** 15n) }, review],
  ['vault call naming another pool', { to: VAULT_1, value: '0', data: vaultCall(10n ** 15n, OTHER) }, review],
  ['another chain\'s vault', { chain_id: '137', to: VAULT_1, value: '0', data: vaultCall(10n ** 18n) }, review],
  ['Polygon vault payment', { chain_id: '137', to: VAULT_137, value: '0', data: vaultCall(10n ** 18n) }, review],
  ['contract creation with vault call data', { to: '', value: '0', data: vaultCall(10n ** 15n) }, review],
  ['contract creation with value', { to: '', value: '1000000000000000000', data: '0x6080604052' }],
  ['the vault without 0x, upper case', { to: VAULT_1.slice(2).toUpperCase(), value: '0', data: vaultCall(7n) }, review],
  ['largest value the signer takes', { to: OTHER, value: '18446744073709551615' }],
  ['value with a plus and zeros', { to: OTHER, value: '+000500', gas_limit: '21000', max_priority_fee_per_gas: '1', max_fee_per_gas: '3' }],
  ['a chain the wallet does not name', { chain_id: '5', to: OTHER, value: '5', data: vaultCall(9n) }],
];

const whole = (wei) => ethers.formatEther(wei).replace(/\.0$/, '');
const amount = (wei) => ({ wei: wei.toString(), whole: whole(wei) });

const out = cases.map(([name, fields, rev]) => {
  const request = { ...base, ...fields };
  const to = request.to.trim() === '' ? null : ethers.getAddress('0x' + request.to.replace(/^0x/, '').toLowerCase());
  const built = ethers.Transaction.from({
    type: 2, chainId: BigInt(request.chain_id), nonce: Number(request.nonce),
    maxPriorityFeePerGas: BigInt(request.max_priority_fee_per_gas), maxFeePerGas: BigInt(request.max_fee_per_gas),
    gasLimit: BigInt(request.gas_limit), to, value: BigInt(request.value.replace('+', '')), data: request.data,
    accessList: [],
  });
  // Read back from the serialized bytes, not from the fields given above.
  const read = ethers.Transaction.from(built.unsignedSerialized);
  const leaves = [];
  if (read.value > 0n || read.to === null) leaves.push(amount(read.value));
  let vault = null;
  if (read.to !== null && read.data.startsWith(SELECTOR) && read.data.length === 2 + 8 + 192) {
    const [pool, paid] = coder.decode(['address', 'uint256', 'bytes32'], '0x' + read.data.slice(10));
    if (pool.toLowerCase() === POOL) {
      vault = amount(paid);
      leaves.push(vault);
    }
  }
  return {
    name, request, review: rev ?? null, signing_hash: built.unsignedHash,
    chain_id: read.chainId.toString(), to: read.to === null ? null : read.to.toLowerCase(),
    leaves, fee: amount(read.gasLimit * read.maxFeePerGas), vault_amount: vault,
  };
});

process.stdout.write(JSON.stringify(out, null, 2) + '\n');
