// Writes query_pair_cases.json: URLs with query pairs appended by the WHATWG URL of Node
// (url.searchParams.append), for the form-urlencoded query writer's tests. Run by hand with
// `node make_query_fixture.mjs`; the tests read the frozen file.
import { writeFileSync } from 'node:fs';

const cases = [
  ['https://rpc.example/tx_search', [['query', "recv_packet.packet_sequence='7' AND recv_packet.packet_src_port='transfer'"]]],
  ['https://rpc.example/tx', [['hash', '0xABCDEF'], ['prove', 'false']]],
  ['https://rest.example/native-yield/ica/sorvat1abc', [['host', 'osmosis-1'], ['operation_root', 'a=b&c d']]],
  ['https://rest.example/x', [['k', '*-._~!$\'()+,;:@/?#[]%"<>\\^`{|}']]],
  ['https://rest.example/x', [['caf\u00e9', '\u20ac \u{1F600}'], ['', '']]],
  ['https://rest.example/x', [['a', '\t\n\r\u0000\u007f']]],
];
const out = cases.map(([base, pairs]) => {
  const url = new URL(base);
  for (const [name, value] of pairs) url.searchParams.append(name, value);
  return { base, pairs, href: url.href };
});
writeFileSync(new URL('./query_pair_cases.json', import.meta.url), JSON.stringify(out, null, 1) + '\n');
