/*
 * Loads the authority and the server's certificate and key from PEM files in a directory fixed at
 * compile time, and builds the server's TLS configuration from them.
 */
#include "TestCertificates.h"

#include <QFile>
#include <QSslKey>

namespace {
// A file that cannot be opened gives empty bytes, so the failure shows only as a null certificate
// or key.
QByteArray readFile(const char *name)
{
    QFile file(QStringLiteral(NIMBREL_TEST_TLS_DIR "/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

QSslCertificate TestCertificates::authority() { return QSslCertificate(readFile("ca.pem"), QSsl::Pem); }

QSslConfiguration TestCertificates::serverConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(readFile("server.pem"), QSsl::Pem));
    configuration.setPrivateKey(QSslKey(readFile("server.key"), QSsl::Rsa, QSsl::Pem));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients are not asked for certificates
    return configuration;
}

QString TestCertificates::authorityFile() { return QStringLiteral(NIMBREL_TEST_TLS_DIR "/ca.pem"); }
