// certs: the stand-in's own certificate authority and server certificate, made on first start.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

namespace standin {

struct TlsFiles
{
    std::filesystem::path caFile; // what the client trusts (LANBI_CA_FILE)
    std::filesystem::path certFile; // server certificate, PEM
    std::filesystem::path keyFile; // its key, owner-only
    bool caCreated = false;
};

// Loads the certificates from `folder`, making the CA when it is missing or lacks its name constraints (it signs
// for 127.0.0.1, ::1 and localhost only) and issuing a new server certificate when there is none, it is not from
// this CA, lacks 127.0.0.1, or is about to expire.
// An error text when any step fails.
std::variant<TlsFiles, std::string> ensureCertificates(const std::filesystem::path& folder);

} // namespace standin
