// The xcb lookups the window's X11 code shares. Included by source files
// only, and only where WF_HAVE_XCB is set, so that no public header carries
// xcb's types.
#pragma once

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

// The application's connection to the X server; null off the xcb platform.
inline xcb_connection_t *WFXcbConnection() {
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

// The atom of `name`, made if the server has none yet; XCB_ATOM_NONE when the
// server does not answer.
inline xcb_atom_t WFXcbAtom(xcb_connection_t *c, const char *name) {
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}
