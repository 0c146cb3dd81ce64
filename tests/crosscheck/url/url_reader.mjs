// How Node's WHATWG URL parser (new URL) reads one input: validity, scheme, user information, host,
// port, path, query and fragment (null when absent, "" when only "?" or "#" was written), and the
// fixture form the URL tests read.
export function read(input) {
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

export function writeFixture(inputs) {
  process.stdout.write(JSON.stringify({ node: process.version, cases: inputs.map(read) }, null, 1) + '\n');
}
