"use strict";
// The Cosmos node stand-in for the wallet's tests: one HTTPS server on 127.0.0.1 that answers
// the Comet RPC routes (JSON-RPC POST, "/tx", "/tx_search", "/block", "/status", "/abci_query")
// and the Cosmos SDK REST routes (broadcast, transaction query and search, simulation, accounts,
// balances, IBC packet acknowledgements) the way a real node does.
//
// It is driven through its standard streams, one JSON object a line:
//   {"cmd":"listen","cert":PEM,"key":PEM[,"port":N,"host":H]}  -> {"ok":true,"port":N}  (first
//                           command; no port: any free one; no host: 127.0.0.1)
//   {"cmd":"reset","chain_id":..,"prefix":..} clears the chain, the scripts and the records
//   {"cmd":"set", ...}      min_fee {denom,amount} or null, gas_used, include_after (null:
//                           never found), include_now (true: every accepted transaction
//                           is found from now on), deliver_code, deliver_log, hash_case ("upper"/"lower"),
//                           status {network, catching_up, height, block_time_ns}: what "/status"
//                           reports (catching_up any JSON value, height a text, block_time_ns the
//                           head block's time in nanoseconds since 1970 as a decimal text; each
//                           absent member keeps the chain's own: its id, false, its height, now)
//   {"cmd":"pools","pools":[{pool_id,share_out_amount}]} the pool table "/abci_query" answers
//                           CalcJoinPoolShares from (share_out_amount a text); its bank Balance
//                           query is answered from the accounts
//   {"cmd":"account","address":..,"account_number":..,"sequence":..,"balances":[{denom,amount}]}
//   {"cmd":"get_account","address":..}  -> {"ok":true,"account":{...}|null}
//   {"cmd":"script","route":R,"replies":[{status,body,headers,delay_ms,chunk_size}]}
//       replies served, in order, to the next requests of route R instead of the chain's own
//       answer (routes: comet_broadcast, comet_tx, comet_status, abci_query, rest_broadcast,
//       rest_tx, simulate, comet_tx_search, ica_locator, comet_block, rest_tx_search, packet_acks,
//       rest_validators, rest_delegations, rest_rewards, rest_proposals, rest_channels, bridge_quote,
//       bridge_quote_lookup)
//   {"cmd":"add_tx","tx":base64,"events":[{type,attributes:[{key,value}]}],"height":N[,"code","log",
//           "base64":true]}  -> {"ok":true,"hash":HASH}: a transaction in a block without a
//                           broadcast; "/tx" and "/tx_search" serve its events (base64-encoded
//                           when "base64", as Tendermint 0.34 does), then the "message" event
//                           ("action", "sender") of each of its messages, as for every
//                           transaction in a block; "/tx_search" honours page, per_page and
//                           order_by
//   {"cmd":"ica","address":A,"host":H,"reply":{...},"bond_operations":{ROOT: locator}}
//                           what ".../native-yield/ica/A?host=H[&operation_root=ROOT]" answers:
//                           the reply, with "bond_operation" the root's locator when there is one;
//                           a null reply (or none set) answers 404
//                           (and "lp_operation" the root's entry of "lp_operations")
//   {"cmd":"foreign_send","sender":A,"to":B,"amount":[{denom,amount}][,"time_ns":T]}
//                           -> {"ok":true,"hash","height"}: a bank send signed elsewhere (no key
//                           here), alone in a new block, with its transfer events
//   {"cmd":"receive_packet","packet":{send_packet attributes},"share_out_amount":N | "error":TEXT
//           [,"time_ns":T]} -> {"ok":true,"hash","height","ack"}: the packet of an interchain
//                           account received here as its host: the relayer's MsgRecvPacket in a
//                           new block, the host's events and a success (one pool join response)
//                           or error acknowledgement, whose commitment "packet_acks" then serves
//   {"cmd":"sent_packets"}  -> {"ok":true,"sent":[{hash,packet:{key:value}}]}: the send_packet
//                           events of the included transactions
//   {"cmd":"tx_events","hash":H,"events":[...]}  adds events to a transaction the chain holds (the
//                           events its modules emit, such as a controller's send_packet)
//   {"cmd":"block"[,"time_ns":T,"hash":H]}  -> {"ok":true,"height":N}: a new block after the head
//                           that the next broadcasts join until {"cmd":"end_block"}; without one
//                           every broadcast makes its own block
//   {"cmd":"sign_and_broadcast","key":HEX,"messages":[...],"memo":..,"fee":{denom,amount}}
//                           -> {"ok":true,"address","hash","code","log","tx"}: built and signed with
//                           cosmjs under that key, then broadcast as a client's transaction
//   {"cmd":"modules","validators":[...],"proposals":[...],"channels":[...],
//           "rewards":{"address":A,"validator":V,"reward":[{denom,amount}]}}
//                           what the staking, governance and IBC channel routes answer (REST
//                           objects as an SDK node writes them; each member optional) and the
//                           rewards a delegator has from one validator (decimal amounts)
//   {"cmd":"bridge_quote","reply":{...}}  the bridge quote service's answer: "POST
//                           .../api/bridge/intake/quote" answers the latest reply set, and "GET
//                           .../api/bridge/intake/quote/ID" the reply whose "quote_id" is ID (404
//                           for none); a page's CORS preflight is answered for every path
//   {"cmd":"modules_state"} -> {"ok":true,"delegations":{A:[...]},"votes":[...],"transfers":[...],
//                           "rewards":{A:{...}},"maker_actions":[...]}: what the included messages
//                           changed (maker_actions: the maker's own messages, decoded, with "type")
//   {"cmd":"requests"}      -> {"ok":true,"requests":[{method,target,path,headers,body}]}
//   {"cmd":"checked"}       -> {"ok":true,"checked":[what the checks found, per transaction]}
//   {"cmd":"queries"}       -> {"ok":true,"queries":[{path, data, request}]}: the "/abci_query"
//                           arguments as read and the request osmojs decoded from them
// Every answer is one line; a failed command answers {"ok":false,"error":text}. The node stops
// when its standard input closes.
//
// Paths are matched by their ending, so a base URL with a path of its own (".../rpc") works.

