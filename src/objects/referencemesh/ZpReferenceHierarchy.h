// The reference mesh's hierarchy as the rest of the program reads it: load() builds it on a thread of its
// own once the mesh can be drawn, and reading it waits for that build (under a busy cursor on the GUI
// thread), so the tools that need it wait for it and nothing else does.
#pragma once

#include <functional>
#include <memory>

class QObject;
class ZpBVH;
class ZpInterface;

class ZpReferenceHierarchy
{
public:
    ZpReferenceHierarchy();
    // Waits for a build still running; the hierarchy itself belongs to the mesh (clear() deletes it).
    ~ZpReferenceHierarchy();
    ZpReferenceHierarchy(const ZpReferenceHierarchy&) = delete;
    ZpReferenceHierarchy& operator=(const ZpReferenceHierarchy&) = delete;

    // A hierarchy built elsewhere (or none); a build still running is waited for first.
    ZpReferenceHierarchy& operator=(ZpBVH* tree);

    // The hierarchy, once its build is over; null when there is none or the build ran out of memory.
    ZpBVH* get() const;
    operator ZpBVH*() const { return get(); }
    ZpBVH* operator->() const { return get(); }

    // Runs `make` on a thread of its own; what it returns becomes the hierarchy. When it ends, its step's
    // "Done in" line (or the memory alert, when `make` returned null) is given on the GUI thread, through
    // `context`'s event queue or by whoever waited for it there first.
    void buildInBackground(std::function<ZpBVH*()> make, ZpInterface* interface, QObject* context);
    bool isBuilding() const;
    // Waits for a running build without a cursor change (before the arrays it reads are freed).
    void wait() const;
    // Exchanges the hierarchies (and builds still running) of two meshes that exchange their arrays.
    void swap(ZpReferenceHierarchy& other);

private:
    struct Build;
    ZpBVH* waitAndReport(bool showBusy) const;
    std::shared_ptr<Build> build;
    ZpBVH* tree = nullptr;
};
