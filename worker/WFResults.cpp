/*
 * Enters the result records in Qt's type registry; the work is done on the first call, and later
 * calls find it done.
 */
#include "worker/WFResults.h"

void WFRegisterResultTypes() {
    // Thread-safe: a function-local static is made once.
    static const bool registered = [] {
        // Registration lets Qt find a type by its name at run time, which Q_DECLARE_METATYPE alone
        // does not do. A new record that is to be found that way needs a line here too.
        qRegisterMetaType<WFFailure>();
        qRegisterMetaType<WFEntry>();
        qRegisterMetaType<WFEntryList>();
        qRegisterMetaType<WFSessionResult>();
        qRegisterMetaType<WFListing>();
        qRegisterMetaType<WFFolderCreated>();
        qRegisterMetaType<WFDeleteResult>();
        qRegisterMetaType<WFRenameResult>();
        qRegisterMetaType<WFRelocationResult>();
        qRegisterMetaType<WFSearchResult>();
        qRegisterMetaType<WFAccountResult>();
        qRegisterMetaType<WFFolderChanges>();
        qRegisterMetaType<WFItemDetails>();
        qRegisterMetaType<WFFolderCount>();
        qRegisterMetaType<WFRevisionList>();
        qRegisterMetaType<WFRestoreResult>();
        qRegisterMetaType<WFDeletedRestore>();
        qRegisterMetaType<WFLinkResult>();
        qRegisterMetaType<WFLinksResult>();
        return true;
    }();
    (void)registered;
}