const https = require("node:https");
const readline = require("node:readline");
const { fromBase64, toBase64 } = require("@cosmjs/encoding");
const { sha256 } = require("@cosmjs/crypto");
const { Chain, CheckError } = require("./chain");
const gamm = require("osmojs/osmosis/gamm/v1beta1/query.js");
const bank = require("cosmjs-types/cosmos/bank/v1beta1/query");

let chain = new Chain();
let scripts = {};
let requests = [];
let server = null;
let status = {};
let pools = new Map();
let queries = [];
let quoteOffer = null; // what the quote service answers a request with
let quotes = new Map(); // quote_id -> the service's reply, for the wallet's lookup

const kRoutes = ["comet_broadcast", "comet_tx", "comet_status", "abci_query", "rest_broadcast", "rest_tx", "simulate",
                 "comet_tx_search", "ica_locator", "comet_block", "rest_tx_search", "packet_acks", "rest_validators",
                 "rest_delegations", "rest_rewards", "rest_proposals", "rest_channels", "bridge_quote",
                 "bridge_quote_lookup"];
let icaAccounts = new Map(); // "address host" -> { reply, bond_operations: { root: locator }, lp_operations: ... }

function resetScripts() {
  scripts = {};
  for (const route of kRoutes) scripts[route] = [];
}
resetScripts();

function send(res, status, body, headers = {}) {
  const text = typeof body === "string" ? body : JSON.stringify(body);
  // Public REST endpoints let pages read them from any origin, as a node with CORS on does.
  res.writeHead(status, { "Content-Type": "application/json", "Access-Control-Allow-Origin": "*", ...headers });
  res.end(text);
}

// A scripted reply: status, body (a text, or any JSON value written compactly), extra headers,
// a delay before the status line, and chunked framing without a length when chunk_size is set.
function serveScripted(res, reply) {
  const go = () => {
    const body = typeof reply.body === "string" ? reply.body : JSON.stringify(reply.body ?? null);
    const headers = { "Content-Type": "application/json", ...(reply.headers || {}) };
    if (!reply.chunk_size) {
      res.writeHead(reply.status ?? 200, headers);
      res.end(body);
      return;
    }
    res.writeHead(reply.status ?? 200, headers); // no length: Node sends it chunked
    for (let i = 0; i < body.length; i += reply.chunk_size) res.write(body.slice(i, i + reply.chunk_size));
    res.end();
  };
  if (reply.delay_ms) {
    const timer = setTimeout(go, reply.delay_ms);
    res.on("close", () => clearTimeout(timer));
  } else {
    go();
  }
}

function takeScript(route) {
  const queue = scripts[route];
  return queue && queue.length > 0 ? queue.shift() : null;
}

// ---- Comet RPC -------------------------------------------------------------------------------

function cometError(id, code, message, data) {
  return { jsonrpc: "2.0", id, error: { code, message, data } };
}

function cometBroadcast(res, text) {
  let call;
  try {
    call = JSON.parse(text);
  } catch (e) {
    // Comet answers a body it cannot read with a parse error and status 500.
    return send(res, 500, cometError(-1, -32700, "Parse error. Invalid JSON", e.message));
  }
  const id = call.id ?? -1;
  if (call.method !== "broadcast_tx_sync") {
    return send(res, 200, cometError(id, -32601, "Method not found", ""));
  }
  const txText = call.params && call.params.tx;
  let bytes;
  try {
    if (typeof txText !== "string") throw new Error("missing tx");
    bytes = fromBase64(txText);
  } catch (e) {
    return send(res, 200, cometError(id, -32602, "Invalid params", `error converting json params to arguments: ${e.message}`));
  }
  const outcome = chain.broadcast(bytes, "comet_broadcast");
  if (outcome.duplicate) return send(res, 200, cometError(id, -32603, "Internal error", "tx already exists in cache"));
  const hash = chain.hashCase === "lower" ? outcome.hash.toLowerCase() : outcome.hash;
  return send(res, 200, {
    jsonrpc: "2.0",
    id,
    result: { code: outcome.code, data: "", log: outcome.log, codespace: outcome.code === 0 ? "" : "sdk", hash },
  });
}

