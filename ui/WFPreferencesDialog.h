// WFPreferencesDialog: Edit > Preferences, a window-modal dialog (open it
// with open()) with the transfer settings: how many requests run at once
// and the download and upload speed limits. It reads and writes them in the
// settings it is given; OK saves the values and reports a changed number of
// lanes, Cancel changes nothing. What a change of lanes means for running
// transfers is for the receiver of lanesChanged to decide; the limits reach
// the transfers through the settings' own change signal.
//
// Object names: "preferencesDialog", "lanesField" (a QSpinBox),
// "downloadLimitCheck" and "uploadLimitCheck" (QCheckBox),
// "downloadLimitField" and "uploadLimitField" (QSpinBox, KiB/s, enabled
// while their box is checked), "okButton" and "cancelButton".
#pragma once

#include <QDialog>

class QCheckBox;
class QSpinBox;
class WFSettings;

class WFPreferencesDialog : public QDialog {
    Q_OBJECT
public:
    // `settings` is not owned and must outlive the dialog.
    explicit WFPreferencesDialog(WFSettings *settings, QWidget *parent = nullptr);

    // The number in the field.
    int lanes() const;

    // Shows the stored values again and opens the dialog window-modal.
    void open() override;
    // OK: stores the fields' values; emits lanesChanged when the number of
    // lanes differs from the value shown when the dialog opened.
    void accept() override;

Q_SIGNALS:
    void lanesChanged(int lanes);

private:
    // A speed limit's check box and field, side by side.
    struct Limit {
        QCheckBox *check = nullptr;
        QSpinBox *field = nullptr;
    };
    Limit addLimit(const char *name, const QString &label);
    static void showLimit(const Limit &limit, int kibPerSecond);
    static int limitValue(const Limit &limit);
    void load();

    WFSettings *m_settings; // not owned
    QSpinBox *m_lanes;
    Limit m_download;
    Limit m_upload;
    int m_loaded = 0;
};
