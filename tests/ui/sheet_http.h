// A minimal HTTP/1.1 client over a plain socket, playing a phone's browser
// against the hand-off page. Loopback only: any other host is refused before a
// socket is opened.
#pragma once

#include <QByteArray>
#include <QUrl>

struct SheetHttpReply {
    int status = 0; // 0 when nothing (or no status line) came back
    QByteArray body;
};

// GET the page at url.
SheetHttpReply sheetHttpGet(const QUrl &url);
// POST an application/x-www-form-urlencoded body to url, as a form submit.
SheetHttpReply sheetHttpPost(const QUrl &url, const QByteArray &form);
