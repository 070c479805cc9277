#pragma once

#include <unknwn.h>

namespace video {

// Owning pointer to one COM interface. It clears itself before releasing, so a Release that
// re-enters never sees a dangling pointer.
template <class Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : pointer(other.pointer)
    {
        if (pointer)
            pointer->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : pointer(other.pointer) { other.pointer = nullptr; }
    ComPtr& operator=(const ComPtr& other)
    {
        assign(other.pointer);
        return *this;
    }
    ComPtr& operator=(ComPtr&& other) noexcept
    {
        if (this != &other) {
            Interface* held = pointer;
            pointer = other.pointer;
            other.pointer = nullptr;
            if (held)
                held->Release();
        }
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset()
    {
        Interface* held = pointer;
        pointer = nullptr;
        if (held)
            held->Release();
    }

    void assign(Interface* other)
    {
        if (other == pointer)
            return;
        if (other)
            other->AddRef();
        Interface* held = pointer;
        pointer = other;
        if (held)
            held->Release();
    }

    // Out-parameter of a creating call.
    Interface** put()
    {
        reset();
        return &pointer;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    Interface* get() const { return pointer; }
    Interface* operator->() const { return pointer; }
    explicit operator bool() const { return pointer != nullptr; }

private:
    Interface* pointer = nullptr;
};

} // namespace video
