"use strict";
// The chain of the Cosmos node stand-in: accounts, the transaction checks a Cosmos SDK node runs
// before a transaction enters its mempool, and the transactions it has accepted.
//
// Everything here is decoded and verified with cosmjs and cosmjs-types, never with the wallet's
// own encoder, so an accepted signature is an independent confirmation of the wallet's bytes.
// Check order, error codes and log texts follow the SDK's ante handlers (codespace "sdk").

const { makeSignBytes } = require("@cosmjs/proto-signing");
const { Secp256k1, Secp256k1Signature, sha256, ripemd160 } = require("@cosmjs/crypto");
const { toBech32, fromBech32, toHex } = require("@cosmjs/encoding");
const { TxRaw, TxBody, AuthInfo } = require("cosmjs-types/cosmos/tx/v1beta1/tx");
const { PubKey } = require("cosmjs-types/cosmos/crypto/secp256k1/keys");
const { SignMode } = require("cosmjs-types/cosmos/tx/signing/v1beta1/signing");
const { MsgSend } = require("cosmjs-types/cosmos/bank/v1beta1/tx");
const { MsgDelegate } = require("cosmjs-types/cosmos/staking/v1beta1/tx");
const { MsgWithdrawDelegatorReward } = require("cosmjs-types/cosmos/distribution/v1beta1/tx");
const { MsgTransfer } = require("cosmjs-types/ibc/applications/transfer/v1/tx");
const { MsgVote } = require("cosmjs-types/cosmos/gov/v1/tx");
const { kMakerMessages } = require("./maker_messages");
const { MsgJoinSwapExternAmountIn } = require("osmojs/osmosis/gamm/v1beta1/tx.js");
const { CosmosTx } = require("cosmjs-types/ibc/applications/interchain_accounts/v1/packet");
const { TxMsgData } = require("cosmjs-types/cosmos/base/abci/v1beta1/abci");
const { MsgRecvPacket } = require("cosmjs-types/ibc/core/channel/v1/tx");
const { MsgUpdateClient } = require("cosmjs-types/ibc/core/client/v1/tx");
const { MsgJoinSwapExternAmountInResponse } = require("osmojs/osmosis/gamm/v1beta1/tx.js");
const kVenueJoinType = "/sorvat.venue.v1.MsgVenueJoin";

const kSecp256k1PubKey = "/cosmos.crypto.secp256k1.PubKey";
// The group order of secp256k1; a signature's s must lie in the lower half (the SDK refuses
// malleable signatures, which cosmjs's verifier alone would accept).
const kOrder = 0xfffffffffffffffffffffffffffffffebaaedce6af48a03bbfd25e8cd0364141n;

// Messages whose signer the stand-in knows; any other message is signed by the transaction's
// one signer (the maker's own messages).
const kKnownMessages = {
  "/cosmos.bank.v1beta1.MsgSend": { type: MsgSend, signer: (m) => m.fromAddress },
  "/cosmos.staking.v1beta1.MsgDelegate": { type: MsgDelegate, signer: (m) => m.delegatorAddress },
  "/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward": {
    type: MsgWithdrawDelegatorReward,
    signer: (m) => m.delegatorAddress,
  },
  "/ibc.applications.transfer.v1.MsgTransfer": { type: MsgTransfer, signer: (m) => m.sender },
  "/cosmos.gov.v1.MsgVote": { type: MsgVote, signer: (m) => m.voter },
  ...kMakerMessages,
};

class CheckError extends Error {
  constructor(code, log) {
    super(log);
    this.code = code;
    this.log = log;
  }
}

function equalBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

function txHash(bytes) {
  return toHex(sha256(bytes)).toUpperCase();
}

function coinText(coins) {
  return coins.map((c) => `${c.amount}${c.denom}`).join(",");
}

// An event's attributes from [key, value] pairs.
function attributes(pairs) {
  return pairs.map(([key, value]) => ({ key, value }));
}

