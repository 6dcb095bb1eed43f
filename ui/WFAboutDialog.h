// WFAboutDialog: Help > About, a window-modal dialog (open it with open())
// with the program's name and version and the libraries it runs on, with
// their versions. Main thread only.
//
// Object names: "aboutDialog", "aboutName", "aboutVersion",
// "aboutDescription", "aboutLibraries" (a QLabel, one library a line),
// "aboutLicenses" and "aboutClose" (the buttons).
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

// The program's version, as the build states it (the project's version).
QString WFProgramVersion();

// One library the program is built on.
struct WFLibraryVersion {
    QString name;    // "libcurl"
    QString version; // "7.88.1"
    // True when the library has no version call and the version is the one
    // the program was built against; false for the version running now.
    bool atBuild = false;
};

// The libraries, in the order the dialog lists them: Qt, libcurl, OpenSSL,
// cJSON, utf8proc, qrcodegen, libsecret. A version that cannot be known is
// an empty string.
QList<WFLibraryVersion> WFLibraryVersions();

class WFAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit WFAboutDialog(QWidget *parent = nullptr);

Q_SIGNALS:
    // The Licenses button was pressed; the dialog has closed.
    void licensesRequested();
};
