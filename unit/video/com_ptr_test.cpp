#include "video/com_ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> events;

// Logs its reference changes and what its watched holder held while it was released.
class Counted : public IUnknown {
public:
    explicit Counted(std::string name) : name(std::move(name)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        events.push_back("addref " + name);
        return ++references;
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        std::string entry = "release " + name;
        if (IUnknown* held = watched ? watched->get() : nullptr)
            entry += held == this ? " while held" : " while holder has " + static_cast<Counted*>(held)->name;
        events.push_back(entry);
        return --references;
    }
    std::string name;
    ULONG references = 1;
    const video::ComPtr<IUnknown>* watched = nullptr;
};

TEST(VideoComPtr, ClearsItselfBeforeReleasing)
{
    Counted object("a");
    {
        video::ComPtr<IUnknown> holder;
        *holder.put() = &object;
        object.watched = &holder;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"release a"}));
    EXPECT_EQ(object.references, 0u);
    events.clear();
}

TEST(VideoComPtr, AssignmentTakesTheNewReferenceBeforeDroppingTheOld)
{
    Counted first("first"), second("second");
    video::ComPtr<IUnknown> holder;
    *holder.put() = &first;
    holder.assign(&first);
    EXPECT_TRUE(events.empty());
    holder.assign(&second);
    EXPECT_EQ(events, (std::vector<std::string>{"addref second", "release first"}));
    events.clear();
    {
        const video::ComPtr<IUnknown> copy = holder;
        EXPECT_EQ(copy.get(), &second);
        EXPECT_EQ(second.references, 3u);
    }
    // Used as an out-parameter again, it lets go of what it held first.
    holder.put();
    EXPECT_EQ(holder.get(), nullptr);
    EXPECT_EQ(second.references, 1u);
    events.clear();
}

TEST(VideoComPtr, MoveAssignmentStoresTheNewInterfaceBeforeReleasingTheOld)
{
    Counted first("first"), second("second");
    video::ComPtr<IUnknown> holder, source;
    *holder.put() = &first;
    *source.put() = &second;
    first.watched = &holder;
    holder = std::move(source);
    EXPECT_EQ(events, (std::vector<std::string>{"release first while holder has second"}));
    EXPECT_EQ(source.get(), nullptr);
    EXPECT_EQ(second.references, 1u);
    holder.reset();
    events.clear();
}

} // namespace
