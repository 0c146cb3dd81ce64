// Freezes how Node's WHATWG URL parser (new URL) reads the inputs of the Ethereum endpoint-policy
// table in tests/eth: validity, scheme, user information, host, port, path, query and fragment
// (null when absent, "" when only "?" or "#" was written). The C++ URL reader is compared with
// the committed JSON; the policy's verdicts stay in the C++ table.
//   Run once:  node make_eth_endpoint_fixture.mjs > eth_endpoint_cases.json
const inputs = [
  'https://eth.uvelk.io',
  'https://eth.uvelk.io/',
  'https://eth.uvelk.io:443/',
  'https://eth.uvelk.io:8443/',
  'https://eth.uvelk.io/rpc',
  'https://eth.uvelk.io/?x=1',
  'https://eth.uvelk.io/?',
  'https://eth.uvelk.io/./',
  'https://eth.uvelk.io/a/../',
  'https://eth.uvelk.io/%2e/',
  'https://eth.uvelk.io/%41',
  'https://eth.uvelk.io/session-token',
  'https://eth.uvelk.io/session-token/',
  'https://eth.uvelk.io/session-token?x',
  'https://eth.uvelk.io/x/../session-token',
  'http://eth.uvelk.io/',
  'https://ETH.UVELK.IO/',
  'https://eviluvelk.io/',
  'https://eth-uvelk.io/',
  'https://rpc.uvelk.io/',
  'https://a.b.uvelk.io/',
  'https://.uvelk.io/',
  'https://a..uvelk.io/',
  'https://.a.uvelk.io/',
  'https://a..b.uvelk.io/',
  'https://uvelk.io/',
  'https://uvelk.io.evil.com/',
  'https://rpc.uvelk.io:8443/',
  'https://rpc.uvelk.io/rpc',
  'https://ethereum-rpc.publicnode.com/',
  'https://polygon-bor-rpc.publicnode.com/',
  ' https://eth.uvelk.io/',
  'https://eth.uvelk.io/ ',
  'https://eth.\tuvelk.io/',
  'https://eth.uvelk.io/\u00a0',
  'https://eth.uvelk.io/\u3000',
  'https://eth.uvelk.io/\u0085',
  'https://eth.uvelk.io/\u007f',
  'https://eth.uvelk.io/%zz',
  'https://eth.uvelk.io/%4',
  'https://eth.uvelk.io/x%',
  'eth.uvelk.io',
  'https://',
  'https://user@eth.uvelk.io/',
  'https://:pass@eth.uvelk.io/',
  'https://eth.uvelk.io/a@b',
  'https://eth.uvelk.io/?a@b',
  'https://eth.uvelk.io/#',
  'https://eth.uvelk.io/#x',
  'unix:/run/eth.sock',
  'file:///tmp/eth.sock',
  'HTTP://LOCALHOST:80/',
  'http://localhost:8545',
  'http://localhost:8545/any/path?q=1',
  'http://127.0.0.1:80',
  'http://127.0.0.1:80/',
  'http://127.0.0.1:80?x',
  'http://127.0.0.1:8080',
  'http://localhost',
  'http://localhost/',
  'http://localhost:0/',
  'http://localhost:080/',
  'http://localhost:80x/',
  'http://127.1:80/',
  'http://127.1:8545/',
  'https://localhost:8545/',
  'http://[::1]:8545/',
  'http://localhost.:8545/',
  'http://example.com:8545/',
];

function read(input) {
  let u;
  try {
    u = new URL(input);
  } catch {
    return { input, valid: false };
  }
  const withoutHash = u.href.split('#')[0];
  return {
    input,
    valid: true,
    scheme: u.protocol.replace(/:$/, ''),
    username: u.username,
    password: u.password,
    host: u.hostname,
    port: u.port,
    path: u.pathname,
    query: u.search ? u.search.slice(1) : withoutHash.endsWith('?') ? '' : null,
    fragment: u.hash ? u.hash.slice(1) : u.href.endsWith('#') ? '' : null,
  };
}

process.stdout.write(JSON.stringify({ node: process.version, cases: inputs.map(read) }, null, 1) + '\n');
