#pragma once

#include "LivePrintHistoryWindowViewModel.h"
#include "printing/history/LivePrintHistoryController.h"

#include <QPointer>
#include <QQuickWindow>
#include <memory>

class QQmlEngine;

// The print history window: a top-level Qt Quick window that shows a new view model each time
// the controller presents it, and is hidden (not destroyed) when the merchant closes it; hiding
// releases its view model and what the view built for it.
class LivePrintHistoryWindow : public LivePrintHistoryWindowHost {
public:
    static constexpr int width = 1060;
    static constexpr int height = 680;
    static constexpr int minimumWidth = 820;
    static constexpr int minimumHeight = 520;

    explicit LivePrintHistoryWindow(LivePrintHistoryController &controller);
    ~LivePrintHistoryWindow() override;

    // Installs the factory on a controller, so its showHistory opens this window.
    static void install(LivePrintHistoryController &controller);

    void present(const QString &session, const std::optional<QString> &initialSelection) override;
    bool isVisible() const override;
    void close() override;

    QQuickWindow *window() const { return m_window; }
    LivePrintHistoryWindowViewModel *viewModel() const { return m_viewModel; }

private:
    LivePrintHistoryController &m_controller;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    QPointer<LivePrintHistoryWindowViewModel> m_viewModel;
};
