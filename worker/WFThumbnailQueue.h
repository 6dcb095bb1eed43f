// WFThumbnailQueue: which thumbnails to fetch next. Pictures are asked for
// only for items on screen, those that came into view most recently first
// (while the user scrolls, the rows just reached matter more than those
// still showing from before), at most 25 in one batch. An item that leaves
// the screen before it is handed out is dropped, and a new folder drops
// everything of the old one; results for those are ignored when they come.
// Items the cache holds already are never handed out.
//
// The view tells it what is on screen (setVisible) with the generation of
// the folder shown; whoever fetches takes batches (nextBatch) and reports
// each item's outcome (finish). Pure logic, no threads: used on one thread
// (the main thread), with results brought back to it by queued calls.
#pragma once

#include "worker/WFThumbnailCache.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

// One picture to fetch.
struct WFThumbnailRequest {
    WFThumbnailKey key; // what the cache keeps it under
    QString path;       // what the request names ("/a.jpg", "id:...", "rev:...")
};

class WFThumbnailQueue {
public:
    // The service's limit for one batch.
    static constexpr int kBatchSize = 25;

    // What became of a request.
    enum class Outcome {
        Fetched,     // the picture is in the cache now
        Unavailable, // the service makes none (unsupported, too large, gone): not asked
                     // again while the folder is shown
        Failed,      // the request failed: asked again once the item comes back on screen
    };

    // isCached tells whether the cache holds a picture already (the cache's
    // contains); it is asked before an item is handed out.
    explicit WFThumbnailQueue(std::function<bool(const WFThumbnailKey &)> isCached);

    // The items on screen now, in the view's order, in the folder of
    // generation `folder`. Items new on screen are handed out before those
    // already there; items no longer on screen are dropped unless they are
    // being fetched. Another folder than before drops everything.
    void setVisible(quint64 folder, const QList<WFThumbnailRequest> &visible);

    // Up to max (at most kBatchSize) items to fetch now: on screen, not
    // cached, not handed out before; the newest on screen first, then in
    // the view's order. They are being fetched until finish() is called.
    QList<WFThumbnailRequest> nextBatch(int max = kBatchSize);

    // The outcome for key, fetched for `folder`. True when the item is on
    // screen in the folder shown, so that the view shows what came; false
    // for an item that left the screen or another folder's (ignored).
    bool finish(quint64 folder, const WFThumbnailKey &key, Outcome outcome);

    // Whether a fetch for key in folder is still of use: the folder is shown
    // and the item on screen.
    bool wanted(quint64 folder, const WFThumbnailKey &key) const;

    // Whether an item on screen waits to be handed out.
    bool hasWaiting() const;
    // Items handed out whose outcome has not come yet (this folder's).
    int inFlight() const;
    quint64 folder() const { return m_folder; }

private:
    enum class Status { Waiting, InFlight, Done, Unavailable, Failed };
    struct Item {
        QString path;
        quint64 wave = 0; // the setVisible call that brought it on screen
        int order = 0;    // its place in the view's order
        Status status = Status::Waiting;
        bool visible = false;
    };

    std::function<bool(const WFThumbnailKey &)> m_isCached;
    QHash<WFThumbnailKey, Item> m_items;
    quint64 m_folder = 0;
    quint64 m_wave = 0;
};
