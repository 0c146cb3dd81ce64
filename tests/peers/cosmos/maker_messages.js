"use strict";
// The maker's own chain messages that the wallet signs for the page's actions (interchain-account
// actions on the staking chain, the home chain's swap into the bridge and its yield claim),
// decoded with cosmjs-types' protobuf reader from the chains' field layouts. A decoder refuses a
// field it does not know, a field of the wrong wire type and a field given twice, so a message
// that a real chain would read differently fails here too.

const { BinaryReader } = require("cosmjs-types/binary");

const STRING = 2; // length-delimited
const VARINT = 0;

// [field number, name, "string" | "uint64" | "repeated string" | "repeated bytes" (as hex)]
const kLayouts = {
  "/sorvat.nativeyield.v1.MsgSendICAGovernanceVote": [
    [1, "signer", "string"], [2, "controller_port", "string"], [3, "channel_id", "string"], [4, "owner", "string"],
    [5, "host_account", "string"], [6, "denom", "string"], [7, "proposal_id", "uint64"], [8, "option", "uint64"],
  ],
  "/sorvat.nativeyield.v1.MsgSendICAWithdrawReward": [
    [1, "signer", "string"], [2, "controller_port", "string"], [3, "channel_id", "string"], [4, "owner", "string"],
    [5, "host_account", "string"], [6, "validator", "string"], [7, "denom", "string"],
  ],
  "/sorvat.nativeyield.v1.MsgSendICASendHome": [
    [1, "signer", "string"], [2, "controller_port", "string"], [3, "channel_id", "string"], [4, "owner", "string"],
    [5, "host_account", "string"], [6, "denom", "string"], [7, "gross_amount", "uint64"],
  ],
  "/sorvat.venue.v1.MsgVenueJoin": [
    [1, "signer", "string"], [2, "controller_port", "string"], [3, "channel_id", "string"], [4, "sender_ica", "string"],
    [5, "pool_id", "uint64"], [6, "token_in_denom", "string"], [7, "token_in_amount", "string"],
    [8, "share_out_min_amount", "string"], [9, "legs", "repeated bytes"],
  ],
  "/velk.swap.v1.MsgSwapToBridge": [
    [1, "signer", "string"], [2, "source_amount", "string"], [3, "target_asset", "string"], [4, "recipient", "string"],
    [5, "min_output", "string"],
  ],
  "/velk.distributor.v1.MsgClaimRewards": [[1, "signer", "string"], [2, "denoms", "repeated string"]],
};

function messageType(typeUrl, layout) {
  const byNumber = new Map(layout.map(([number, name, kind]) => [number, { name, kind }]));
  return {
    decode(bytes) {
      const reader = new BinaryReader(bytes);
      const out = {};
      const repeated = (kind) => kind.startsWith("repeated ");
      for (const [, name, kind] of layout) out[name] = repeated(kind) ? [] : kind === "uint64" ? "0" : "";
      const seen = new Set();
      while (reader.pos < reader.len) {
        const tag = reader.uint32();
        const field = byNumber.get(tag >>> 3);
        if (!field) throw new Error(`${typeUrl}: unknown field ${tag >>> 3}`);
        const wire = field.kind === "uint64" ? VARINT : STRING;
        if ((tag & 7) !== wire) throw new Error(`${typeUrl}: field ${field.name} has wire type ${tag & 7}`);
        if (!repeated(field.kind)) {
          if (seen.has(field.name)) throw new Error(`${typeUrl}: field ${field.name} given twice`);
          seen.add(field.name);
        }
        if (field.kind === "uint64") out[field.name] = reader.uint64().toString();
        else if (field.kind === "string") out[field.name] = reader.string();
        else if (field.kind === "repeated string") out[field.name].push(reader.string());
        else out[field.name].push(Buffer.from(reader.bytes()).toString("hex"));
      }
      return out;
    },
    toJSON: (message) => ({ ...message }),
  };
}

const kMakerMessages = Object.fromEntries(Object.entries(kLayouts).map(([typeUrl, layout]) => [
  typeUrl, { type: messageType(typeUrl, layout), signer: (m) => m.signer },
]));

module.exports = { kMakerMessages };
