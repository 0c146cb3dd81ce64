// Build-time generator: the page's TypeScript view of the command list, followed by the
// vault-swap journal's fixed values that the page builds a swap from, the settings it builds
// operations from and the beginnings of the native texts that say a peer could not be reached.
//
//   velk_gen_commands                 prints the module
//   velk_gen_commands --check FILE    fails when FILE differs from it (the checked-in copy is stale)

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "app/commands/command_list.hpp"
#include "app/commands/command_types.hpp"

namespace {

constexpr const char* kRegenerate = "run scripts/gen-commands to write it again from the command list";

// The 1-based number of the first line where the two texts differ.
std::size_t first_different_line(std::string_view a, std::string_view b) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) {
    if (a[i] == '\n') ++line;
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string_view(argv[1]) == "--check";
  if (argc != 1 && !check) {
    std::cerr << "usage: velk_gen_commands [--check FILE]\n";
    return 2;
  }
  auto table = velk::commands::build_command_table();
  if (!table) {
    std::cerr << "velk_gen_commands: " << table.error() << "\n";
    return 1;
  }
  auto module = velk::commands::command_types_typescript(**table);
  if (!module) {
    std::cerr << "velk_gen_commands: " << module.error() << "\n";
    return 1;
  }
  *module += velk::commands::swap_constants_typescript();
  *module += velk::commands::swap_states_typescript();
  *module += velk::commands::settings_typescript(velk::settings::built_in_settings());
  *module += velk::commands::network_failures_typescript();
  *module += velk::commands::asset_units_typescript();
  if (!check) {
    std::cout << *module;
    std::cout.flush();
    return std::cout ? 0 : 1;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::cerr << argv[2] << " cannot be read; " << kRegenerate << "\n";
    return 1;
  }
  const std::string checked_in((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (checked_in != *module) {
    std::cerr << argv[2] << " differs from the command list (first at line "
              << first_different_line(checked_in, *module) << "); " << kRegenerate << "\n";
    return 1;
  }
  return 0;
}
