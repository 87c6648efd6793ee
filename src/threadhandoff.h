#pragma once

#include <QMetaObject>
#include <QObject>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define ORV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORV_THREAD_SANITIZER 1
#endif
#endif

#ifdef ORV_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace tavero::orv {

#ifdef ORV_THREAD_SANITIZER
// The toolkit's event queue orders a queued call after everything its poster did, but its lock
// lives in a library built without ThreadSanitizer, which therefore cannot see that order and
// reports every capture the call reads as a race. The call states the order itself: its final
// copy, inside the toolkit's queued call object, releases at its own address once all it captured
// is in place, and acquires at that address just before it runs on the target thread. One address
// per call: a call orders nothing beyond what its own poster did before posting it.
template <typename Call>
class HandedOverCall {
public:
    explicit HandedOverCall(Call call) : call_(std::move(call)) { __tsan_release(this); }
    HandedOverCall(HandedOverCall&& other) noexcept(noexcept(Call(std::move(other.call_))))
        : call_(std::move(other.call_)) {
        __tsan_release(this);
    }
    HandedOverCall(const HandedOverCall& other) : call_(other.call_) { __tsan_release(this); }
    HandedOverCall& operator=(const HandedOverCall&) = delete;
    HandedOverCall& operator=(HandedOverCall&&) = delete;
    // The call object is freed by whichever thread lets go of it last (the poster, when the
    // target ran it first), in an order the toolkit keeps with a reference count the checker
    // cannot see: the run releases again afterwards and the destruction acquires, so that freeing
    // what was captured comes after the target's reads of it.
    ~HandedOverCall() { __tsan_acquire(this); }

    void operator()() {
        __tsan_acquire(this);
        call_();
        __tsan_release(this);
    }

private:
    Call call_;
};
#endif

// Runs `call` on `context`'s thread, queued behind what is already waiting there; dropped when
// `context` is destroyed first. Every hand-off from a worker or reader thread to a window goes
// through here. False when the toolkit refused to queue it.
template <typename Call>
bool PostToThreadOf(QObject* context, Call call) {
#ifdef ORV_THREAD_SANITIZER
    return QMetaObject::invokeMethod(context, HandedOverCall<Call>(std::move(call)), Qt::QueuedConnection);
#else
    return QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
#endif
}

}  // namespace tavero::orv
