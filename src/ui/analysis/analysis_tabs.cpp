/*
 * Lists the analysis tabs as id and factory pairs. Each factory builds its view with the shared
 * services under the given parent, and that Qt parent then owns the returned widget.
 */
#include "ui/analysis/analysis_tabs.h"

#include "ui/analysis/harmonics_view.h"
#include "ui/analysis/phasor_view.h"
#include "ui/analysis/power_view.h"
#include "ui/analysis/signal_builder_panel.h"

namespace velmor::ui {

// The factories run only when called, so no view exists until a page asks for one.
std::vector<TabDefinition> analysisTabDefinitions() {
    return {
        {QStringLiteral("phasors"),
         [](const TabServices& services, QWidget* parent) -> ViewerTab* {
             return new PhasorView(services, parent);
         }},
        {QStringLiteral("harmonics"),
         [](const TabServices& services, QWidget* parent) -> ViewerTab* {
             return new HarmonicsView(services, parent);
         }},
        {QStringLiteral("power"),
         [](const TabServices& services, QWidget* parent) -> ViewerTab* {
             return new PowerAnalysisPanel(services, parent);
         }},
        {QStringLiteral("compute"),
         [](const TabServices& services, QWidget* parent) -> ViewerTab* {
             return new SignalBuilderPanel(services, parent);
         }},
    };
}

}  // namespace velmor::ui