// Comet writes the results of a transaction with empty members left out.
function cometTxResult(tx) {
  const result = {};
  if (tx.code !== 0) result.code = tx.code;
  if (tx.log !== "") result.log = tx.log;
  result.gas_wanted = tx.gasWanted;
  result.gas_used = chain.gasUsed;
  result.events = (tx.events || []).map((event) => tx.base64 ? {
    type: event.type,
    attributes: event.attributes.map((a) => ({ key: Buffer.from(a.key).toString("base64"),
                                                value: Buffer.from(a.value).toString("base64"), index: true })),
  } : { type: event.type, attributes: event.attributes.map((a) => ({ ...a, index: true })) });
  if (tx.code !== 0) result.codespace = "sdk";
  return result;
}

function cometTx(res, query) {
  const param = query.get("hash") || "";
  const hex = param.startsWith("0x") || param.startsWith("0X") ? param.slice(2) : param;
  if (!/^[0-9a-fA-F]+$/.test(hex) || hex.length % 2 !== 0) {
    return send(res, 500, cometError(-1, -32602, "Invalid params",
                                     `error converting http params to arguments: invalid hex ${param}`));
  }
  const tx = chain.query(hex);
  if (!tx) {
    // URI requests of Comet answer their errors with status 500 and the id -1.
    return send(res, 500, cometError(-1, -32603, "Internal error", `tx (${hex.toUpperCase()}) not found`));
  }
  return send(res, 200, {
    jsonrpc: "2.0",
    id: -1,
    result: {
      hash: hex.toUpperCase(),
      height: String(tx.height),
      index: tx.index,
      tx_result: cometTxResult(tx),
      tx: toBase64(tx.bytes),
    },
  });
}

// A time as CometBFT writes it (Go's RFC3339Nano in UTC): the fraction of up to nine digits
// without its trailing zeros, none for a whole second.
function cometTime(nanos) {
  const seconds = nanos / 1000000000n;
  const fraction = nanos % 1000000000n;
  const text = new Date(Number(seconds) * 1000).toISOString().slice(0, 19);
  const digits = fraction === 0n ? "" : "." + fraction.toString().padStart(9, "0").replace(/0+$/, "");
  return `${text}${digits}Z`;
}

function cometStatus(res) {
  const nanos = "block_time_ns" in status ? BigInt(status.block_time_ns) : BigInt(Date.now()) * 1000000n;
  return send(res, 200, {
    jsonrpc: "2.0",
    id: -1,
    result: {
      node_info: { network: "network" in status ? status.network : chain.chainId, moniker: "velk-stand-in" },
      sync_info: {
        latest_block_height: "height" in status ? status.height : String(chain.height),
        latest_block_time: cometTime(nanos),
        catching_up: "catching_up" in status ? status.catching_up : false,
      },
    },
  });
}

// One URI argument as CometBFT's handler reads it: a string in double quotes, or "0x" and hex
// for bytes; anything else is refused as the node refuses it.
function uriString(params, name) {
  const text = params.get(name);
  if (text === null) return "";
  if (text.length < 2 || !text.startsWith('"') || !text.endsWith('"')) throw new Error(`${name} must be quoted`);
  return text.slice(1, -1);
}
function uriBytes(params, name) {
  const text = params.get(name);
  if (text === null) return new Uint8Array();
  if (!/^0x([0-9a-fA-F]{2})*$/.test(text)) throw new Error(`${name} must be 0x and hex`);
  return Uint8Array.from(Buffer.from(text.slice(2), "hex"));
}

function abciQuery(res, params) {
  let path;
  let data;
  try {
    path = uriString(params, "path");
    data = uriBytes(params, "data");
  } catch (e) {
    return send(res, 500, cometError(-1, -32602, "Invalid params", `error converting http params to arguments: ${e.message}`));
  }
  // Answered at the head that "/status" reports.
  const height = "height" in status ? status.height : String(chain.height);
  const answer = (code, log, value) =>
    send(res, 200, {
      jsonrpc: "2.0",
      id: -1,
      result: { response: { code, log, info: "", index: "0", key: null, value, proofOps: null, height, codespace: code ? "sdk" : "" } },
    });
  if (path === "/cosmos.bank.v1beta1.Query/Balance") return balanceQuery(data, answer);
  if (path !== "/osmosis.gamm.v1beta1.Query/CalcJoinPoolShares") return answer(6, `unknown query path: ${path}`, null);
  let request;
  try {
    request = gamm.QueryCalcJoinPoolSharesRequest.decode(data);
  } catch (e) {
    return answer(2, `tx parse error: ${e.message}`, null);
  }
  const tokensIn = request.tokensIn.map((c) => ({ denom: c.denom, amount: c.amount }));
  queries.push({ path, data: Buffer.from(data).toString("hex"), request: { pool_id: request.poolId.toString(), tokens_in: tokensIn } });
  const pool = pools.get(request.poolId.toString());
  if (!pool) return answer(1, `failed to query: pool with ID ${request.poolId} does not exist`, null);
  const encoded = gamm.QueryCalcJoinPoolSharesResponse.encode({ shareOutAmount: pool.share_out_amount, tokensOut: tokensIn }).finish();
  return answer(0, "", toBase64(encoded));
}

