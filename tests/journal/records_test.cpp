/*
 * Pins the exact text that journal records are written as, what the readers accept or refuse, and
 * when two records count as equal. The expected JSON is spelled out by hand around the shared
 * sample records, so a change in member order, spacing or escaping shows up as a string mismatch.
 * Reading tests feed varied texts through the parsers and serialize the result again, which ties
 * both directions to one compact form. The byte-exact form matters because the signing bytes are
 * built from the same members, with the signature emptied. Failure tests compare whole error
 * messages, line and column included.
 */
#include "vault/journal/records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/journal/support.hpp"

namespace velk::journal {
namespace {

using test::kId;
using test::kSignature;
using test::kSigner;
using test::sample_operation;
using test::sample_transaction;

// The written members before "request" and after "hash" of the sample transaction.
std::string tx_head() {
  // Stops after a comma, so the caller must go on with the "request" member. The literals have to
  // match the sample transaction: a changed sequence or chain there breaks the comparisons built
  // on this text.
  return R"({"version":1,"id":")" + kId + R"(","kind":"cosmos","native_signer":")" + kSigner +
         R"(","chain_id":"velk-1","sequence":"7",)";
}
// Like tx_head it ends in a comma, here waiting for "intent". Note that "native_signer" precedes
// "kind" in an operation, while a transaction has them the other way round. The root is 64 times
// the letter c, as in the sample operation.
std::string op_head() {
  return R"({"version":1,"id":")" + kId + R"(","native_signer":")" + kSigner + R"(","kind":"lp","root":")" +
         std::string(64, 'c') + R"(",)";
}
// Closes the object as well, so nothing may be appended to a text that ends with it.
std::string signature_tail() { return R"("native_signature":")" + kSignature + R"("})"; }

// Absent values come in two forms. Outcome, block hash, admission values and abandonment time are
// written as null, while the two receipts are left out of the text altogether.
TEST(WriteRecords, MembersInFieldOrderWithAbsentValues) {
  struct Case {
    const char* name;
    std::string written;
    std::string expected;
  };
  TransactionRecord tx = sample_transaction();
  TransactionRecord with_outcome = tx;
  // With no block hash the outcome is still written with its three members, the last one as null.
  with_outcome.outcome = TransactionOutcome{0, "12", std::nullopt};
  TransactionRecord resolved = tx;
  resolved.kind = TransactionKind::Evm;
  // 4294967295 is the largest 32-bit code. It must come out as a positive number, which a detour
  // through a signed 32-bit type would turn into -1.
  resolved.outcome = TransactionOutcome{4294967295u, "13", std::string(64, 'F')};
  // The largest 64-bit time, 18446744073709551615, has more digits than a double can hold exactly,
  // so this case fails if the writer passes times through floating point.
  resolved.abandoned_at_ms = std::numeric_limits<std::uint64_t>::max();

  OperationRecord op = sample_operation();
  OperationRecord funded = op;
  // Sets one receipt without the other, showing that they are left out independently and that the
  // terminal one leaves no null in its place.
  funded.funding_receipt = Json{{"tx", "F1"}};
  OperationRecord full = op;
  full.kind = OperationKind::LpJoin;
  // An empty array, false and a time of 0 are present values although they look empty. The writer
  // has to test whether the optional is set, not whether its content is truthy, or these would be
  // written as null.
  full.admission_request = Json::array();
  full.admission_response = Json(false);
  full.abandoned_at_ms = 0;
  full.terminal_receipt = Json(nullptr);  // present, holding null: written as null
  full.funding_receipt = Json("r");

  // The keys inside the request stand in byte order, "fee" before "memo", whereas the record's own
  // members keep their field order.
  const std::string request = R"("request":{"fee":[1,2],"memo":"hi"},"raw_hex":"0a0b","hash":"ABCD",)";
  const Case cases[] = {
      {"transaction before its outcome", serialize_transaction_record(tx),
       tx_head() + request + R"("outcome":null,"abandoned_at_ms":null,)" + signature_tail()},
      {"outcome without block hash", serialize_transaction_record(with_outcome),
       tx_head() + request + R"("outcome":{"code":0,"height":"12","block_hash":null},"abandoned_at_ms":null,)" +
           signature_tail()},
      {"resolved and abandoned", serialize_transaction_record(resolved),
       R"({"version":1,"id":")" + kId + R"(","kind":"evm","native_signer":")" + kSigner +
           R"(","chain_id":"velk-1","sequence":"7",)" + request + R"("outcome":{"code":4294967295,"height":"13","block_hash":")" +
           std::string(64, 'F') + R"("},"abandoned_at_ms":18446744073709551615,)" + signature_tail()},
      {"operation without admission, abandonment or receipts", serialize_operation_record(op),
       op_head() + R"("intent":{"amount":"5"},"admission_request":null,"admission_response":null,"abandoned_at_ms":null,)" +
           signature_tail()},
      {"operation with a funding receipt only", serialize_operation_record(funded),
       op_head() + R"("intent":{"amount":"5"},"admission_request":null,"admission_response":null,"abandoned_at_ms":null,"funding_receipt":{"tx":"F1"},)" +
           signature_tail()},
      {"operation with every field", serialize_operation_record(full),
       R"({"version":1,"id":")" + kId + R"(","native_signer":")" + kSigner + R"(","kind":"lp_join","root":")" +
           std::string(64, 'c') +
           R"(","intent":{"amount":"5"},"admission_request":[],"admission_response":false,"abandoned_at_ms":0,"terminal_receipt":null,"funding_receipt":"r",)" +
           signature_tail()},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the case name
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected) << c.name;
}

