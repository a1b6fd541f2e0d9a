/*
 * Builds the Two-ended Fault Location rows in a form. They are a local-end combo, two CT polarity
 * checkboxes, twelve channel combos and a reset button. Every handler copies the settings captured
 * when the rows were built, changes one field and hands the copy to `edit`. The rows never refresh
 * themselves, so each change starts from those build-time settings, not from earlier edits made
 * through the same rows.
 */
#include "ui/protection/two_ended_settings_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include "core/analysis/channel_detection.h"
#include "core/protection/two_ended_location.h"

namespace velmor::ui {

namespace pr = velmor::protection;

void addTwoEndedSettingsRows(QFormLayout* form, QWidget* parent,
                             const pr::TwoEndedSettings& settings,
                             const comtrade::Recording* recording,
                             std::function<void(const pr::TwoEndedSettings&)> edit) {
    auto* local = new QComboBox(parent);
    local->setObjectName(QStringLiteral("twoEndedLocalEnd"));
    local->setAccessibleName(QStringLiteral("Local end"));
    local->addItem(QStringLiteral("Merge source A"));
    local->addItem(QStringLiteral("Merge source B"));
    local->setCurrentIndex(settings.swapEnds ? 1 : 0);
    form->addRow(QStringLiteral("Local end"), local);
    // Index 1 makes merge source B the local end. Changing the end clears any channel override,
    // because a mapping names the ends it was made for.
    QObject::connect(local, &QComboBox::currentIndexChanged, parent, [settings, edit](int index) {
        auto next = settings;
        next.swapEnds = index == 1;
        next.channels.reset();  // a mapping names the ends it was made for
        edit(next);
    });

    // One builder serves both polarity boxes: `member` points at the bool field of
    // TwoEndedSettings the box sets. Capturing by reference is only valid while this function
    // runs, which is the only place it is called.
    const auto polarity = [&](const QString& label, const char* name, bool value,
                              bool pr::TwoEndedSettings::*member) {
        auto* box = new QCheckBox(label, parent);
        box->setObjectName(QString::fromLatin1(name));
        box->setAccessibleName(label);
        box->setChecked(value);
        form->addRow(box);
        QObject::connect(box, &QCheckBox::toggled, parent, [settings, edit, member](bool on) {
            auto next = settings;
            next.*member = on;
            edit(next);
        });
    };
    polarity(QStringLiteral("Local CT points into the line"), "twoEndedLocalCt",
             settings.localCurrentIntoLine, &pr::TwoEndedSettings::localCurrentIntoLine);
    polarity(QStringLiteral("Remote CT points into the line"), "twoEndedRemoteCt",
             settings.remoteCurrentIntoLine, &pr::TwoEndedSettings::remoteCurrentIntoLine);

    // The mapping shown: the override, else what the merge prefixes give.
    const auto detected =
        recording ? pr::detectTwoEndedChannels(*recording, settings.swapEnds) : std::nullopt;
    // An explicit override wins over detection. With no recording, both are empty, the channel
    // list is empty and every combo shows only the dash.
    const auto shown = settings.channels ? settings.channels : detected;
    const auto& channels =
        recording ? recording->analogChannels : std::vector<comtrade::AnalogChannel>{};
    static const char* const phases[] = {"A", "B", "C"};
    // The loop order fixes the row order: local before remote, voltages before currents, then
    // phases A, B, C. Object names drop the spaces, so "Remote IB" becomes "twoEndedRemoteIB".
    for (bool remote : {false, true}) {
        for (bool voltage : {true, false}) {
            for (int p = 0; p < 3; ++p) {
                const QString label =
                    (remote ? QStringLiteral("Remote ") : QStringLiteral("Local ")) +
                    (voltage ? QStringLiteral("V") : QStringLiteral("I")) +
                    QString::fromLatin1(phases[p]);
                auto* c = new QComboBox(parent);
                c->setObjectName(QStringLiteral("twoEnded") +
                                 QString(label).remove(QLatin1Char(' ')));
                c->setAccessibleName(label);
                // The dash entry carries data -1 for no channel. The others carry the zero-based
                // channel index but show it one-based, e.g. index 2 is listed as "3: name".
                c->addItem(QStringLiteral("—"), -1);
                for (size_t i = 0; i < channels.size(); ++i) {
                    const bool fits = voltage ? analysis::isVoltageChannel(channels[i])
                                              : analysis::isCurrentChannel(channels[i]);
                    if (fits)
                        c->addItem(QString::number(i + 1) + QStringLiteral(": ") +
                                       QString::fromStdString(channels[i].name),
                                   int(i));
                }
                int current = -1;
                if (shown) {
                    const auto& end = remote ? shown->remote : shown->local;
                    current = (voltage ? end.v : end.i)[p];
                }
                c->setCurrentIndex(std::max(0, c->findData(current)));
                form->addRow(label, c);
                // The handler starts from the mapping shown at build time. Picking one channel
                // therefore turns a detected mapping into an explicit override, keeping the other
                // eleven entries as detected. With nothing shown, it starts from
                // TwoEndedChannels{}.
                QObject::connect(c, &QComboBox::currentIndexChanged, parent,
                                 [settings, edit, shown, c, remote, voltage, p](int) {
                                     auto next = settings;
                                     pr::TwoEndedChannels mapping =
                                         shown.value_or(pr::TwoEndedChannels{});
                                     auto& end = remote ? mapping.remote : mapping.local;
                                     (voltage ? end.v : end.i)[p] = c->currentData().toInt();
                                     next.channels = mapping;
                                     edit(next);
                                 });
            }
        }
    }
    // Enabled only while an override exists. Clearing the override returns the rows to the mapping
    // detected from the merge prefixes.
    auto* reset = new QPushButton(QStringLiteral("Reset Two-ended Channels to Auto"), parent);
    reset->setObjectName(QStringLiteral("twoEndedResetChannels"));
    reset->setEnabled(settings.channels.has_value());
    form->addRow(reset);
    QObject::connect(reset, &QPushButton::clicked, parent, [settings, edit] {
        auto next = settings;
        next.channels.reset();
        edit(next);
    });
}

}  // namespace velmor::ui
