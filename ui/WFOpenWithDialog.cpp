/*
 * Builds a dialog listing the given applications and reports the one picked. The constructor fills
 * one list row per application, in the order given, so a row number is also an index into m_apps.
 * The Open button and the activation of a row both lead to accept(), which turns the current row
 * back into an application and emits chosen().
 */
#include "ui/WFOpenWithDialog.h"

#include "model/WFText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

WFOpenWithDialog::WFOpenWithDialog(const QString &fileName, const QList<WFDesktopApp> &apps,
                                   QWidget *parent)
    : QDialog(parent), m_apps(apps), m_list(new QListWidget(this)) {
    setObjectName(QStringLiteral("openWithDialog"));
    //% "Open “%1” With"
    setWindowTitle(WFText("openwith.title").arg(fileName));
    //% "Choose an application for “%1”. What you save in it is uploaded to the account."
    auto *info = new QLabel(WFText("openwith.info").arg(fileName), this);
    // A file name may hold characters that look like markup, such as "<b>"; as plain text they
    // show as they are.
    info->setTextFormat(Qt::PlainText);
    info->setWordWrap(true);

    m_list->setObjectName(QStringLiteral("openWithList"));
    //% "Applications"
    m_list->setAccessibleName(WFText("a11y.apps"));
    m_list->setAccessibleDescription(WFText("openwith.info").arg(fileName));
    m_list->setIconSize(QSize(24, 24));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Sorting the list or adding other rows would break the match with m_apps: row 2 must stay
    // m_apps.at(2).
    for (const WFDesktopApp &app : apps) {
        //% "%1 (default)"
        const QString label = app.preferred ? WFText("openwith.default").arg(app.name) : app.name;
        auto *item = new QListWidgetItem(WFApplicationIcon(app), label, m_list);
        item->setToolTip(app.id);
    }
    //% "The desktop knows no application for files of this type."
    auto *none = new QLabel(WFText("openwith.none"), this);
    none->setObjectName(QStringLiteral("openWithNone"));
    none->setTextFormat(Qt::PlainText);
    none->setWordWrap(true);
    none->setVisible(apps.isEmpty());
    m_list->setVisible(!apps.isEmpty());

    auto *buttons = new QDialogButtonBox(this);
    //% "&Open"
    m_open = buttons->addButton(WFText("openwith.open"), QDialogButtonBox::AcceptRole);
    m_open->setObjectName(QStringLiteral("openWithOpen"));
    QPushButton *cancel = buttons->addButton(WFText("button.cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("openWithCancel"));
    m_open->setDefault(true);
    // With no applications the current row never changes, so the handler below does not run and
    // Open stays disabled.
    m_open->setEnabled(!apps.isEmpty());
    connect(buttons, &QDialogButtonBox::accepted, this, &WFOpenWithDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &WFOpenWithDialog::reject);
    connect(m_list, &QListWidget::itemActivated, this, [this] { accept(); });
    connect(m_list, &QListWidget::currentRowChanged, this,
            [this](int row) { m_open->setEnabled(row >= 0); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addWidget(m_list);
    layout->addWidget(none);
    layout->addWidget(buttons);
    if (!apps.isEmpty()) {
        m_list->setCurrentRow(0);
        m_list->setFocus();
    }
}

void WFOpenWithDialog::accept() {
    const int row = m_list->currentRow();
    // Without a valid row the dialog stays open and nothing is emitted.
    if (row < 0 || row >= m_apps.size())
        return;
    // Closes first, so a receiver of chosen() finds the dialog already hidden. Handlers of
    // accepted() or finished() run inside this call and must not delete the dialog directly, since
    // m_apps is read next.
    QDialog::accept();
    Q_EMIT chosen(m_apps.at(row));
}