// The signature cannot cover itself, so its member stays in the signed text with an empty value
// instead of being dropped. Dropping it would change the bytes and make existing signatures fail
// to verify.
TEST(WriteRecords, SigningBytesEndWithAnEmptySignature) {
  const TransactionRecord tx = sample_transaction();
  const std::string signing = transaction_record_signing_bytes(tx);
  EXPECT_TRUE(signing.ends_with(R"("abandoned_at_ms":null,"native_signature":""})")) << signing;
  // For a record without a creation time, clearing the signature and serializing gives the signing
  // bytes exactly. With a creation time the two differ, since that member stays outside the signed
  // text.
  TransactionRecord unsigned_tx = tx;
  unsigned_tx.native_signature.clear();
  EXPECT_EQ(signing, serialize_transaction_record(unsigned_tx));

  OperationRecord op = sample_operation();
  // A receipt that is set is part of the signed bytes, so adding one to an operation calls for a
  // new signature.
  op.terminal_receipt = Json{{"h", 1}};
  const std::string op_signing = operation_record_signing_bytes(op);
  EXPECT_TRUE(op_signing.ends_with(R"("terminal_receipt":{"h":1},"native_signature":""})")) << op_signing;
  // Whatever the signature field holds has no effect on the bytes to sign, so they can be computed
  // before signing and again when verifying.
  op.native_signature = "anything";
  EXPECT_EQ(operation_record_signing_bytes(op), op_signing);
}

TEST(WriteRecords, TextEscapes) {
  // Built in a loop because the first character is NUL, which would end a string constructed from
  // a plain literal.
  std::string every_control;
  for (int c = 0; c < 0x20; ++c) every_control.push_back(static_cast<char>(c));
  TransactionRecord tx = sample_transaction();
  // After the control characters come a quote and a backslash, which need escaping, then a slash,
  // a two-byte UTF-8 letter and 0x7F, which are written as they are.
  tx.chain_id = every_control + "\"\\/\xC3\xA9\x7F";
  // The same text serves as key and as value, since both have to go through the same escaping.
  tx.request = Json{{every_control, every_control}};
  const std::string escaped =
      R"(\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
      R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f)";
  const std::string written = serialize_transaction_record(tx);
  // Checked separately from the request because the chain id is a plain text member of the record,
  // while the request is a nested JSON value.
  EXPECT_NE(written.find(R"("chain_id":")" + escaped + "\\\"\\\\/\xC3\xA9\x7F\","), std::string::npos) << written;
  EXPECT_NE(written.find(R"("request":{")" + escaped + R"(":")" + escaped + R"("},)"), std::string::npos) << written;
  // The reader has to undo each escape, so the round trip gives back the chain id with its NUL,
  // and a record equal to the one written.
  auto back = parse_transaction_record(written);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(back->chain_id, tx.chain_id);
  EXPECT_TRUE(records_equal(*back, tx));
}

