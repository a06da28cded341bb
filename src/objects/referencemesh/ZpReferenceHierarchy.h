// The reference mesh's hierarchy as the rest of the program reads it: load() builds it on a thread of its
// own once the mesh can be drawn, and reading it waits for that build (under a busy cursor on the GUI
// thread, reading Escape while a long job shows its bar), so the tools that need it wait for it and nothing
// else does. Whoever replaces or frees the reference stops a build it no longer needs instead of waiting.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

class QObject;
class ZpBVH;
class ZpInterface;

class ZpReferenceHierarchy
{
public:
    ZpReferenceHierarchy();
    // Stops a build still running and waits for it; the hierarchy itself belongs to the mesh (clear()
    // deletes it).
    ~ZpReferenceHierarchy();
    ZpReferenceHierarchy(const ZpReferenceHierarchy&) = delete;
    ZpReferenceHierarchy& operator=(const ZpReferenceHierarchy&) = delete;

    // A hierarchy built elsewhere (or none); a build still running is stopped and waited for first.
    ZpReferenceHierarchy& operator=(ZpBVH* tree);

    // The hierarchy, once its build is over; null when there is none, the build ran out of memory or was
    // stopped, or when Escape ends a job that waited for it (the build goes on; the job sees the abort).
    ZpBVH* get() const;
    operator ZpBVH*() const { return get(); }
    ZpBVH* operator->() const { return get(); }

    // What builds a hierarchy: it returns null when out of memory, and when `stop` was set meanwhile.
    using Maker = std::function<ZpBVH*(const std::atomic<bool>& stop)>;
    // Runs `make` on a thread of its own; what it returns becomes the hierarchy. When it ends, its step's
    // "Done in" line (or the memory alert, when `make` returned null unasked) is given on the GUI thread,
    // through `context`'s event queue or by whoever waited for it there first.
    void buildInBackground(Maker make, ZpInterface* interface, QObject* context);
    bool isBuilding() const;
    // Waits for a running build without a cursor change.
    void wait() const;
    // Stops a running build and waits for it (before the arrays it reads are freed): a build that ended
    // first keeps its hierarchy, a stopped one leaves none and says nothing.
    void stop() const;
    // Stops a running build but keeps what it needs to start again, for arrays that are put aside and may
    // come back (a reload that fails); resume() starts such a build anew (the same hierarchy).
    void suspend();
    void resume();
    // Exchanges the hierarchies (and builds) of two meshes that exchange their arrays.
    void swap(ZpReferenceHierarchy& other);

private:
    struct Build;
    ZpBVH* waitAndReport(bool showBusy) const;
    std::shared_ptr<Build> start(Maker make, ZpInterface* interface, QObject* context);
    std::shared_ptr<Build> build;
    ZpBVH* tree = nullptr;
    // A suspended build's recipe.
    struct Suspended;
    std::shared_ptr<Suspended> suspended;
};
