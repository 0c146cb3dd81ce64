// The summary lines of an approval, the directional-text refusal and the dialog's layout.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/review/native_review.hpp"

namespace velk::review {
namespace {

Json parse(const char* text) { return Json::parse(text); }

TEST(NativeReviewText, EvmLayout) {
  struct Case {
    const char* name;
    const char* request;
    const char* expected;
  } cases[] = {
      {"contract call with fee",
       R"({"to":"0xabc","value":"5","data":"0x1234567890abcd","gas_limit":"21000","max_fee_per_gas":"+3"})",
       "Wallet: W\nChain: not specified\nAction: Contract call\nDestination: 0xabc\nValue (base units): 5\n"
       "Method: 0x12345678\nMaximum network fee (base units): 63000"},
      {"bare 0x data, numeric gas limit",
       R"({"chain_id":"1","to":"0xabc","value":"5","data":"0x","gas_limit":21000,"max_fee_per_gas":"3"})",
       "Wallet: W\nChain: 1\nAction: Native coin transfer\nDestination: 0xabc\nValue (base units): 5"},
      {"no data at all",
       R"({"chain_id":"137","to":"0xdef","value":"0","gas_limit":"2","max_fee_per_gas":"4"})",
       "Wallet: W\nChain: 137\nAction: Native coin transfer\nDestination: 0xdef\nValue (base units): 0\n"
       "Maximum network fee (base units): 8"},
      {"empty data, missing fields",
       R"({"data":""})",
       "Wallet: W\nChain: not specified\nAction: Native coin transfer\nDestination: not specified\n"
       "Value (base units): not specified"},
      {"short data is shown whole",
       R"({"data":"0xabcd"})",
       "Wallet: W\nChain: not specified\nAction: Contract call\nDestination: not specified\n"
       "Value (base units): not specified\nMethod: 0xabcd"},
      {"tenth byte inside a character shows all of it",
       "{\"data\":\"0x1234567\xC3\xA9zz\"}",
       "Wallet: W\nChain: not specified\nAction: Contract call\nDestination: not specified\n"
       "Value (base units): not specified\nMethod: 0x1234567\xC3\xA9zz"},
      {"tenth byte starting a character is cut there",
       "{\"data\":\"0x12345678\xC3\xA9zz\"}",
       "Wallet: W\nChain: not specified\nAction: Contract call\nDestination: not specified\n"
       "Value (base units): not specified\nMethod: 0x12345678"},
      {"read from tx",
       R"({"tx":{"chain_id":"1","to":"0x1","value":"2"},"chain_id":"999"})",
       "Wallet: W\nChain: 1\nAction: Native coin transfer\nDestination: 0x1\nValue (base units): 2"},
      {"bad amounts give no fee line",
       R"({"data":"0x","gas_limit":"-1","max_fee_per_gas":"3"})",
       "Wallet: W\nChain: not specified\nAction: Native coin transfer\nDestination: not specified\n"
       "Value (base units): not specified"},
      {"lone plus",
       R"({"data":"0x","gas_limit":"+","max_fee_per_gas":"3"})",
       "Wallet: W\nChain: not specified\nAction: Native coin transfer\nDestination: not specified\n"
       "Value (base units): not specified"},
      {"128-bit product fits",
       R"({"data":"0x","gas_limit":"18446744073709551616","max_fee_per_gas":"18446744073709551615"})",
       "Wallet: W\nChain: not specified\nAction: Native coin transfer\nDestination: not specified\n"
       "Value (base units): not specified\nMaximum network fee (base units): 340282366920938463444927863358058659840"},
      {"product overflows 128 bits",
       R"({"data":"0x","gas_limit":"18446744073709551616","max_fee_per_gas":"18446744073709551616"})",
       "Wallet: W\nChain: not specified\nAction: Native coin transfer\nDestination: not specified\n"
       "Value (base units): not specified"},
      {"factor itself overflows",
       R"({"data":"0x","gas_limit":"340282366920938463463374607431768211456","max_fee_per_gas":"0"})",
       "Wallet: W\nChain: not specified\nAction: Native coin transfer\nDestination: not specified\n"
       "Value (base units): not specified"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(native_review_text(parse(c.request), "W", true), c.expected) << c.name;
  }
}

TEST(NativeReviewText, CosmosLayout) {
  struct Case {
    const char* name;
    const char* request;
    const char* expected;
  } cases[] = {
      {"send without fee keys",
       R"({"chain_id":"velk-1","intent":{"kind":"send","receiver":"R","amount":"7"}})",
       "Wallet: W\nChain: velk-1\nAction: send\nRecipient: R\nAmount (base units): 7 \n"
       "Network fee (base units): not specified not specified"},
      {"intent without kind",
       R"({"chain_id":"velk-1","intent":{"receiver":"R"},"fee_amount":"5","fee_denom":"uvelk"})",
       "Wallet: W\nChain: velk-1\nAction: approve the exact Sorvat intent below"},
      {"kind that is not a string",
       R"({"intent":{"kind":3}})",
       "Wallet: W\nChain: not specified\nAction: approve the exact Sorvat intent below"},
      {"no intent: two lines",
       R"({"chain_id":"c"})",
       "Wallet: W\nChain: c"},
      {"to before receiver, denom and fee",
       R"({"chain_id":"c","fee_amount":"500","fee_denom":"uvelk",
           "intent":{"kind":"ibc","to":"T","receiver":"R","amount":"9","denom":"uatom"}})",
       "Wallet: W\nChain: c\nAction: ibc\nRecipient: T\nAmount (base units): 9 uatom\nNetwork fee (base units): 500 uvelk"},
      {"a to of another type hides the receiver",
       R"({"intent":{"kind":"k","to":5,"receiver":"R"}})",
       "Wallet: W\nChain: not specified\nAction: k\nNetwork fee (base units): not specified not specified"},
      {"numeric amount gives no amount line",
       R"({"intent":{"kind":"k","amount":7}})",
       "Wallet: W\nChain: not specified\nAction: k\nNetwork fee (base units): not specified not specified"},
      {"nested under tx",
       R"({"tx":{"chain_id":"inner","intent":{"kind":"delegate"}},"chain_id":"outer"})",
       "Wallet: W\nChain: inner\nAction: delegate\nNetwork fee (base units): not specified not specified"},
      {"tx that is not an object",
       R"({"tx":null,"chain_id":"outer","intent":{"kind":"k"}})",
       "Wallet: W\nChain: not specified"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(native_review_text(parse(c.request), "W", false), c.expected) << c.name;
  }
}

// What each kind must show: the validator it pays, a contract creation named as such, and the
// four-byte selector of call data written with or without "0x".
TEST(NativeReviewText, ValidatorCreationAndSelector) {
  struct Case {
    const char* name;
    const char* request;
    bool evm;
    const char* expected;
  } cases[] = {
      {"delegation names its validator",
       R"({"chain_id":"c","fee_amount":"5","fee_denom":"uvelk",
           "intent":{"kind":"delegate","validator":"velkvaloper1v","denom":"uvelk","amount":"9"}})",
       false,
       "Wallet: W\nChain: c\nAction: delegate\nValidator: velkvaloper1v\nAmount (base units): 9 uvelk\n"
       "Network fee (base units): 5 uvelk"},
      {"reward withdrawal names its validator",
       R"({"chain_id":"c","intent":{"kind":"icawithdrawreward","validator":"V","denom":"uatom"}})", false,
       "Wallet: W\nChain: c\nAction: icawithdrawreward\nValidator: V\n"
       "Network fee (base units): not specified not specified"},
      {"a validator that is not a string gives no line",
       R"({"chain_id":"c","intent":{"kind":"delegate","validator":7}})", false,
       "Wallet: W\nChain: c\nAction: delegate\nNetwork fee (base units): not specified not specified"},
      {"empty to creates a contract",
       R"({"chain_id":"1","to":"","value":"0","data":"0x6080"})", true,
       "Wallet: W\nChain: 1\nAction: Contract call\nDestination: (contract creation)\nValue (base units): 0\n"
       "Method: 0x6080"},
      {"blank to creates a contract",
       R"({"chain_id":"1","to":"  ","value":"0","data":"0x6080"})", true,
       "Wallet: W\nChain: 1\nAction: Contract call\nDestination: (contract creation)\nValue (base units): 0\n"
       "Method: 0x6080"},
      {"missing to is not specified",
       R"({"chain_id":"1","value":"0"})", true,
       "Wallet: W\nChain: 1\nAction: Native coin transfer\nDestination: not specified\nValue (base units): 0"},
      {"selector without prefix: four bytes",
       R"({"chain_id":"1","to":"0xabc","value":"0","data":"a9059cbb000000ff"})", true,
       "Wallet: W\nChain: 1\nAction: Contract call\nDestination: 0xabc\nValue (base units): 0\nMethod: a9059cbb"},
      {"selector with prefix: four bytes",
       R"({"chain_id":"1","to":"0xabc","value":"0","data":"0xa9059cbb000000ff"})", true,
       "Wallet: W\nChain: 1\nAction: Contract call\nDestination: 0xabc\nValue (base units): 0\nMethod: 0xa9059cbb"},
      {"short data without prefix is shown whole",
       R"({"chain_id":"1","to":"0xabc","value":"0","data":"abcd"})", true,
       "Wallet: W\nChain: 1\nAction: Contract call\nDestination: 0xabc\nValue (base units): 0\nMethod: abcd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(native_review_text(parse(c.request), "W", c.evm), c.expected) << c.name;
  }
}

// A control character in a field would draw lines of its own in the summary: the request is
// refused before the window, and the summary itself never carries one.
TEST(NativeReviewText, ControlCharactersNeverReachASummaryLine) {
  const std::string kControl = "transaction contains control characters that the approval window cannot show";
  const std::string kBidi = "transaction contains misleading directional text";
  struct Case {
    const char* name;
    std::string request;
    bool evm;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"line feed in the amount's denom",
       R"({"chain_id":"c","intent":{"kind":"send","to":"R","amount":"1","denom":"uvelk\nAmount (base units): 1 uvelk"}})",
       false, kControl},
      {"line feed in chain_id", R"({"chain_id":"c\nAction: send","intent":{"kind":"send"}})", false, kControl},
      {"carriage return in to", R"({"intent":{"kind":"send","to":"R\rX"}})", false, kControl},
      {"tab in amount", R"({"intent":{"kind":"send","amount":"1\t2"}})", false, kControl},
      {"line feed in fee_denom", R"({"fee_denom":"u\nRecipient: X","intent":{"kind":"send"}})", false, kControl},
      {"line feed in the kind", R"({"intent":{"kind":"send\nRecipient: X"}})", false, kControl},
      {"next line (C1) in a validator", R"({"intent":{"kind":"delegate","validator":"V\u0085X"}})", false,
       kControl},
      {"line separator in the receiver", R"({"intent":{"kind":"send","receiver":"R\u2028X"}})", false,
       kControl},
      {"delete character in the fee amount", R"({"fee_amount":"5\u007f","intent":{"kind":"send"}})",
       false, kControl},
      {"right-to-left override in the recipient",
       R"({"intent":{"kind":"send","to":"R\u202EX"}})", false, kBidi},
      {"line feed in the EVM destination", R"({"to":"0xabc\nValue (base units): 0","data":"0x"})", true, kControl},
      {"line feed in the EVM value", R"({"value":"1\n","data":"0x"})", true, kControl},
      {"line feed in the EVM data", R"({"data":"0xa9\nfoo"})", true, kControl},
      {"a control in a field not shown is left to the details", R"({"memo":"a\nb","intent":{"kind":"send"}})", false,
       ""},
      {"plain request", R"({"chain_id":"c","intent":{"kind":"send","to":"R","amount":"1","denom":"u"}})", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json request = Json::parse(c.request);
    auto checked = checked_review_text(request, "W", c.evm);
    const std::string text = native_review_text(request, "W", c.evm);
    if (c.refusal.empty()) {
      ASSERT_TRUE(checked.ok()) << checked.error();
      EXPECT_EQ(*checked, text);
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), c.refusal);
    }
    // Whatever a field holds, the summary has exactly its own lines, and no control character.
    for (char ch : text) {
      const auto b = static_cast<unsigned char>(ch);
      if (b == '\n') continue;
      EXPECT_FALSE(b < 0x20 || b == 0x7F) << static_cast<int>(b);
    }
    EXPECT_EQ(text.find("\xC2\x85"), std::string::npos);
    EXPECT_EQ(text.find("\xE2\x80\xA8"), std::string::npos);
    // Each line is one of the summary's own, each at most once.
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      const std::string line = text.substr(start, end - start);
      labels.push_back(line.substr(0, line.find(": ")));
      start = end + 1;
    }
    const std::vector<std::string> known = {"Wallet", "Chain", "Action", "Destination", "Value (base units)",
                                            "Method", "Recipient", "Validator", "Amount (base units)",
                                            "Network fee (base units)", "Maximum network fee (base units)"};
    for (const std::string& label : labels) {
      EXPECT_NE(std::find(known.begin(), known.end(), label), known.end()) << label;
      EXPECT_EQ(std::count(labels.begin(), labels.end(), label), 1) << label;
    }
  }
}