// Lenient texts and the compact form they are written back in.
TEST(ReadRecords, LenientFormsWriteBackCompact) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  };
  // The common target: however loosely a text is laid out, reading and writing it must end in
  // these bytes, and so in the same signing bytes.
  const std::string compact = serialize_transaction_record(sample_transaction());
  const std::string signature = "\"" + kSignature + "\"";
  // The twelve values stand in field order without names, the nulls being the outcome and the
  // abandonment time. The request has "memo" first on purpose, so that writing it back must
  // reorder the keys.
  const std::string array_form = "[1,\"" + kId + "\",\"cosmos\",\"" + kSigner +
                                 R"(","velk-1","7",{"memo":"hi","fee":[1,2]},"0a0b","ABCD",null,null,)" + signature + "]";
  // Some rows lean on small offsets. Taking substr(1, size - 2) strips the outer braces or
  // brackets so that members can be added around the rest, and 8 is the length of "cosmos" with
  // its quotes. In the row of unknown members, 1e999 is too large for a double, yet it passes
  // because a skipped number is checked for form and not converted.
  const Case cases[] = {
      {"compact", compact, compact},
      {"white space and line breaks everywhere, after the record too",
       " \r\n{ \"version\" : 1 ,\n\t\"id\" :\"" + kId + "\", \"kind\":\"cosmos\",\"native_signer\":\"" + kSigner +
           "\",\n\"chain_id\":\"velk-1\" , \"sequence\":\"7\",\"request\": { \"memo\" : \"hi\" , \"fee\" : [ 1 , 2 ] } ,"
           "\"raw_hex\":\"0a0b\",\"hash\":\"ABCD\",\"outcome\":null,\"abandoned_at_ms\":null,\"native_signature\":" +
           signature + " }\n\n\t ",
       compact},
      {"members in another order, optionals left out",
       "{\"native_signature\":" + signature + R"(,"hash":"ABCD","raw_hex":"0a0b","request":{"memo":"hi","fee":[1,2]},)" +
           R"("sequence":"7","chain_id":"velk-1","native_signer":")" + kSigner + R"(","kind":"cosmos","id":")" + kId +
           R"(","version":1})",
       compact},
      {"unknown members are skipped, whatever they hold",
       R"({"zz":{"deep":[{"x":1e999}],"x":-0},"note":"\u00e9",)" + compact.substr(1, compact.size() - 2) +
           R"(,"extra":[1,2,{"a":"b"}],"version_2":null})",
       compact},
      {"array form", array_form, compact},
      {"array form with white space", "[ " + array_form.substr(1, array_form.size() - 2) + " ]\n", compact},
      {"kind as an object naming the word", compact.substr(0, compact.find("\"cosmos\"")) + R"({ "cosmos" : null })" +
                                                compact.substr(compact.find("\"cosmos\"") + 8),
       compact},
      {"a repeated key inside a value keeps the later member",
       tx_head() + R"("request":{"memo":"lo","fee":[1,2],"memo":"hi"},"raw_hex":"0a0b","hash":"ABCD","outcome":null,"abandoned_at_ms":null,)" +
           R"("native_signature":")" + kSignature + R"("})",
       compact},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse_transaction_record(c.text);
    ASSERT_TRUE(read.ok()) << read.error();
    // The text comparison and the record comparison catch different faults: the first sees the
    // written form, the second the values held in memory.
    EXPECT_EQ(serialize_transaction_record(*read), c.written);
    EXPECT_TRUE(records_equal(*read, sample_transaction()));
  }
}

