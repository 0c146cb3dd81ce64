// The canonical readers of chain data: base64, hex, event attributes, channels, the chain's JSON
// form, packet search terms and the schema-less protobuf field list.

#include <gtest/gtest.h>

#include <fstream>

#include <string>
#include <vector>

#include "app/chain_proofs/receipts.hpp"

namespace velk::chain_proofs {
namespace {

Bytes hex(std::string_view text) { return from_hex(text).value(); }

// Takes any JSON as the attributes, so a case can pass an object where an array belongs. A braced
// list arrives as an array, which makes {"msg_index"} an array holding one plain string.
Json event_with(Json attributes) { return Json{{"type", "send_packet"}, {"attributes", std::move(attributes)}}; }

// Key and value are JSON rather than strings, so that cases can supply a number for either.
Json attribute(Json key, Json value) { return Json{{"key", std::move(key)}, {"value", std::move(value)}, {"index", true}}; }

TEST(DecodeReceiptBase64, PaddedCanonicalTextOnly) {
  EXPECT_EQ(decode_receipt_base64("aGk").error(), "invalid receipt base64");
  // "aGl=" would give the same two bytes as "aGk=", but its last digit leaves a non-zero bit below
  // the second byte. Refusing it keeps one text for each byte string.
  EXPECT_EQ(decode_receipt_base64("aGl=").error(), "invalid receipt base64");
  EXPECT_EQ(decode_receipt_base64("aG k=").error(), "invalid receipt base64");
  EXPECT_EQ(*decode_receipt_base64("aGk="), (Bytes{'h', 'i'}));
  // Empty text is valid input and gives zero bytes, not an error.
  EXPECT_EQ(*decode_receipt_base64(""), Bytes{});
}

// A plain key must have a string value even when its name is then dropped, as "other" with the
// number 5 shows. A base64 key of an unlisted name is skipped before its value is decoded. A name
// that appears once plain and once in base64 counts as a duplicate, so neither form can override
// the other.
TEST(ReadReceiptAttributes, PlainAndBase64FormsOfTheKeptNames) {
  struct Case {
    const char* name;
    Json event;
    std::string error;                                   // empty: accepted
    // Listed in key order, not in the order of the event: packet_data comes before packet_sequence
    // although the event has them the other way round.
    std::vector<std::pair<std::string, std::string>> kept;  // when accepted
  } cases[] = {
      {"base64 msg_index", event_with({attribute("bXNnX2luZGV4", "MQ==")}), "", {{"msg_index", "1"}}},
      {"both forms of msg_index",
       event_with({attribute("bXNnX2luZGV4", "MQ=="), attribute("msg_index", "1")}),
       "duplicate receipt attribute",
       {}},
      {"plain kept and dropped names",
       event_with({attribute("packet_sequence", "7"), attribute("other", ""), attribute("packet_data", "")}),
       "",
       {{"packet_data", ""}, {"packet_sequence", "7"}}},
      {"unlisted key with a number", event_with({attribute("other", 5)}), "invalid attribute value", {}},
      {"kept key without value", event_with({Json{{"key", "success"}}}), "invalid attribute value", {}},
      {"msg_index with a leading blank", event_with({attribute(" msg_index", "1")}), "join key missing or malformed", {}},
      {"empty key", event_with({attribute("", "1")}), "join key missing or malformed", {}},
      {"key not a string", event_with({attribute(1, "1")}), "join key missing or malformed", {}},
      {"element not an object", event_with({"msg_index"}), "join key missing or malformed", {}},
      // "b3RoZXI=" is "other": skipped although its value is no base64.
      {"base64 key of an unlisted name", event_with({attribute("b3RoZXI=", "not base64!")}), "", {}},
      {"base64 kept key with a bad value", event_with({attribute("bXNnX2luZGV4", "MQ")}), "invalid receipt base64", {}},
      // "/w==" is the byte FF.
      {"base64 kept key with a non-UTF-8 value", event_with({attribute("bXNnX2luZGV4", "/w==")}), "bad value UTF-8", {}},
      {"no attributes", Json{{"type", "send_packet"}}, "missing receipt attributes", {}},
      {"attributes not an array", event_with(Json::object()), "missing receipt attributes", {}},
      {"empty attributes", event_with(Json::array()), "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_receipt_attributes(c.event);
    if (!c.error.empty()) {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), c.error);
      continue;
    }
    ASSERT_TRUE(read.ok()) << read.error();
    // Copying into a vector of pairs compares names, values, count and order in one step, so an
    // attribute that should have been dropped also fails the case.
    const std::vector<std::pair<std::string, std::string>> kept(read->begin(), read->end());
    EXPECT_EQ(kept, c.kept);
  }
}

// The hex form is mandatory and must be non-empty lower case; "7b7d" stands for the two bytes
// "{}". Where the raw form is present it has to match those bytes exactly, so "{ }" with a blank
// conflicts.
TEST(ReceiptHexBytes, LowerCaseHexAgreeingWithTheRawForm) {
  struct Case {
    ReceiptAttributes attributes;
    // When false, a missing raw form is accepted and the hex alone supplies the bytes. When true,
    // the same input is an error.
    bool raw_required;
    std::string error;
  } cases[] = {
      {{{"packet_data_hex", "7b7d"}, {"packet_data", "{}"}}, true, ""},
      {{{"packet_data_hex", "7b7d"}}, false, ""},
      {{{"packet_data_hex", "7b7d"}}, true, "receipt raw bytes missing"},
      {{{"packet_data_hex", "7B7D"}, {"packet_data", "{}"}}, true, "noncanonical receipt hex"},
      {{{"packet_data_hex", ""}}, false, "noncanonical receipt hex"},
      {{{"packet_data_hex", "7b7"}}, false, "bad receipt hex"},
      {{{"packet_data_hex", "7g7d"}}, false, "bad receipt hex"},
      {{{"packet_data_hex", "7b7d"}, {"packet_data", "{ }"}}, true, "receipt raw and hex bytes conflict"},
      {{{"packet_data", "{}"}}, true, "receipt packet_data_hex missing"},
  };
  for (const Case& c : cases) {
    // The cases have no names, so the expected error labels them; the two accepted ones are traced
    // with an empty label.
    SCOPED_TRACE(c.error);
    auto bytes = receipt_hex_bytes(c.attributes, "packet_data_hex", "packet_data", c.raw_required);
    if (c.error.empty()) {
      ASSERT_TRUE(bytes.ok()) << bytes.error();
      EXPECT_EQ(*bytes, (Bytes{'{', '}'}));
    } else {
      ASSERT_FALSE(bytes.ok());
      EXPECT_EQ(bytes.error(), c.error);
    }
  }
}

// The largest accepted number is 18446744073709551615, which is 2^64 - 1, and one more is refused.
// A much longer run of digits gets a different error, so the two overflow cases must stay
// distinct. Leading zeros, signs and a missing number are refused, which leaves one spelling for
// each channel.
TEST(CheckReceiptChannel, ChannelAndACanonicalSixtyFourBitNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"channel-0", ""},
      {"channel-18446744073709551615", ""},
      {"channel-18446744073709551616", "channel exceeds uint64"},
      {"chan-1", "receipt channel malformed"},
      {"channel", "receipt channel malformed"},
      {"channel-", "Bridge delivery receipt channel is not canonical"},
      {"channel-01", "Bridge delivery receipt channel is not canonical"},
      {"channel-+1", "Bridge delivery receipt channel is not canonical"},
      {"channel-999999999999999999999999999999999999999999", "Bridge delivery receipt channel exceeds native bounds"},
  };
  for (const auto& [channel, error] : cases) {
    SCOPED_TRACE(channel);
    auto checked = check_receipt_channel(channel);
    if (*error == '\0') {
      EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), error);
    }
  }
}

