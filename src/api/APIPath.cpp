#include "APIPath.h"

#include <QUrl>

QString APIPath::segment(const QString &id)
{
    if (id.isEmpty() || id == u"." || id == u"..")
        throw InvalidPathSegmentError();
    // Only the unreserved characters stay as they are.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}