// A transaction record's creation time stands after the signature, only when the record has
// one, outside the signed payload; the array form has no place for it.
TEST(TransactionCreationTime, KeptBesideTheSignedMembers) {
  TransactionRecord dated = sample_transaction();
  // Written with digit separators here; the same value appears as 1765432100123 in the texts
  // below.
  dated.created_at_ms = 1'765'432'100'123;
  const std::string undated_text = serialize_transaction_record(sample_transaction());
  const std::string dated_text = serialize_transaction_record(dated);
  // Dropping the closing brace and appending the member shows that the rest of the record is
  // untouched by the time, and that the time comes after the signature.
  EXPECT_EQ(dated_text, undated_text.substr(0, undated_text.size() - 1) + R"(,"created_at_ms":1765432100123})");
  // The time can be added or removed without invalidating the signature, which also means that the
  // signature does not vouch for it.
  EXPECT_EQ(transaction_record_signing_bytes(dated), transaction_record_signing_bytes(sample_transaction()));

  struct Case {
    const char* name;
    std::string text;
    std::optional<std::uint64_t> created_at_ms;  // what reads back
    std::string written;
  };
  // The members without their braces, so that a case can place the time before or after them.
  const std::string body = undated_text.substr(1, undated_text.size() - 2);
  const std::string array_form = "[1,\"" + kId + "\",\"cosmos\",\"" + kSigner +
                                 R"(","velk-1","7",{"memo":"hi","fee":[1,2]},"0a0b","ABCD",null,null,")" + kSignature + "\"]";
  const Case cases[] = {
      {"a record written before the time was kept", undated_text, std::nullopt, undated_text},
      {"a dated record", dated_text, 1'765'432'100'123, dated_text},
      {"the time first, among white space", "{ \"created_at_ms\" : 1765432100123 ,\n" + body + "}", 1'765'432'100'123,
       dated_text},
      {"a null time reads as none and is left out", "{" + body + R"(,"created_at_ms":null})", std::nullopt, undated_text},
      {"the largest time", "{" + body + R"(,"created_at_ms":18446744073709551615})",
       std::numeric_limits<std::uint64_t>::max(), "{" + body + R"(,"created_at_ms":18446744073709551615})"},
      {"the array form of twelve values has none", array_form, std::nullopt, undated_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = parse_transaction_record(c.text);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->created_at_ms, c.created_at_ms);
    EXPECT_EQ(serialize_transaction_record(*read), c.written);
    // Checked for each text, whether or not it has a time, so the reader cannot let the time slip
    // into a signed member.
    EXPECT_EQ(transaction_record_signing_bytes(*read), transaction_record_signing_bytes(sample_transaction()));
  }

  // Only the start of the message is compared, because the column depends on the length of the
  // sample record. A repeated time is refused even when both values agree, and a thirteenth array
  // value counts as trailing characters rather than as a time.
  const std::pair<std::string, std::string> refused[] = {
      {"{" + body + R"(,"created_at_ms":"5"})", "invalid type: string \"5\", expected u64 at line 1 column "},
      {"{" + body + R"(,"created_at_ms":-1})", "invalid value: integer `-1`, expected u64 at line 1 column "},
      {"{" + body + R"(,"created_at_ms":5,"created_at_ms":5})", "duplicate field `created_at_ms` at line 1 column "},
      {array_form.substr(0, array_form.size() - 1) + ",5]", "trailing characters at line 1 column "},
      {"[1]", "invalid length 1, expected struct TransactionRecord with 12 elements at line 1 column "},
  };
  for (const auto& [text, error] : refused) {
    auto read = parse_transaction_record(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_TRUE(read.error().starts_with(error)) << read.error();
  }
}

TEST(ReadRecords, ValuesKeepTheirSortsAndKeysTheirByteOrder) {
  TransactionRecord tx = sample_transaction();
  // The numbers sit at the edges of their types: "u" is the largest unsigned 64-bit integer, "n"
  // the smallest signed one, and "o" is one more than "u" and no longer fits an integer. The last
  // member spells a letter and an emoji as escapes, the emoji as a surrogate pair.
  const std::string text = tx_head() +
                           R"("request":{"z":{"b":1,"a":[{"d":0,"c":1}]},"f":1.0,"g":1e300,"h":-0.0,"i":-0,)"
                           R"("u":18446744073709551615,"n":-9223372036854775808,"o":18446744073709551616,"e":"\u00e9\ud83d\ude00"},)"
                           R"("raw_hex":"0a0b","hash":"ABCD","outcome":null,"abandoned_at_ms":18446744073709551615,)" +
                           signature_tail();
  auto read = parse_transaction_record(text);
  ASSERT_TRUE(read.ok()) << read.error();
  const std::string written = serialize_transaction_record(*read);
  // Keys are sorted at each level, also inside the object held by the array. "o" has become the
  // float 1.8446744073709552e+19 and the bare -0 the float -0.0, since an integer zero has no
  // sign, while 1.0 keeps its fraction and does not collapse to 1.
  EXPECT_NE(written.find(R"("request":{"e":"é😀","f":1.0,"g":1e+300,"h":-0.0,"i":-0.0,)"
                         R"("n":-9223372036854775808,"o":1.8446744073709552e+19,"u":18446744073709551615,)"
                         R"("z":{"a":[{"c":1,"d":0}],"b":1}},)"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find(R"("abandoned_at_ms":18446744073709551615,)"), std::string::npos);

  // Written and read again: the floats are still floats, the integers integers.
  auto again = parse_transaction_record(written);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(records_equal(*again, *read));
  // Writing is stable after the first pass: a value that changed its form on the first read, such
  // as -0, does not change again.
  EXPECT_EQ(serialize_transaction_record(*again), written);
  const Json& request = again->request;
  // "i" and "o" looked like integers in the original text, but they were read as floats and have
  // to stay so.
  for (const char* key : {"f", "g", "h", "i", "o"}) EXPECT_TRUE(request[key].is_number_float()) << key;
  // The sign bit is tested directly because -0.0 compares equal to 0.0, so an equality check would
  // miss a lost sign.
  EXPECT_TRUE(std::signbit(request["h"].get<double>()));
  // This value is above the signed 64-bit maximum, so holding it as a signed integer would turn it
  // negative.
  EXPECT_TRUE(request["u"].is_number_unsigned());
  EXPECT_TRUE(request["n"].is_number_integer());
  EXPECT_EQ(again->abandoned_at_ms, std::numeric_limits<std::uint64_t>::max());
}

TEST(ReadRecords, OutcomeWithoutBlockHashMember) {
  // The outcome names its height before its code and has no block hash, so members are matched by
  // name and a missing hash is no error. A null request and empty texts are accepted as well.
  const std::string text = tx_head() + R"("request":null,"raw_hex":"","hash":"","outcome":{"height":"9","code":3},)" +
                           signature_tail();
  auto read = parse_transaction_record(text);
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_TRUE(read->outcome.has_value());
  EXPECT_EQ(read->outcome->code, 3u);
  EXPECT_EQ(read->outcome->height, "9");
  EXPECT_FALSE(read->outcome->block_hash.has_value());
  // The array form of an outcome is code, height, block hash. The null is needed here: unlike the
  // object form, this one has to give its three values.
  auto from_array = parse_transaction_record(tx_head() + R"("request":null,"raw_hex":"","hash":"","outcome":[3,"9",null],)" +
                                             signature_tail());
  ASSERT_TRUE(from_array.ok()) << from_array.error();
  EXPECT_TRUE(outcomes_equal(*from_array->outcome, *read->outcome));
}

TEST(ReadRecords, KindWordsAndObjects) {
  struct Case {
    std::string kind;
    OperationKind expected;
  };
  // A kind may be the bare word or an object whose single key is the word and whose value is null.
  // The last row escapes the b of "bond", so the key must be decoded before it is compared.
  const Case cases[] = {
      {R"("bond")", OperationKind::Bond},
      {R"("lp")", OperationKind::Lp},
      {R"("lp_join")", OperationKind::LpJoin},
      {R"({"lp":null})", OperationKind::Lp},
      {"{ \"lp_join\" :\nnull }", OperationKind::LpJoin},
      {R"({"\u0062ond":null})", OperationKind::Bond},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    OperationRecord op = sample_operation();
    op.kind = c.expected;
    const std::string compact = serialize_operation_record(op);
    // The number 7 is the length of "kind": with its quotes and colon, so the position is the
    // first character of the value. Together with the comma before "root" it marks the stretch
    // that is replaced by the spelling under test.
    const auto at = compact.find(R"("kind":)") + 7;
    const auto end = compact.find(",\"root\"");
    auto read = parse_operation_record(compact.substr(0, at) + c.kind + compact.substr(end));
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->kind, c.expected);
    EXPECT_EQ(serialize_operation_record(*read), compact);  // written back as the word
  }
}

TEST(ReadRecords, ReceiptsAndOptionalsReadAsAbsent) {
  OperationRecord op = sample_operation();
  const std::string compact = serialize_operation_record(op);
  // null in every optional position reads as absent, and the receipts are left out again.
  const std::string with_nulls = op_head() +
                                 R"("intent":{"amount":"5"},"admission_request":null,"admission_response":null,)"
                                 R"("abandoned_at_ms":null,"terminal_receipt":null,"funding_receipt":null,)" +
                                 signature_tail();
  auto read = parse_operation_record(with_nulls);
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_FALSE(read->terminal_receipt.has_value());
  EXPECT_FALSE(read->funding_receipt.has_value());
  // Reading nulls and writing the record drops the two receipt members, so the written text is
  // shorter than the one read, while the other optionals keep their null.
  EXPECT_EQ(serialize_operation_record(*read), compact);

  // The array form may end before the two receipts; the signature is last either way.
  const std::string values = "1,\"" + kId + "\",\"" + kSigner + "\",\"lp\",\"" + std::string(64, 'c') +
                             R"(",{"amount":"5"},null,null,null,)";
  // The receipts text carries its own trailing commas, so it can be placed between the first nine
  // values and the signature, even when it is empty.
  struct Case {
    std::string receipts;
    std::optional<Json> terminal, funding;
    bool ok;
  };
  const Case cases[] = {
      // Ten or eleven values: the signature sits where a receipt belongs, and is missing after it.
      {"", std::nullopt, std::nullopt, false},
      {"null,", std::nullopt, std::nullopt, false},
      {"null,null,", std::nullopt, std::nullopt, true},
      {R"({"t":1},"f",)", Json::parse(R"({"t":1})"), Json("f"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.receipts);
    const std::string text = "[" + values + c.receipts + "\"" + kSignature + "\"]";
    auto from_array = parse_operation_record(text);
    if (!c.ok) {
      ASSERT_FALSE(from_array.ok());
      // Both short rows give length 11. With ten values the signature is taken as the terminal
      // receipt and the funding receipt counts as absent; with eleven it is taken as the funding
      // receipt. Either way the first value found missing is the signature, at index 11, and the
      // position is the end of the text.
      EXPECT_EQ(from_array.error(), "invalid length 11, expected struct OperationRecord with 12 elements" +
                                        json_position_text(text, text.size()));
      continue;
    }
    ASSERT_TRUE(from_array.ok()) << from_array.error();
    EXPECT_EQ(from_array->terminal_receipt, c.terminal);
    EXPECT_EQ(from_array->funding_receipt, c.funding);
  }
  auto nulls = parse_operation_record("[" + values + "null,null,\"" + kSignature + "\"]");
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  // Null receipts in the array form come out the same as null or missing ones in the object form.
  EXPECT_EQ(serialize_operation_record(*nulls), compact);

  // The reader takes empty texts everywhere; whether they are acceptable is not its question.
  auto empty = parse_transaction_record(
      R"({"version":0,"id":"","kind":"evm","native_signer":"","chain_id":"","sequence":"","request":null,"raw_hex":"","hash":"","native_signature":""})");
  ASSERT_TRUE(empty.ok()) << empty.error();
  // The request is a required member whose value may be null, so it is held as a JSON null,
  // whereas the outcome was left out and is an empty optional.
  EXPECT_TRUE(empty->request.is_null());
  EXPECT_FALSE(empty->outcome.has_value());
}

// Gives opening brackets followed by as many closing ones, for example [[[]]] for a depth of 3.
std::string nested_arrays(int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); }

