/*
 * Registers the storage provider's commands, which work on blobs below one provider directory.
 * Apart from the directory query and the onboarding command, each handler first resolves that base
 * directory and then lets the provider code act on the subdirectory and blob the request names.
 * The two challenge commands share a template that reads the blob, builds the proof and writes it
 * as JSON. Only the onboarding command needs the wallet state. The first failing step ends a call,
 * and its error text is the reply.
 */
#include "app/commands/provider_commands.hpp"

#include <string>
#include <utility>

#include "app/commands/command_file.hpp"
#include "app/provider/blob_store.hpp"
#include "app/provider/onboard.hpp"
#include "app/provider/retrieval_proof.hpp"
#include "app/provider/storage_proof.hpp"
#include "base/common/bytes.hpp"
#include "model/requests/decoders.hpp"
#include "model/requests/provider_requests.hpp"

namespace velk::commands {

namespace {

// Reads and hashes the blob the challenge names, a piece at a time (its refusals come before any
// check of the challenge), then builds the proof and answers it as JSON.
template <class Req, class Build, class ToJson>
CommandResult answer_challenge(CommandCall& call, const Req& req, Build build, ToJson to_json) {
  // The base comes from the services and never from the request, which supplies only the blob_dir
  // below it.
  auto base = provider::provider_directory(call.services());
  if (!base) return err(std::move(base).error());
  // The blob is picked by the cid inside the challenge, so the bytes read and the challenge
  // answered cannot name two different blobs.
  auto blob = provider::read_blob_chunks(*base, req.blob_dir, req.challenge.cid);
  if (!blob) return err(std::move(blob).error());
  // Both proof kinds fit here because their builders take the same two arguments, the blob's
  // chunks and the challenge. A new kind needs only such a builder and a matching JSON writer.
  auto proof = build(*blob, req.challenge);
  if (!proof) return err(std::move(proof).error());
  return ReplyValue::from_json(to_json(*proof));
}

}  // namespace

void register_provider_commands(app::CommandTable& table) {
  table.add(command("provider_dir", CommandKind::sync, IdleCheck::none, takes(), replies::text,
                    [](CommandCall& call) -> CommandResult {
                      // This handler calls prepare_provider_dir, whereas the blob commands call
                      // provider_directory. The two are separate steps, so a change to one does
                      // not reach the other.
                      auto dir = provider::prepare_provider_dir(call.services());
                      if (!dir) return err(std::move(dir).error());
                      return ReplyValue::text_value(*dir);
                    }));

  table.add(command("provider_list", CommandKind::sync, IdleCheck::none,
                    takes(args::decoded("req", requests::kProviderListReq, requests::decode_provider_list_arg)),
                    replies::list_of(replies::named("ProviderBlob")),
                    [](CommandCall& call, requests::ProviderListReq req) -> CommandResult {
                      auto base = provider::provider_directory(call.services());
                      if (!base) return err(std::move(base).error());
                      auto blobs = provider::list_blobs(*base, req.blob_dir);
                      if (!blobs) return err(std::move(blobs).error());
                      // The list is already JSON text, so it goes out through from_text;
                      // text_value would be for a plain string such as the directory above.
                      return ReplyValue::from_text(provider::write_blob_list(*blobs));
                    }));

  table.add(command("provider_intake_store", CommandKind::async, IdleCheck::none,
                    takes(args::decoded("req", requests::kProviderStoreReq, requests::decode_provider_store_arg)),
                    replies::number,
                    [](CommandCall& call, requests::ProviderStoreReq req) -> CommandResult {
                      auto base = provider::provider_directory(call.services());
                      if (!base) return err(std::move(base).error());
                      // The data is handed on still in base64, as the page sent it; store_blob
                      // receives the text together with the cid it is to be stored under.
                      auto size = provider::store_blob(*base, req.blob_dir, req.cid, req.data_b64);
                      if (!size) return err(std::move(size).error());
                      // The size is written as bare decimal digits: a result of 1024 becomes the
                      // text 1024, which reads as a JSON number and matches the declared number
                      // reply.
                      return ReplyValue::from_text(std::to_string(*size));
                    }));

  // A stripe may be a whole large blob, read and encoded: a task like the store and the proofs.
  table.add(command("provider_audit_stripe", CommandKind::async, IdleCheck::none,
                    takes(args::decoded("req", requests::kProviderAuditReq, requests::decode_provider_audit_arg)),
                    replies::text,
                    [](CommandCall& call, requests::ProviderAuditReq req) -> CommandResult {
                      auto base = provider::provider_directory(call.services());
                      if (!base) return err(std::move(base).error());
                      // Offset and length are passed on exactly as decoded. This handler does no
                      // range check of its own, so a refused range arrives as an error from the
                      // read.
                      auto bytes = provider::read_blob_range(*base, req.blob_dir, req.cid, req.offset, req.len);
                      if (!bytes) return err(std::move(bytes).error());
                      // Raw bytes cannot travel in a JSON string, so they are sent as base64,
                      // which takes four characters for three bytes: a 48-byte range becomes 64
                      // characters.
                      return ReplyValue::text_value(to_base64(*bytes));
                    }));

  // The proofs read and hash a whole blob, so they run as tasks: the command thread stays free for
  // the lock and keep-alive meanwhile. The blob is loaded before the challenge is checked.
  table.add(command("provider_prove", CommandKind::async, IdleCheck::none,
                    takes(args::decoded("req", requests::kProviderProveReq, requests::decode_provider_prove_arg)),
                    replies::named("StorageProofJson"),
                    [](CommandCall& call, requests::ProviderProveReq req) -> CommandResult {
                      // Only the builder and the JSON writer set this command apart from
                      // provider_retrieve; a change to the shared template affects both.
                      return answer_challenge(call, req, provider::build_storage_proof,
                                              provider::storage_proof_to_json);
                    }));

  table.add(command("provider_retrieve", CommandKind::async, IdleCheck::none,
                    takes(args::decoded("req", requests::kProviderRetrieveReq, requests::decode_provider_retrieve_arg)),
                    replies::named("RetrievalProofJson"),
                    [](CommandCall& call, requests::ProviderRetrieveReq req) -> CommandResult {
                      return answer_challenge(call, req, provider::build_retrieval_proof,
                                              provider::retrieval_proof_to_json);
                    }));

  // Ends an expired session itself before the view-only check.
  table.add(command("provider_onboard_material", CommandKind::sync, IdleCheck::in_body, takes(args::i64("ts")),
                    replies::named("ProviderOnboardMaterial"),
                    [](CommandCall& call, std::int64_t ts) -> CommandResult {
                      auto state = call.state();
                      if (!state) return err(std::move(state).error());
                      // The page's timestamp is passed on unchanged, with the wallet state that
                      // the material is made from.
                      auto material = provider::provider_onboard_material(call.services(), **state, ts);
                      if (!material) return err(std::move(material).error());
                      return ReplyValue::from_text(provider::kProviderOnboardMaterial.write_text(*material));
                    }));
}

}  // namespace velk::commands
