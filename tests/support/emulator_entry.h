// The emulator's item as the table would list it (a WFEntry with its size,
// revision and times), for tests that hand entries to the transfer queue.
// Header only: the gtest and the Qt test programs both use it.
#pragma once

#include "emulator/emulator.h"
#include "model/WFEntry.h"

#include <QByteArray>

namespace wftest {

inline WFEntry entryOf(const wfemu::Metadata &m) {
    const QByteArray name = QByteArray::fromStdString(m.name);
    const QByteArray path = QByteArray::fromStdString(m.path_display);
    const QByteArray lower = QByteArray::fromStdString(m.path_lower);
    const QByteArray rev = QByteArray::fromStdString(m.rev);
    const QByteArray modified = QByteArray::fromStdString(m.server_modified);
    const QByteArray own = QByteArray::fromStdString(m.client_modified);
    WFEntryRecord rec;
    rec.folder = m.folder;
    rec.name = name.constData();
    rec.pathDisplay = path.constData();
    rec.pathLower = lower.constData();
    rec.size = double(m.size);
    rec.rev = m.folder ? nullptr : rev.constData();
    rec.serverModified = m.folder ? nullptr : modified.constData();
    rec.clientModified = m.folder ? nullptr : own.constData();
    return WFEntry::fromRecord(rec);
}

} // namespace wftest
