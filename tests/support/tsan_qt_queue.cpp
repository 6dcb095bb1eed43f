// ThreadSanitizer's view of Qt's queued calls, for the test programs of a
// ThreadSanitizer build that use Qt (tests/CMakeLists.txt links it into them).
//
// Results cross from a worker thread to the main thread as a functor posted
// with QMetaObject::invokeMethod(context, fn, Qt::QueuedConnection). Qt hands
// the functor over under locks inside libQt6Core, which is not instrumented,
// so ThreadSanitizer sees the worker build the functor and the main thread
// read it with nothing in between, and reports every posted result as a race.
// These two definitions take the place of Qt's own (the program's definition
// comes first in symbol lookup) and tell ThreadSanitizer what Qt's lock does:
// a post releases, and the delivery of an event to an object acquires, so
// everything a thread did before it posted happens before what runs after the
// delivery.
//
// The way back: Qt counts the slot object (and the result it holds) with an
// atomic of its own, the poster letting go of its count when its post
// returns, the event when it is deleted. When the main thread has run the call
// and let go first, the poster destroys the functor after the main thread
// read it, ordered by that count, unseen. So the slot object travels wrapped
// in a forwarder made here: the end of its call releases, and its
// destruction, on whichever thread, acquires before it destroys the functor.
//
// Nothing else is hidden: a race on data that does not travel through a
// posted call is still reported.
//
// The functor overload of invokeMethod builds the functor's slot object and
// then calls invokeMethodImpl; a queued functor runs from QObject::event of its
// context. Both are exported by libQt6Core. Qt's other cross-thread paths
// (queued signals, postEvent called from inside Qt) are not modelled, so a
// result that crosses any other way shows up as a race.
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

namespace {

// The one synchronisation object that stands for Qt's post-event lock.
char postedCallLock;

template <class Fn> Fn nextDefinition(const char *symbol) {
    void *fn = dlsym(RTLD_NEXT, symbol);
    if (fn == nullptr)
        __builtin_trap(); // libQt6Core without the symbol: nothing to forward to
    return reinterpret_cast<Fn>(fn);
}

// Holds the one count of the posted slot object and passes the call on.
class CountedCall : public QtPrivate::QSlotObjectBase {
public:
    explicit CountedCall(QtPrivate::QSlotObjectBase *slot) : QSlotObjectBase(&impl), m_slot(slot) {}

private:
    static void impl(int which, QSlotObjectBase *self, QObject *receiver, void **args, bool *ret) {
        auto *call = static_cast<CountedCall *>(self);
        switch (which) {
        case Destroy:
            __tsan_acquire(call);
            call->m_slot->destroyIfLastRef();
            delete call;
            break;
        case Call:
            call->m_slot->call(receiver, args);
            __tsan_release(call);
            break;
        case Compare:
            *ret = call->m_slot->compare(args);
            break;
        default:
            break;
        }
    }

    QtPrivate::QSlotObjectBase *m_slot;
};

} // namespace

bool QMetaObject::invokeMethodImpl(QObject *object, QtPrivate::QSlotObjectBase *slot,
                                   Qt::ConnectionType type, void *ret) {
    using Fn = bool (*)(QObject *, QtPrivate::QSlotObjectBase *, Qt::ConnectionType, void *);
    static const Fn qtDefinition = nextDefinition<Fn>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt"
        "14ConnectionTypeEPv");
    auto *counted = new CountedCall(slot);
    __tsan_release(&postedCallLock);
    return qtDefinition(object, counted, type, ret);
}

bool QObject::event(QEvent *event) {
    using Fn = bool (*)(QObject *, QEvent *);
    static const Fn qtDefinition = nextDefinition<Fn>("_ZN7QObject5eventEP6QEvent");
    __tsan_acquire(&postedCallLock);
    return qtDefinition(this, event);
}
