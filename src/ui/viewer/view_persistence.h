#pragma once

#include <QObject>
#include <functional>

class QTimer;

namespace velmor::ui {

// Debounced saving of a recording's view state in two groups: the cursor and
// zoom group is saved 2000 ms after its last change, the channel and analysis
// group 300 ms after its last change. A change restarts only its own group's
// timer. Changes are ignored while disarmed, so the state installed by opening
// or restoring a recording is never written back before the user changes
// something. flush() saves at once when a save is pending and stops both
// timers; cancel() stops them without saving.
class ViewPersistence : public QObject {
    Q_OBJECT
public:
    enum class Group { Slow, Fast };
    static constexpr int SLOW_MS = 2000;
    static constexpr int FAST_MS = 300;

    // `save` writes the current state; it is called on the object's thread,
    // with `flushing` true when flush() forced it before its timer ran out.
    explicit ViewPersistence(std::function<void(bool flushing)> save, QObject* parent = nullptr);

    void arm() { m_armed = true; }
    void disarm();
    bool isArmed() const { return m_armed; }
    void changed(Group group);
    bool isPending() const;
    void flush();
    void cancel();

    QTimer* timer(Group group) const { return group == Group::Slow ? m_slow : m_fast; }

private:
    void saveDue();

    std::function<void(bool)> m_save;
    QTimer* m_slow;
    QTimer* m_fast;
    bool m_armed = false;
};

}  // namespace velmor::ui
