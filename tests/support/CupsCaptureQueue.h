#pragma once

// A print queue of the private CUPS scheduler of scripts/with-print-scheduler, whose capture
// device keeps every document it receives. Test programs share that scheduler, so each one adds
// a queue of its own and reads back only that queue's documents.

#include "support/ToolRun.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

class CupsCaptureQueue {
public:
    using ToolResult = ::ToolResult;

    // `name` is the queue's name, `description` the name the printer lists show.
    CupsCaptureQueue(QString name, QString description) : m_name(std::move(name)), m_description(std::move(description))
    {
    }

    QString name() const { return m_name; }
    QString description() const { return m_description; }
    // The printer service's id of the queue.
    QString printerId() const { return QStringLiteral("driver:") + m_name; }

    // Adds the queue with the label printer driver of the fixtures; empty when done, else why not.
    QString add()
    {
        const QString folder = qEnvironmentVariable("NIMBREL_TEST_CUPS_DIR");
        if (folder.isEmpty() || !qEnvironmentVariable("CUPS_SERVER").startsWith(folder))
            return QStringLiteral("run the tests through scripts/with-test-services (private print scheduler)");
        m_capture = QDir(qEnvironmentVariable("NIMBREL_TEST_CUPS_CAPTURE")).filePath(m_name);
        const QString driver =
            qEnvironmentVariable("NIMBREL_SOURCE_DIR") + QStringLiteral("/tests/fixtures/transport/label-printer.ppd");
        const ToolResult added = run(QStringLiteral("lpadmin"),
                                     {QStringLiteral("-p"), m_name, QStringLiteral("-E"), QStringLiteral("-v"),
                                      QStringLiteral("nimbrelcapture://label"), QStringLiteral("-P"), driver,
                                      QStringLiteral("-D"), m_description});
        if (added.exitCode != 0)
            return QStringLiteral("lpadmin: ") + added.output;
        // A run again on the same scheduler counts only its own documents.
        m_earlier = documents();
        return {};
    }

    // The documents received since the queue was added, in the order of their jobs. The device
    // writes a document before its notes ("job-N.meta"), so a listed document is complete.
    QStringList documents() const
    {
        QStringList found;
        if (m_capture.isEmpty())
            return found;
        const QDir folder(m_capture);
        for (const QString &meta : folder.entryList({QStringLiteral("*.meta")}, QDir::Files)) {
            const QString document = folder.filePath(QString(meta).replace(QStringLiteral(".meta"), QStringLiteral(".pdf")));
            if (!m_earlier.contains(document))
                found.append(document);
        }
        std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) { return jobOf(a) < jobOf(b); });
        return found;
    }

    // Why `document` is not one page of exactly `widthMm` × `heightMm` holding one 8-bit gray
    // image at 203 dpi with some ink on it; empty when it is. `scratch` is a folder for the raster.
    static QString labelProblem(const QString &document, int widthMm, int heightMm, const QString &scratch)
    {
        if (!QFileInfo::exists(document))
            return QStringLiteral("missing: ") + document;
        const ToolResult info = run(QStringLiteral("pdfinfo"), {document});
        if (info.exitCode != 0)
            return QStringLiteral("pdfinfo: ") + info.output;
        if (!info.output.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))))
            return QStringLiteral("not one page: ") + info.output;
        const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"));
        const QRegularExpressionMatch match = size.match(info.output);
        const auto near = [](double points, int mm) { return std::abs(points - mm * 72.0 / 25.4) < 0.05; };
        if (!match.hasMatch() || !near(match.captured(1).toDouble(), widthMm)
            || !near(match.captured(2).toDouble(), heightMm))
            return QStringLiteral("not %1 × %2 mm: ").arg(widthMm).arg(heightMm) + info.output;

        const ToolResult images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), document});
        if (images.exitCode != 0)
            return QStringLiteral("pdfimages: ") + images.output;
        // page num type width height color comp bpc enc interp
        const QStringList rows = images.output.split(u'\n', Qt::SkipEmptyParts).mid(2);
        const auto dots = [](int mm) { return QString::number(qRound(mm * 203.0 / 25.4)); };
        const QStringList expected{QStringLiteral("image"), dots(widthMm), dots(heightMm),
                                   QStringLiteral("gray"),  QStringLiteral("1"), QStringLiteral("8")};
        if (rows.size() != 1 || rows.first().simplified().split(u' ').mid(2, 6) != expected)
            return QStringLiteral("not one gray image of the label: ") + images.output;

        const QString raster = QDir(scratch).filePath(QStringLiteral("raster"));
        const ToolResult drawn = run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("203"),
                                                                  QStringLiteral("-gray"), QStringLiteral("-singlefile"),
                                                                  document, raster});
        if (drawn.exitCode != 0)
            return QStringLiteral("pdftoppm: ") + drawn.output;
        const QImage page(raster + QStringLiteral(".pgm"));
        if (page.isNull())
            return QStringLiteral("no raster of ") + document;
        qint64 ink = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x)
                ink += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
        }
        if (ink <= 50 || ink >= qint64(page.width()) * page.height() / 2)
            return QStringLiteral("ink dots: ") + QString::number(ink);
        return {};
    }

    static ToolResult run(const QString &program, const QStringList &arguments) { return runTool(program, arguments); }

private:
    static qint64 jobOf(const QString &document)
    {
        static const QRegularExpression number(QStringLiteral("job-(\\d+)\\.pdf$"));
        return number.match(document).captured(1).toLongLong();
    }

    QString m_name;
    QString m_description;
    QString m_capture;
    QStringList m_earlier;
};
