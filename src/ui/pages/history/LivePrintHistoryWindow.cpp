#include "LivePrintHistoryWindow.h"

#include "LivePrintHistoryWindowViewModel.h"
#include "ui/CatalogTranslator.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace {
const QUrl kWindowSource(QStringLiteral("qrc:/Nimbrel/pages/history/LivePrintHistoryWindowView.qml"));
} // namespace

LivePrintHistoryWindow::LivePrintHistoryWindow(LivePrintHistoryController &controller)
    : m_controller(controller), m_engine(std::make_unique<QQmlEngine>())
{
    CatalogTranslator::installLiveTranslation(*m_engine);
    // "import Nimbrel" then finds the module's own views as well as its C++ types.
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(m_engine.get(), kWindowSource);
    QObject *created = component.create();
    m_window = qobject_cast<QQuickWindow *>(created);
    if (!m_window) {
        qWarning() << "print history window:" << component.errorString();
        delete created;
        return;
    }
    m_window->resize(width, height);
    m_window->setMinimumSize(QSize(minimumWidth, minimumHeight));
    QObject::connect(m_window, &QWindow::visibleChanged, m_window, [this](bool visible) {
        if (!m_viewModel)
            return;
        if (visible) {
            m_viewModel->windowShownAgain();
            return;
        }
        m_viewModel->contentHidden();
        // A closed window keeps nothing of the live: its lists, their rows and the scene's caches
        // go now; the next present builds a new view model.
        LivePrintHistoryWindowViewModel *released = m_viewModel;
        m_viewModel = nullptr;
        m_window->setProperty("viewModel", QVariant::fromValue<LivePrintHistoryWindowViewModel *>(nullptr));
        released->deleteLater();
        m_window->releaseResources();
    });
}

LivePrintHistoryWindow::~LivePrintHistoryWindow()
{
    // Deleting the window hides it from QWindow's destructor, when it is no QQuickWindow any
    // more: the reaction to a close must not run on it then.
    if (m_window)
        QObject::disconnect(m_window, &QWindow::visibleChanged, m_window, nullptr);
    delete m_window;
    delete m_viewModel;
}

void LivePrintHistoryWindow::install(LivePrintHistoryController &controller)
{
    controller.setWindowFactory([](LivePrintHistoryController &owner) -> std::unique_ptr<LivePrintHistoryWindowHost> {
        auto window = std::make_unique<LivePrintHistoryWindow>(owner);
        if (!window->window())
            return nullptr;
        return window;
    });
}

void LivePrintHistoryWindow::present(const QString &session, const std::optional<QString> &initialSelection)
{
    if (!m_window)
        return;
    auto *model = new LivePrintHistoryWindowViewModel(m_controller, initialSelection, session);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    LivePrintHistoryWindowViewModel *previous = m_viewModel;
    m_viewModel = model;
    m_window->setProperty("viewModel", QVariant::fromValue(model));
    if (previous) {
        previous->contentHidden();
        previous->deleteLater();
    }
    if (m_window->screen()) {
        const QRect available = m_window->screen()->availableGeometry();
        if (!m_window->isVisible())
            m_window->setPosition(available.center() - QPoint(m_window->width() / 2, m_window->height() / 2));
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
    model->contentShown();
}

bool LivePrintHistoryWindow::isVisible() const { return m_window && m_window->isVisible(); }

void LivePrintHistoryWindow::close()
{
    if (m_window)
        m_window->close();
}
