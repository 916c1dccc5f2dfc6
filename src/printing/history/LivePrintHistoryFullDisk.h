#pragma once

#include "LivePrintHistoryStore.h"

#include <QString>

#include <exception>
#include <functional>

// The history's file could not be opened on a disk that is full: opening it writes (the orders
// ended runs left are taken in, their outcomes noted), and so it waits for room. What those runs
// left is still told, read without writing anything: their journals and the file, read-only.
namespace LivePrintHistoryFullDisk {

// The open of a file in `folder` failed because its disk is full (SQLite said so, or the disk has
// next to no room left).
bool isFull(const std::exception &error, const QString &folder);

// The orders ended runs left without a result, oldest noted first: the file's waiting records of
// runs no longer running, and the orders their journals hold that the file does not. `running`
// tells a run still going (its orders are not ended); `ownRun` names this run's journal.
LivePrintHistoryStore::Interruption readUnsettled(const QString &root, const QString &accountToken,
                                                  const QString &databaseFile,
                                                  const std::function<bool(qint64 pid, double started)> &running,
                                                  const QString &ownRun);

} // namespace LivePrintHistoryFullDisk
