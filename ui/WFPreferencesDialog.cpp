#include "ui/WFPreferencesDialog.h"

#include "model/WFText.h"
#include "worker/WFSettings.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

WFPreferencesDialog::WFPreferencesDialog(WFSettings *settings, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_lanes(new QSpinBox(this)) {
    setObjectName(QStringLiteral("preferencesDialog"));
    //% "Preferences"
    setWindowTitle(WFText("prefs.title"));
    m_lanes->setObjectName(QStringLiteral("lanesField"));
    m_lanes->setRange(WFSettings::kLanesMin, WFSettings::kLanesMax);

    //% "How many files are transferred at the same time, from 1 to 8."
    auto *hint = new QLabel(WFText("prefs.lanes.hint"), this);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    auto *form = new QFormLayout;
    //% "&Parallel transfers:"
    form->addRow(WFText("prefs.lanes"), m_lanes);
    form->addRow(QString(), hint);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel);
    ok->setObjectName(QStringLiteral("okButton"));
    //% "&OK"
    ok->setText(WFText("prefs.ok"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setText(WFText("button.cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &WFPreferencesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &WFPreferencesDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    load();
}

int WFPreferencesDialog::lanes() const {
    return m_lanes->value();
}

void WFPreferencesDialog::load() {
    m_loaded = m_settings ? m_settings->lanes() : WFSettings::kLanesDefault;
    m_lanes->setValue(m_loaded);
}

void WFPreferencesDialog::open() {
    load();
    m_lanes->setFocus();
    m_lanes->selectAll();
    QDialog::open();
}

void WFPreferencesDialog::accept() {
    // Let a number still being typed count, as if the field had lost focus.
    m_lanes->interpretText();
    const int value = m_lanes->value();
    if (m_settings)
        m_settings->setLanes(value);
    QDialog::accept();
    if (value != m_loaded) {
        m_loaded = value;
        Q_EMIT lanesChanged(value);
    }
}
