#pragma once
// The one list of the page's commands. Start-up builds the dispatcher's table from it and stops
// when a name is registered twice or without a body.

#include <initializer_list>
#include <memory>

#include "base/common/result.hpp"
#include "app/core/dispatcher.hpp"

namespace velk::commands {

using Registrar = void (*)(app::CommandTable&);

// Every command of the wallet, from the registrars of the list; the error names the refused
// registrations.
Result<std::shared_ptr<const app::CommandTable>> build_command_table();

// A table from the given registrars, refused like build_command_table.
Result<std::shared_ptr<const app::CommandTable>> command_table_from(std::initializer_list<Registrar> registrars);

}  // namespace velk::commands
