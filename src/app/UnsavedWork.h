#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>

// What the pages hold that the service has not taken yet, so that quitting and signing out can
// ask once and say what would be lost. Each page registers a probe that names its unsaved work
// now (Chinese source texts, translated when shown). UI thread only.
class UnsavedWork {
public:
    using Probe = std::function<QStringList()>;

    static UnsavedWork &shared();

    // The heading of the list of what would be lost.
    static const QString lostHeading;
    // The kinds a page names.
    static const QString commentRule;
    static const QString tagTemplate;
    static const QString tagElement;
    static const QString shelfRanges;
    static const QString orderNumberReset;
    static const QString blacklist;
    static const QString mapping;
    static const QString roomConfiguration;
    static const QString orderLabelTemplate;

    // Registering again under the same id replaces the probe in place.
    void add(const QUuid &id, Probe probe);
    void remove(const QUuid &id);

    // Every page's unsaved work, in the order the pages registered, each kind once.
    QStringList kinds() const;
    // The heading, then one line per kind; empty when nothing is unsaved.
    QString lossText() const;

private:
    QList<std::pair<QUuid, Probe>> m_probes;
};
