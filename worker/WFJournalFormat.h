// The journal of transfers' file format (see WFTransferJournal.h): lines
// that carry their own checksum, the summary and the two records as JSON.
// Internal to worker/; pure functions, any thread.
#pragma once

#include "worker/WFTransferJournal.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <optional>

constexpr char kJournalSummaryTag = 'S';
constexpr char kJournalEntryTag = 'E';
constexpr int kJournalFormat = 1;

// "<tag> <sha256 hex of tag, space and payload> <payload>\n". The payload
// must hold no newline (compact JSON never does).
QByteArray WFJournalLine(char tag, const QByteArray &payload);
// The payload of `line` (without its newline) when its checksum checks out;
// `tag` gets its tag.
std::optional<QByteArray> WFJournalCheckLine(QByteArrayView line, char *tag);

struct WFJournalSummary {
    int entries = 0;
    QStringList folders;
};
QByteArray WFJournalSummaryPayload(const WFJournalSummary &summary);
std::optional<WFJournalSummary> WFJournalReadSummary(const QByteArray &payload);

using WFJournalRecord = std::variant<WFJournalDownload, WFJournalUpload>;
QByteArray WFJournalRecordPayload(const WFJournalRecord &record);
// A record that is complete and consistent, or nothing.
std::optional<WFJournalRecord> WFJournalReadRecord(const QByteArray &payload);
