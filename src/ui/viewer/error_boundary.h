#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace velmor::ui {

// Contains one panel of the page. The panel is built by `make`; when building
// it throws, or the panel reports a failure through fail(), the panel is
// replaced by a card titled "<label> crashed" ("Something went wrong" without
// a label) with the error's message and "Try Again", which builds the panel
// anew. The failure is logged with the label. The rest of the page keeps
// working whatever the panel does.
class ErrorBoundary : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(QWidget* parent)>;

    ErrorBoundary(QString label, Factory make, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    bool hasFailed() const { return m_failed; }
    QString errorTitle() const;
    QString errorMessage() const;
    QPushButton* retryButton() const { return m_retry; }

    // Replaces the panel by the error card.
    void fail(const QString& message);
    // Builds the panel again (the "Try Again" button).
    void remount();
    // Runs `work` against the built panel (handing it new state); a throw
    // replaces the panel by the error card instead of reaching the event
    // loop. False when the panel has failed or `work` threw.
    bool guard(const std::function<void()>& work);

signals:
    void remounted(QWidget* content);

private:
    QString m_label;
    Factory m_make;
    QStackedLayout* m_stack;
    QWidget* m_card;
    QLabel* m_title;
    QLabel* m_message;
    QPushButton* m_retry;
    QWidget* m_content = nullptr;
    bool m_failed = false;
};

}  // namespace velmor::ui