TEST(ChainJsonText, CompactSortedWithTheChainsEscapes) {
  EXPECT_EQ(chain_json_text(Json{{"result", "<&>"}}), R"({"result":"\u003c\u0026\u003e"})");
  // Keys come out sorted whatever order they were built in, here "b" before "a", while array
  // elements keep their positions.
  EXPECT_EQ(chain_json_text(Json{{"b", 1}, {"a", Json::array({true, nullptr, -2})}}), R"({"a":[true,null,-2],"b":1})");
  EXPECT_EQ(chain_json_text(Json("\"\\\b\f\n\r\t\x01\x1f\x7f")), R"("\"\\\b\f\n\r\t\u0001\u001f)" "\x7f\"");
  // The two line separators are escaped, while other non-ASCII text such as the accented letter
  // stays as UTF-8.
  EXPECT_EQ(chain_json_text(Json("\u2028\u2029\u00e9")), "\"\\u2028\\u2029\u00e9\"");
}

TEST(EventSelection, SendPacketEventsAndOneMessage) {
  const Json events = Json::array({Json{{"type", "send_packet"}, {"n", 1}}, Json{{"type", "message"}},
                                   Json{{"type", Json::array({"send_packet"})}}, Json{{"n", 4}},
                                   Json{{"type", "send_packet"}, {"n", 5}}});
  auto listed = receipt_events(events);
  ASSERT_TRUE(listed.ok());
  // Only an event whose type is the string "send_packet" counts. An array holding that string,
  // another type and a missing type are passed over without an error, and the numbers in "n" show
  // which two events were taken.
  const auto sent = read_send_packet_events(*listed);
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ((*sent[0])["n"], 1);
  EXPECT_EQ((*sent[1])["n"], 5);
  EXPECT_EQ(receipt_events(Json::object()).error(), "receipt events missing");

  std::vector<ReceiptAttributes> maps = {{{"msg_index", "0"}}, {{"msg_index", "1"}}, {{"module", "x"}},
                                         {{"msg_index", "01"}}, {{"msg_index", "1"}, {"module", "y"}}};
  // Filters the list in place and compares msg_index as text, so "01" does not match "1", and a
  // map without msg_index is dropped. Of the five maps the second and the fifth remain, in their
  // old order.
  retain_message_events(maps, "1");
  ASSERT_EQ(maps.size(), 2U);
  EXPECT_EQ(maps[1].at("module"), "y");
}

