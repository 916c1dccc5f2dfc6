#pragma once

#include <QString>

#include <functional>

// The one logging call. Secrets are redacted first; the record goes to the system log and, without
// making the caller wait, as one line to "Logs/client.log" under the data root.
class AppDiagnostics {
public:
    enum class Level { Default, Info, Debug, Error, Fault };

    static void record(const QString &message, const QString &source, const QString &stage, Level level = Level::Error);
    // For the last words of a crashing process: written before returning.
    static void recordSynchronously(const QString &message, const QString &source, const QString &stage,
                                    Level level = Level::Fault);

    static QString redact(const QString &message);
    // A catalog text (the Chinese source an error carries) as the log writes it: in English once
    // the application's catalogs are there (`setCatalogReader`), as given before.
    static QString inEnglish(const QString &catalogText);
    static void setCatalogReader(std::function<QString(const QString &)> reader);
    // Waits until every record handed over so far is on disk (tests, orderly shutdown).
    static void flush();
};

// Appends whole lines to the client log. One per process; safe from any thread.
class DiagnosticLogWriter {
public:
    DiagnosticLogWriter();
    // Absent when no data folder could be determined.
    QString fileURL() const { return m_filePath; }
    void append(const QString &message, const QString &source, const QString &stage);

private:
    QString m_filePath;
};
