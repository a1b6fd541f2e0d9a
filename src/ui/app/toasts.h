#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>
#include <optional>

class QTimer;
class QVBoxLayout;

namespace velmor::ui {

enum class ToastVariant { Success, Error, Info };

inline constexpr int DEFAULT_TOAST_DURATION_MS = 5000;

struct Toast {
    int id = 0;  // assigned by ToastService::show
    QString title;
    std::optional<QString> description;
    ToastVariant variant = ToastVariant::Info;
    int durationMs = DEFAULT_TOAST_DURATION_MS;  // 0 or less: stays until dismissed
};

// The notifications currently shown, oldest first. Each toast gets an
// increasing id and disappears by itself after its duration unless that is 0
// or less; dismiss() removes one at once.
class ToastService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    int show(Toast toast);
    int success(const QString& title, const std::optional<QString>& description = std::nullopt);
    int error(const QString& title, const std::optional<QString>& description = std::nullopt);
    int info(const QString& title, const std::optional<QString>& description = std::nullopt);
    void dismiss(int id);

    const QList<Toast>& toasts() const { return m_toasts; }

signals:
    void changed();

private:
    QList<Toast> m_toasts;
    QHash<int, QTimer*> m_timers;
    int m_nextId = 1;
};

// The stack of toast cards in the bottom-right corner of its parent, newest
// at the bottom, at most 24 rem wide. Follows the service.
class ToastStack : public QWidget {
    Q_OBJECT
public:
    ToastStack(ToastService& service, QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void place();

    ToastService& m_service;
    QVBoxLayout* m_layout;
};

}  // namespace velmor::ui
