/*
 * Decides which pictures of the shown folder are asked for next, with one entry per key.
 * setVisible() marks what is on screen and stamps new entries with a wave number; nextBatch()
 * sorts the waiting ones by it and marks those it hands out InFlight; finish() settles such an
 * entry. Answers are matched by folder and key, so one for a folder left behind changes nothing.
 * There is no locking: the calls belong on one thread.
 */
#include "worker/WFThumbnailQueue.h"

#include "client/dbx_preview.h"

#include <algorithm>
#include <utility>

static_assert(WFThumbnailQueue::kBatchSize == DBX_THUMB_BATCH_MAX,
              "a batch is what the service takes in one request");

WFThumbnailQueue::WFThumbnailQueue(std::function<bool(const WFThumbnailKey &)> isCached)
    : m_isCached(std::move(isCached)) {}

void WFThumbnailQueue::setVisible(quint64 folder, const QList<WFThumbnailRequest> &visible) {
    if (folder != m_folder) {
        // What is being fetched for the old folder comes back to nothing.
        m_items.clear();
        m_folder = folder;
    }
    // An entry keeps the wave that brought it in; only its order is renewed. With rows 1 to 10
    // shown in wave 1 and rows 5 to 15 in wave 2, rows 11 to 15 go out before 5 to 10.
    const quint64 wave = ++m_wave;
    for (Item &item : m_items)
        item.visible = false;
    int order = 0;
    for (const WFThumbnailRequest &r : visible) {
        if (!r.key.isValid())
            continue;
        auto it = m_items.find(r.key);
        if (it == m_items.end()) {
            it = m_items.insert(r.key, Item{r.path, wave, order, Status::Waiting, false});
        } else if (it->visible) {
            continue; // listed twice: its first place counts
        }
        it->path = r.path;
        it->order = order++;
        it->visible = true;
    }
    // Off screen: only the answers still to come and the pictures the
    // service does not make are worth remembering.
    for (auto it = m_items.begin(); it != m_items.end();) {
        // A Failed entry goes once it is off screen; when the item returns it is inserted as
        // Waiting and so asked for again.
        const bool keep =
            it->visible || it->status == Status::InFlight || it->status == Status::Unavailable;
        it = keep ? std::next(it) : m_items.erase(it);
    }
}

QList<WFThumbnailRequest> WFThumbnailQueue::nextBatch(int max) {
    max = std::clamp(max, 0, kBatchSize);
    // These iterators hold only while nothing is inserted or erased, so m_isCached must not call
    // back into setVisible() or finish().
    QList<QHash<WFThumbnailKey, Item>::iterator> waiting;
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (it->visible && it->status == Status::Waiting)
            waiting.append(it);
    std::sort(waiting.begin(), waiting.end(), [](const auto &a, const auto &b) {
        return a->wave != b->wave ? a->wave > b->wave : a->order < b->order;
    });
    QList<WFThumbnailRequest> batch;
    for (auto it : waiting) {
        if (batch.size() >= max)
            break;
        // A cached item takes no place in the batch: the loop goes on to the next one until max
        // are found.
        if (m_isCached && m_isCached(it.key())) {
            it->status = Status::Done;
            continue;
        }
        it->status = Status::InFlight;
        batch.append({it.key(), it->path});
    }
    return batch;
}

bool WFThumbnailQueue::finish(quint64 folder, const WFThumbnailKey &key, Outcome outcome) {
    if (folder != m_folder)
        return false;
    auto it = m_items.find(key);
    // A second answer for a key finds its entry no longer InFlight and is ignored.
    if (it == m_items.end() || it->status != Status::InFlight)
        return false;
    it->status = outcome == Outcome::Fetched       ? Status::Done
                 : outcome == Outcome::Unavailable ? Status::Unavailable
                                                   : Status::Failed;
    // Read before the erase below, which ends the iterator.
    const bool visible = it->visible;
    if (!visible && it->status != Status::Unavailable)
        m_items.erase(it);
    return visible;
}

bool WFThumbnailQueue::wanted(quint64 folder, const WFThumbnailKey &key) const {
    if (folder != m_folder)
        return false;
    auto it = m_items.constFind(key);
    return it != m_items.constEnd() && it->visible;
}

bool WFThumbnailQueue::hasWaiting() const {
    return std::any_of(m_items.cbegin(), m_items.cend(), [](const Item &item) {
        return item.visible && item.status == Status::Waiting;
    });
}

int WFThumbnailQueue::inFlight() const {
    return static_cast<int>(std::count_if(m_items.cbegin(), m_items.cend(), [](const Item &item) {
        return item.status == Status::InFlight;
    }));
}
