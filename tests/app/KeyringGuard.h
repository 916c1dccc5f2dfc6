#pragma once

#include <QProcessEnvironment>
#include <QTest>
#include <QUuid>

// Keychain tests need a secret store; scripts/with-test-services provides one. Run bare, without
// any D-Bus session, they skip instead of failing.
inline bool hasSessionBus() { return QProcessEnvironment::systemEnvironment().contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")); }

#define REQUIRE_KEYRING()                                                                                   \
    do {                                                                                                     \
        if (!hasSessionBus())                                                                                \
            QSKIP("no D-Bus session: run through scripts/with-test-services for a real keyring");            \
    } while (false)

// A service name of its own per test run, so runs never see each other's items.
inline QString uniqueKeychainService()
{
    return QStringLiteral("app.nimbrel.client.keychain.test-") + QUuid::createUuid().toString(QUuid::Id128);
}
