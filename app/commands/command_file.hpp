#pragma once
// What every file of command bodies uses: the typed command builder and its parts, named here once
// so that each file declares only what is its own.

#include "app/core/typed_command.hpp"

namespace velk::commands {

using app::command;
using app::CommandCall;
using app::CommandKind;
using app::CommandResult;
using app::IdleCheck;
using app::ReplyValue;
using app::takes;
namespace args = app::args;
namespace replies = app::replies;

}  // namespace velk::commands
