// credential_store: passwords and secrets in the desktop's credential store (QtKeychain).
#pragma once

#include <QString>

#include <optional>

namespace credential_store {

// Service names under which the program files its entries.
inline const QString kPasswordService = QStringLiteral("lanbi-ai");
inline const QString kSecretService = QStringLiteral("lanbi-ai-search");

// Blocks until the store has answered; safe on any thread.
bool write(const QString& service, const QString& key, const QString& secret);
std::optional<QString> read(const QString& service, const QString& key);
bool remove(const QString& service, const QString& key);

} // namespace credential_store