// The events an SDK node writes for the bank sends of an executed transaction, with the index of
// the message that caused each.
function transferEvents(body) {
  const events = [];
  body.messages.forEach((message, index) => {
    if (message.typeUrl !== "/cosmos.bank.v1beta1.MsgSend") return;
    const send = MsgSend.decode(message.value);
    const pairs = [["recipient", send.toAddress], ["sender", send.fromAddress], ["amount", coinText(send.amount)],
                   ["msg_index", String(index)]];
    events.push({ type: "transfer", attributes: attributes(pairs) });
  });
  return events;
}

class Chain {
  constructor({ chainId = "velk-test-1", prefix = "velk" } = {}) {
    this.chainId = chainId;
    this.prefix = prefix;
    this.accounts = new Map(); // address -> { accountNumber, sequence, balances: Map(denom -> bigint) }
    this.minFee = null; // { denom, amount: bigint }: fees below it are refused at the check (code 13)
    this.gasUsed = "81234";
    this.includeAfter = 0; // not-found answers before an accepted transaction is found; null: never
    this.deliverCode = 0;
    this.deliverLog = "";
    this.hashCase = "upper"; // the letter case of the hash in broadcast replies
    this.height = 100;
    this.txs = new Map(); // HASH -> { bytes, height, index, queriesLeft, code, log, gasWanted, decoded }
    this.blocks = new Map(); // height -> { timeNs (BigInt), hash (upper-case hex), txs: [HASH] in block order }
    this.openBlock = false; // true: broadcasts join the block at this.height instead of making their own
    this.checked = []; // every transaction checked, with what the checks found
    // What the staking, distribution, governance and IBC modules hold, as their REST routes
    // answer it; an included transaction's messages change it.
    this.validators = []; // REST validator objects, as set
    this.delegations = new Map(); // delegator -> Map(validator -> { denom, amount: bigint })
    this.rewards = new Map(); // delegator -> Map(validator -> [{ denom, amount: decimal text }])
    this.proposals = []; // REST proposal objects, as set; votes are added to `votes`
    this.votes = []; // { proposal_id, voter, option }
    this.channels = []; // REST channel objects, as set
    this.transfers = []; // { sender, receiver, channel, denom, amount, timeout_timestamp, memo }
    this.makerActions = []; // the maker's messages included, decoded, with "type" their type URL
    this.packetSequence = 0n; // the last packet sequence a venue join's interchain packet took
    this.venueJoinPacketsOn = false; // whether an included venue join gets its send_packet event ("set")
  }

  setAccount({ address, account_number, sequence = 0, balances = [] }) {
    const { prefix } = fromBech32(address, 1023);
    if (prefix !== this.prefix) throw new Error(`account ${address} is not of prefix ${this.prefix}`);
    const map = new Map();
    for (const coin of balances) map.set(coin.denom, BigInt(coin.amount));
    this.accounts.set(address, { accountNumber: BigInt(account_number), sequence: BigInt(sequence), balances: map });
  }

  accountView(address) {
    const account = this.accounts.get(address);
    if (!account) return null;
    return {
      address,
      account_number: account.accountNumber.toString(),
      sequence: account.sequence.toString(),
      balances: [...account.balances.entries()]
        .filter(([, amount]) => amount > 0n)
        .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
        .map(([denom, amount]) => ({ denom, amount: amount.toString() })),
    };
  }

  // Decodes the transaction the way the SDK's decoder does: TxRaw must be in its one canonical
  // encoding (ADR-027), body and auth info must decode.
  decode(bytes) {
    let raw;
    try {
      raw = TxRaw.decode(bytes);
    } catch (e) {
      throw new CheckError(2, `${e.message}: tx parse error`);
    }
    if (!equalBytes(TxRaw.encode(raw).finish(), bytes)) {
      throw new CheckError(2, "TxRaw is not encoded canonically (ADR-027): tx parse error");
    }
    let body;
    let authInfo;
    try {
      body = TxBody.decode(raw.bodyBytes);
      authInfo = AuthInfo.decode(raw.authInfoBytes);
    } catch (e) {
      throw new CheckError(2, `${e.message}: tx parse error`);
    }
    return { raw, body, authInfo };
  }

