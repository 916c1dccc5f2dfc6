#pragma once

#include "OrderLabelEditorModel.h"
#include "OrderLabelTemplatePickerModel.h"
#include "api/APIClient.h"
#include "printing/transport/PrinterRecords.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class MerchantOrderPrintViewModel;

// The merchant order page's order label template picker: a shop-bound editor model behind the
// picker panel, opened for the shop of the moment. The panel closes whenever that shop, the
// platform, the account or the page's activity changes, and every closing makes the page read
// the shop's template choice again. UI thread only.
class MerchantOrderTemplatePanel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page")
    Q_PROPERTY(bool showing READ showing NOTIFY showingChanged)
    Q_PROPERTY(OrderLabelEditorModel *editor READ editor CONSTANT)
    Q_PROPERTY(OrderLabelTemplatePickerModel *picker READ picker CONSTANT)
public:
    // What the panel reads of the application around the page.
    struct Host {
        std::function<QString()> currentUserId;
        std::function<bool()> isPageActive;
        std::function<std::optional<APIClient>()> makeAPIClient;
        // Asks for the settings screen's order label templates (and goes there when the page can).
        std::function<void()> openTemplateManagement;
    };

    MerchantOrderTemplatePanel(MerchantOrderPrintViewModel &page, std::unique_ptr<OrderLabelEditorModel> editor, Host host,
                               QObject *parent = nullptr);
    ~MerchantOrderTemplatePanel() override;

    bool showing() const { return m_showing; }
    OrderLabelEditorModel *editor() const { return m_editor.get(); }
    OrderLabelTemplatePickerModel *picker() const { return m_picker.get(); }

    // "选择模板": shows the panel and, on the next turn of the event loop, binds the editor to the
    // shop chosen at the click, unless the panel, the page, the account or the shop changed meanwhile.
    Q_INVOKABLE void open();
    // The panel's close button, its cancel button and a successful apply.
    Q_INVOKABLE void close();
    // The panel's "管理订单模板": closes, then template management.
    Q_INVOKABLE void manage();
    // The order label card's "管理模板": template management only.
    Q_INVOKABLE void manageFromCard();
    // A click beside the panel closes it unless the editor saves, deletes or prints.
    Q_INVOKABLE void backdropClicked();
    // The shop, platform, account or page activity changed: the panel closes and the editor lets go.
    void dismiss();

    // The panel keeps 18 points of margin when the page allows it, within 460 × 360 … 760 × 500.
    Q_INVOKABLE static QSizeF panelSize(double pageWidth, double pageHeight);

    // Editor activations started by open() and not ended (tests wait for them).
    int pendingActivations() const { return m_pendingActivations; }

Q_SIGNALS:
    void showingChanged();
    // An activation started by open() ended, whether it bound the editor or found the shop gone.
    void activationEnded(bool bound);

private:
    void setShowing(bool showing);
    void followPage();
    QCoro::Task<void> activateFor(QString user, QString platform, QString shop, std::optional<APIClient> api,
                                  std::optional<PrinterDevice> printer);

    MerchantOrderPrintViewModel &m_page;
    std::unique_ptr<OrderLabelEditorModel> m_editor;
    std::unique_ptr<OrderLabelTemplatePickerModel> m_picker;
    Host m_host;
    bool m_showing = false;
    QString m_followedShop;
    QString m_followedPlatform;
    int m_pendingActivations = 0;
};
