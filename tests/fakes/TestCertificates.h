#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>

// The test certificate authority and the loopback server certificate it signed, made at
// configure time. Only tests trust the authority.
namespace TestCertificates {
QSslCertificate authority();
QSslConfiguration serverConfiguration();
// The authority's PEM file, for clients that take an extra authority by file name.
QString authorityFile();
}
