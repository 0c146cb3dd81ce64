/*
 * Turns a swap record into JSON and puts it at its target path through a temporary file in the
 * same directory, so a reader finds either the former content or the whole new record. Checks on
 * the size and path come before anything is created. After that the order is create, restrict,
 * write, flush, close, replace and restrict again, with a seam call marking the points between the
 * main steps.
 */
#include "vault/swap_journal/swap_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "base/common/bytes.hpp"
#include "base/files/posix_file.hpp"
#include "vault/crypto/random.hpp"
#include "vault/swap_journal/swap_constants.hpp"
#include "vault/swap_journal/swap_seams.hpp"
#include "vault/store/private_files.hpp"

namespace velk::swap_journal {
namespace {

// Only a name collision uses up an attempt; any other creation error ends the loop at once.
constexpr int kTemporaryNameAttempts = 16;

EvmVaultSwapError io_of(const posix::FileFault& fault) {
  return EvmVaultSwapError::io(SwapIoFailure{fault.error, posix::os_message(fault)});
}

EvmVaultSwapError io_of_errno(int error, const char* what) { return io_of(posix::FileFault::io(error, what)); }

}  // namespace

Status<EvmVaultSwapError> serialize_evm_vault_swap_record(const EvmVaultSwapRecord& record,
                                                          const std::filesystem::path& target,
                                                          const SwapRandomSource& random) {
  const Err<EvmVaultSwapError> corrupt{EvmVaultSwapError::Kind::Corrupt};
  const std::string json = evm_vault_swap_record_json(record);
  if (json.empty() || json.size() > swap::kMaxRecordFileBytes) return corrupt;
  const std::filesystem::path parent = target.parent_path();
  // A bare name such as "x.bin" has an empty parent path and is refused, not resolved against the
  // working directory.
  if (parent.empty()) return corrupt;

  const posix::UniqueFd dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return Err{io_of_errno(errno, "cannot open the swap directory")};

  std::filesystem::path temporary;
  posix::UniqueFd file;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && !file.valid(); ++attempt) {
    std::array<std::uint8_t, 16> bytes{};
    const bool drawn = random ? random(bytes) : crypto::random_bytes(bytes);
    // The random source answers only true or false, so there is no errno to pass on and 0 is
    // reported.
    if (!drawn) return Err{io_of_errno(0, "the secure random source failed")};
    const std::string name = ".evm-swap-" + to_hex(bytes) + ".tmp";
    auto created = posix::create_exclusive_at(dir.get(), name);
    if (created) {
      temporary = parent / name;
      file = std::move(*created);
    } else if (created.error().error != EEXIST) {
      return Err{io_of(created.error())};
    }
  }
  if (!file.valid()) return corrupt;
  swap_seams::reached("created");

  // Restricted while still empty, so the record's bytes are never in the file under its initial
  // permissions.
  if (auto restricted = store::restrict_existing_file(temporary); !restricted) {
    return Err{EvmVaultSwapError(restricted.error())};  // the temporary stays for the store's sweep
  }

  const auto discard = [&temporary](EvmVaultSwapError error) {
    ::unlink(temporary.c_str());  // a failure to delete is ignored
    return Err{std::move(error)};
  };
  if (auto written = posix::write_all(file.get(), as_bytes(json)); !written) return discard(io_of(written.error()));
  // Flushed before the rename: otherwise a crash could leave the target name on a file whose
  // content never reached the disk.
  if (::fsync(file.get()) != 0) return discard(io_of_errno(errno, "cannot flush the record file"));
  if (auto closed = file.close_checked(); !closed) return discard(io_of(closed.error()));
  swap_seams::reached("written");

  if (auto replaced = store::replace_file_atomically(temporary, target); !replaced) {
    return discard(EvmVaultSwapError(replaced.error()));
  }
  swap_seams::reached("renamed");
  // No discard from here on: the rename has used up the temporary name and the target already
  // holds the new record, so an error here does not mean that nothing was stored.
  if (auto restricted = store::restrict_existing_file(target); !restricted) {
    return Err{EvmVaultSwapError(restricted.error())};
  }
  swap_seams::reached("restricted");
  return ok_status;
}

}  // namespace velk::swap_journal