  // The checks of a node's mempool (simulate: the simulation endpoint's variant, which skips the
  // fee minimum and the signature but still requires the account and its sequence). Returns the
  // accepted transaction's facts; throws a CheckError with the node's code and log otherwise.
  // `report` receives what was found even when a check fails.
  check(bytes, simulate, report) {
    const { raw, body, authInfo } = this.decode(bytes);
    const fee = authInfo.fee || { amount: [], gasLimit: 0n, granter: "", payer: "" };
    Object.assign(report, {
      chain_id: this.chainId,
      memo: body.memo,
      timeout_height: body.timeoutHeight.toString(),
      messages: body.messages.map((m) => m.typeUrl),
      // The messages as cosmjs-types decodes them (JSON), for the kinds the stand-in knows.
      decoded: body.messages.map((m) => {
        const known = kKnownMessages[m.typeUrl];
        try {
          return known ? known.type.toJSON(known.type.decode(m.value)) : null;
        } catch (e) {
          return null;
        }
      }),
      fee: { amount: fee.amount.map((c) => ({ denom: c.denom, amount: c.amount })), gas_limit: fee.gasLimit.toString(),
             granter: fee.granter, payer: fee.payer },
      signer_infos: authInfo.signerInfos.length,
      signatures: raw.signatures.length,
    });

    if (body.messages.length === 0) throw new CheckError(18, "must contain at least one message: invalid request");
    if (raw.signatures.length === 0) throw new CheckError(15, "no signatures supplied");
    if (authInfo.signerInfos.length !== 1 || raw.signatures.length !== 1) {
      throw new CheckError(4, `wrong number of signers; expected 1, got ${raw.signatures.length}: unauthorized`);
    }

    const signerInfo = authInfo.signerInfos[0];
    if (!signerInfo.publicKey || signerInfo.publicKey.typeUrl !== kSecp256k1PubKey) {
      throw new CheckError(8, "unsupported public key type: invalid pubkey");
    }
    const pubkey = PubKey.decode(signerInfo.publicKey.value).key;
    if (pubkey.length !== 33) throw new CheckError(8, "invalid public key length: invalid pubkey");
    const single = signerInfo.modeInfo && signerInfo.modeInfo.single;
    if (!single || single.mode !== SignMode.SIGN_MODE_DIRECT) {
      throw new CheckError(4, "signing mode is not SIGN_MODE_DIRECT: unauthorized");
    }
    const signer = toBech32(this.prefix, ripemd160(sha256(pubkey)));
    report.signer = signer;
    report.sequence = signerInfo.sequence.toString();

    // The fee payer: the signer of the first message the node knows, else the one signer.
    let payer = signer;
    const messageSigners = [];
    for (const message of body.messages) {
      const known = kKnownMessages[message.typeUrl];
      if (!known) continue;
      let decoded;
      try {
        decoded = known.type.decode(message.value);
      } catch (e) {
        throw new CheckError(2, `${e.message}: tx parse error`);
      }
      messageSigners.push(known.signer(decoded));
    }
    if (messageSigners.length > 0) payer = messageSigners[0];

    // Fee: the node's minimum applies to the check, not to a simulation; then the payer must
    // exist and hold the fee.
    const feeCoins = fee.amount.map((c) => ({ denom: c.denom, amount: BigInt(c.amount) }));
    if (!simulate && this.minFee) {
      const paid = feeCoins.find((c) => c.denom === this.minFee.denom);
      if (!paid || paid.amount < this.minFee.amount) {
        throw new CheckError(13, `insufficient fees; got: ${coinText(fee.amount)} required: ` +
                                 `${this.minFee.amount}${this.minFee.denom}: insufficient fee`);
      }
    }
    const payerAccount = this.accounts.get(payer);
    if (!payerAccount) throw new CheckError(9, `fee payer address: ${payer} does not exist: unknown address`);
    for (const coin of feeCoins) {
      const have = payerAccount.balances.get(coin.denom) || 0n;
      if (have < coin.amount) {
        throw new CheckError(5, `spendable balance ${have}${coin.denom} is smaller than ${coin.amount}${coin.denom}: ` +
                                "insufficient funds");
      }
    }

    // Every message must be signed by the one signer's key.
    for (const expected of messageSigners) {
      if (expected !== signer) {
        throw new CheckError(8, `pubKey does not match signer address ${expected} with signer index: 0: invalid pubkey`);
      }
    }
    const account = this.accounts.get(signer);
    if (!account) throw new CheckError(9, `account ${signer} not found: unknown address`);

    // The signature over the SignDoc with the node's own chain id and account number.
    const signBytes = makeSignBytes({
      bodyBytes: raw.bodyBytes,
      authInfoBytes: raw.authInfoBytes,
      chainId: this.chainId,
      accountNumber: account.accountNumber,
    });
    const signature = raw.signatures[0];
    let valid = false;
    if (signature.length === 64) {
      const s = BigInt("0x" + toHex(signature.slice(32)));
      valid = s <= kOrder / 2n &&
              Secp256k1.verifySignature(Secp256k1Signature.fromFixedLength(signature), sha256(signBytes), pubkey);
    }
    report.signature_valid = valid;
    report.sign_doc_sha256 = toHex(sha256(signBytes));

    if (signerInfo.sequence !== account.sequence) {
      throw new CheckError(32, `account sequence mismatch, expected ${account.sequence}, got ${signerInfo.sequence}: ` +
                               "incorrect account sequence");
    }
    if (!simulate && !valid) {
      throw new CheckError(4, `signature verification failed; please verify account number (${account.accountNumber}), ` +
                              `sequence (${account.sequence}) and chain-id (${this.chainId}): unauthorized`);
    }
    return { raw, body, fee, feeCoins, account, payerAccount, signer };
  }

