/*
 * Declares one probe command from typed argument descriptions and checks what is derived from it:
 * the values its body receives, the text of each refusal, and the signature that describes it. The
 * body copies its arguments into a record owned by the test, so a test can see both what arrived
 * and whether the body ran at all. Calls go straight to the body of the command with parsed JSON;
 * no dispatcher takes part.
 */
#include "app/core/typed_command.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velk::app {
namespace {

// Two argument records: a leg nested in a plan, and a list of legs beside it.
struct Leg {
  std::string denom;
  std::vector<std::string> tags;
};
// The order of the members here is also the order of the array form: `["uatom",["a","b"]]` reads
// as denom, then tags. A leg without tags is accepted, as in `{"denom":"uvelk"}`.
inline constexpr auto kLeg =
    record::define<Leg>("Leg", record::required("denom", &Leg::denom), record::defaulted("tags", &Leg::tags));

struct Plan {
  std::string name;
  std::optional<std::uint32_t> limit;
  std::vector<Leg> legs;
};
// Reuses kLeg for the nested list, so a leg is read by the same rules inside a plan as in the list
// beside it. With just the name required, `{"name":"q"}` and `["q"]` are both complete plans.
inline constexpr auto kPlan =
    record::define<Plan>("Plan", record::required("name", &Plan::name), record::optional("limit", &Plan::limit),
                         record::defaulted("legs", &Plan::legs, record::list(kLeg)));

// What the body of the probe row received.
struct Received {
  // Tells a body that ran with zero values from one that never ran.
  bool ran = false;
  std::uint32_t index = 0;
  std::optional<std::string> rpc;
  std::optional<std::uint64_t> words;
  bool hidden = false;
  std::int64_t ts = 0;
  Plan plan;
  std::vector<Leg> legs;
};

// The body keeps a reference to `got`, so the record has to outlive the returned spec; the tests
// declare it first. The parameters of the lambda follow the order of the descriptions in `takes`,
// and a change to one needs the same change in the other.
CommandSpec probe_row(Received& got) {
  return command("probe", CommandKind::sync, IdleCheck::none,
                 takes(args::u32("index"), args::optional_text("rpc"), args::optional_count("words"),
                       args::boolean("hidden"), args::i64("ts"), args::record("plan", kPlan),
                       args::records("legs", kLeg)),
                 replies::list_of(replies::named("Outcome")),
                 [&got](CommandCall&, std::uint32_t index, std::optional<std::string> rpc,
                        std::optional<std::uint64_t> words, bool hidden, std::int64_t ts, Plan plan,
                        std::vector<Leg> legs) -> CommandResult {
                   // Filled by position, so the members of Received must stay in the order of the
                   // arguments, with `ran` in front.
                   got = Received{true, index, std::move(rpc), words, hidden, ts, std::move(plan), std::move(legs)};
                   return ReplyValue::null();
                 });
}

// Runs the body once with a context that has no state registry, which is enough because the probe
// body never asks for state. `bytes_payload` marks the call as one whose payload was bytes, even
// though JSON is still passed in.
CommandResult run(const CommandSpec& spec, const std::string& args_json, bool bytes_payload = false) {
  ShellContext shell{nullptr, Services{}};
  CommandCall call(spec, Json::parse(args_json), bytes_payload, shell);
  return spec.body(call);
}

// A call with a value for each argument. It mixes both forms of a record: the plan and its leg are
// objects, while the leg in the outer list is an array.
constexpr const char* kComplete =
    R"({"index":7,"rpc":"https://rpc","words":12,"hidden":true,"ts":-5,)"
    R"("plan":{"name":"p","limit":3,"legs":[{"denom":"uvelk"}]},"legs":[["uatom",["a","b"]]]})";

TEST(TypedCommand, TheBodyReceivesEveryArgumentInOrder) {
  Received got;
  const CommandSpec spec = probe_row(got);
  ASSERT_TRUE(run(spec, kComplete).ok());
  ASSERT_TRUE(got.ran);
  EXPECT_EQ(got.index, 7u);
  EXPECT_EQ(got.rpc, "https://rpc");
  EXPECT_EQ(got.words, 12u);
  EXPECT_TRUE(got.hidden);
  EXPECT_EQ(got.ts, -5);
  EXPECT_EQ(got.plan.name, "p");
  EXPECT_EQ(got.plan.limit, 3u);
  ASSERT_EQ(got.plan.legs.size(), 1u);
  EXPECT_EQ(got.plan.legs[0].denom, "uvelk");
  ASSERT_EQ(got.legs.size(), 1u);  // the array form of a record
  EXPECT_EQ(got.legs[0].denom, "uatom");
  EXPECT_EQ(got.legs[0].tags, (std::vector<std::string>{"a", "b"}));

  // Optional arguments: absent and null are both no value.
  for (const char* args :
       {R"({"index":1,"hidden":false,"ts":0,"plan":{"name":"q"},"legs":[]})",
        R"({"index":1,"rpc":null,"words":null,"hidden":false,"ts":0,"plan":["q"],"legs":[]})"}) {
    SCOPED_TRACE(args);
    // Clears the values of the previous call, which could otherwise satisfy the checks below.
    got = Received{};
    ASSERT_TRUE(run(spec, args).ok());
    EXPECT_TRUE(got.ran);
    EXPECT_EQ(got.rpc, std::nullopt);
    EXPECT_EQ(got.words, std::nullopt);
    EXPECT_EQ(got.plan.name, "q");
  }
}

TEST(TypedCommand, TheFirstRefusalEndsTheCallAndTheBodyDoesNotRun) {
  struct Case {
    const char* args;
    const char* refusal;
  };
  // Arguments are read in declaration order, and each row is good up to the one it names.
  // `{"index":1,"rpc":5}` also lacks `hidden`, `ts`, `plan` and `legs`, yet the refusal speaks of
  // `rpc` alone. A new argument placed in the middle would change which refusal the later rows
  // get.
  const Case cases[] = {
      {R"({})", "invalid args `index` for command `probe`: command probe missing required key index"},
      {R"([1])", "invalid args `index` for command `probe`: command probe missing required key index"},
      // Two bad arguments: the first in reading order is the one refused.
      {R"({"index":-1,"plan":null})",
       "invalid args `index` for command `probe`: invalid value: integer `-1`, expected u32"},
      {R"({"index":1,"rpc":5})",
       "invalid args `rpc` for command `probe`: invalid type: integer `5`, expected a string"},
      {R"({"index":1,"words":-12})",
       "invalid args `words` for command `probe`: invalid value: integer `-12`, expected usize"},
      {R"({"index":1,"hidden":"true"})",
       "invalid args `hidden` for command `probe`: invalid type: string \"true\", expected a boolean"},
      {R"({"index":1,"hidden":true,"ts":1.5})",
       "invalid args `ts` for command `probe`: invalid type: floating point `1.5`, expected i64"},
      {R"({"index":1,"hidden":true,"ts":0,"plan":null})",
       "invalid args `plan` for command `probe`: invalid type: null, expected struct Plan"},
      {R"({"index":1,"hidden":true,"ts":0,"plan":{"name":"p","legs":[{}]}})",
       "invalid args `plan` for command `probe`: missing field `denom`"},
      {R"({"index":1,"hidden":true,"ts":0,"plan":{"name":"p"},"legs":{}})",
       "invalid args `legs` for command `probe`: invalid type: map, expected a sequence"},
  };
  // Shared by all rows and never reset, so a single run of the body would fail the checks from
  // then on.
  Received got;
  const CommandSpec spec = probe_row(got);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    CommandResult outcome = run(spec, c.args);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), c.refusal);
    EXPECT_FALSE(got.ran);
  }
  // The same arguments succeed in the test above; the bytes flag alone turns them into a refusal,
  // at the first argument read.
  CommandResult bytes = run(spec, kComplete, /*bytes_payload=*/true);
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(),
            "invalid args `index` for command `probe`: command probe expected a value for key index but the IPC "
            "call used a bytes payload");
  EXPECT_FALSE(got.ran);
}

