#pragma once
// The one error a command hands back (`records/command_error.hpp`), under
// the command layer's names. Templates and ZIP extraction answer it as well,
// so it lives in the base layer below the state and the commands.

#include <orvandel/records/command_error.hpp>

namespace orvandel::commands {

using records::commands_target;
using records::LocalizableCommandError;
using records::MissingDependencies;
using records::HandleableErrorBody;
using records::ErrorChain;
using records::error_chain;
using records::ChainedError;
using records::CommandError;
using records::debug_fmt;

}  // namespace orvandel::commands
