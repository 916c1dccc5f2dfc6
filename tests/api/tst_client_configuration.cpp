#include "api/ClientConfiguration.h"
#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"

#include <QScopeGuard>
#include <QTest>
#include "runner/TestRegistry.h"
#include <QUuid>
#include <thread>

namespace tst_client_configuration {

using Env = QHash<QString, QString>;

} // namespace tst_client_configuration
Q_DECLARE_METATYPE(tst_client_configuration::Env)

namespace tst_client_configuration {

class ClientConfigurationTest : public QObject {
    Q_OBJECT

    static QVariantMap development(QVariantMap extra = {})
    {
        extra.insert(QStringLiteral("NimbrelEnvironment"), QStringLiteral("development"));
        return extra;
    }
    static QVariantMap production(QVariantMap extra = {})
    {
        extra.insert(QStringLiteral("NimbrelEnvironment"), QStringLiteral("production"));
        return extra;
    }

    // Puts the stored instance id back as it was, and lets the next use read it again.
    static auto keepInstanceID()
    {
        const QString key = ClientRequestMetadata::instanceIDKey();
        return qScopeGuard([key, before = UserDefaults::standard().value(key)] {
            if (before.isValid())
                UserDefaults::standard().setValue(key, before);
            else
                UserDefaults::standard().remove(key);
            ClientRequestMetadata::resetInstanceIDForTesting();
        });
    }

private Q_SLOTS:
    void cleanup()
    {
        BundleInfo::setOverrideForTesting(std::nullopt);
        qunsetenv("NIMBREL_API_BASE_URL");
    }

    void configuredValuePrecedence_data()
    {
        QTest::addColumn<Env>("environment");
        QTest::addColumn<QVariantMap>("bundle");
        QTest::addColumn<QString>("expected");
        const QString key = QStringLiteral("NIMBREL_API_BASE_URL");
        QTest::newRow("environment wins in development")
            << Env{{key, "https://env.example"}} << development({{key, "https://plist.example"}}) << "https://env.example";
        QTest::newRow("empty environment still wins")
            << Env{{key, ""}} << development({{key, "https://plist.example"}}) << "";
        QTest::newRow("property list when no environment")
            << Env{} << development({{key, "https://plist.example"}}) << "https://plist.example";
        QTest::newRow("production ignores the environment")
            << Env{{key, "https://env.example"}} << production({{key, "https://plist.example"}}) << "https://plist.example";
        QTest::newRow("production without key falls back")
            << Env{{key, "https://env.example"}} << production() << "fallback";
        QTest::newRow("non-string property list value falls back")
            << Env{} << development({{key, 42}}) << "fallback";
        QTest::newRow("environment spelled otherwise is not production")
            << Env{{key, "https://env.example"}} << QVariantMap{{"NimbrelEnvironment", "Production"}}
            << "https://env.example";
    }
    void configuredValuePrecedence()
    {
        QFETCH(Env, environment);
        QFETCH(QVariantMap, bundle);
        QFETCH(QString, expected);
        QCOMPARE(ClientConfiguration::configuredValue(QStringLiteral("NIMBREL_API_BASE_URL"), QStringLiteral("fallback"),
                                                      environment, bundle),
                 expected);
    }

