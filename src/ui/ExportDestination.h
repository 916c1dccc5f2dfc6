#pragma once

#include <QString>
#include <functional>

// Where an export writes, as every export treats it: a file already there is replaced only once
// the merchant confirms it (the system's save dialog writes over it without asking), and a write
// the folder refused names the file and the reason in the merchant's language (the system's own
// words are English whatever the interface says).
namespace ExportDestination {

inline const QString replaceTitle = QStringLiteral("替换已有文件？");
inline const QString replacePattern = QStringLiteral("“{0}”已存在于这个文件夹中。替换后，原文件的内容将被覆盖。");
inline const QString replaceConfirm = QStringLiteral("替换");
inline const QString saveFailedPattern = QStringLiteral("无法保存“{0}”：{1}"); // the file's name and why
inline const QString folderMissingReason = QStringLiteral("文件夹不存在");
inline const QString folderRefusedReason = QStringLiteral("没有在这个文件夹中写入的权限");
inline const QString fileReadOnlyReason = QStringLiteral("这个文件是只读的");
inline const QString diskFullReason = QStringLiteral("磁盘空间不足");
inline const QString writeFailedReason = QStringLiteral("文件无法写入");

// True when a file is already at `path`: the merchant is then asked, through the app's
// confirmation, whether to replace it, and `replace` runs only once that is confirmed. False when
// nothing is there: the caller writes at once.
bool asksBeforeReplacing(const QString &path, std::function<void()> replace);

// Why `path` could not take `size` bytes, as an untranslated reason above.
QString refusalReason(const QString &path, qint64 size);

// The file's name and that reason, in the interface language.
QString refusalMessage(const QString &path, qint64 size);

} // namespace ExportDestination
