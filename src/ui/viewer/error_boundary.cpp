/*
 * Wraps one panel in a two-page stacked layout: the panel made by the factory, and an error card
 * built once in the constructor. remount() drops any current panel and calls the factory, catching
 * throws. fail() logs the error, fills the card's title and message, removes the panel and shows
 * the card. guard() runs caller work only while a panel is mounted and turns its throws into
 * fail(). The card's "Try Again" button calls remount() directly.
 */
#include "ui/viewer/error_boundary.h"

#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <exception>

namespace velmor::ui {

ErrorBoundary::ErrorBoundary(QString label, Factory make, QWidget* parent)
    : QWidget(parent),
      m_label(std::move(label)),
      m_make(std::move(make)),
      m_stack(new QStackedLayout(this)),
      m_card(new QWidget(this)) {
    setObjectName(QStringLiteral("errorBoundary"));
    m_stack->setContentsMargins(0, 0, 0, 0);
    auto* outer = new QVBoxLayout(m_card);
    outer->addStretch(1);
    auto* box = new QFrame(m_card);
    box->setObjectName(QStringLiteral("errorCard"));
    box->setFrameShape(QFrame::StyledPanel);
    box->setMaximumWidth(480);
    auto* layout = new QVBoxLayout(box);
    m_title = new QLabel(box);
    m_title->setObjectName(QStringLiteral("errorTitle"));
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_message = new QLabel(box);
    m_message->setObjectName(QStringLiteral("errorMessage"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_retry = new QPushButton(QStringLiteral("Try Again"), box);
    layout->addWidget(m_title);
    layout->addWidget(m_message);
    layout->addWidget(m_retry, 0, Qt::AlignLeft);
    outer->addWidget(box, 0, Qt::AlignHCenter);
    outer->addStretch(2);
    m_stack->addWidget(m_card);
    connect(m_retry, &QPushButton::clicked, this, &ErrorBoundary::remount);
    // The card is in the stack before this first remount, so a throwing or null-returning factory
    // still has a card to show, and the constructor itself does not throw.
    remount();
}

QString ErrorBoundary::errorTitle() const {
    return m_failed ? m_title->text() : QString();
}
QString ErrorBoundary::errorMessage() const {
    return m_failed ? m_message->text() : QString();
}

void ErrorBoundary::fail(const QString& message) {
    qWarning().noquote() << (m_label.isEmpty() ? QStringLiteral("Panel") : m_label)
                         << "failed:" << message;
    m_failed = true;
    m_title->setText(m_label.isEmpty() ? QStringLiteral("Something went wrong")
                                       : m_label + QStringLiteral(" crashed"));
    m_message->setText(message);
    if (m_content) {
        m_stack->removeWidget(m_content);
        // deleteLater rather than delete, so the panel is not destroyed while code running inside
        // it, such as work under guard(), is still on the stack.
        m_content->deleteLater();
        m_content = nullptr;
    }
    m_stack->setCurrentWidget(m_card);
}

bool ErrorBoundary::guard(const std::function<void()>& work) {
    // With no mounted panel there is nothing to hand state to, so the work is skipped and the card
    // is left as it is.
    if (m_failed || !m_content)
        return false;
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        fail(QString::fromUtf8(error.what()));
    } catch (...) {
        fail(QStringLiteral("Unknown error"));
    }
    return false;
}

void ErrorBoundary::remount() {
    if (m_content) {
        m_stack->removeWidget(m_content);
        m_content->deleteLater();
        m_content = nullptr;
    }
    QWidget* built = nullptr;
    try {
        built = m_make(this);
    } catch (const std::exception& error) {
        fail(QString::fromUtf8(error.what()));
        return;
    } catch (...) {
        fail(QStringLiteral("Unknown error"));
        return;
    }
    // A null panel counts as a failure too, so after remount either a panel is mounted or the card
    // is showing.
    if (!built) {
        fail(QStringLiteral("The panel could not be built"));
        return;
    }
    // Cleared only once a panel exists; a retry that fails again goes through fail() and shows the
    // new message.
    m_failed = false;
    m_content = built;
    m_stack->addWidget(built);
    m_stack->setCurrentWidget(built);
    emit remounted(built);
}

}  // namespace velmor::ui
