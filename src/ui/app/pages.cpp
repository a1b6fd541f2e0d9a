#include "ui/app/pages.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "ui/app/settings_access.h"

namespace velmor::ui {

LoadingView::LoadingView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("loadingView"));
    m_timer = startTimer(50);
}

void LoadingView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer) return;
    m_angle = (m_angle + 30) % 360;
    if (isVisible()) update();
}

void LoadingView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int size = 32;
    const QRect box(width() / 2 - size / 2, height() / 2 - size / 2, size, size);
    QPen pen(palette().color(QPalette::Highlight), 3);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(box, -m_angle * 16, 270 * 16);
}

namespace {

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    label->setFont(font);
    return label;
}

}  // namespace

SettingsPage::SettingsPage(SettingsAccess& settings, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsPage"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading(QStringLiteral("Settings"), this));
    layout->addWidget(new QLabel(QStringLiteral("Theme"), this));
    auto* light = new QRadioButton(QStringLiteral("Light"), this);
    light->setObjectName(QStringLiteral("themeLight"));
    auto* dark = new QRadioButton(QStringLiteral("Dark"), this);
    dark->setObjectName(QStringLiteral("themeDark"));
    layout->addWidget(light);
    layout->addWidget(dark);
    layout->addStretch(1);
    const auto show = [light, dark](const std::string& theme) {
        (theme == "dark" ? dark : light)->setChecked(true);
    };
    show(settings.theme());
    connect(&settings, &SettingsAccess::changed, this, [&settings, show] { show(settings.theme()); });
    const auto choose = [&settings](const char* theme) {
        if (settings.theme() != theme) settings.updateGroup("appearance", {{"theme", theme}});
    };
    connect(light, &QRadioButton::toggled, this, [choose](bool on) {
        if (on) choose("light");
    });
    connect(dark, &QRadioButton::toggled, this, [choose](bool on) {
        if (on) choose("dark");
    });
}

}  // namespace velmor::ui
