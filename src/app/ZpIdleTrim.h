// Gives freed memory back to the system once the history has stood still for a while: the undo steps
// dropped during a session (undone and replaced, or past the undo limit) leave freed record blocks and heap
// that a program left open overnight would otherwise keep resident.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

// The freed pages of the block pool and of the C library's heap go back to the system (what clearing the
// history does after New and Open).
void zpGiveBackMemory();

class ZpIdleTrim : public QObject
{
    Q_OBJECT
public:
    // Five minutes without a history change. The pages given back are faulted in again by the next large edit
    // (on a mesh of a million quads, a pause of the order of its first write of the records), so the trim waits
    // for a pause no working rhythm has between two steps: a user who has not edited for that long has left
    // the model, and the next edit's pause meets someone coming back to it.
    static constexpr int kIdleMs = 5 * 60 * 1000;

    explicit ZpIdleTrim(QObject* parent = nullptr, int idleMs = kIdleMs,
                        std::function<void()> trim = zpGiveBackMemory);

    // Runs the trim once the next `idleMs` pass without another call.
    void slotActivity();
    // How many times the trim has run.
    int trims() const { return trimCount; }
    bool pending() const { return timer.isActive(); }

private:
    void slotIdle();

    QTimer timer;
    std::function<void()> trim;
    int trimCount = 0;
};
