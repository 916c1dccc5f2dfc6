#pragma once

// The back-end double on a thread of its own, as the real service is never the client's own
// thread: the double and its server are made, used and destroyed there, and every call from the
// client's side runs there while the caller waits for it. Destroy it while the application lives.

#include "fakes/FakeBackend.h"

#include <QJsonObject>
#include <QThread>
#include <QUrl>
#include <memory>
#include <optional>
#include <type_traits>

class FakeBackendThread {
public:
    explicit FakeBackendThread(const QJsonObject &fixture = FakeBackend::defaultFixture())
    {
        m_thread.setObjectName(QStringLiteral("FakeBackend"));
        m_context->moveToThread(&m_thread);
        // Deleted on the thread as it ends, after the double.
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
        m_started = onThread([this, fixture] {
            m_backend = std::make_unique<FakeBackend>();
            return m_backend->start(fixture);
        });
        m_baseURL = call([](FakeBackend &backend) { return backend.baseURL(); });
    }
    ~FakeBackendThread()
    {
        onThread([this] { m_backend.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    FakeBackendThread(const FakeBackendThread &) = delete;
    FakeBackendThread &operator=(const FakeBackendThread &) = delete;

    bool started() const { return m_started; }
    QUrl baseURL() const { return m_baseURL; }
    QThread &thread() { return m_thread; }

    // Runs `work(backend)` on the double's thread and returns its result.
    template <typename F>
    auto call(F work) -> std::invoke_result_t<F, FakeBackend &>
    {
        return onThread([this, &work] { return work(*m_backend); });
    }

private:
    template <typename F>
    auto onThread(F work) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            QMetaObject::invokeMethod(m_context, [&work] { work(); }, Qt::BlockingQueuedConnection);
        } else {
            std::optional<R> result;
            QMetaObject::invokeMethod(m_context, [&work, &result] { result.emplace(work()); }, Qt::BlockingQueuedConnection);
            return std::move(*result);
        }
    }

    QThread m_thread;
    QObject *m_context = new QObject;
    std::unique_ptr<FakeBackend> m_backend;
    bool m_started = false;
    QUrl m_baseURL;
};
