#pragma once

#include "app/KeychainStores.h"

#include <optional>

// Keeps the session token in memory, so that a test never meets a session stored by another run.
class MemoryTokenStore : public SecureTokenStoring {
public:
    void save(const QString &token) override { m_token = token; }
    std::optional<QString> load() override { return m_token; }
    void clear() override { m_token.reset(); }

private:
    std::optional<QString> m_token;
};
