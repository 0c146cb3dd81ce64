#pragma once
// `operation_resume` and `operation_abandon` as the page calls them: the recovery commands'
// fixture of saved transactions (tests/recovery/fixture.hpp), whose Cosmos stand-in also plays
// Sorvat, with an intake stand-in on 127.0.0.1 that accepts every intent, and operations
// journaled in the vault's real operation journal.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/intake/endpoints.hpp"
#include "base/hash/hash.hpp"
#include "tests/intake_submission/intake_fixture.hpp"
#include "tests/recovery/fixture.hpp"
#include "vault/journal/journal_error.hpp"
#include "vault/journal/operation_journal.hpp"

namespace velk::recovery_flows::test {

using recovery::test::kDownHost;

inline Json fixture_json(const std::string& path) {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/" + path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_json(text).value();
}

// The bond intents of the test phrase's wallet (tests/crosscheck/intake).
inline const Json& intake_intent(const std::string& name) {
  static const Json fixture = fixture_json("intake/intake_fixture.json");
  return fixture.at("intents").at(name);
}

// A fixture intent with its packet changed and both roots computed anew.
inline Json intake_intent_with(const std::string& name, const std::function<void(Json& packet)>& change) {
  Json intent = intake_intent(name);
  change(intent["message"]["packet"]);
  intent["packetRoot"] = canonical_json_sha256_hex(intent["message"]["packet"]);
  intent["messageRoot"] = canonical_json_sha256_hex(intent["message"]);
  return intent;
}

class OperationRecovery : public recovery::test::Saved {
 protected:
  OperationRecovery() {
    intake = testkit::TestServer::http();
    for (const char* path : {intake::kBondIntentPath, intake::kLpIntentPath}) {
      intake->on(path, [](const testkit::RecordedRequest& request) {
        auto body = parse_json(request.body);
        if (!body) return testkit::Reply::json(400, "{}");
        return testkit::Reply::json(200, intake_submission::test::accepting_reply(*body).dump());
      });
    }
    env[intake::kBondIntentVariable] = intake->url(intake::kBondIntentPath);
    env[intake::kLpIntentVariable] = intake->url(intake::kLpIntentPath);
  }

  void SetUp() override {
    Saved::SetUp();
    approve_all();
  }

  void approve_all() {
    dialogs.presenter->answer_with(
        [](const review::NativeDialogRequest&) -> review::DialogOutcome { return review::DialogTexts{}; });
  }

  app::CommandReply resume(const std::string& id) { return call("operation_resume", Json{{"id", id}}); }
  app::CommandReply abandon(const std::string& id) { return call("operation_abandon", Json{{"id", id}}); }

  // The summary of a reply, or null when it was refused.
  static Json summary(const app::CommandReply& reply) {
    EXPECT_TRUE(reply.ok) << reply.text;
    return reply.ok ? parse_json(reply.text).value() : Json(nullptr);
  }

  template <class F>
  auto with_journal(F&& fn) {
    return state->with_session([&](std::optional<UnlockedVault>& session) {
      return fn(journal::JournalContext{*session, vault, *protection});
    });
  }
  std::vector<journal::OperationRecord> operations() {
    return with_journal(
        [](const journal::JournalContext& context) { return journal::list_operation_records(context).value(); });
  }
  journal::OperationRecord operation(const std::string& id) {
    for (journal::OperationRecord& record : operations()) {
      if (record.id == id) return std::move(record);
    }
    ADD_FAILURE() << "no operation " << id;
    return {};
  }

  // A new operation of `intent`: its id.
  std::string create(journal::OperationKind kind, const Json& intent) {
    return with_journal([&](const journal::JournalContext& context) {
      auto record = journal::create_operation_record(context, kind, intent);
      EXPECT_TRUE(record.ok()) << (record.ok() ? "" : journal::journal_error_message(record.error()));
      return record.ok() ? record->id : std::string();
    });
  }
  // The intake's admission of `intent`, journaled as if an earlier submission had got it.
  void admit(const Json& intent) {
    with_journal([&](const journal::JournalContext& context) {
      auto admitted = journal::record_operation_admission(context, intent.at("messageRoot").get<std::string>(),
                                                          Json{{"intent", intent}}, Json{{"status", "accepted"}});
      ASSERT_TRUE(admitted.ok()) << journal::journal_error_message(admitted.error());
    });
  }
  // A funding deposit of this operation proven on chain, as an import records it.
  void fund(const std::string& id) {
    const journal::OperationRecord record = operation(id);
    with_journal([&](const journal::JournalContext& context) {
      const ByteView raw = as_bytes(record.root);
      std::string hash = to_hex(crypto::sha256(raw));
      for (char& ch : hash) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      const Json receipt = {{"schema", "velk.wallet.legacyFundingReceipt.v1"},
                            {"operationRoot", record.root},
                            {"rawHex", to_hex(raw)},
                            {"hash", hash},
                            {"code", 0},
                            {"height", "10"}};
      auto funded = journal::record_operation_funding(context, record, receipt);
      ASSERT_TRUE(funded.ok()) << journal::journal_error_message(funded.error());
    });
  }
  void mark_abandoned(const std::string& id) {
    const journal::OperationRecord record = operation(id);
    with_journal([&](const journal::JournalContext& context) {
      auto marked = journal::abandon_operation_record(context, record, 1'700'000'000'000ULL);
      ASSERT_TRUE(marked.ok()) << journal::journal_error_message(marked.error());
    });
  }
  // A saved send whose request names `intent` as its operation; its chain is the stand-in, or
  // with `unreachable` a host that refuses connections.
  journal::TransactionRecord linked_send(std::uint64_t sequence, const Json& intent, bool unreachable = false) {
    return journal_cosmos(sequence, cosmos_request(sequence, [&](Json& request) {
                            request["operation_context"] = Json{{"kind", "bond"}, {"intent", intent}};
                            if (unreachable) request["rest"] = std::string("https://") + kDownHost;
                          }));
  }

  // A new vault, journals and chain, for the next case of a loop.
  void fresh_vault_and_chain() {
    state->lock_vault_session();
    std::filesystem::remove_all(vault.parent_path());
    std::filesystem::create_directories(vault.parent_path());
    dialogs.presenter->seen.clear();
    SetUp();
  }

  std::size_t chain_requests() { return recovery::test::stand_in().requests().size(); }
  std::size_t dialogs_seen() const { return dialogs.presenter->seen.size(); }

  std::unique_ptr<testkit::TestServer> intake;
};

}  // namespace velk::recovery_flows::test
