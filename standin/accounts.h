// accounts: the stand-in's user accounts, a file of names with salted PBKDF2 password hashes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace standin {

class AccountStore
{
public:
    explicit AccountStore(std::filesystem::path file);
    // Where a data folder keeps its accounts.
    static std::filesystem::path fileIn(const std::filesystem::path& dataFolder) { return dataFolder / "accounts.txt"; }

    // An error text when the name or password is unusable or the file cannot be written.
    // `replace` false refuses a name that exists already.
    std::optional<std::string> add(const std::string& name, const std::string& password, bool replace);
    bool exists(const std::string& name) const;
    // The file is read on every call, so accounts added while the server runs count at once.
    bool verify(const std::string& name, const std::string& password) const;

    // A random password of letters and digits that are hard to mistake for each other.
    static std::string randomPassword();
    static std::optional<std::string> nameProblem(const std::string& name);

private:
    std::filesystem::path file;
};

} // namespace standin
