#pragma once
// Journal calls made from forked processes, for the tests of what the journal keeps when a
// writer is killed and of what two writers racing through the vault-wide lock leave.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/journal/journal_fixture.hpp"
#include "vault/keys/keys.hpp"

namespace velk::journal::fixture {

inline const std::string& send_recipient() {
  static const std::string to = encode_bech32_account(Bytes(20, 7), "velk").value();
  return to;
}

// A send of `amount` uvelk on "velk-1" at `sequence`, journaled for the session of `vault`; the
// request carries the sequence and the amount, so two amounts make two transactions of one slot.
inline Result<TransactionRecord, JournalError> journal_send(const JournalContext& context,
                                                            const std::shared_ptr<test_clock::FakeWallClock>& clock,
                                                            std::uint64_t sequence, std::uint64_t amount = 1) {
  requests::SignParams p;
  p.chain_id = "velk-1";
  p.sequence = sequence;
  p.fee_denom = "uvelk";
  p.fee_amount = 1;
  return journal_cosmos_transaction(context, signing::Send{send_recipient(), "uvelk", amount}, "velk", p,
                                    Json{{"sequence", sequence}, {"amount", amount}},
                                    cosmos::MessagePolicy{"", clock});
}

// What a child reports as its exit status: 0 for success, else 10 plus the error's kind.
inline int exit_code_of(JournalError::Kind kind) { return 10 + static_cast<int>(kind); }
template <class R>
int exit_code_of(const R& result) {
  return result.ok() ? 0 : exit_code_of(result.error().kind());
}

// Runs every body in a process of its own; all of them start together, once every process is
// ready. Answers their exit statuses in order (-1 for a process that did not exit by itself).
inline std::vector<int> run_together(const std::vector<std::function<int()>>& bodies) {
  int go[2];
  if (::pipe(go) != 0) return {};
  std::vector<pid_t> children;
  for (const auto& body : bodies) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(go[1]);
      char byte = 0;
      (void)::read(go[0], &byte, 1);  // returns when the parent closes its end
      _exit(body());
    }
    children.push_back(child);
  }
  ::close(go[0]);
  ::close(go[1]);
  std::vector<int> codes;
  for (pid_t child : children) {
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
      codes.push_back(-1);
    } else {
      codes.push_back(WEXITSTATUS(status));
    }
  }
  return codes;
}

}  // namespace velk::journal::fixture