// The bank's Balance query: what the account holds of one denomination (none: an absent coin).
function balanceQuery(data, answer) {
  let request;
  try {
    request = bank.QueryBalanceRequest.decode(data);
  } catch (e) {
    return answer(2, `tx parse error: ${e.message}`, null);
  }
  queries.push({ path: "/cosmos.bank.v1beta1.Query/Balance", data: Buffer.from(data).toString("hex"),
                 request: { address: request.address, denom: request.denom } });
  const account = chain.accountView(request.address);
  const coin = ((account && account.balances) || []).find((c) => c.denom === request.denom);
  const encoded = bank.QueryBalanceResponse.encode(coin ? { balance: { denom: coin.denom, amount: String(coin.amount) } } : {}).finish();
  return answer(0, "", toBase64(encoded));
}

// ---- REST ------------------------------------------------------------------------------------

function grpcError(code, message) {
  return { code, message, details: [] };
}

function restTxJson(tx) {
  return {
    "@type": "/cosmos.tx.v1beta1.Tx",
    body: { messages: tx.body.messages.map((m) => ({ "@type": m.typeUrl })), memo: tx.body.memo },
  };
}

function restTxResponse(hash, fields) {
  return {
    height: "0",
    txhash: hash,
    codespace: "",
    code: 0,
    data: "",
    raw_log: "",
    logs: [],
    info: "",
    gas_wanted: "0",
    gas_used: "0",
    tx: null,
    timestamp: "",
    events: [],
    ...fields,
  };
}

function readTxBytes(text) {
  const request = JSON.parse(text);
  if (typeof request.tx_bytes !== "string") throw new Error("invalid empty tx");
  return { request, bytes: fromBase64(request.tx_bytes) };
}

function restBroadcast(res, text) {
  let parsed;
  try {
    parsed = readTxBytes(text);
  } catch (e) {
    return send(res, 400, grpcError(3, e.message));
  }
  if (parsed.request.mode !== "BROADCAST_MODE_SYNC") {
    return send(res, 400, grpcError(3, `unsupported broadcast mode ${parsed.request.mode}: invalid request`));
  }
  const outcome = chain.broadcast(parsed.bytes, "rest_broadcast");
  if (outcome.duplicate) {
    return send(res, 200, { tx_response: restTxResponse(outcome.hash, { code: 19, codespace: "sdk",
                                                                          raw_log: "tx already in mempool" }) });
  }
  const hash = chain.hashCase === "lower" ? outcome.hash.toLowerCase() : outcome.hash;
  return send(res, 200, {
    tx_response: restTxResponse(hash, { code: outcome.code, raw_log: outcome.log, codespace: outcome.code ? "sdk" : "" }),
  });
}

function restTx(res, hash) {
  const tx = chain.query(hash);
  if (!tx) return send(res, 404, grpcError(5, `tx not found: ${hash}`));
  return send(res, 200, {
    tx: restTxJson(tx),
    tx_response: restTxResponse(hash.toUpperCase(), {
      height: String(tx.height),
      code: tx.code,
      codespace: tx.code ? "sdk" : "",
      raw_log: tx.log,
      gas_wanted: tx.gasWanted,
      gas_used: chain.gasUsed,
      tx: restTxJson(tx),
      timestamp: "2024-01-01T00:00:00Z",
    }),
  });
}

function restSimulate(res, text) {
  let parsed;
  try {
    parsed = readTxBytes(text);
  } catch (e) {
    return send(res, 400, grpcError(3, e.message));
  }
  try {
    const { gasUsed } = chain.simulate(parsed.bytes);
    return send(res, 200, {
      gas_info: { gas_wanted: "0", gas_used: gasUsed },
      result: { data: "", log: "", events: [], msg_responses: [] },
    });
  } catch (e) {
    if (!(e instanceof CheckError)) throw e;
    if (e.code === 2) return send(res, 400, grpcError(3, e.log));
    return send(res, 500, grpcError(2, `${e.log} With gas wanted: '0' and gas used: '0' `));
  }
}

function restAccount(res, address) {
  const view = chain.accountView(address);
  if (!view) return send(res, 404, grpcError(5, `account ${address} not found`));
  return send(res, 200, {
    account: {
      "@type": "/cosmos.auth.v1beta1.BaseAccount",
      address,
      pub_key: null,
      account_number: view.account_number,
      sequence: view.sequence,
    },
  });
}

function restBalances(res, address) {
  const view = chain.accountView(address);
  const balances = view ? view.balances : [];
  return send(res, 200, { balances, pagination: { next_key: null, total: String(balances.length) } });
}

// ---- routing ---------------------------------------------------------------------------------