TEST(CollectRecvPacketTerms, FiveTermsWithValuesVerbatim) {
  ReceiptAttributes packet = {{"packet_sequence", "7"},        {"packet_src_port", "icacontroller-x"},
                              {"packet_src_channel", "channel-1"}, {"packet_dst_port", "icahost"},
                              {"packet_dst_channel", "channel-2"}, {"packet_data", "{}"}};
  // packet_data is present in the input but gives no term, since the search identifies a packet by
  // its sequence and its two port and channel pairs.
  auto terms = collect_recv_packet_terms(packet);
  ASSERT_TRUE(terms.ok());
  EXPECT_EQ(*terms, (std::vector<std::string>{"recv_packet.packet_sequence='7'",
                                              "recv_packet.packet_src_port='icacontroller-x'",
                                              "recv_packet.packet_src_channel='channel-1'",
                                              "recv_packet.packet_dst_port='icahost'",
                                              "recv_packet.packet_dst_channel='channel-2'"}));
  EXPECT_EQ(collect_packet_terms(packet, "acknowledge_packet")->front(), "acknowledge_packet.packet_sequence='7'");
  // With both ports gone the error names the source port, which pins the order in which the
  // attributes are looked up.
  packet.erase("packet_src_port");
  packet.erase("packet_dst_port");
  EXPECT_EQ(collect_recv_packet_terms(packet).error(), "receipt packet_src_port missing");
}

