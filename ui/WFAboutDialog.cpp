/*
 * Builds the About dialog from plain labels and two buttons, and gathers the library versions it
 * shows. The constructor asks for the list of libraries, turns each entry into one line of text
 * and joins the lines into a single label. Close rejects the dialog, while Licenses accepts it and
 * then emits a signal, leaving it to the receiver to open the licences.
 */
#include "ui/WFAboutDialog.h"

#include "model/WFText.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cjson/cJSON.h>
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <utf8proc.h>

#ifndef WF_PROGRAM_VERSION
#error "WF_PROGRAM_VERSION must come from the build"
#endif
#ifndef WF_QRCODEGEN_VERSION
// A build that does not define this still compiles, unlike one without WF_PROGRAM_VERSION, which
// stops at the #error above.
#define WF_QRCODEGEN_VERSION ""
#endif
#ifndef WF_LIBSECRET_VERSION
#define WF_LIBSECRET_VERSION ""
#endif

QString WFProgramVersion() {
    // QStringLiteral takes only a string literal, so the build has to define the macro with its
    // quotes.
    return QStringLiteral(WF_PROGRAM_VERSION);
}

QList<WFLibraryVersion> WFLibraryVersions() {
    // Tells the version of the libcurl loaded now, not that of the headers compiled against.
    // qVersion() below does the same for Qt.
    const curl_version_info_data *curl = curl_version_info(CURLVERSION_NOW);
    // qrcodegen and libsecret have no call that tells their version: the
    // build gives the version of the packages it was built against.
    return {
        {QStringLiteral("Qt"), QString::fromLatin1(qVersion()), false},
        {QStringLiteral("libcurl"), QString::fromLatin1(curl ? curl->version : ""), false},
        {QStringLiteral("OpenSSL"), QString::fromLatin1(OpenSSL_version(OPENSSL_VERSION_STRING)),
         false},
        {QStringLiteral("cJSON"), QString::fromLatin1(cJSON_Version()), false},
        {QStringLiteral("utf8proc"), QString::fromLatin1(utf8proc_version()), false},
        {QStringLiteral("qrcodegen"), QStringLiteral(WF_QRCODEGEN_VERSION), true},
        {QStringLiteral("libsecret"), QStringLiteral(WF_LIBSECRET_VERSION), true},
    };
}

// For example, "libcurl" with "7.88.1" gives "libcurl 7.88.1", and an entry marked atBuild has
// that text put into the translated note. Without a version the name stands alone, with no space
// after it.
static QString libraryLine(const WFLibraryVersion &lib) {
    if (lib.version.isEmpty())
        return lib.name;
    const QString text = lib.name + QLatin1Char(' ') + lib.version;
    //% "%1 (at build time)"
    return lib.atBuild ? WFText("about.atbuild").arg(text) : text;
}

static QLabel *plainLabel(const QString &text, const char *name, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    // Left to itself a QLabel guesses whether its text is rich text; this shows every text as it
    // is written.
    label->setTextFormat(Qt::PlainText);
    // Lets the user copy a version out of the dialog.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

WFAboutDialog::WFAboutDialog(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutDialog"));
    //% "About Wrenfold"
    setWindowTitle(WFText("about.title"));

    QLabel *name = plainLabel(WFText("Wrenfold"), "aboutName", this);
    QFont big = name->font();
    // Relative to the desktop's own font: 10 points become 15.
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    name->setFont(big);
    //% "Version %1"
    QLabel *version =
        plainLabel(WFText("about.version").arg(WFProgramVersion()), "aboutVersion", this);
    //% "A desktop client for one Dropbox account."
    QLabel *description = plainLabel(WFText("about.description"), "aboutDescription", this);
    QStringList lines;
    for (const WFLibraryVersion &lib : WFLibraryVersions())
        lines.append(libraryLine(lib));
    //% "Built with these libraries:"
    QLabel *heading = plainLabel(WFText("about.libraries"), "aboutLibrariesHeading", this);
    QLabel *libraries = plainLabel(lines.join(QLatin1Char('\n')), "aboutLibraries", this);
    // plainLabel() turns wrapping on; here it would break a long entry and blur the rule of one
    // library a line.
    libraries->setWordWrap(false);

    auto *buttons = new QDialogButtonBox(this);
    //% "&Licenses…"
    QPushButton *licenses =
        buttons->addButton(WFText("about.licenses"), QDialogButtonBox::ActionRole);
    licenses->setObjectName(QStringLiteral("aboutLicenses"));
    //% "&Close"
    QPushButton *close = buttons->addButton(WFText("about.close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("aboutClose"));
    // Enter closes the dialog.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The licences open in a window of their own; this dialog, modal to the
    // main window, gives way to it.
    connect(licenses, &QPushButton::clicked, this, [this] {
        // Closing comes first, so that this modal dialog no longer blocks input when the receiver
        // opens its window.
        accept();
        Q_EMIT licensesRequested();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(name);
    layout->addWidget(version);
    layout->addWidget(description);
    // Spacing and minimum width are measured from the font, so they grow with larger text.
    layout->addSpacing(fontMetrics().height() / 2);
    layout->addWidget(heading);
    layout->addWidget(libraries);
    layout->addWidget(buttons);
    setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('M')) * 26);
}