// Values that are kept are limited in depth, while skipped ones are not, so the place of a nested
// value decides whether the text is accepted.
TEST(ReadRecords, NestingCountsTheRecordAndItsValuesButNotSkippedMembers) {
  const auto tx_with_request = [](const std::string& request, const std::string& extra) {
    return tx_head() + "\"request\":" + request + R"(,"raw_hex":"0a0b","hash":"ABCD",)" + extra + signature_tail();
  };
  // The record is level 1: a request of 126 levels reaches 127.
  EXPECT_TRUE(parse_transaction_record(tx_with_request(nested_arrays(126), "")).ok());
  // One level more than the request above: the record's own level and 127 arrays make 128, which
  // is refused.
  const std::string too_deep = tx_with_request(nested_arrays(127), "");
  auto refused = parse_transaction_record(too_deep);
  ASSERT_FALSE(refused.ok());
  // The search finds the first bracket of the run, and 126 further on stands the 127th, the one
  // that crosses the limit. The error position counts that bracket as read, hence the 1 added
  // below.
  const std::size_t last_open = too_deep.find("[[") + 126;
  EXPECT_EQ(refused.error(), "recursion limit exceeded" + json_position_text(too_deep, last_open + 1));
  // So is the array form's own array.
  EXPECT_FALSE(parse_transaction_record("[1,\"\",\"evm\",\"\",\"\",\"\"," + nested_arrays(127) + "]").ok());
  // An unknown member is skipped at any depth, as long as it is well-formed.
  const std::string deep(200000, '[');
  // At 200000 levels a skip that called itself for each level would risk running out of stack, so
  // this also guards the way skipping is done.
  EXPECT_TRUE(parse_transaction_record(tx_with_request("null", "\"skipped\":" + deep + std::string(200000, ']') + ",")).ok());
  // Skipping still checks the form: after the last open bracket comes a comma where a value should
  // begin.
  auto unclosed = parse_transaction_record(tx_with_request("null", "\"skipped\":" + deep + ","));
  ASSERT_FALSE(unclosed.ok());
  EXPECT_NE(unclosed.error().find("expected value"), std::string::npos) << unclosed.error();
}