  // CheckTx of a broadcast: { code, log, hash }. An accepted transaction takes the account's
  // sequence at once (as the node's check state does), pays its fee and its sends, and is found
  // by queries after `includeAfter` not-found answers.
  broadcast(bytes, route) {
    const hash = txHash(bytes);
    const report = { route, hash, simulate: false };
    this.checked.push(report);
    if (this.txs.has(hash)) {
      report.code = -1;
      report.log = "tx already exists in cache";
      return { duplicate: true, hash };
    }
    try {
      const { body, fee, feeCoins, account, payerAccount } = this.check(bytes, false, report);
      account.sequence += 1n;
      for (const coin of feeCoins) {
        payerAccount.balances.set(coin.denom, payerAccount.balances.get(coin.denom) - coin.amount);
      }
      if (this.deliverCode === 0) {
        this.applySends(body);
        this.applyModules(body);
      }
      if (!this.openBlock) this.height += 1;
      this.txs.set(hash, {
        bytes,
        height: this.height,
        index: this.place(hash, this.height),
        queriesLeft: this.includeAfter,
        code: this.deliverCode,
        log: this.deliverLog,
        gasWanted: fee.gasLimit.toString(),
        body,
        events: [...(this.deliverCode === 0 ? this.deliveredEvents(body) : []), ...this.messageEvents(bytes)],
      });
      report.code = 0;
      return { code: 0, log: "", hash };
    } catch (e) {
      if (!(e instanceof CheckError)) throw e;
      report.code = e.code;
      report.log = e.log;
      return { code: e.code, log: e.log, hash };
    }
  }

  applySends(body) {
    for (const message of body.messages) {
      if (message.typeUrl !== "/cosmos.bank.v1beta1.MsgSend") continue;
      const send = MsgSend.decode(message.value);
      const from = this.accounts.get(send.fromAddress);
      for (const coin of send.amount) {
        const amount = BigInt(coin.amount);
        if (from) from.balances.set(coin.denom, (from.balances.get(coin.denom) || 0n) - amount);
        const to = this.accounts.get(send.toAddress);
        if (to) to.balances.set(coin.denom, (to.balances.get(coin.denom) || 0n) + amount);
      }
    }
  }