TEST(TypedCommand, TheSignatureDescribesTheArgumentsAndEachRecordOnce) {
  Received got;
  const CommandSpec spec = probe_row(got);
  ASSERT_TRUE(spec.signature.has_value());
  const CommandSignature& signature = *spec.signature;
  using Form = PageType::Form;
  // The page sees fewer types than the body does: u32, count and i64 are all plain numbers there.
  const PageType text{Form::text}, number{Form::number}, boolean{Form::boolean};
  // The trailing `true` marks a list, so `legs` is a list of Leg and `plan` a single Plan.
  const PageType plan{Form::named, "Plan"}, legs{Form::named, "Leg", true};
  // The last value of each entry says whether the argument may be left out, which holds for `rpc`
  // and `words`.
  EXPECT_EQ(signature.args, (std::vector<ArgSignature>{{"index", number, false},
                                                       {"rpc", text, true},
                                                       {"words", number, true},
                                                       {"hidden", boolean, false},
                                                       {"ts", number, false},
                                                       {"plan", plan, false},
                                                       {"legs", legs, false}}));
  // The reply type is known by name alone, so no shape for Outcome appears among the records
  // below.
  EXPECT_EQ(signature.reply, (PageType{Form::named, "Outcome", true}));
  // Leg is met inside Plan and again as the list argument: one shape.
  const RecordShape leg{"Leg", {{"denom", text, record::Presence::Required},
                                {"tags", PageType{Form::text, {}, true}, record::Presence::Defaulted}}};
  const RecordShape plan_shape{"Plan", {{"name", text, record::Presence::Required},
                                        {"limit", number, record::Presence::Optional},
                                        {"legs", legs, record::Presence::Defaulted}}};
  // A record comes after the ones it contains: Leg stands before Plan although `plan` is the
  // earlier argument.
  EXPECT_EQ(signature.records, (std::vector<RecordShape>{leg, plan_shape}));
}

}  // namespace
}  // namespace velk::app