// The messages are compared in full, so a change of wording, position or order of checks fails
// here. Columns count the bytes read on the current line, so a fault at a line break itself is
// reported as column 0 of the next line.
TEST(ReadRecords, FailureTexts) {
  using Parse = std::function<Result<bool>(const std::string&)>;
  // The two parsers return different record types. Wrapping them to give a plain bool or the error
  // text lets one table drive both.
  const Parse tx = [](const std::string& text) -> Result<bool> {
    auto r = parse_transaction_record(text);
    if (!r) return err(r.error());
    return true;
  };
  const Parse op = [](const std::string& text) -> Result<bool> {
    auto r = parse_operation_record(text);
    if (!r) return err(r.error());
    return true;
  };
  // The parser is held by pointer, so the two wrappers above must outlive the table.
  struct Case {
    const Parse* parse;
    std::string text;
    std::string error;
  };
  // Nine values, ending just before the receipts. Missing receipts are no fault in themselves, so
  // the reader goes on to the signature and reports length 11, not 9. Cutting one more value
  // removes the abandonment time, which the array form requires, and gives length 8.
  const std::string op9 = R"([1,"","","lp","",null,null,null,null])";
  // Left without its closing bracket so that a case can add a further value, a stray comma or the
  // bracket followed by more text. Cutting at the last comma removes the signature and leaves
  // eleven values.
  const std::string tx12 = R"([1,"","cosmos","","","",null,"","",null,null,"")";
  // A value is checked as it is met and missing members after the closing brace, so a bad outcome
  // is reported although "version" is missing too. For numbers, an integer out of range is an
  // invalid value and another sort an invalid type; 18446744073709551616 falls in the second
  // group, having been read as a float. A repeated field is reported at the end of its second key:
  // 13 bytes of {"version":1, and 9 of "version" make column 22.
  const std::vector<Case> cases = {
      // No value, or a value that is no record.
      {&tx, "", "EOF while parsing a value at line 1 column 0"},
      {&tx, " \n\t", "EOF while parsing a value at line 2 column 1"},
      {&tx, R"("x")", "invalid type: string \"x\", expected struct TransactionRecord at line 1 column 3"},
      {&op, "null", "invalid type: null, expected struct OperationRecord at line 1 column 4"},
      {&op, "5 ", "invalid type: integer `5`, expected struct OperationRecord at line 1 column 1"},
      {&tx, "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {&tx, R"({"outcome":"x"})", "invalid type: string \"x\", expected struct TransactionOutcome at line 1 column 14"},
      {&tx, R"({"outcome":true})", "invalid type: boolean `true`, expected struct TransactionOutcome at line 1 column 15"},
      // Required keys, in field order.
      {&tx, "{}", "missing field `version` at line 1 column 2"},
      {&tx, R"({"version":1})", "missing field `id` at line 1 column 13"},
      {&op, "{\"id\":\"\",\n\"version\":1\n}", "missing field `native_signer` at line 3 column 1"},
      {&tx, R"({"outcome":{"code":0}})", "missing field `height` at line 1 column 21"},
      // A field twice, whatever its value.
      {&tx, R"({"version":1,"version":1})", "duplicate field `version` at line 1 column 22"},
      {&tx, R"({"outcome":null,"outcome":null})", "duplicate field `outcome` at line 1 column 25"},
      {&op, R"({"terminal_receipt":1,"x":2,"terminal_receipt" :1})", "duplicate field `terminal_receipt` at line 1 column 46"},
      // Short arrays.
      {&tx, "[]", "invalid length 0, expected struct TransactionRecord with 12 elements at line 1 column 2"},
      {&tx, tx12.substr(0, tx12.rfind(',')) + "]",
       "invalid length 11, expected struct TransactionRecord with 12 elements at line 1 column 45"},
      {&op, op9, "invalid length 11, expected struct OperationRecord with 12 elements at line 1 column 37"},
      {&op, op9.substr(0, op9.size() - 1) + ",{}]",
       "invalid length 11, expected struct OperationRecord with 12 elements at line 1 column 40"},
      {&op, op9.substr(0, op9.rfind(',')) + "]", "invalid length 8, expected struct OperationRecord with 12 elements at line 1 column 32"},
      {&tx, R"({"outcome":[0]})", "invalid length 1, expected struct TransactionOutcome with 3 elements at line 1 column 14"},
      // Kinds.
      {&op, R"({"kind":"Bond"})", "unknown variant `Bond`, expected one of `bond`, `lp`, `lp_join` at line 1 column 14"},
      {&tx, R"({"kind":"EVM"})", "unknown variant `EVM`, expected `cosmos` or `evm` at line 1 column 13"},
      {&tx, R"({"kind":{"bitcoin":null}})", "unknown variant `bitcoin`, expected `cosmos` or `evm` at line 1 column 18"},
      {&op, R"({"kind":5})", "expected value at line 1 column 9"},
      {&op, R"({"kind":["lp"]})", "expected value at line 1 column 9"},
      {&op, R"({"kind":null})", "expected value at line 1 column 9"},
      {&op, R"({"kind":{"lp":null,"bond":null}})", "expected value at line 1 column 18"},
      {&op, R"({"kind":{"lp":1}})", "invalid type: integer `1`, expected unit at line 1 column 15"},
      {&op, R"({"kind":{"lp":{}}})", "invalid type: map, expected unit at line 1 column 14"},
      {&op, R"({"kind":{}})", "expected value at line 1 column 10"},
      {&op, R"({"kind":{7:null}})", "invalid type: integer `7`, expected variant identifier at line 1 column 10"},
      {&op, R"({"kind":{"lp" null}})", "expected `:` at line 1 column 15"},
      {&op, R"({"kind":{"lp":null)", "EOF while parsing an object at line 1 column 18"},
      {&op, R"({"kind":)", "EOF while parsing a value at line 1 column 8"},
      // Numbers.
      {&tx, R"({"version":"1"})", "invalid type: string \"1\", expected u32 at line 1 column 14"},
      {&tx, R"({"version":1.0})", "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
      {&tx, R"({"version":1e3})", "invalid type: floating point `1000.0`, expected u32 at line 1 column 14"},
      {&tx, R"({"version":-0})", "invalid type: floating point `-0.0`, expected u32 at line 1 column 13"},
      {&tx, R"({"version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 13"},
      {&tx, R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
      {&tx, R"({"version":[1]})", "invalid type: sequence, expected u32 at line 1 column 11"},
      {&tx, R"({"version":null})", "invalid type: null, expected u32 at line 1 column 15"},
      {&tx, R"({"outcome":{"code":-5}})", "invalid value: integer `-5`, expected u32 at line 1 column 21"},
      {&tx, R"({"abandoned_at_ms":"5"})", "invalid type: string \"5\", expected u64 at line 1 column 22"},
      {&op, R"({"abandoned_at_ms":18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 39"},
      {&op, R"({"abandoned_at_ms":{}})", "invalid type: map, expected u64 at line 1 column 19"},
      {&tx, R"({"version":1e400})", "number out of range at line 1 column 16"},
      // Texts.
      {&tx, R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {&tx, R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {&op, R"({"root":[1]})", "invalid type: sequence, expected a string at line 1 column 8"},
      {&tx, R"({"outcome":{"code":0,"height":"1","block_hash":5}})", "invalid type: integer `5`, expected a string at line 1 column 48"},
      {&tx, "{\n  \"version\": 1,\n  \"id\": 7\n}", "invalid type: integer `7`, expected a string at line 3 column 9"},
      // After the record.
      {&tx, tx12 + R"(,"x"])", "trailing characters at line 1 column 49"},
      {&tx, tx12 + ",]", "trailing comma at line 1 column 49"},
      {&tx, tx12 + "] x", "trailing characters at line 1 column 50"},
      {&tx, tx12 + "]{}", "trailing characters at line 1 column 49"},
      // The JSON reader's own faults.
      {&tx, R"({"version":1,})", "trailing comma at line 1 column 14"},
      {&tx, R"({"version":1 "id":""})", "expected `,` or `}` at line 1 column 14"},
      {&tx, R"({"version":1,5:1})", "key must be a string at line 1 column 14"},
      {&tx, R"({"id":"a)", "EOF while parsing a string at line 1 column 8"},
      {&tx, "{\"id\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {&tx, "{\"id\":\"\xFF\"}", "invalid unicode code point at line 1 column 9"},
      {&tx, R"({"id":"\q"})", "invalid escape at line 1 column 9"},
      {&tx, R"({"outcome":nul})", "expected ident at line 1 column 15"},
      {&tx, R"({"request":[1,]})", "trailing comma at line 1 column 15"},
      {&tx, R"({"skipped":{"a":[1,}]})", "expected value at line 1 column 20"},
      {&tx, R"({"skipped":"\ud800"})", "unexpected end of hex escape at line 1 column 19"},
      {&tx, "{\"skipped\":\"\xC3\"}", "invalid unicode code point at line 1 column 14"},
      {&tx, R"({"skipped":01})", "invalid number at line 1 column 13"},
      {&tx, R"({"skipped" 1})", "expected `:` at line 1 column 12"},
      {&tx, R"({"skipped":1)", "EOF while parsing an object at line 1 column 12"},
  };
  for (const auto& c : cases) {
    auto r = (*c.parse)(c.text);
    // Stops the test when a text is accepted, because there is then no error to compare.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// Equality goes by the values held and not by their spelling, yet it keeps integers and floats
// apart, since they are written differently and would give different signing bytes.
TEST(RecordEquality, JsonValuesCompareStructurally) {
  const TransactionRecord base = sample_transaction();
  struct Case {
    const char* name;
    std::function<void(TransactionRecord&)> change;
    bool equal;
  };
  // The JSON library's own comparison treats 1 and 1.0 as equal, so records_equal has to be
  // stricter than that, while still matching signed and unsigned integers of the same value. An
  // added member counts even when it holds null, and so does the creation time, although it is not
  // signed.
  const Case cases[] = {
      {"same", [](TransactionRecord&) {}, true},
      {"member order plays no part", [](TransactionRecord& r) { r.request = Json::parse(R"({"memo":"hi","fee":[1,2]})"); }, true},
      {"an integer held signed equals the same one read", [](TransactionRecord& r) { r.request["fee"][0] = std::uint64_t{1}; }, true},
      {"1 and 1.0 differ", [](TransactionRecord& r) { r.request["fee"][0] = 1.0; }, false},
      {"array order counts", [](TransactionRecord& r) { r.request["fee"] = Json::array({2, 1}); }, false},
      {"an extra member", [](TransactionRecord& r) { r.request["x"] = nullptr; }, false},
      {"no outcome and an outcome", [](TransactionRecord& r) { r.outcome = TransactionOutcome{0, "1", std::nullopt}; }, false},
      {"another kind", [](TransactionRecord& r) { r.kind = TransactionKind::Evm; }, false},
      {"abandoned", [](TransactionRecord& r) { r.abandoned_at_ms = 5; }, false},
      {"another signature", [](TransactionRecord& r) { r.native_signature += "0"; }, false},
      {"a creation time", [](TransactionRecord& r) { r.created_at_ms = 5; }, false},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one change from carrying over into the next.
    TransactionRecord changed = base;
    c.change(changed);
    EXPECT_EQ(records_equal(base, changed), c.equal) << c.name;
  }
  // Hashes are compared as text, so "ab" and "AB" differ although they would name the same bytes
  // in hex.
  EXPECT_TRUE(outcomes_equal({1, "2", "ab"}, {1, "2", "ab"}));
  EXPECT_FALSE(outcomes_equal({1, "2", "ab"}, {1, "2", "AB"}));
  EXPECT_FALSE(outcomes_equal({1, "2", "ab"}, {1, "2", std::nullopt}));
  EXPECT_FALSE(outcomes_equal({1, "2", std::nullopt}, {0, "2", std::nullopt}));

  OperationRecord op = sample_operation();
  OperationRecord other = op;
  other.terminal_receipt = Json(nullptr);  // present, though null
  // The written text gives this receipt as null, and null reads back as absent, so such a record
  // does not equal itself after a round trip.
  EXPECT_FALSE(records_equal(op, other));
  // Resets the copy, so that the next comparison fails on the intent alone: the number 5 against
  // the text "5".
  other = op;
  other.intent = Json{{"amount", 5}};
  EXPECT_FALSE(records_equal(op, other));
}

}  // namespace
}  // namespace velk::journal