  // The staking, distribution, governance and IBC messages of an included transaction: a
  // delegation moves the amount from the balance into the delegation; a reward withdrawal pays
  // the whole base units of the validator's rewards and clears them; a vote is recorded; a
  // transfer takes the amount from the sender into escrow and is recorded.
  applyModules(body) {
    for (const message of body.messages) {
      const known = kKnownMessages[message.typeUrl];
      if (!known || message.typeUrl === "/cosmos.bank.v1beta1.MsgSend") continue;
      const m = known.type.decode(message.value);
      const account = this.accounts.get(known.signer(m));
      const take = (denom, amount) => {
        if (account) account.balances.set(denom, (account.balances.get(denom) || 0n) - amount);
      };
      if (message.typeUrl === "/cosmos.staking.v1beta1.MsgDelegate") {
        const amount = BigInt(m.amount.amount);
        take(m.amount.denom, amount);
        const mine = this.delegations.get(m.delegatorAddress) || new Map();
        const before = mine.get(m.validatorAddress);
        mine.set(m.validatorAddress, { denom: m.amount.denom, amount: (before ? before.amount : 0n) + amount });
        this.delegations.set(m.delegatorAddress, mine);
      } else if (message.typeUrl === "/cosmos.distribution.v1beta1.MsgWithdrawDelegatorReward") {
        const mine = this.rewards.get(m.delegatorAddress);
        for (const coin of (mine && mine.get(m.validatorAddress)) || []) take(coin.denom, -BigInt(coin.amount.split(".")[0]));
        if (mine) mine.delete(m.validatorAddress);
      } else if (message.typeUrl === "/cosmos.gov.v1.MsgVote") {
        this.votes.push({ proposal_id: m.proposalId.toString(), voter: m.voter, option: Number(m.option) });
      } else if (message.typeUrl in kMakerMessages) {
        // A swap into the bridge takes the home chain's coin from the signer; the interchain
        // account's actions happen on the host chain and are only recorded.
        if (message.typeUrl === "/velk.swap.v1.MsgSwapToBridge") take("uvelk", BigInt(m.source_amount));
        this.makerActions.push({ type: message.typeUrl, ...m });
      } else if (message.typeUrl === "/ibc.applications.transfer.v1.MsgTransfer") {
        take(m.token.denom, BigInt(m.token.amount));
        this.transfers.push({ sender: m.sender, receiver: m.receiver, channel: m.sourceChannel, port: m.sourcePort,
                              denom: m.token.denom, amount: m.token.amount,
                              timeout_timestamp: m.timeoutTimestamp.toString(), memo: m.memo });
      }
    }
  }

  // The REST replies of the module routes, in the shapes an SDK 0.50 node gives.
  delegationsReply(delegator) {
    const mine = this.delegations.get(delegator) || new Map();
    return {
      delegation_responses: [...mine.entries()].map(([validator, coin]) => ({
        delegation: { delegator_address: delegator, validator_address: validator, shares: `${coin.amount}.000000000000000000` },
        balance: { denom: coin.denom, amount: coin.amount.toString() },
      })),
      pagination: { next_key: null, total: String(mine.size) },
    };
  }

  rewardsReply(delegator) {
    const mine = this.rewards.get(delegator) || new Map();
    const rewards = [...mine.entries()].map(([validator, reward]) => ({ validator_address: validator, reward }));
    const total = new Map();
    for (const { reward } of rewards) {
      for (const coin of reward) total.set(coin.denom, (total.get(coin.denom) || 0n) + BigInt(coin.amount.split(".")[0]));
    }
    return { rewards, total: [...total.entries()].map(([denom, amount]) => ({ denom, amount: `${amount}.000000000000000000` })) };
  }