// One "/tx_search" result item, as "/tx" writes its result.
function cometTxItem(hash, tx) {
  return { hash, height: String(tx.height), index: tx.index, tx_result: cometTxResult(tx), tx: toBase64(tx.bytes) };
}

// The query language of CometBFT, as far as the wallet uses it: terms type.key='value' joined by
// " AND ". Anything else is refused as the node refuses a query it cannot parse.
function parseSearchQuery(text) {
  const terms = [];
  for (const part of text.split(" AND ")) {
    const match = /^\s*([A-Za-z0-9_\-]+)\.([A-Za-z0-9_\-.]+)\s*=\s*'([^']*)'\s*$/.exec(part);
    if (!match) throw new Error(`failed to parse query: unexpected token in ${JSON.stringify(text)}`);
    terms.push({ type: match[1], key: match[2], value: match[3] });
  }
  return terms;
}

// A URI integer argument: absent, or decimal digits (quoted or not, as CometBFT accepts both).
function uriInt(params, name, fallback) {
  const text = params.get(name);
  if (text === null) return fallback;
  const bare = text.startsWith('"') && text.endsWith('"') && text.length >= 2 ? text.slice(1, -1) : text;
  if (!/^[0-9]+$/.test(bare)) throw new Error(`${name} must be an integer`);
  return Number(bare);
}

function cometTxSearch(res, params) {
  let terms;
  let page;
  let perPage;
  let order;
  try {
    terms = parseSearchQuery(uriString(params, "query"));
    page = uriInt(params, "page", 1);
    perPage = uriInt(params, "per_page", 30);
    order = uriString(params, "order_by") || "asc";
    if (order !== "asc" && order !== "desc") throw new Error("expected order_by to be either `asc` or `desc` or empty");
  } catch (e) {
    return send(res, 500, cometError(-1, -32603, "Internal error", e.message));
  }
  const found = chain.search(terms, order === "desc");
  const pages = Math.max(1, Math.ceil(found.length / Math.max(perPage, 1)));
  if (page < 1 || page > pages) {
    return send(res, 500, cometError(-1, -32603, "Internal error", `page should be within [1, ${pages}] range, given ${page}`));
  }
  const start = (page - 1) * perPage;
  return send(res, 200, {
    jsonrpc: "2.0",
    id: -1,
    result: {
      txs: found.slice(start, start + perPage).map(({ hash, tx }) => cometTxItem(hash, tx)),
      total_count: String(found.length),
    },
  });
}

// The maker's interchain-account locator of a wallet on one host, with the bond operation of the
// queried operation root when the test set one.
function icaLocator(res, address, params) {
  const entry = icaAccounts.get(`${address} ${params.get("host")}`);
  if (!entry) return send(res, 404, grpcError(5, "interchain account not found"));
  const reply = { ...entry.reply };
  const root = params.get("operation_root");
  if (root !== null && Object.hasOwn(entry.bond_operations, root)) reply.bond_operation = entry.bond_operations[root];
  if (root !== null && Object.hasOwn(entry.lp_operations, root)) reply.lp_operation = entry.lp_operations[root];
  return send(res, 200, reply);
}

// "/block?height=H" as CometBFT answers it: the header's chain id, height and time, the block's
// transactions in block order, and the block id's hash.
function cometBlock(res, params) {
  let height;
  try {
    height = uriInt(params, "height", chain.height);
  } catch (e) {
    return send(res, 500, cometError(-1, -32602, "Invalid params", `error converting http params to arguments: ${e.message}`));
  }
  const block = chain.blocks.get(height);
  if (height > chain.height || !block) {
    return send(res, 500, cometError(-1, -32603, "Internal error",
                                     `height ${height} must be less than or equal to the current blockchain height ${chain.height}`));
  }
  return send(res, 200, {
    jsonrpc: "2.0",
    id: -1,
    result: {
      block_id: { hash: block.hash, parts: { total: 1, hash: block.hash } },
      block: {
        header: { version: { block: "11" }, chain_id: chain.chainId, height: String(height), time: cometTime(block.timeNs) },
        data: { txs: block.txs.map((hash) => toBase64(chain.txs.get(hash).bytes)) },
      },
    },
  });
}

// GET "/cosmos/tx/v1beta1/txs?query=...&limit=N&order_by=ORDER_BY_DESC" as an SDK 0.50 node
// answers it: the transactions whose events fit every term, with their events as plain text.
function restTxSearch(res, params) {
  let terms;
  try {
    terms = parseSearchQuery(params.get("query") || "");
  } catch (e) {
    return send(res, 400, grpcError(3, e.message));
  }
  const limit = params.has("limit") ? Number(params.get("limit")) : 100;
  const found = chain.search(terms);
  if (params.get("order_by") === "ORDER_BY_DESC") found.reverse();
  const page = found.slice(0, limit);
  return send(res, 200, {
    txs: page.map(({ tx }) => (tx.body ? restTxJson(tx) : null)),
    tx_responses: page.map(({ hash, tx }) => restTxResponse(hash, {
      height: String(tx.height),
      code: tx.code,
      codespace: tx.code ? "sdk" : "",
      raw_log: tx.log,
      gas_wanted: tx.gasWanted,
      gas_used: chain.gasUsed,
      timestamp: "2024-01-01T00:00:00Z",
      events: (tx.events || []).map((event) => ({ type: event.type,
                                                  attributes: event.attributes.map((a) => ({ ...a, index: true })) })),
    })),
    pagination: null,
    total: String(found.length),
  });
}

