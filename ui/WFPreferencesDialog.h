// WFPreferencesDialog: Edit > Preferences, a window-modal dialog (open it
// with open()) with the number of parallel transfer lanes. It reads and
// writes the number of lanes in the settings it is given; OK saves the value
// and reports a change, Cancel changes nothing. What a change means for
// running transfers is for the receiver of lanesChanged to decide.
//
// Object names: "preferencesDialog", "lanesField" (a QSpinBox), "okButton"
// and "cancelButton".
#pragma once

#include <QDialog>

class QSpinBox;
class WFSettings;

class WFPreferencesDialog : public QDialog {
    Q_OBJECT
public:
    // `settings` is not owned and must outlive the dialog.
    explicit WFPreferencesDialog(WFSettings *settings, QWidget *parent = nullptr);

    // The number in the field.
    int lanes() const;

    // Shows the stored value again and opens the dialog window-modal.
    void open() override;
    // OK: stores the field's value; emits lanesChanged when it differs from
    // the value shown when the dialog opened.
    void accept() override;

Q_SIGNALS:
    void lanesChanged(int lanes);

private:
    void load();

    WFSettings *m_settings; // not owned
    QSpinBox *m_lanes;
    int m_loaded = 0;
};