  proposalsReply(status) {
    const wanted = { "1": "PROPOSAL_STATUS_DEPOSIT_PERIOD", "2": "PROPOSAL_STATUS_VOTING_PERIOD",
                     "3": "PROPOSAL_STATUS_PASSED", "4": "PROPOSAL_STATUS_REJECTED" }[status];
    const proposals = this.proposals.filter((p) => !wanted || p.status === wanted);
    return { proposals, pagination: { next_key: null, total: String(proposals.length) } };
  }

  // A simulation: { gasUsed } or a CheckError.
  simulate(bytes) {
    const report = { route: "simulate", hash: txHash(bytes), simulate: true };
    this.checked.push(report);
    try {
      this.check(bytes, true, report);
      report.code = 0;
      return { gasUsed: this.gasUsed };
    } catch (e) {
      if (e instanceof CheckError) {
        report.code = e.code;
        report.log = e.log;
      }
      throw e;
    }
  }

  // The events of a delivered transaction's messages; venue join packets only when switched on
  // ("set" venue_join_packets), since tests that script their own packet events leave them off.
  deliveredEvents(body) {
    return [...transferEvents(body), ...(this.venueJoinPacketsOn ? this.venueJoinPackets(body) : [])];
  }

  // The send_packet event a controller chain writes for each venue join without migration legs:
  // the interchain account's packet that executes the join on Osmosis (MsgJoinSwapExternAmountIn,
  // encoded with osmojs), on the message's own port and channel.
  venueJoinPackets(body) {
    const events = [];
    body.messages.forEach((message, index) => {
      if (message.typeUrl !== kVenueJoinType) return;
      const join = kKnownMessages[kVenueJoinType].type.decode(message.value);
      if (join.legs.length > 0) return;
      const swap = MsgJoinSwapExternAmountIn.encode({
        sender: join.sender_ica, poolId: BigInt(join.pool_id), tokenIn: { denom: join.token_in_denom, amount: join.token_in_amount },
        shareOutMinAmount: join.share_out_min_amount,
      }).finish();
      const tx = CosmosTx.encode({ messages: [{ typeUrl: "/osmosis.gamm.v1beta1.MsgJoinSwapExternAmountIn", value: swap }] }).finish();
      const data = JSON.stringify({ type: "TYPE_EXECUTE_TX", data: Buffer.from(tx).toString("base64"), memo: "" });
      this.packetSequence += 1n;
      const pairs = [["packet_data", data], ["packet_data_hex", Buffer.from(data).toString("hex")],
                     ["packet_sequence", this.packetSequence.toString()], ["packet_src_port", join.controller_port],
                     ["packet_src_channel", join.channel_id], ["packet_dst_port", "icahost"],
                     ["packet_dst_channel", "channel-0"], ["msg_index", String(index)]];
      events.push({ type: "send_packet", attributes: attributes(pairs) });
    });
    return events;
  }

  // The "message" event the SDK emits for every message of an included transaction: its type
  // URL as "action" and its signer as "sender" (the one signer of the transaction for a message
  // the stand-in does not know). Bytes that do not decode as a transaction give none.
  messageEvents(bytes) {
    let body;
    let signer = "";
    try {
      const raw = TxRaw.decode(bytes);
      body = TxBody.decode(raw.bodyBytes);
      const info = AuthInfo.decode(raw.authInfoBytes).signerInfos[0];
      if (info && info.publicKey && info.publicKey.typeUrl === kSecp256k1PubKey) {
        signer = toBech32(this.prefix, ripemd160(sha256(PubKey.decode(info.publicKey.value).key)));
      }
    } catch (e) {
      return [];
    }
    return body.messages.map((message) => {
      const known = kKnownMessages[message.typeUrl];
      let sender = signer;
      try {
        if (known) sender = known.signer(known.type.decode(message.value));
      } catch (e) {
        // a message that does not decode keeps the transaction's signer
      }
      return { type: "message", attributes: [{ key: "action", value: message.typeUrl }, { key: "sender", value: sender }] };
    });
  }

