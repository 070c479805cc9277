#pragma once
// The record a worker thread fills and hands back through a posted window message. Any program on the desktop can
// post that message with any parameter, so the parameter is only ever compared, never trusted as a pointer.
#include <windows.h>

#include <atomic>
#include <memory>

namespace cycle {

template <class Record>
class Handback {
public:
    // On the UI thread, before the worker starts: the record it fills. Any earlier record is dropped.
    Record* open()
    {
        record = std::make_unique<Record>();
        sealed.store(false);
        return record.get();
    }

    // On the worker, its last touch of the record: seals it, then calls `post` with the value that names it. The UI
    // thread may handle the post before this returns, so the seal must come first.
    template <class Post>
    void handBack(Post post)
    {
        const auto named = reinterpret_cast<LPARAM>(record.get());
        sealed.store(true, std::memory_order_release);
        post(named);
    }

    // On the UI thread: the record, once, when `claimed` names it and its worker is done with it; otherwise nothing,
    // and a later claim still works. A claim that arrives before the seal may be a guess of the pointer.
    std::unique_ptr<Record> take(LPARAM claimed)
    {
        if (claimed != reinterpret_cast<LPARAM>(record.get()) || !sealed.load(std::memory_order_acquire))
            return nullptr;
        return std::move(record);
    }

private:
    std::unique_ptr<Record> record;
    std::atomic<bool> sealed{false};
};

} // namespace cycle
