#include "ui/WFPreferencesDialog.h"

#include "model/WFText.h"
#include "worker/WFSettings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// What an unchecked limit's field shows, ready to be turned on.
constexpr int kLimitShown = 1024;
} // namespace

WFPreferencesDialog::WFPreferencesDialog(WFSettings *settings, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_lanes(new QSpinBox(this)) {
    setObjectName(QStringLiteral("preferencesDialog"));
    //% "Preferences"
    setWindowTitle(WFText("prefs.title"));
    m_lanes->setObjectName(QStringLiteral("lanesField"));
    m_lanes->setRange(WFSettings::kLanesMin, WFSettings::kLanesMax);

    //% "Transfers"
    auto *group = new QGroupBox(WFText("prefs.transfers"), this);
    //% "How many requests transfers send at the same time, from 1 to 16; a big file
    //% takes several."
    auto *hint = new QLabel(WFText("prefs.lanes.hint"), group);
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    auto *form = new QFormLayout(group);
    //% "&Parallel transfers:"
    form->addRow(WFText("prefs.lanes"), m_lanes);
    form->addRow(QString(), hint);
    //% "Limit &download speed:"
    m_download = addLimit("download", WFText("prefs.limit.down"));
    //% "Download speed limit"
    m_download.field->setAccessibleName(WFText("a11y.limit.down"));
    //% "Limit &upload speed:"
    m_upload = addLimit("upload", WFText("prefs.limit.up"));
    //% "Upload speed limit"
    m_upload.field->setAccessibleName(WFText("a11y.limit.up"));
    // Each check box in the labels' column, so its field lines up with the
    // others.
    for (const Limit &limit : {m_download, m_upload})
        form->addRow(limit.check, limit.field);
    //% "Every transfer under way shares a limit, and a change applies at once."
    auto *limitHint = new QLabel(WFText("prefs.limit.hint"), group);
    limitHint->setTextFormat(Qt::PlainText);
    limitHint->setWordWrap(true);
    form->addRow(limitHint);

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
    layout->addWidget(group);
    layout->addWidget(buttons);
    load();
}

WFPreferencesDialog::Limit WFPreferencesDialog::addLimit(const char *name, const QString &label) {
    Limit limit{new QCheckBox(label, this), new QSpinBox(this)};
    limit.check->setObjectName(QString::fromLatin1(name) + QStringLiteral("LimitCheck"));
    limit.field->setObjectName(QString::fromLatin1(name) + QStringLiteral("LimitField"));
    limit.field->setRange(1, WFSettings::kLimitMax);
    //% " KiB/s"
    limit.field->setSuffix(WFText("prefs.limit.unit"));
    limit.field->setGroupSeparatorShown(true);
    //% "In KiB/s, shared by every transfer under way; used while the box beside it is checked"
    limit.field->setAccessibleDescription(WFText("a11y.limit.info"));
    connect(limit.check, &QCheckBox::toggled, limit.field, &QWidget::setEnabled);
    return limit;
}

void WFPreferencesDialog::showLimit(const Limit &limit, int kibPerSecond) {
    limit.check->setChecked(kibPerSecond > 0);
    limit.field->setEnabled(kibPerSecond > 0);
    limit.field->setValue(kibPerSecond > 0 ? kibPerSecond : kLimitShown);
}

int WFPreferencesDialog::limitValue(const Limit &limit) {
    limit.field->interpretText();
    return limit.check->isChecked() ? limit.field->value() : 0;
}

int WFPreferencesDialog::lanes() const {
    return m_lanes->value();
}

void WFPreferencesDialog::load() {
    m_loaded = m_settings ? m_settings->lanes() : WFSettings::kLanesDefault;
    m_lanes->setValue(m_loaded);
    showLimit(m_download, m_settings ? m_settings->downloadLimit() : 0);
    showLimit(m_upload, m_settings ? m_settings->uploadLimit() : 0);
}

// Reloading drops a number left in the field by an earlier Cancel.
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
    if (m_settings) {
        m_settings->setLanes(value);
        m_settings->setDownloadLimit(limitValue(m_download));
        m_settings->setUploadLimit(limitValue(m_upload));
    }
    QDialog::accept();
    if (value != m_loaded) {
        m_loaded = value;
        Q_EMIT lanesChanged(value);
    }
}