    void resolveAddress_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected"); // empty: not accepted
        QTest::newRow("https") << "https://svc.example.com/api/" << "https://svc.example.com/api/";
        QTest::newRow("spaces and line breaks trimmed") << "  https://svc.example.com/api/\n" << "https://svc.example.com/api/";
        QTest::newRow("capital scheme") << "HTTPS://svc.example.com" << "https://svc.example.com";
        QTest::newRow("http to localhost with port") << "http://localhost:8080/api/" << "http://localhost:8080/api/";
        QTest::newRow("http to 127.0.0.1") << "http://127.0.0.1/" << "http://127.0.0.1/";
        QTest::newRow("http to ::1") << "http://[::1]:9000/" << "http://[::1]:9000/";
        QTest::newRow("http to other host") << "http://svc.example.com/" << "";
        QTest::newRow("other scheme") << "ftp://svc.example.com/" << "";
        QTest::newRow("no scheme") << "svc.example.com" << "";
        QTest::newRow("query") << "https://svc.example.com/?a=1" << "";
        QTest::newRow("fragment") << "https://svc.example.com/#x" << "";
        QTest::newRow("user and password") << "https://u:p@svc.example.com/" << "";
        QTest::newRow("invalid domain any case") << "https://svc.EXAMPLE.InValid/" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only white space") << "   " << "";
    }
    void resolveAddress()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        BundleInfo::setOverrideForTesting(development());
        qputenv("NIMBREL_API_BASE_URL", value.toUtf8());
        const auto resolved = ClientConfiguration::resolve(QStringLiteral("NIMBREL_API_BASE_URL"));
        QCOMPARE(resolved ? resolved->toString() : QString(), expected);
        if (expected.isEmpty())
            QVERIFY(!ClientConfiguration::isConfigured(ClientConfiguration::apiBaseURL()));
        else
            QCOMPARE(ClientConfiguration::apiBaseURL().toString(), expected);
    }

    void productionLocksAddressAndDataFolder()
    {
        qputenv("NIMBREL_API_BASE_URL", "https://env.example.com/api/");
        BundleInfo::setOverrideForTesting(production());
        QVERIFY(!ClientConfiguration::isConfigured(ClientConfiguration::apiBaseURL()));
        QVERIFY(ClientConfiguration::environmentDataDirectory().has_value());
        QVERIFY(ClientConfiguration::environmentDataDirectory()->endsWith(QStringLiteral("Nimbrel/production-mac")));

        BundleInfo::setOverrideForTesting(
            production({{QStringLiteral("NIMBREL_API_BASE_URL"), QStringLiteral("https://svc.example.com/api/")}}));
        QCOMPARE(ClientConfiguration::apiBaseURL(), QUrl(QStringLiteral("https://svc.example.com/api/")));

        BundleInfo::setOverrideForTesting(development());
        QVERIFY(!ClientConfiguration::environmentDataDirectory().has_value());
        QVERIFY(ClientConfiguration::dataRootDirectory()->endsWith(QStringLiteral("NimbrelClientMac")));
    }

    void localLiveTestSwitch_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QVariantMap>("bundle");
        QTest::addColumn<bool>("opens");
        QTest::newRow("exact argument") << QStringList{"nimbrel", "--local-live-test"} << development() << true;
        QTest::newRow("argument with value") << QStringList{"nimbrel", "--local-live-test=1"} << development() << false;
        QTest::newRow("boolean key") << QStringList{"nimbrel"} << development({{"NimbrelLocalLiveTest", true}}) << true;
        QTest::newRow("string key") << QStringList{"nimbrel"} << development({{"NimbrelLocalLiveTest", "true"}}) << false;
        QTest::newRow("production never") << QStringList{"nimbrel", "--local-live-test"}
                                          << production({{"NimbrelLocalLiveTest", true}}) << false;
    }
    void localLiveTestSwitch()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QVariantMap, bundle);
        QFETCH(bool, opens);
        QCOMPARE(ClientConfiguration::shouldOpenLocalLiveTest(arguments, bundle), opens);
        QCOMPARE(ClientConfiguration::allowsLocalLiveTest(bundle), !BundleInfo::isProduction(bundle));
    }

    void buildNumber_data()
    {
        QTest::addColumn<QVariantMap>("bundle");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::newRow("1.2.3") << QVariantMap{{"CFBundleShortVersionString", "1.2.3"}} << "1.2.3" << "10203";
        QTest::newRow("2.5") << QVariantMap{{"CFBundleShortVersionString", "2.5"}} << "2.5" << "20500";
        QTest::newRow("four pieces") << QVariantMap{{"CFBundleShortVersionString", "1.2.3.4"}} << "1.2.3.4" << "10203";
        QTest::newRow("empty piece") << QVariantMap{{"CFBundleShortVersionString", "1..2"}} << "1..2" << "10200";
        QTest::newRow("no version") << QVariantMap{} << "development" << "0";
        QTest::newRow("explicit build trimmed")
            << QVariantMap{{"CFBundleShortVersionString", " 3.0 "}, {"CFBundleVersion", "  77 \n"}} << "3.0" << "77";
        QTest::newRow("huge pieces do not overflow")
            << QVariantMap{{"CFBundleShortVersionString", "99999999999999999999.1"}} << "99999999999999999999.1"
            << "100";
    }
    void buildNumber()
    {
        QFETCH(QVariantMap, bundle);
        QFETCH(QString, version);
        QFETCH(QString, build);
        QCOMPARE(ClientRequestMetadata::version(bundle), version);
        QCOMPARE(ClientRequestMetadata::build(bundle), build);
    }

    void instanceIdentifierIsKeptAcrossLaunches()
    {
        const QString id = ClientRequestMetadata::instanceID();
        QCOMPARE(id.size(), 36);
        QCOMPARE(id, id.toLower());
        QVERIFY(!QUuid(id).isNull());
        QCOMPARE(UserDefaults::standard().string(ClientRequestMetadata::instanceIDKey()), std::optional<QString>(id));
        QCOMPARE(ClientRequestMetadata::instanceID(), id);
        const auto headers = ClientRequestMetadata::headers();
        QCOMPARE(headers.size(), 4);
        QCOMPARE(headers.value(QStringLiteral("X-NM-Client-Platform")), QStringLiteral("macos"));
        QCOMPARE(headers.value(QStringLiteral("X-NM-Client-Instance")), id);
    }

    void instanceIdentifierAsStored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("upper-case") << "6F9619FF-8B86-D011-B42D-00C04FC964FF" << true;
        QTest::newRow("not a UUID at all") << "installation 7" << true;
        QTest::newRow("empty") << "" << false;
        // A value that would break the header or swell every request is replaced.
        QTest::newRow("line break") << "abc\r\nX-Injected: 1" << false;
        QTest::newRow("tab") << "abc\tdef" << false;
        QTest::newRow("NUL") << QString(QStringLiteral("abc") + QChar(0) + QStringLiteral("def")) << false;
        QTest::newRow("C1 control") << QString(QStringLiteral("abc") + QChar(0x85)) << false;
        QTest::newRow("exactly 8 KiB") << QString(8192, u'a') << true;
        QTest::newRow("over 8 KiB") << QString(8193, u'a') << false;
        QTest::newRow("over 8 KiB in UTF-8 only") << QString(4097, QChar(0xE9)) << false;
        QTest::newRow("emoji within 8 KiB") << QStringLiteral("😀").repeated(2048) << true;
        QTest::newRow("emoji over 8 KiB") << QStringLiteral("😀").repeated(2049) << false;
    }
    void instanceIdentifierAsStored()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        UserDefaults &defaults = UserDefaults::standard();
        const QString key = ClientRequestMetadata::instanceIDKey();
        const auto restore = keepInstanceID();
        defaults.setValue(key, stored);
        ClientRequestMetadata::resetInstanceIDForTesting(); // as on the next launch

        const QString id = ClientRequestMetadata::instanceID();
        if (kept) {
            QCOMPARE(id, stored);
        } else {
            QCOMPARE(id.size(), 36);
            QCOMPARE(id, id.toLower());
            QVERIFY(!QUuid(id).isNull());
            QCOMPARE(defaults.string(key), std::optional<QString>(id));
        }
        QCOMPARE(ClientRequestMetadata::headers().value(QStringLiteral("X-NM-Client-Instance")), id);
        QCOMPARE(ClientRequestMetadata::instanceID(), id);
    }

    void instanceIdentifierIsCreatedOnceUnderConcurrentFirstUse()
    {
        UserDefaults &defaults = UserDefaults::standard();
        const QString key = ClientRequestMetadata::instanceIDKey();
        const auto restore = keepInstanceID();
        defaults.remove(key);
        ClientRequestMetadata::resetInstanceIDForTesting();
        std::vector<QString> seen(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back([&seen, i] { seen[i] = ClientRequestMetadata::instanceID(); });
        for (auto &thread : threads)
            thread.join();
        for (const QString &id : seen)
            QCOMPARE(id, seen[0]);
        QCOMPARE(defaults.string(key), std::optional<QString>(seen[0]));
    }
};

NIMBREL_TEST_GUILESS_MAIN(ClientConfigurationTest)

} // namespace tst_client_configuration

#include "tst_client_configuration.moc"