// The acknowledgement commitment a host chain stores for a received packet: SHA-256 of the
// acknowledgement its write_acknowledgement event carries, in base64.
function packetAcks(res, channel, port, sequence) {
  for (const tx of chain.txs.values()) {
    if (tx.queriesLeft !== 0) continue;
    for (const event of tx.events || []) {
      if (event.type !== "write_acknowledgement") continue;
      const value = (key) => ((event.attributes || []).find((a) => a.key === key) || {}).value;
      if (value("packet_dst_channel") !== channel || value("packet_dst_port") !== port || value("packet_sequence") !== sequence) continue;
      const hex = value("packet_ack_hex");
      const ack = hex !== undefined ? Buffer.from(hex, "hex") : Buffer.from(value("packet_ack") || "", "utf8");
      return send(res, 200, {
        acknowledgement: toBase64(sha256(ack)),
        proof: null,
        proof_height: { revision_number: "1", revision_height: String(chain.height) },
      });
    }
  }
  return send(res, 404, grpcError(5, "rpc error: code = NotFound desc = packet acknowledgement hash not found"));
}

const kPacketAcksPath = /\/ibc\/core\/channel\/v1\/channels\/([^/]+)\/ports\/([^/]+)\/packet_acks\/([^/]+)$/;

function route(req, path) {
  if (req.method === "POST" && path.endsWith("/cosmos/tx/v1beta1/txs")) return "rest_broadcast";
  if (req.method === "POST" && path.endsWith("/cosmos/tx/v1beta1/simulate")) return "simulate";
  if (req.method === "GET" && /\/cosmos\/tx\/v1beta1\/txs\/[^/]+$/.test(path)) return "rest_tx";
  if (req.method === "GET" && /\/cosmos\/auth\/v1beta1\/accounts\/[^/]+$/.test(path)) return "rest_account";
  if (req.method === "GET" && /\/cosmos\/bank\/v1beta1\/balances\/[^/]+$/.test(path)) return "rest_balances";
  if (req.method === "GET" && /\/native-yield\/ica\/[^/]+$/.test(path)) return "ica_locator";
  if (req.method === "GET" && path.endsWith("/cosmos/tx/v1beta1/txs")) return "rest_tx_search";
  if (req.method === "GET" && kPacketAcksPath.test(path)) return "packet_acks";
  if (req.method === "GET" && path.endsWith("/cosmos/staking/v1beta1/validators")) return "rest_validators";
  if (req.method === "GET" && /\/cosmos\/staking\/v1beta1\/delegations\/[^/]+$/.test(path)) return "rest_delegations";
  if (req.method === "GET" && /\/cosmos\/distribution\/v1beta1\/delegators\/[^/]+\/rewards$/.test(path)) return "rest_rewards";
  if (req.method === "GET" && path.endsWith("/cosmos/gov/v1/proposals")) return "rest_proposals";
  if (req.method === "GET" && path.endsWith("/ibc/core/channel/v1/channels")) return "rest_channels";
  if (req.method === "GET" && path.endsWith("/block")) return "comet_block";
  if (req.method === "GET" && path.endsWith("/tx_search")) return "comet_tx_search";
  if (req.method === "GET" && path.endsWith("/tx")) return "comet_tx";
  if (req.method === "GET" && path.endsWith("/status")) return "comet_status";
  if (req.method === "GET" && path.endsWith("/abci_query")) return "abci_query";
  if (req.method === "POST" && path.endsWith("/api/bridge/intake/quote")) return "bridge_quote";
  if (req.method === "GET" && /\/api\/bridge\/intake\/quote\/[^/]+$/.test(path)) return "bridge_quote_lookup";
  if (req.method === "POST") return "comet_broadcast";
  return null;
}

