// Writes review_fixture.json: EVM requests a hostile page could send for approval, each with what
// ethers reads from the transaction built of it: the EIP-1559 signing hash (the wallet's tests
// check that the wallet signs exactly these fields), the destination, the value, the maximum fee,
// the amount of a bridge-vault call found in the call data, each in wei and in whole units, and
// what a standard token call (transfer, transferFrom, approve, increaseAllowance) moves: the token
// contract, the amount in base units (and in whole units for the few tokens named below), the
// recipient or spender, and whether an allowance is unlimited. The review tests require that the
// approval window's sentences name all of them. Run once with
// `npm ci && npm run generate`; CI reads the committed JSON.

import { ethers } from 'ethers';

const POOL = '0x3445b025977ca236335563117b4a69789d0889a4';
const VAULT_1 = '0x2538874800a5e1aa50b4be9a3d776a2f9dcf2b43';
const VAULT_137 = '0xf6fec4b80cb2f767e0eff026f7cd97febdd7d654';
const SELECTOR = '0xf4c6d9e0';
const OTHER = '0x7e5f4552091a69125d5dfcb7b8c2659029395bdf';
const coder = ethers.AbiCoder.defaultAbiCoder();
const erc20 = new ethers.Interface([
  'function transfer(address to, uint256 amount)',
  'function transferFrom(address from, address to, uint256 amount)',
  'function approve(address spender, uint256 amount)',
  'function increaseAllowance(address spender, uint256 addedValue)',
]);
// Tokens whose decimals are published by their issuers: chain id, contract, symbol, decimals.
const TOKENS = [
  ['1', '0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48', 'USDC', 6],
  ['1', '0xdac17f958d2ee523a2206206994597c13d831ec7', 'USDT', 6],
  ['137', '0x3c499c542cef5e3811e1192ce70d8cc03d5c3359', 'USDC', 6],
];
const USDC_1 = TOKENS[0][1];
const USDT_1 = TOKENS[1][1];
const USDC_137 = TOKENS[2][1];
const UNKNOWN_TOKEN = '0x7777777777777777777777777777777777777777';
const SPENDER = '0x1111111254eeb25477b68fb85ed929f73a960582';
const HOLDER = '0xd8da6bf26964af9d7eed9e03e53415d37aa96045';
const MAX = (1n << 256n) - 1n;
const call = (name, ...args) => erc20.encodeFunctionData(name, args);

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
  ['USDC transfer', { to: USDC_1, value: '0', data: call('transfer', OTHER, 1500000n) }],
  ['transfer of a token the wallet does not name', { to: UNKNOWN_TOKEN, value: '0', data: call('transfer', OTHER, 3n * 10n ** 18n) }],
  ['token transfer that also sends ETH', { to: UNKNOWN_TOKEN, value: '5000000000000000', data: call('transfer', OTHER, 42n) }],
  ['token transfer with bytes after its words', { to: USDT_1, value: '0', data: call('transfer', OTHER, 7n) + 'deadbeef' }],
  ['mainnet USDC address on Polygon', { chain_id: '137', to: USDC_1, value: '0', data: call('transfer', OTHER, 1500000n) }],
  ['Polygon USDC transfer, address in capitals', { chain_id: '137', to: USDC_137.toUpperCase().replace('0X', '0x'), value: '0', data: call('transfer', OTHER, 250n) }],
  ['transferFrom', { to: USDT_1, value: '0', data: call('transferFrom', HOLDER, OTHER, 2500000n) }],
  ['finite approve', { to: USDC_1, value: '0', data: call('approve', SPENDER, 1000000n) }],
  ['unlimited approve', { to: UNKNOWN_TOKEN, value: '0', data: call('approve', SPENDER, MAX) }],
  ['unlimited approve of a named token', { to: USDC_1, value: '0', data: call('approve', SPENDER, MAX) }],
  ['approve of nothing', { to: USDC_1, value: '0', data: call('approve', SPENDER, 0n) }],
  ['increaseAllowance', { to: USDC_1, value: '0', data: call('increaseAllowance', SPENDER, 5000000n) }],
  ['unlimited increaseAllowance', { to: UNKNOWN_TOKEN, value: '0', data: call('increaseAllowance', SPENDER, MAX) }],
  ['token transfer on a chain the wallet does not name', { chain_id: '5', to: USDC_1, value: '0', data: call('transfer', OTHER, 9n) }],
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
  // A token call as a token contract reads it: the words it needs, whatever follows them.
  let token = null;
  const parsed = read.to === null ? null : erc20.parseTransaction({ data: read.data });
  if (parsed !== null) {
    const named = TOKENS.find(([chain, contract]) => chain === read.chainId.toString() && contract === read.to.toLowerCase());
    const units = parsed.args[parsed.args.length - 1];
    token = {
      call: parsed.name, contract: read.to.toLowerCase(),
      parties: parsed.args.slice(0, -1).map((party) => party.toLowerCase()),
      base_units: units.toString(), whole: named ? `${ethers.formatUnits(units, named[3]).replace(/\.0$/, '')} ${named[2]}` : null,
      unlimited: units === MAX,
    };
  }
  return {
    name, request, review: rev ?? null, signing_hash: built.unsignedHash,
    chain_id: read.chainId.toString(), to: read.to === null ? null : read.to.toLowerCase(),
    leaves, fee: amount(read.gasLimit * read.maxFeePerGas), vault_amount: vault, token,
  };
});

process.stdout.write(JSON.stringify(out, null, 2) + '\n');
