// The preferences dialog: the stored number of lanes read (and clamped), the
// field driven by keys, the speed limits turned on and off, OK that saves and
// reports a change, and Cancel and Escape that change nothing; opened
// window-modal over a real window.
#include "ui/WFPreferencesDialog.h"

#include "model/WFText.h"
#include "worker/WFSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestPreferences : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // The file as the program keeps it, and the settings object over it.
    std::unique_ptr<QSettings> m_file;
    std::unique_ptr<WFSettings> m_settings;
    std::unique_ptr<QWidget> m_window;

    WFPreferencesDialog *openDialog() {
        auto *d = new WFPreferencesDialog(m_settings.get(), m_window.get());
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->open();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(d)); }();
        return d;
    }
    static QSpinBox *field(WFPreferencesDialog *d) {
        return d->findChild<QSpinBox *>(QStringLiteral("lanesField"));
    }
    // The number of lanes as the file holds it, and a value put there.
    inline static const QString kLanes = QStringLiteral("Transfers/Requests");
    QVariant fileValue() {
        m_file->sync();
        return m_file->value(kLanes);
    }
    void storeInFile(const QVariant &value) {
        m_file->setValue(kLanes, value);
        m_file->sync();
    }
    static QPushButton *button(WFPreferencesDialog *d, const char *name) {
        return d->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    // Replaces the field's text by typing, as a user would.
    static void typeLanes(WFPreferencesDialog *d, const char *text) {
        QSpinBox *f = field(d);
        f->setFocus();
        f->selectAll();
        QTest::keyClicks(f, QString::fromLatin1(text));
    }

private slots:
    void initTestCase() {
        QVERIFY(WFInstallStringTable(QLocale(QLocale::English)));
        QVERIFY(m_dir.isValid());
    }
    void init() {
        const QString path = m_dir.filePath(QStringLiteral("prefs.conf"));
        m_file = std::make_unique<QSettings>(path, QSettings::IniFormat);
        m_file->clear();
        m_file->sync();
        m_settings = std::make_unique<WFSettings>(path);
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanup() {
        m_window.reset();
        m_settings.reset();
        m_file.reset();
    }

    void storedValueIsClamped_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("shown");
        QTest::newRow("missing") << QVariant() << 8;
        QTest::newRow("in range") << QVariant(5) << 5;
        QTest::newRow("lowest") << QVariant(1) << 1;
        QTest::newRow("highest") << QVariant(16) << 16;
        QTest::newRow("zero") << QVariant(0) << 1;
        QTest::newRow("negative") << QVariant(-4) << 1;
        QTest::newRow("too many") << QVariant(40) << 16;
        QTest::newRow("text") << QVariant(QStringLiteral("many")) << 8;
        QTest::newRow("number as text") << QVariant(QStringLiteral("6")) << 6;
    }
    void storedValueIsClamped() {
        QFETCH(QVariant, stored);
        QFETCH(int, shown);
        if (stored.isValid())
            storeInFile(stored);
        QCOMPARE(m_settings->lanes(), shown);
        WFPreferencesDialog *d = openDialog();
        QCOMPARE(d->windowModality(), Qt::WindowModal);
        QCOMPARE(field(d)->value(), shown);
        QTest::mouseClick(button(d, "cancelButton"), Qt::LeftButton);
        QTRY_VERIFY(!m_window->findChild<WFPreferencesDialog *>());
        // Read back from the file: the same value (as text) or still none.
        QCOMPARE(fileValue().isValid(), stored.isValid());
        QCOMPARE(fileValue().toString(), stored.toString());
    }

    void okSavesAndReportsAChange() {
        WFPreferencesDialog *d = openDialog();
        QSignalSpy changed(d, &WFPreferencesDialog::lanesChanged);
        typeLanes(d, "6");
        QTest::mouseClick(button(d, "okButton"), Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 6);
        QCOMPARE(fileValue().toInt(), 6);
        // Written through to the file, not only held in this QSettings.
        QSettings other(m_file->fileName(), QSettings::IniFormat);
        QCOMPARE(other.value(kLanes).toInt(), 6);
    }

    void okWithoutAChangeStaysQuiet() {
        storeInFile(40);
        auto *d = new WFPreferencesDialog(m_settings.get(), m_window.get());
        QSignalSpy changed(d, &WFPreferencesDialog::lanesChanged);
        d->open();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // Up at the top of the range stays at 16.
        QTest::keyClick(field(d), Qt::Key_Up);
        QCOMPARE(field(d)->value(), 16);
        QTest::keyClick(field(d), Qt::Key_Return);
        QVERIFY(!d->isVisible());
        QCOMPARE(changed.count(), 0);
        // The out-of-range value was put right.
        QCOMPARE(fileValue().toInt(), 16);

        // The same dialog, opened again, shows the stored value and reports
        // a change made with the arrow keys.
        d->open();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QTest::keyClick(field(d), Qt::Key_Down);
        QTest::keyClick(field(d), Qt::Key_Down);
        QTest::keyClick(field(d), Qt::Key_Return);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toInt(), 14);
        delete d;
    }

    void speedLimitsAreTurnedOnAndOff() {
        m_file->setValue(QStringLiteral("Transfers/UploadLimit"), 300);
        m_file->sync();
        WFPreferencesDialog *d = openDialog();
        auto *downCheck = d->findChild<QCheckBox *>(QStringLiteral("downloadLimitCheck"));
        auto *downField = d->findChild<QSpinBox *>(QStringLiteral("downloadLimitField"));
        auto *upCheck = d->findChild<QCheckBox *>(QStringLiteral("uploadLimitCheck"));
        auto *upField = d->findChild<QSpinBox *>(QStringLiteral("uploadLimitField"));
        QVERIFY(downCheck && downField && upCheck && upField);
        // Off by default, its field waiting; the stored upload limit shown.
        QVERIFY(!downCheck->isChecked());
        QVERIFY(!downField->isEnabled());
        QVERIFY(upCheck->isChecked());
        QCOMPARE(upField->value(), 300);

        QTest::mouseClick(downCheck, Qt::LeftButton);
        QVERIFY(downField->isEnabled());
        downField->setFocus();
        downField->selectAll();
        QTest::keyClicks(downField, QStringLiteral("2048"));
        QTest::mouseClick(upCheck, Qt::LeftButton);
        QVERIFY(!upField->isEnabled());
        QSignalSpy stored(m_settings.get(), &WFSettings::changed);
        QTest::mouseClick(button(d, "okButton"), Qt::LeftButton);
        QCOMPARE(m_settings->downloadLimit(), 2048);
        QCOMPARE(m_settings->uploadLimit(), 0);
        QVERIFY(stored.contains({QVariant::fromValue(WFSettings::Key::DownloadLimit)}));
    }

    void cancelAndEscapeChangeNothing() {
        storeInFile(2);
        auto *d = new WFPreferencesDialog(m_settings.get(), m_window.get());
        QSignalSpy changed(d, &WFPreferencesDialog::lanesChanged);
        d->open();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        typeLanes(d, "7");
        QTest::keyClick(field(d), Qt::Key_Escape);
        QVERIFY(!d->isVisible());
        QCOMPARE(fileValue().toInt(), 2);

        d->open();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QCOMPARE(field(d)->value(), 2); // what was typed before is gone
        typeLanes(d, "5");
        QTest::mouseClick(button(d, "cancelButton"), Qt::LeftButton);
        QCOMPARE(fileValue().toInt(), 2);
        QCOMPARE(changed.count(), 0);
        delete d;
    }
};

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
