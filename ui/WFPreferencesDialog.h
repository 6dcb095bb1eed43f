// WFPreferencesDialog: Edit > Preferences, a window-modal dialog (open it
// with open()) with the number of parallel transfer lanes. It reads and
// writes "Transfers/Lanes" in the QSettings it is given; OK saves the value
// and reports a change, Cancel changes nothing. What a change means for
// running transfers is for the receiver of lanesChanged to decide.
//
// Object names: "preferencesDialog", "lanesField" (a QSpinBox), "okButton"
// and "cancelButton".
#pragma once

#include <QDialog>

class QSettings;
class QSpinBox;

// The settings key of the number of lanes, and its range and default.
inline constexpr const char *kLanesKey = "Transfers/Lanes";
inline constexpr int kLanesMin = 1;
inline constexpr int kLanesMax = 8;
inline constexpr int kLanesDefault = 3;

// The number of lanes stored in `settings`: the default when the value is
// missing or not a whole number, and clamped to 1..8 otherwise.
int WFStoredLanes(const QSettings &settings);

class WFPreferencesDialog : public QDialog {
    Q_OBJECT
public:
    // `settings` is not owned and must outlive the dialog.
    explicit WFPreferencesDialog(QSettings *settings, QWidget *parent = nullptr);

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

    QSettings *m_settings; // not owned
    QSpinBox *m_lanes;
    int m_loaded = kLanesDefault;
};