TEST(NativeReviewText, ApprovalMessageHasNoticeAndIndentedRequest) {
  Json request = parse(R"({"chain_id":"c","memo":"m"})");
  std::string message = approval_message(request, "velk1w", false);
  EXPECT_EQ(message.rfind("Wallet: velk1w\nChain: c\n\nCancel any request you did not initiate.\n\n"
                          "Exact transaction details (amounts in base units):\n{",
                          0),
            0u);
  EXPECT_EQ(message.substr(message.find('{')), indented_json_text(request));
}

TEST(BidiControl, ExplicitDirectionControlsAreFound) {
  struct Case {
    std::string text;
    bool found;
  } cases[] = {
      {"plain ascii", false},
      {"", false},
      {"send \u202E to", true},
      {"\u202A", true},
      {"\u202B\u202C", true},
      {"\u202D", true},
      {"isolate \u2067 here", true},
      {"\u2066", true},
      {"\u2068", true},
      {"end \u2069", true},
      {"only a mark \u200F here", false},
      {"\u200E\u061C", false},
      {"neighbours \u2029\u202F\u2065\u206A", false},
      {"caf\u00e9 \u20ac", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains_bidi_control(c.text), c.found) << c.text;
  }
}

TEST(DialogLayout, RowsInOrderWithCancelAsDefault) {
  for (std::size_t n = 0; n <= kMaxDialogFields; ++n) {
    NativeDialogRequest r{"T", "M", {}, "OK"};
    for (std::size_t i = 0; i < n; ++i) r.fields.push_back({"L" + std::to_string(i), i % 2 == 0});
    DialogLayout layout = native_dialog_layout(r);
    EXPECT_EQ(layout.width, 380);
    EXPECT_EQ(layout.message_width, 360);
    EXPECT_EQ(layout.message_height, 108);
    ASSERT_EQ(layout.items.size(), 2 * n + 3);

    // The message takes the keyboard focus (to scroll it); it names nothing.
    EXPECT_EQ(layout.items.front().kind, DialogItemKind::message);
    EXPECT_EQ(layout.items.front().text, "M");
    EXPECT_TRUE(layout.items.front().focusable);
    EXPECT_FALSE(layout.items.front().names_item.has_value());
    for (std::size_t i = 0; i < n; ++i) {
      const DialogItem& label = layout.items[1 + 2 * i];
      const DialogItem& entry = layout.items[2 + 2 * i];
      EXPECT_EQ(label.kind, DialogItemKind::label);
      EXPECT_EQ(label.text, "L" + std::to_string(i));
      EXPECT_FALSE(label.focusable);
      EXPECT_EQ(label.names_item, std::optional<std::size_t>(2 + 2 * i));  // its own entry
      EXPECT_EQ(entry.kind, DialogItemKind::entry);
      EXPECT_EQ(entry.secret, i % 2 == 0);
      EXPECT_TRUE(entry.focusable);
      EXPECT_TRUE(entry.text.empty());
    }
    const DialogItem& confirm = layout.items[layout.items.size() - 2];
    const DialogItem& cancel = layout.items.back();
    EXPECT_EQ(confirm.kind, DialogItemKind::confirm);
    EXPECT_EQ(confirm.text, "OK");
    EXPECT_EQ(cancel.kind, DialogItemKind::cancel);
    EXPECT_EQ(cancel.text, "Cancel");
    EXPECT_TRUE(confirm.focusable && cancel.focusable);
    // A focusable message makes no button default: "Cancel" stays the default.
    EXPECT_EQ(layout.default_item, layout.items.size() - 1) << n << " rows";
  }
}

// What a person types at once must land in the dialog: with rows, the focus starts in the first
// one (a focused "Cancel" would be pressed by the first space); without rows it rests on
// "Cancel".
TEST(DialogLayout, FocusStartsInTheFirstRowOrOnCancel) {
  struct Case {
    std::vector<NativeDialogField> fields;
    DialogItemKind focused;
    bool secret;
  } cases[] = {
      {{}, DialogItemKind::cancel, false},
      {{{"Password", true}}, DialogItemKind::entry, true},
      {{{"Type SAVED", false}, {"Password", true}}, DialogItemKind::entry, false},
      {{{"a"}, {"b", true}, {"c", true}, {"d", true}}, DialogItemKind::entry, false},
  };
  for (const auto& c : cases) {
    DialogLayout layout = native_dialog_layout({"T", "M", c.fields, "OK"});
    ASSERT_LT(layout.focus_item, layout.items.size());
    const DialogItem& focused = layout.items[layout.focus_item];
    EXPECT_EQ(focused.kind, c.focused) << c.fields.size() << " rows";
    EXPECT_EQ(focused.secret, c.secret) << c.fields.size() << " rows";
  }
}

}  // namespace
}  // namespace velk::review
