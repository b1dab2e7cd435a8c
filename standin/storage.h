// storage: files of the stand-in's data folder, written whole or not at all.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace standin {

// Creates the folder (and its parents) readable by the owner only; an error text on failure.
std::optional<std::string> ensurePrivateFolder(const std::filesystem::path& folder);

// Replaces the file by a complete new one (written beside it, then renamed); `ownerOnly` files are
// created with mode 0600 from the start, so a key is never readable by others, not even briefly.
std::optional<std::string> writeFileAtomically(
    const std::filesystem::path& file, std::string_view content, bool ownerOnly);

// Appends one line under an exclusive open, creating the file owner-only when it is new.
std::optional<std::string> appendLine(const std::filesystem::path& file, std::string_view line);

std::optional<std::string> readFile(const std::filesystem::path& file);

} // namespace standin
