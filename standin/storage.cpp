// storage: files of the stand-in's data folder, written whole or not at all.
#include "standin/storage.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#include <cstdio>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace standin {

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
constexpr mode_t kOwnerOnlyMode = 0600;
constexpr mode_t kSharedMode = 0644;

std::optional<std::string> writeAll(int fd, std::string_view content)
{
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t now = ::write(fd, content.data() + written, content.size() - written);
        if (now < 0) {
            if (errno == EINTR)
                continue;
            return std::string(std::strerror(errno));
        }
        written += static_cast<size_t>(now);
    }
    return std::nullopt;
}
#endif

} // namespace

std::optional<std::string> ensurePrivateFolder(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return "cannot create " + folder.string() + ": " + error.message();
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error)
        return "cannot restrict " + folder.string() + ": " + error.message();
    return std::nullopt;
}

std::optional<std::string> writeFileAtomically(const fs::path& file, std::string_view content, bool ownerOnly)
{
    fs::path temporary = file;
    temporary += ".new";
#ifdef _WIN32
    (void)ownerOnly; // the data folder's own access rights guard it on Windows
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out.flush())
            return "cannot write " + temporary.string();
    }
#else
    ::unlink(temporary.c_str());
    const int fd
        = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? kOwnerOnlyMode : kSharedMode);
    if (fd < 0)
        return "cannot create " + temporary.string() + ": " + std::strerror(errno);
    std::optional<std::string> failure = writeAll(fd, content);
    if (!failure && ::fsync(fd) != 0)
        failure = std::string(std::strerror(errno));
    ::close(fd);
    if (failure) {
        ::unlink(temporary.c_str());
        return "cannot write " + temporary.string() + ": " + *failure;
    }
#endif
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error)
        return "cannot replace " + file.string() + ": " + error.message();
    return std::nullopt;
}

std::optional<std::string> appendLine(const fs::path& file, std::string_view line)
{
    const std::string withEnd = std::string(line) + "\n";
#ifdef _WIN32
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out.write(withEnd.data(), static_cast<std::streamsize>(withEnd.size()));
    if (!out.flush())
        return "cannot append to " + file.string();
    return std::nullopt;
#else
    // O_APPEND writes each line in one piece, so lines of concurrent requests never interleave.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kOwnerOnlyMode);
    if (fd < 0)
        return "cannot open " + file.string() + ": " + std::strerror(errno);
    std::optional<std::string> failure = writeAll(fd, withEnd);
    ::close(fd);
    if (failure)
        return "cannot append to " + file.string() + ": " + *failure;
    return std::nullopt;
#endif
}

std::optional<std::string> readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

} // namespace standin
