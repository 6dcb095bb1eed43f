// The objects that own the window's state and that the runs of the window
// (a delete, an open, moves and copies, a rename, a new folder) work with.
// The composition root (WFController) holds this record: it makes each
// object into it, in order, before the runs, and takes them down in its own
// destructor, threads first. Runs keep a reference to it.
#pragma once

#include "ui/WFCommands.h"

#include <memory>

class QWidget;
class WFFolderView;
class WFNavigation;
class WFSession;
class WFSheets;
class WFStatusLine;
class WFTransfersPresenter;
class WFWindow;
class WFWorker;

// The root's part: the state that spans its owners.
class WFWindowHost {
public:
    // The enabling rule for the state now.
    virtual bool allowed(WFAction action) const = 0;
    // A run holds the window (a delete, an open, a move or copy).
    virtual bool running() const = 0;
    // Something commands depend on changed (a run started, stopped or
    // ended): the controls and the items follow.
    virtual void changed() = 0;

protected:
    ~WFWindowHost() = default;
};

struct WFWindowContext {
    std::unique_ptr<WFWindow> widgets;
    std::unique_ptr<WFWorker> worker;
    std::unique_ptr<WFStatusLine> status;
    std::unique_ptr<WFSheets> sheets;
    std::unique_ptr<WFSession> session;
    std::unique_ptr<WFNavigation> navigation;
    std::unique_ptr<WFFolderView> folder;
    std::unique_ptr<WFTransfersPresenter> transfers;
    WFWindowHost *host = nullptr; // the root

    // The main window, which carries the sheets.
    QWidget *window() const;
    bool allowed(WFAction action) const { return host->allowed(action); }
    bool running() const { return host->running(); }
    void changed() const { host->changed(); }
};
