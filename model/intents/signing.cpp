/*
 * Converts an intent of decimal texts into its typed form in one pass, with no shared state. The
 * conversion visits the payload's variant and takes the branch for the kind held, which sends its
 * number texts through the 128-bit or 64-bit parser and copies the other fields. The first parser
 * error is returned as it is, so no partly filled intent ever comes out. The swap's least output
 * has its own path, where a blank check based on UTF-8 decoding runs before the amount parser.
 */
#include "model/intents/signing.hpp"

#include <utf8proc.h>

#include <type_traits>
#include <utility>

namespace velk {
namespace {

// Unicode White_Space: U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000. utf8proc has no property lookup for White_Space itself, so the
// list is kept here.
bool is_white_space(utf8proc_int32_t c) {
  // The range stops at U+200A, so a zero width space (U+200B) does not count: a least output
  // holding just that character goes on to the amount parser and fails there.
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// True when trimming white space from both ends leaves nothing, i.e. every character is white
// space (the empty text included). A byte sequence that is not UTF-8 is not blank.
bool is_blank(std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    // Decodes one character from at most `left` bytes, so the view needs no terminating zero. The
    // result is the number of bytes used, or negative for malformed UTF-8; leaving on n <= 0 also
    // keeps the loop from standing still.
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0 || !is_white_space(c)) return false;
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

Result<U128> parse_decimal_u128(std::string_view text) {
  const auto invalid = [&] { return err("invalid amount: " + std::string(text)); };
  std::string_view digits = text;
  // Drops a single sign: "+5" gives 5, "+" leaves nothing and fails below, and "++5" fails at its
  // second plus. `text` itself stays whole for the error message.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return invalid();
  U128 value = 0;
  for (char c : digits) {
    // Must come before the subtraction, which relies on c being '0' to '9' to give a digit from 0
    // to 9. Spaces, signs, points and non-ASCII bytes all end here.
    if (c < '0' || c > '9') return invalid();
    const auto digit = static_cast<U128>(c - '0');
    // Tests before multiplying, because unsigned arithmetic would wrap silently. The maximum ends
    // in 5, so with value equal to its leading 38 digits a next digit of 5 still fits, while 6
    // lowers the quotient by one and is refused.
    if (value > (kU128Max - digit) / 10) return invalid();
    value = value * 10 + digit;
  }
  return value;
}

Result<U128> parse_min_output(std::string_view text) {
  // The blank test comes first because the amount parser refuses empty text. Text that is not
  // valid UTF-8 is not blank, so it ends as an invalid amount rather than 0.
  if (is_blank(text)) return U128{0};
  return parse_decimal_u128(text);
}

Result<SigningIntent> parse_intent_payload(const IntentPayload& payload) {
  // The lambda is compiled once per kind, and `if constexpr` drops the branches that name fields
  // the kind lacks. The explicit return type lets branches return either an Err or a
  // SigningIntent. Each result is built from a named signing type, so the differing variant orders
  // do no harm: ClaimYield goes from index 6 to 14.
  return std::visit(
      [](const auto& in) -> Result<SigningIntent> {
        using T = std::decay_t<decltype(in)>;
        if constexpr (std::is_same_v<T, intent::Send>) {
          auto amount = parse_decimal_u128(in.amount);
          if (!amount) return Err{std::move(amount).error()};
          return SigningIntent(signing::Send{in.to, in.denom, amount.value()});
        } else if constexpr (std::is_same_v<T, intent::Delegate>) {
          auto amount = parse_decimal_u128(in.amount);
          if (!amount) return Err{std::move(amount).error()};
          return SigningIntent(signing::Delegate{in.validator, in.denom, amount.value()});
        } else if constexpr (std::is_same_v<T, intent::GovernanceVote> ||
                             std::is_same_v<T, intent::AxelarGovernanceVote>) {
          auto proposal = parse_decimal_u64(in.proposal_id);
          if (!proposal) return Err{std::move(proposal).error()};
          auto option = parse_decimal_u64(in.option);
          if (!option) return Err{std::move(option).error()};
          // Both vote kinds have the same fields and parsing; this inner choice keeps them
          // distinct alternatives in the result.
          if constexpr (std::is_same_v<T, intent::GovernanceVote>) {
            return SigningIntent(signing::GovernanceVote{proposal.value(), option.value()});
          } else {
            return SigningIntent(signing::AxelarGovernanceVote{proposal.value(), option.value()});
          }
        } else if constexpr (std::is_same_v<T, intent::IcaGovernanceVote>) {
          auto proposal = parse_decimal_u64(in.proposal_id);
          if (!proposal) return Err{std::move(proposal).error()};
          auto option = parse_decimal_u64(in.option);
          if (!option) return Err{std::move(option).error()};
          return SigningIntent(
              signing::IcaGovernanceVote{in.channel_id, in.host_account, in.denom, proposal.value(), option.value()});
        } else if constexpr (std::is_same_v<T, intent::Claim>) {
          return SigningIntent(signing::Claim{in.validators});
        } else if constexpr (std::is_same_v<T, intent::ClaimYield>) {
          return SigningIntent(signing::ClaimYield{in.denoms});
        } else if constexpr (std::is_same_v<T, intent::IbcTransfer>) {
          auto amount = parse_decimal_u128(in.amount);
          if (!amount) return Err{std::move(amount).error()};
          auto timeout = parse_decimal_u64(in.timeout_timestamp);
          if (!timeout) return Err{std::move(timeout).error()};
          return SigningIntent(signing::IbcTransfer{in.source_channel, in.receiver, in.denom, amount.value(),
                                                    timeout.value(), in.packet_memo});
        } else if constexpr (std::is_same_v<T, intent::UserSwap>) {
          auto source = parse_decimal_u128(in.source_amount);
          if (!source) return Err{std::move(source).error()};
          // Blank text passes here as 0, whereas a blank source_amount has already failed above.
          auto min_output = parse_min_output(in.min_output);
          if (!min_output) return Err{std::move(min_output).error()};
          return SigningIntent(signing::UserSwap{source.value(), in.target_asset, in.recipient, min_output.value()});
        } else if constexpr (std::is_same_v<T, intent::IcaWithdrawReward>) {
          return SigningIntent(signing::IcaWithdrawReward{in.controller_port, in.channel_id, in.host_account,
                                                          in.validator, in.denom});
        } else if constexpr (std::is_same_v<T, intent::IcaSendHome>) {
          // Parsed in 64 bits to match the field, so 18446744073709551616 (2^64) fails here
          // although the 128-bit parser would take it.
          auto gross = parse_decimal_u64(in.gross_amount);
          if (!gross) return Err{std::move(gross).error()};
          return SigningIntent(
              signing::IcaSendHome{in.controller_port, in.channel_id, in.host_account, in.denom, gross.value()});
        } else if constexpr (std::is_same_v<T, intent::VenueJoin>) {
          auto pool = parse_decimal_u64(in.pool_id);
          if (!pool) return Err{std::move(pool).error()};
          // Just pool_id is parsed; both amounts and the migration legs are copied as received,
          // with no syntax check at this step.
          return SigningIntent(signing::VenueJoin{in.channel_id, in.sender_ica, pool.value(), in.token_in_denom,
                                                  in.token_in_amount, in.share_out_min_amount, in.migration_legs});
        } else if constexpr (std::is_same_v<T, intent::VenueMigrationWithdraw>) {
          return SigningIntent(signing::VenueMigrationWithdraw{in.channel_id, in.sender_ica, in.share_in_amount});
        } else if constexpr (std::is_same_v<T, intent::VenueMigrationConvert>) {
          return SigningIntent(signing::VenueMigrationConvert{in.channel_id, in.sender_ica, in.token_in_amount});
        } else {
          // The condition depends on T, so it is tested only for kinds that reach this last
          // branch. A kind added to IntentPayload without its own branch stops the build here.
          static_assert(std::is_same_v<T, intent::VenueMigrationDeposit>, "every kind is converted");
          return SigningIntent(signing::VenueMigrationDeposit{in.channel_id, in.sender_ica, in.legs});
        }
      },
      payload);
}

}  // namespace velk
