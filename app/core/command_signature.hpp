#pragma once
// What a command takes and answers, as the page sees it. Every row of the command list carries
// one signature, declared beside the body (typed_command.hpp), and the page's TypeScript types of
// the commands are generated from these signatures (app/commands/command_types.hpp).

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/record/record.hpp"

namespace velk::app {

// One type of the page's contract: a JSON text, boolean, number or null; a named record; any JSON
// value; or nothing at all (a command that never succeeds). Names are record names, which live
// as long as the program.
struct PageType {
  enum class Form : std::uint8_t { text, boolean, number, null, any, never, named };
  Form form = Form::any;
  std::string_view name{};  // named: the record's name
  bool list = false;      // a JSON array of this type
  bool operator==(const PageType&) const = default;
};

// One member of an argument record, in declaration order.
struct FieldShape {
  std::string_view key;
  PageType type;
  record::Presence presence = record::Presence::Required;
  bool operator==(const FieldShape&) const = default;
};

// An argument record as the page writes it: its object form.
struct RecordShape {
  std::string_view name;
  std::vector<FieldShape> fields;
  bool operator==(const RecordShape&) const = default;
};

// One argument of the page: its key, its type, and whether it may be left out (absent or null).
struct ArgSignature {
  std::string_view key;
  PageType type;
  bool optional = false;
  bool operator==(const ArgSignature&) const = default;
};

struct CommandSignature {
  std::vector<ArgSignature> args;  // in the order the command reads them
  PageType reply;
  std::vector<RecordShape> records;  // the argument records, nested ones included, each once
};

// Reply types.
namespace replies {
inline constexpr PageType null{PageType::Form::null};
inline constexpr PageType boolean{PageType::Form::boolean};
inline constexpr PageType text{PageType::Form::text};
inline constexpr PageType number{PageType::Form::number};
inline constexpr PageType any{PageType::Form::any};
// A command that always refuses.
inline constexpr PageType never{PageType::Form::never};
// A record of the reply, written by its own writer; the page declares its type by this name
// (a literal: the signature keeps it).
consteval PageType named(std::string_view name) { return PageType{PageType::Form::named, name}; }
constexpr PageType list_of(PageType element) {
  element.list = true;
  return element;
}
}  // namespace replies

}  // namespace velk::app
