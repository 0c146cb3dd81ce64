// Freezes how Node's WHATWG URL parser (new URL) reads each input: validity, scheme, host, port,
// user information and path. The C++ URL reader and the stack-endpoint check are tested
// against the committed JSON.  Run once:  node make_fixture.mjs > url_cases.json
import net from 'node:net';

const STACK_DOMAIN = 'uvelk.io';

// [input, note]; "emptyUserinfo" marks an "@" with nothing before it, which the URL keeps no
// trace of but the endpoint check refuses all the same. "idna2008" marks a name that UTS #46 as
// the URL Standard applies it accepts but libidn2 (which the wallet uses) refuses, for IDNA2008's
// code point table or its hyphen rules: the wallet refuses such a URL, the safe side.
const cases = [
  ['https://uvelk.io'],
  ['https://uvelk.io/'],
  ['https://api.uvelk.io/v1/x?y=1#f'],
  ['https://a.b.uvelk.io:8443/path'],
  ['https://uvelk.io:443/'],
  ['https://uvelk.io:0443/'],
  ['https://uvelk.io:/'],
  ['https://uvelk.io?q'],
  ['https://uvelk.io#frag'],
  ['http://uvelk.io/'],
  ['wss://uvelk.io/'],
  ['ftp://uvelk.io/'],
  ['https://eviluvelk.io/'],
  ['https://uvelk.io.evil.com/'],
  ['https://uvelk.io./'],
  ['https://a..uvelk.io/'],
  ['https://-x.uvelk.io/'],
  ['https://UVELK.IO/'],
  ['https://Api.UVelk.Io/'],
  ['HTTPS://uvelk.io/'],
  ['not a url'],
  [''],
  ['https://'],
  ['https:///'],
  ['//uvelk.io/'],
  ['https://user@uvelk.io/'],
  ['https://user:pass@uvelk.io/'],
  ['https://@uvelk.io/', 'emptyUserinfo'],
  ['https://:@uvelk.io/', 'emptyUserinfo'],
  ['https://user@/'],
  ['https://uvelk.io@evil.com/'],
  ['https://a@b@uvelk.io/'],
  ['https://evil.com\\@uvelk.io/'],
  ['https://uvelk.io\\evil.com'],
  ['https:\\\\api.uvelk.io\\x\\y'],
  ['https:uvelk.io/x'],
  ['https:///uvelk.io/'],
  ['https:/\\/\\uvelk.io/'],
  [' \t https://uvelk.io/ \n'],
  ['https://uv\telk.io/'],
  ['https://uvelk\n.io/'],
  ['https://uvelk.io\r\n.evil.com/'],
  ['ht\ttps://uvelk.io/'],
  ['https://127.0.0.1/'],
  ['https://0x7f.1/'],
  ['https://2130706433/'],
  ['https://0177.0.0.1/'],
  ['https://1.2.3.4.5/'],
  ['https://999.1.1.1/'],
  ['https://uvelk.io.1/'],
  ['https://uvelk.0x/'],
  ['https://09.uvelk.io/'],
  ['https://[::1]/'],
  ['https://[2001:DB8:0:0:1:0:0:1]:8080/'],
  ['https://[::ffff:1.2.3.4]/'],
  ['https://[1:2:3:4:5:6:7:8:9]/'],
  ['https://[::1/'],
  ['https://bücher.uvelk.io/'],
  ['https://straße.uvelk.io/'],
  ['https://uvelk\u3002io/'],
  ['https://\uff35\uff36\uff25\uff2c\uff2b.io/'],
  ['https://uv\u00adelk.io/'],
  ['https://\u2603.uvelk.io/', 'idna2008'],
  ['https://-\u00fc.uvelk.io/', 'idna2008'],
  ['https://ab--\u00fc.uvelk.io/', 'idna2008'],
  ['https://\u00fc-.uvelk.io/', 'idna2008'],
  ['https://caf\u00e9.uvelk.io/'],
  ['https://CAF\u00c9.uvelk.io/'],
  ['https://\u0430\u0440\u0440\u04cf\u0435.uvelk.io/'],
  ['https://\u00fc.xn--bcher-kva.uvelk.io/'],
  ['https://\ud83d\udca9.uvelk.io/', 'idna2008'],
  ['https://ÜVELK.io/'],
  ['https://faß.de/'],
  ['https://\u0645\u062b\u0627\u0644.\u0625\u062e\u062a\u0628\u0627\u0631/'],
  ['https://a\u200db.uvelk.io/'],
  ['https://xn--bcher-kva.uvelk.io/'],
  ['https://xn--a.uvelk.io/'],
  ['https://%75velk.io/'],
  ['https://uvelk.io%2eevil.com/'],
  ['https://uvelk.io%2F/'],
  ['https://uvelk%00.io/'],
  ['https://exa mple.uvelk.io/'],
  ['https://uvelk.io:99999/'],
  ['https://uvelk.io:65535/'],
  ['https://uvelk.io:8a/'],
  ['https://uvelk.io:8080:80/'],
  ['https://ex<ample.uvelk.io/'],
  ['https://ex%ample.uvelk.io/'],
  ['file:///etc/passwd'],
  ['mailto:someone@uvelk.io'],
];

function isIpHost(hostname) {
  return hostname.startsWith('[') || net.isIPv4(hostname);
}

const out = cases.map(([input, note]) => {
  let u = null;
  try {
    u = new URL(input);
  } catch {
    u = null;
  }
  if (!u) return { input, valid: false, stack: false };
  if (note === 'idna2008') return { input, valid: true, stricter: true, stack: false, host: u.hostname };
  const scheme = u.protocol.replace(/:$/, '');
  const host = u.hostname;
  const hasUserinfo = u.username !== '' || u.password !== '' || note === 'emptyUserinfo';
  // A subdomain's label right before the stack domain is not empty ("a..uvelk.io" is refused).
  const onDomain = host === STACK_DOMAIN || (host.endsWith('.' + STACK_DOMAIN) && !host.endsWith('..' + STACK_DOMAIN));
  const stack = scheme === 'https' && !isIpHost(host) && !hasUserinfo && onDomain;
  return {
    input,
    valid: true,
    scheme,
    host,
    port: u.port,
    username: u.username,
    password: u.password,
    pathname: u.pathname,
    stack,
  };
});

process.stdout.write(JSON.stringify({ node: process.version, stack_domain: STACK_DOMAIN, cases: out }, null, 1) + '\n');
