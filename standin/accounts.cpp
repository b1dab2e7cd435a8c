// accounts: the stand-in's user accounts, a file of names with salted PBKDF2 password hashes.
#include "standin/accounts.h"

#include "standin/storage.h"
#include "standin/text.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <vector>

namespace standin {

namespace {

const char* const kScheme = "pbkdf2-sha256";
// The current OWASP figure for PBKDF2-HMAC-SHA256; stored per account so it can be raised later.
constexpr int kIterations = 600000;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr size_t kMaxNameLength = 64;
constexpr size_t kMaxPasswordBytes = 1024;
constexpr size_t kRandomPasswordLength = 12;
constexpr size_t kFieldCount = 5;
// No 0/O, 1/l/I: the demo password is read off a terminal and typed in by hand.
const char kPasswordAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";

struct Entry
{
    std::string name;
    int iterations = 0;
    std::string saltHex;
    std::string hashHex;
};

std::optional<std::string> derive(
    const std::string& password, const unsigned char* salt, size_t saltSize, int iterations)
{
    std::array<unsigned char, kHashBytes> hash {};
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(saltSize),
            iterations, EVP_sha256(), static_cast<int>(hash.size()), hash.data())
        != 1)
        return std::nullopt;
    return toHex(hash.data(), hash.size());
}

std::vector<unsigned char> fromHex(const std::string& hex)
{
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool isHex(const std::string& text)
{
    return !text.empty() && text.size() % 2 == 0 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Lines that do not parse are skipped rather than trusted.
std::vector<Entry> readEntries(const std::filesystem::path& file)
{
    std::vector<Entry> entries;
    const std::optional<std::string> content = readFile(file);
    if (!content)
        return entries;
    for (const std::string& line : split(*content, "\n")) {
        const std::vector<std::string> fields = split(line, "\t");
        if (fields.size() != kFieldCount || fields[1] != kScheme || !isHex(fields[3]) || !isHex(fields[4]))
            continue;
        Entry entry;
        entry.name = fields[0];
        entry.iterations = std::atoi(fields[2].c_str());
        entry.saltHex = fields[3];
        entry.hashHex = fields[4];
        if (entry.iterations > 0)
            entries.push_back(entry);
    }
    return entries;
}

std::string serialize(const std::vector<Entry>& entries)
{
    std::string content;
    for (const Entry& entry : entries)
        content += entry.name + "\t" + kScheme + "\t" + std::to_string(entry.iterations) + "\t" + entry.saltHex + "\t"
            + entry.hashHex + "\n";
    return content;
}

} // namespace

AccountStore::AccountStore(std::filesystem::path file)
    : file(std::move(file))
{ }

std::optional<std::string> AccountStore::nameProblem(const std::string& name)
{
    if (name.empty())
        return std::string("the user name is empty");
    if (!isValidUtf8(name))
        return std::string("the user name is not UTF-8");
    if (codePointCount(name) > kMaxNameLength)
        return "the user name is longer than " + std::to_string(kMaxNameLength) + " characters";
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return std::string("the user name holds a control character");
    }
    if (trim(name) != name)
        return std::string("the user name begins or ends with a blank");
    return std::nullopt;
}

std::optional<std::string> AccountStore::add(const std::string& name, const std::string& password, bool replace)
{
    if (auto problem = nameProblem(name))
        return problem;
    if (password.empty())
        return std::string("the password is empty");
    if (password.size() > kMaxPasswordBytes)
        return "the password is longer than " + std::to_string(kMaxPasswordBytes) + " bytes";

    std::array<unsigned char, kSaltBytes> salt {};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        return std::string("no random numbers for the salt");
    const std::optional<std::string> hash = derive(password, salt.data(), salt.size(), kIterations);
    if (!hash)
        return std::string("cannot hash the password");

    std::vector<Entry> entries = readEntries(file);
    Entry fresh { name, kIterations, toHex(salt.data(), salt.size()), *hash };
    bool replaced = false;
    for (Entry& entry : entries) {
        if (entry.name != name)
            continue;
        if (!replace)
            return "the account " + name + " exists already";
        entry = fresh;
        replaced = true;
    }
    if (!replaced)
        entries.push_back(fresh);
    return writeFileAtomically(file, serialize(entries), true);
}

bool AccountStore::exists(const std::string& name) const
{
    for (const Entry& entry : readEntries(file)) {
        if (entry.name == name)
            return true;
    }
    return false;
}

bool AccountStore::verify(const std::string& name, const std::string& password) const
{
    const std::vector<Entry> entries = readEntries(file);
    const Entry* found = nullptr;
    for (const Entry& entry : entries) {
        if (entry.name == name)
            found = &entry;
    }
    // An unknown name costs the same hashing as a known one, so timing does not tell names apart.
    static const Entry decoy { "", kIterations, std::string(kSaltBytes * 2, '0'), std::string(kHashBytes * 2, '0') };
    const Entry& entry = found ? *found : decoy;
    const std::vector<unsigned char> salt = fromHex(entry.saltHex);
    const std::optional<std::string> hash = derive(password, salt.data(), salt.size(), entry.iterations);
    if (!hash || hash->size() != entry.hashHex.size())
        return false;
    const bool same = CRYPTO_memcmp(hash->data(), entry.hashHex.data(), hash->size()) == 0;
    return found && same;
}

std::string AccountStore::randomPassword()
{
    constexpr size_t alphabetSize = sizeof kPasswordAlphabet - 1;
    // Bytes at or above this bound are dropped so every letter is equally likely.
    constexpr unsigned bound = 256 - 256 % alphabetSize;
    std::string password;
    while (password.size() < kRandomPasswordLength) {
        unsigned char byte = 0;
        if (RAND_bytes(&byte, 1) != 1)
            return {};
        if (byte < bound)
            password += kPasswordAlphabet[byte % alphabetSize];
    }
    return password;
}

} // namespace standin
