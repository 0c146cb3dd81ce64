#pragma once
// The storage provider's commands: the blob directory (`provider_dir`), the listing
// (`provider_list`), the store (`provider_intake_store`, a task so a large blob never holds up the
// command thread), one byte range of a blob (`provider_audit_stripe`), the answers to storage and
// retrieval challenges (`provider_prove`, `provider_retrieve`, tasks as well) and the signed
// onboarding material (`provider_onboard_material`).

#include "app/core/dispatcher.hpp"

namespace velk::commands {

void register_provider_commands(app::CommandTable& table);

}  // namespace velk::commands
