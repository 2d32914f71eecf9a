#pragma once
// The records shared by commands of several areas (`records/records.hpp`),
// under the command layer's names. Backups and deep links carry them as well,
// so they live in the base layer below the commands.

#include <orvandel/records/records.hpp>

namespace orvandel::commands {

using records::FileProgress;
using records::FileProgress32;
using records::FileProgress64;
using records::UpdateDownloadEvent;
using records::GuiRepositoryDescriptor;
using records::debug_fmt;
using records::BackupFileInfo;
using records::millis_since_epoch;
using records::PickDirectoryResult;
using records::read_id_version_pairs;

}  // namespace orvandel::commands
