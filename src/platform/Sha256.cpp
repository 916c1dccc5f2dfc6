/*
 * Computes SHA-256 digests in one call; hex encodes what digest returns.
 */
#include "Sha256.h"

#include <QCryptographicHash>

QByteArray Sha256::digest(const QByteArray &data) { return QCryptographicHash::hash(data, QCryptographicHash::Sha256); }

QString Sha256::hex(const QByteArray &data) { return QString::fromLatin1(digest(data).toHex()); }