  // A transaction put in a block as it stands, without checks or a broadcast: its events as
  // given ([{type, attributes: [{key, value}]}], plain), then the "message" events of its
  // messages, served base64-encoded when `base64` (as Tendermint 0.34 nodes write them).
  addTx({ bytes, events, height, code, log, base64 }) {
    const hash = txHash(bytes);
    const at = height ?? this.height;
    this.txs.set(hash, {
      bytes,
      height: at,
      index: this.place(hash, at),
      queriesLeft: 0,
      code: code ?? 0,
      log: log ?? "",
      gasWanted: "200000",
      events: [...(events ?? []), ...this.messageEvents(bytes)],
      base64: Boolean(base64),
    });
    return hash;
  }

  // A transaction signed elsewhere (by an account whose key the test does not hold), in a new
  // block of its own at `time_ns` (now when absent): TxRaw bytes of `messages` ([{typeUrl, value}]
  // with encoded values) with placeholder auth info and signature, and the events of its bank
  // sends. Answers its hash and height.
  foreignTx(messages, time_ns, events = []) {
    const body = TxBody.fromPartial({ messages });
    const bytes = TxRaw.encode(TxRaw.fromPartial({
      bodyBytes: TxBody.encode(body).finish(), authInfoBytes: Buffer.from("auth"), signatures: [Buffer.from("signature")],
    })).finish();
    this.startBlock({ time_ns });
    const hash = this.addTx({ bytes, events: [...transferEvents(body), ...events], height: this.height });
    this.endBlock();
    return { hash, height: this.height };
  }

  // A bank send from `sender` to `to` of `amount` ([{denom, amount}]) that some other party signed.
  foreignSend({ sender, to, amount, time_ns }) {
    const send = MsgSend.encode(MsgSend.fromPartial({ fromAddress: sender, toAddress: to, amount })).finish();
    return this.foreignTx([{ typeUrl: "/cosmos.bank.v1beta1.MsgSend", value: send }], time_ns);
  }

  // An interchain-account packet that a controller chain sent, received here as its host: a
  // relayer's transaction (a client update, then MsgRecvPacket) in a new block, with the events an
  // ICA host writes for it at message 1: recv_packet, the host module's result and
  // write_acknowledgement. `packet` is the controller's send_packet attributes ({key: value}).
  // Without `error` the acknowledgement is a success carrying one pool-join response of
  // `share_out_amount` shares; with it, an error acknowledgement of that text.
  receivePacket({ packet, share_out_amount, error, time_ns }) {
    const need = (key) => {
      if (typeof packet[key] !== "string") throw new Error(`packet without ${key}`);
      return packet[key];
    };
    const route = ["packet_sequence", "packet_src_port", "packet_src_channel", "packet_dst_port", "packet_dst_channel"]
      .map((key) => [key, need(key)]);
    const data = need("packet_data");
    const ack = error !== undefined
      ? JSON.stringify({ error })
      : JSON.stringify({ result: Buffer.from(TxMsgData.encode(TxMsgData.fromPartial({ msgResponses: [{
        typeUrl: "/osmosis.gamm.v1beta1.MsgJoinSwapExternAmountInResponse",
        value: MsgJoinSwapExternAmountInResponse.encode({ shareOutAmount: String(share_out_amount) }).finish(),
      }] })).finish()).toString("base64") });
    const received = MsgRecvPacket.encode(MsgRecvPacket.fromPartial({
      packet: { sequence: BigInt(need("packet_sequence")), sourcePort: need("packet_src_port"),
                sourceChannel: need("packet_src_channel"), destinationPort: need("packet_dst_port"),
                destinationChannel: need("packet_dst_channel"), data: Buffer.from(data), timeoutTimestamp: 0n },
      proofCommitment: Buffer.from("proof"), signer: "osmo1relayer",
    })).finish();
    const update = MsgUpdateClient.encode(MsgUpdateClient.fromPartial({ clientId: "07-tendermint-4" })).finish();
    const packetPairs = [["packet_data", data], ["packet_data_hex", Buffer.from(data).toString("hex")], ...route,
                         ["msg_index", "1"]];
    const hostChannel = need("packet_dst_channel");
    const result = error === undefined
      ? { type: "ics27_packet", attributes: attributes([["module", "interchainaccounts"], ["host_channel_id", hostChannel],
                                                        ["success", "true"], ["msg_index", "1"]]) }
      : { type: "ibccallbackerror-ics27_packet", attributes: attributes([
        ["ibccallbackerror-module", "interchainaccounts"], ["ibccallbackerror-host_channel_id", hostChannel],
        ["ibccallbackerror-success", "false"], ["ibccallbackerror-error", error], ["msg_index", "1"]]) };
    const events = [
      { type: "update_client", attributes: attributes([["client_id", "07-tendermint-4"], ["msg_index", "0"]]) },
      { type: "recv_packet", attributes: attributes(packetPairs) },
      result,
      { type: "write_acknowledgement", attributes: attributes([...packetPairs, ["packet_ack", ack],
                                                                ["packet_ack_hex", Buffer.from(ack).toString("hex")]]) },
    ];
    return { ...this.foreignTx([{ typeUrl: "/ibc.core.client.v1.MsgUpdateClient", value: update },
                                { typeUrl: "/ibc.core.channel.v1.MsgRecvPacket", value: received }], time_ns, events), ack };
  }