function handle(req, res, text) {
  const url = new URL(req.url, "https://stand-in");
  const headers = [];
  for (let i = 0; i < req.rawHeaders.length; i += 2) headers.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
  requests.push({ method: req.method, target: req.url, path: url.pathname, headers, body: text });

  if (req.method === "OPTIONS") {
    // A page's preflight before a JSON POST: any origin may send one.
    res.writeHead(204, { "Access-Control-Allow-Origin": "*", "Access-Control-Allow-Methods": "GET, POST",
                         "Access-Control-Allow-Headers": "content-type, accept", "Access-Control-Max-Age": "600" });
    return res.end();
  }
  const which = route(req, url.pathname);
  const scripted = which ? takeScript(which) : null;
  if (scripted) return serveScripted(res, scripted);
  const last = decodeURIComponent(url.pathname.split("/").pop());
  switch (which) {
    case "comet_broadcast": return cometBroadcast(res, text);
    case "comet_tx": return cometTx(res, url.searchParams);
    case "comet_tx_search": return cometTxSearch(res, url.searchParams);
    case "ica_locator": return icaLocator(res, last, url.searchParams);
    case "comet_status": return cometStatus(res);
    case "comet_block": return cometBlock(res, url.searchParams);
    case "rest_tx_search": return restTxSearch(res, url.searchParams);
    case "packet_acks": {
      const [, channel, port, sequence] = kPacketAcksPath.exec(url.pathname).map(decodeURIComponent);
      return packetAcks(res, channel, port, sequence);
    }
    case "abci_query": return abciQuery(res, url.searchParams);
    case "rest_broadcast": return restBroadcast(res, text);
    case "rest_tx": return restTx(res, last);
    case "simulate": return restSimulate(res, text);
    case "rest_account": return restAccount(res, last);
    case "rest_balances": return restBalances(res, last);
    case "rest_validators":
      return send(res, 200, { validators: chain.validators, pagination: { next_key: null, total: String(chain.validators.length) } });
    case "rest_delegations": return send(res, 200, chain.delegationsReply(last));
    case "rest_rewards": {
      const parts = url.pathname.split("/");
      return send(res, 200, chain.rewardsReply(decodeURIComponent(parts[parts.length - 2])));
    }
    case "rest_proposals": return send(res, 200, chain.proposalsReply(url.searchParams.get("proposal_status")));
    case "bridge_quote": return quoteOffer ? send(res, 200, quoteOffer) : send(res, 404, { error: "no quote offered" });
    case "bridge_quote_lookup":
      return quotes.has(last) ? send(res, 200, quotes.get(last)) : send(res, 404, { error: "quote not found" });
    case "rest_channels":
      return send(res, 200, { channels: chain.channels, pagination: { next_key: null, total: String(chain.channels.length) },
                              height: { revision_number: "1", revision_height: String(chain.height) } });
    default: return send(res, 501, grpcError(12, "Not Implemented"));
  }
}

// ---- control ---------------------------------------------------------------------------------

// A transaction built and signed with cosmjs under `key` (hex private key) with the signer's
// account number and sequence on this chain, then broadcast as any client's: the messages
// [{type: "send", to, amount: [{denom, amount}]} | {type: "transfer", channel, receiver, token}],
// each from the signer.
async function signAndBroadcast(command) {
  const { DirectSecp256k1Wallet, Registry, makeAuthInfoBytes, makeSignDoc, encodePubkey } = require("@cosmjs/proto-signing");
  const { MsgSend } = require("cosmjs-types/cosmos/bank/v1beta1/tx");
  const { MsgTransfer } = require("cosmjs-types/ibc/applications/transfer/v1/tx");
  const { TxRaw } = require("cosmjs-types/cosmos/tx/v1beta1/tx");
  const registry = new Registry([["/cosmos.bank.v1beta1.MsgSend", MsgSend],
                                 ["/ibc.applications.transfer.v1.MsgTransfer", MsgTransfer]]);
  const wallet = await DirectSecp256k1Wallet.fromKey(Buffer.from(command.key, "hex"), chain.prefix);
  const [account] = await wallet.getAccounts();
  const view = chain.accountView(account.address);
  if (!view) throw new Error(`account ${account.address} not set`);
  const messages = command.messages.map((m) => {
    if (m.type === "send") {
      return { typeUrl: "/cosmos.bank.v1beta1.MsgSend",
               value: { fromAddress: account.address, toAddress: m.to, amount: m.amount } };
    }
    if (m.type === "transfer") {
      return { typeUrl: "/ibc.applications.transfer.v1.MsgTransfer",
               value: { sourcePort: "transfer", sourceChannel: m.channel, token: m.token, sender: account.address,
                        receiver: m.receiver, timeoutTimestamp: 1900000000000000000n, memo: "" } };
    }
    throw new Error(`unknown message type ${m.type}`);
  });
  const bodyBytes = registry.encode({ typeUrl: "/cosmos.tx.v1beta1.TxBody", value: { messages, memo: command.memo ?? "" } });
  const pubkey = encodePubkey({ type: "tendermint/PubKeySecp256k1", value: toBase64(account.pubkey) });
  const fee = command.fee ?? { denom: "uosmo", amount: "5000" };
  const authInfoBytes = makeAuthInfoBytes([{ pubkey, sequence: BigInt(view.sequence) }], [fee], 200000, undefined, undefined);
  const signDoc = makeSignDoc(bodyBytes, authInfoBytes, chain.chainId, BigInt(view.account_number));
  const { signature } = await wallet.signDirect(account.address, signDoc);
  const bytes = TxRaw.encode({ bodyBytes, authInfoBytes, signatures: [Buffer.from(signature.signature, "base64")] }).finish();
  const outcome = chain.broadcast(bytes, "comet_broadcast");
  return { address: account.address, hash: outcome.hash, code: outcome.code ?? -1, log: outcome.log ?? "", tx: toBase64(bytes) };
}

