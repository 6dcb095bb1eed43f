// The layer probe. It is compiled once per layer with the include path and
// definitions of that layer's library (wf_layer_probe in cmake/layers.cmake).
// It must see the layer's own headers and none of the headers of the layers
// above it or beside it; otherwise the build stops here, before a source of
// the layer can come to rely on the leak.
#if !__has_include(WF_PROBE_OWN)
#error "this layer does not see its own headers: its include root is missing"
#endif

#ifdef WF_PROBE_HIDDEN_0
#if __has_include(WF_PROBE_HIDDEN_0)
#error "this layer sees a header it must not include: WF_PROBE_HIDDEN_0 (see the -D options)"
#endif
#endif

#ifdef WF_PROBE_HIDDEN_1
#if __has_include(WF_PROBE_HIDDEN_1)
#error "this layer sees a header it must not include: WF_PROBE_HIDDEN_1 (see the -D options)"
#endif
#endif

#ifdef WF_PROBE_HIDDEN_2
#if __has_include(WF_PROBE_HIDDEN_2)
#error "this layer sees a header it must not include: WF_PROBE_HIDDEN_2 (see the -D options)"
#endif
#endif

#ifdef WF_PROBE_HIDDEN_3
#if __has_include(WF_PROBE_HIDDEN_3)
#error "this layer sees a header it must not include: WF_PROBE_HIDDEN_3 (see the -D options)"
#endif
#endif

#ifdef WF_PROBE_HIDDEN_4
#if __has_include(WF_PROBE_HIDDEN_4)
#error "this layer sees a header it must not include: WF_PROBE_HIDDEN_4 (see the -D options)"
#endif
#endif

#ifdef WF_PROBE_HIDDEN_5
#if __has_include(WF_PROBE_HIDDEN_5)
#error "this layer sees a header it must not include: WF_PROBE_HIDDEN_5 (see the -D options)"
#endif
#endif

// Qt's own headers are found only through the include paths of Qt's targets.
#ifdef WF_PROBE_NO_QT
#if __has_include(<QtCore/qglobal.h>) || __has_include(<QObject>)
#error "this layer must build without Qt, but Qt Core is on its include path"
#endif
#endif

// Qt Core's path holds the folder of every Qt module, so <QtGui/qimage.h>
// resolves there too (and fails only at link time); the module's own folder,
// as in <QImage>, comes only with the module's target.
#ifdef WF_PROBE_NO_QTGUI
#if __has_include(<QImage>) || __has_include(<QWidget>)
#error "this layer must build without the window side, but Qt Gui or Widgets is on its path"
#endif
#endif
