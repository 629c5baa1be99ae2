// Reference counting for the toolkit's shared objects (bitmaps, views). A new object holds one
// reference for its creator; `remember` adds one, `forget` drops one and deletes the object when
// none is left. GUI thread only (not atomic).
#pragma once

namespace kv9::gui {

class CReferenceCounter {
public:
    CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;
    virtual ~CReferenceCounter() = default;

    void remember() { ++references; }
    void forget()
    {
        if (--references <= 0) delete this;
    }
    int getNbReference() const { return references; }

private:
    int references = 1;
};

} // namespace kv9::gui