function control(command) {
  switch (command.cmd) {
    case "listen": {
      if (server) throw new Error("already listening");
      server = https.createServer({ cert: command.cert, key: command.key }, (req, res) => {
        const chunks = [];
        req.on("data", (c) => chunks.push(c));
        req.on("end", () => {
          try {
            handle(req, res, Buffer.concat(chunks).toString("utf8"));
          } catch (e) {
            send(res, 500, grpcError(13, `stand-in fault: ${e.stack}`));
          }
        });
      });
      server.keepAliveTimeout = 60000;
      // A client that gives up during the handshake leaves a line in the log.
      server.on("tlsClientError", (e) => process.stderr.write(`TLS handshake failed: ${e.message}\n`));
      return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(command.port ?? 0, command.host ?? "127.0.0.1", () => resolve({ port: server.address().port }));
      });
    }
    case "reset":
      chain = new Chain({ chainId: command.chain_id, prefix: command.prefix });
      resetScripts();
      requests = [];
      status = {};
      pools = new Map();
      quoteOffer = null;
      quotes = new Map();
      queries = [];
      icaAccounts = new Map();
      return {};
    case "set":
      if ("min_fee" in command) {
        chain.minFee = command.min_fee ? { denom: command.min_fee.denom, amount: BigInt(command.min_fee.amount) } : null;
      }
      if ("gas_used" in command) chain.gasUsed = String(command.gas_used);
      if ("include_after" in command) chain.includeAfter = command.include_after;
      if (command.include_now) for (const tx of chain.txs.values()) tx.queriesLeft = 0;
      if ("deliver_code" in command) chain.deliverCode = command.deliver_code;
      if ("deliver_log" in command) chain.deliverLog = command.deliver_log;
      if ("hash_case" in command) chain.hashCase = command.hash_case;
      if ("venue_join_packets" in command) chain.venueJoinPacketsOn = Boolean(command.venue_join_packets);
      if ("status" in command) status = { ...status, ...command.status };
      return {};
    case "account":
      chain.setAccount(command);
      return {};
    case "get_account":
      return { account: chain.accountView(command.address) };
    case "script":
      if (!kRoutes.includes(command.route)) throw new Error(`unknown route ${command.route}`);
      scripts[command.route].push(...command.replies);
      return {};
    case "pools":
      for (const pool of command.pools) pools.set(String(pool.pool_id), pool);
      return {};
    case "queries":
      return { queries };
    case "add_tx":
      return { hash: chain.addTx({ ...command, bytes: fromBase64(command.tx) }) };
    case "ica":
      if (command.reply === null || command.reply === undefined) icaAccounts.delete(`${command.address} ${command.host}`);
      else icaAccounts.set(`${command.address} ${command.host}`,
                           { reply: command.reply, bond_operations: command.bond_operations ?? {},
                             lp_operations: command.lp_operations ?? {} });
      return {};
    case "foreign_send":
      return chain.foreignSend(command);
    case "receive_packet":
      return chain.receivePacket(command);
    case "sent_packets":
      return { sent: chain.sentPackets() };
    case "tx_events": {
      const tx = chain.txs.get(String(command.hash).toUpperCase());
      if (!tx) throw new Error(`no transaction ${command.hash}`);
      tx.events = [...(tx.events || []), ...command.events];
      return {};
    }
    case "block":
      chain.startBlock(command);
      return { height: chain.height };
    case "end_block":
      chain.endBlock();
      return {};
    case "sign_and_broadcast":
      return signAndBroadcast(command);
    case "modules":
      if (command.validators) chain.validators = command.validators;
      if (command.proposals) chain.proposals = command.proposals;
      if (command.channels) chain.channels = command.channels;
      if (command.rewards) {
        const { address, validator, reward } = command.rewards;
        const mine = chain.rewards.get(address) || new Map();
        mine.set(validator, reward);
        chain.rewards.set(address, mine);
      }
      return {};
    case "bridge_quote":
      quoteOffer = command.reply;
      quotes.set(command.reply.quote_id, command.reply);
      return {};
    case "modules_state":
      return {
        delegations: Object.fromEntries([...chain.delegations.keys()].map((a) => [a, chain.delegationsReply(a).delegation_responses])),
        rewards: Object.fromEntries([...chain.rewards.keys()].map((a) => [a, chain.rewardsReply(a)])),
        votes: chain.votes,
        transfers: chain.transfers,
        maker_actions: chain.makerActions,
      };
    case "requests":
      return { requests };
    case "checked":
      return { checked: chain.checked };
    default:
      throw new Error(`unknown command ${command.cmd}`);
  }
}

const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
let queue = Promise.resolve();
lines.on("line", (line) => {
  // Commands answer in the order they came, also when one of them waits (listen).
  queue = queue.then(async () => {
    let answer;
    try {
      answer = { ok: true, ...(await control(JSON.parse(line))) };
    } catch (e) {
      answer = { ok: false, error: String(e && e.message ? e.message : e) };
    }
    process.stdout.write(JSON.stringify(answer) + "\n");
  });
});
lines.on("close", () => {
  queue.then(() => {
    if (server) server.close();
    if (server) server.closeAllConnections();
    process.exit(0);
  });
});