// A tag holds the field number times eight plus the wire type. 0d, 09 and 0b are field 1 with
// types 5, 1 and 3, while the decoder takes only 0 and 2. 0a056162 promises five bytes and has
// two, and 088000 spells zero in two bytes where one would do. The last case gives a huge length,
// which must be refused without an offset sum wrapping round.
TEST(DecodeProofFields, FieldsInWireOrderUnderStrictRules) {
  const std::pair<const char*, const char*> refused[] = {
      {"0a056162", "truncated bond proof"},
      {"00", "bad bond proof tag"},
      {"0d", "unexpected bond proof wire type"},
      {"09", "unexpected bond proof wire type"},
      {"0b", "unexpected bond proof wire type"},
      {"088000", "noncanonical join protobuf"},
      {"08", "truncated join protobuf"},
      {"0affffffffffffffffff01", "truncated bond proof"},
  };
  for (const auto& [bytes, error] : refused) {
    SCOPED_TRACE(bytes);
    auto fields = decode_proof_fields(hex(bytes));
    ASSERT_FALSE(fields.ok());
    EXPECT_EQ(fields.error(), error);
  }
  // 08 is field 1 as a number, and 96 01 is 0x16 + (1 << 7) = 22 + 128 = 150. The bytes made by
  // hex() are gone after this statement, which is harmless here because only numbers are read from
  // the list.
  auto one = decode_proof_fields(hex("089601"));
  ASSERT_TRUE(one.ok());
  ASSERT_EQ(one->size(), 1U);
  EXPECT_EQ((*one)[0].number, 1U);
  EXPECT_FALSE((*one)[0].length_delimited);
  EXPECT_EQ((*one)[0].value, 150U);
  EXPECT_EQ(*proof_number_field(*one), 150U);

  std::string repeated;
  // Each "0800" is one complete field, number 1 with value 0, so 128 repeats sit exactly at the
  // limit and one more exceeds it. Repeats are fine for the decoder; the lookups by field number
  // are what refuse them.
  for (int i = 0; i < 128; ++i) repeated += "0800";
  EXPECT_EQ(decode_proof_fields(hex(repeated))->size(), 128U);
  EXPECT_EQ(decode_proof_fields(hex(repeated + "0800")).error(), "too many bond proof fields");

  // A field number above protobuf's own limit is kept, as the chain's bytes carry it.
  const Bytes mixed = hex("0a026869" "1203616263" "1203646566" "f8ffffff0f05" "1800");
  // The bytes hold field 1 with "hi", field 2 twice, a field with a five-byte tag and the value 5,
  // and field 3 with the number 0. The long tag decodes to FFFFFFF8, which gives number 1FFFFFFF
  // and wire type 0.
  auto fields = decode_proof_fields(mixed);
  ASSERT_TRUE(fields.ok()) << fields.error();
  ASSERT_EQ(fields->size(), 5U);
  EXPECT_EQ((*fields)[3].number, 0x1FFFFFFFULL);
  const auto bytes = proof_bytes_field(*fields, 1);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(to_hex(*bytes), "6869");
  // The result points into the input, two bytes in, after the tag and the length. It is a view and
  // not a copy, so the input must outlive both the field list and the bytes taken from it.
  EXPECT_EQ(bytes->data(), mixed.data() + 2);
  // A repeated field and an absent one share one error, because the lookup demands exactly one
  // match. Field 2 occurs twice here and field 7 not at all.
  EXPECT_EQ(proof_bytes_field(*fields, 2).error(), "missing/duplicate bond proof field");
  EXPECT_EQ(proof_bytes_field(*fields, 7).error(), "missing/duplicate bond proof field");
  EXPECT_EQ(proof_bytes_field(*fields, 3).error(), "wrong bond proof field type");
  // Without a field number the lookup reads field 1, which holds bytes in this message and a
  // number in the earlier one.
  EXPECT_EQ(proof_number_field(*fields).error(), "wrong bond proof number type");
  EXPECT_EQ(proof_number_field(*decode_proof_fields(hex("08010802"))).error(), "missing/duplicate bond proof number");
}

// The top-level fields protoc --decode_raw lists for the same bytes (frozen fixture).
TEST(DecodeProofFields, AgreesWithProtocDecodeRaw) {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/bond/bond_fixture.json");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const Json lists = parse_json(text).value()["field_lists"];
  // Guards against a fixture with few or no messages, for which the loop below would pass while
  // checking little or nothing.
  ASSERT_GE(lists.size(), 5U);
  for (const Json& message : lists) {
    SCOPED_TRACE(message["hex"].get<std::string>());
    auto fields = decode_proof_fields(hex(message["hex"].get<std::string>()));
    ASSERT_TRUE(fields.ok()) << fields.error();
    ASSERT_EQ(fields->size(), message["fields"].size());
    for (std::size_t i = 0; i < fields->size(); ++i) {
      const ProofField& field = (*fields)[i];
      EXPECT_EQ(field.number, message["fields"][i][0].get<std::uint64_t>());
      const std::string expected = message["fields"][i][1].get<std::string>();
      // A length-delimited field is compared by its kind alone, as the word "bytes", and a number
      // by its decimal text. The contents of byte fields are not compared here.
      EXPECT_EQ(field.length_delimited ? "bytes" : std::to_string(field.value), expected);
    }
  }
}

}  // namespace
}  // namespace velk::chain_proofs
