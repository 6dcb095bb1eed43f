// Every text a user sees is looked up by key in the application's string
// table (Qt ID-based translations, English and Japanese, compiled into
// wf_model). A key that the table lacks yields the key itself.
//
// Formats in the table use Qt's numbered placeholders, filled with
// QString::arg: "%1" for the first argument, "%2" for the second. Callers
// therefore write WFText("status.count").arg(n), never a printf format.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// Installs the string table for `locale` on the QCoreApplication (which must
// exist): Japanese for a Japanese user interface language, English otherwise.
// Call once on the main thread before the worker starts. Returns false when
// no table could be loaded; lookups then yield their keys. A second call
// replaces the table installed by the first.
bool WFInstallStringTable(const QLocale &locale = QLocale());

// The text of `key` (UTF-8 dotted key such as "status.loading", or one of the
// service client's fixed messages); the key itself when the table lacks it
// or no table is installed. Thread-safe.
QString WFText(const char *key);
QString WFText(const QString &key);

// Count texts: for count == 1 the text of key + ".one", unformatted; for any
// other count (0 included) the text of key with %1 replaced by the count as
// WFNumberText writes it ("20,000 items").
QString WFCountText(const QString &key, int count);

// A count as the user's locale writes it, with its thousands separators
// ("20,000"; "20.000" in German; none in the C locale).
QString WFNumberText(qint64 count);

// The detail message of a service-client response, translated: the whole
// message looked up as a key or, when it contains ": ", only the part before
// the first ": " looked up and the rest (": " included) kept as it is.
QString WFMessageText(const QString &message);

// A byte count, the one way every size is written: below 1024 the text of
// "size.bytes" (or "size.bytes.one") with the count as WFNumberText writes
// it; from 1024 up the user's locale's QLocale::formattedDataSize in binary
// units named as such, with one decimal ("1.5 KiB", "117.7 MiB", "2.0 TiB";
// "1,5 KiB" in German), as the desktop's file dialogs show sizes. Negative
// counts give 0; any 64-bit count fits.
QString WFSizeText(double bytes);

// The account line's space part: "4.2 GiB of 2.0 TiB used", or "4.2 GiB
// used" when the allocation is not known (a negative `allocated`).
QString WFSpaceUsageText(double used, double allocated);

// A transfer speed, the size text of one second's bytes followed by "/s"
// ("1.2 MiB/s"); an empty string for 0, a negative or a non-finite rate
// (no speed known yet).
QString WFSpeedText(double bytesPerSecond);

// Time left: "5 s" below a minute, "3 min" below an hour, "1 h 5 min" (or
// "2 h" on the hour) above, rounded to the nearest second or minute; an empty
// string for a negative count (not known).
QString WFTimeLeftText(qint64 seconds);

// The one format of a date and time on the window (the table's Date Modified
// column, the name-conflict question, the transfers panel, Properties): the
// locale's long date without the weekday and with the month abbreviated (a
// medium date, which QLocale lacks), then its short time: "Mar 4, 2024 10:15
// AM", "2024年3月4日 10:15".
QString WFDateTimeFormat(const QLocale &locale = QLocale());

// `when` in local time, in `format` of the default locale (empty: its
// WFDateTimeFormat); an empty string for an invalid time.
QString WFDateTimeText(const QDateTime &when, const QString &format = QString());

// The totals of a batch of transfers, for the status line.
struct WFTransferTotals {
    int filesDone = 0;         // finished files, whatever their outcome
    int filesTotal = 0;        // every file of the batch
    qint64 bytesDone = 0;      // bytes moved so far
    qint64 bytesTotal = 0;     // bytes of the whole batch
    double bytesPerSecond = 0; // 0: no speed known yet
    qint64 secondsLeft = -1;   // -1: not known
};

// "3 of 10 files, 4.0 MiB of 20.0 MiB", followed by ", 1.2 MiB/s, 2 min
// left" when both the speed and the time left are known.
QString WFTransferTotalsText(const WFTransferTotals &totals);

// The keys of every text the program shows, in one list (for tests and
// tools); the service client's messages are not included.
const QList<const char *> &WFAllTextKeys();

// The service client's fixed messages that the string table translates.
const QList<const char *> &WFClientMessageKeys();
