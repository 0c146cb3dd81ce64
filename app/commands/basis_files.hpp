#pragma once
// Cost-basis files: one text file per account key under "<app data>/basis", stored and
// returned byte for byte; the page owns the content and its format.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/services.hpp"
#include "base/common/result.hpp"

namespace velk::commands {

inline constexpr std::size_t kBasisKeyMaxChars = 128;
inline constexpr int kBasisTempAttempts = 16;

// The key's ASCII letters and digits, in order, at most the first 128; "" when none.
std::string reduce_basis_key(std::string_view key);

// "<app data>/basis/<reduced key>.json"; creates the directory (mode 0700) with its parents.
// Fails with "invalid account key" before touching the disk when the key reduces to nothing.
Result<std::filesystem::path> basis_file_path(const app::Services& app, std::string_view key);

// The file's text, "" when there is none.
Result<std::string> basis_load(const app::Services& app, std::string_view key);

// Replaces the file's content with `json` as one atomic step: a fresh temporary sibling
// ".<name>.tmp-<pid>-<counter>" (mode 0600, created exclusively and locked until it is renamed),
// written, flushed to disk, renamed over the target, then the directory flushed. Temporaries of
// the same file that killed saves left (older than this save, their lock free) are removed first.
Status<> basis_save(const app::Services& app, std::string_view key, std::string_view json);

// The temporary name for a counter value: ".<file name>.tmp-<pid>-<counter>".
std::string basis_temp_name(std::string_view file_name, long pid, std::uint64_t counter);

// The process-wide counter of temporary-name attempts (the next value that will be used).
std::uint64_t basis_temp_counter_peek();

}  // namespace velk::commands
