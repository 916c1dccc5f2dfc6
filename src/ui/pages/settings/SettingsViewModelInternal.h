#pragma once

// What the settings view model's files share: the paths more than one tab reads, how a failure is
// told, fresh row ids and the paged read of template-like lists. Included by those files only.

#include "SettingsViewModel.h"
#include "api/UserFacingErrorMapper.h"
#include "app/AppToastCenter.h"

#include <QSet>
#include <QUuid>

namespace SettingsInternal {

inline const QString kPost = QStringLiteral("POST");
inline const QString kTagTemplatePage = QStringLiteral("/app/cvTagTemplate/getCvTagTemplatePage");
inline const QString kMappingPage = QStringLiteral("/app/cvDanmuMapping/getCvDanmuMappingPage");
inline const QString kCommentTemplates = QStringLiteral("/app/danmuTemplate/getCvDanmuTemplate");
inline const QString kTrash = QStringLiteral("trash");
inline const QString kConfirmDelete = QStringLiteral("确认删除");

inline QString describe(const std::exception_ptr &failure)
{
    return UserFacingErrorMapper::message(failure, AppToastCenter::genericFailureText);
}

inline QString freshId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

template <typename T>
std::optional<QString> idOf(const T &item)
{
    return item.id;
}

// Every page of a template-like list: pages of 100 until a short page or one without a new id.
template <typename T>
QCoro::Task<QList<T>> allPages(APIClient client, QString path, QString userId, CancellationToken token)
{
    QList<T> all;
    QSet<QString> seen;
    for (qint64 page = 1; page <= SettingsViewModel::maxTemplatePages; ++page) {
        TemplatePageRequest body;
        body.pageIndex = page;
        body.pageSize = SettingsViewModel::templatePageSize;
        body.userId = userId;
        const PageResponse<T> answer = co_await client.request<PageResponse<T>>(path, kPost, body.toJson(), {}, token);
        token.throwIfCancelled();
        const QList<T> rows = answer.rows();
        bool brought = false;
        for (const T &row : rows) {
            const std::optional<QString> id = idOf(row);
            if (id && seen.contains(*id))
                continue;
            if (id) {
                seen.insert(*id);
                brought = true;
            }
            all.append(row);
        }
        if (rows.size() < SettingsViewModel::templatePageSize || !brought)
            break;
    }
    co_return all;
}

} // namespace SettingsInternal