  // The send_packet events of the included transactions, oldest first: {hash, packet: {key: value}}.
  sentPackets() {
    const sent = [];
    for (const [hash, tx] of this.txs) {
      if (tx.queriesLeft !== 0) continue;
      for (const event of tx.events || []) {
        if (event.type !== "send_packet") continue;
        sent.push({ hash, packet: Object.fromEntries((event.attributes || []).map(({ key, value }) => [key, value])) });
      }
    }
    return sent;
  }

  // A new block after the head, which the next broadcasts join until endBlock; its time
  // (nanoseconds since 1970, a decimal text) and hash as given, else now and a hash of its height.
  startBlock({ time_ns, hash } = {}) {
    this.height += 1;
    this.blocks.set(this.height, { timeNs: time_ns === undefined ? BigInt(Date.now()) * 1000000n : BigInt(time_ns),
                                   hash: hash ?? toHex(sha256(Buffer.from(`block ${this.height}`))).toUpperCase(),
                                   txs: [] });
    this.openBlock = true;
  }

  endBlock() {
    this.openBlock = false;
  }

  // Puts the transaction at the end of the block at `height` (made with the defaults when there is
  // none yet) and answers its index there.
  place(hash, height) {
    if (!this.blocks.has(height)) {
      this.blocks.set(height, { timeNs: BigInt(Date.now()) * 1000000n,
                                hash: toHex(sha256(Buffer.from(`block ${height}`))).toUpperCase(), txs: [] });
    }
    const block = this.blocks.get(height);
    const at = block.txs.indexOf(hash);
    if (at >= 0) return at;
    block.txs.push(hash);
    return block.txs.length - 1;
  }

  // The transactions in a block whose events satisfy every term {type, key, value}: some event
  // of the type carries the attribute with exactly that value. Ordered by height, then index
  // (newest first when `descending`).
  search(terms, descending = false) {
    const found = [];
    for (const [hash, tx] of this.txs) {
      if (tx.queriesLeft !== 0) continue;
      const events = tx.events || [];
      const matches = terms.every((term) =>
        events.some((event) => event.type === term.type &&
          (event.attributes || []).some((a) => a.key === term.key && a.value === term.value)));
      if (matches) found.push({ hash, tx });
    }
    found.sort((a, b) => a.tx.height - b.tx.height || a.tx.index - b.tx.index);
    if (descending) found.reverse();
    return found;
  }

  // An inclusion query: null while the transaction is not (yet) in a block.
  query(hashText) {
    const tx = this.txs.get(hashText.toUpperCase());
    if (!tx) return null;
    if (tx.queriesLeft === null) return null;
    if (tx.queriesLeft > 0) {
      tx.queriesLeft -= 1;
      return null;
    }
    return tx;
  }
}

module.exports = { Chain, CheckError, txHash };
