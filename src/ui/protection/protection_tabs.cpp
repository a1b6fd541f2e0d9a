/*
 * Lists the six protection viewer tabs as TabDefinitions, each pairing a tab id with a factory
 * lambda that builds that tab's view from the shared TabServices under the given parent widget.
 */
#include "ui/protection/protection_tabs.h"

#include "ui/protection/distance_view.h"
#include "ui/protection/directional_view.h"
#include "ui/protection/differential_view.h"
#include "ui/protection/fault_id_view.h"
#include "ui/protection/fault_location_view.h"
#include "ui/protection/overcurrent_view.h"

namespace velmor::ui {

// Each call builds a fresh list. The lambdas capture nothing, so a definition can be kept and its
// factory called at any later time; each call makes a new view owned by `parent` through Qt's
// parent–child ownership.
std::vector<TabDefinition> protectionTabDefinitions() {
    return {
        {QStringLiteral("fault-id"),
         [](const TabServices& services, QWidget* parent) -> ViewerTab* {
             return new FaultIdView(services, parent);
         }},
        {QStringLiteral("fault-location"),
         [](const TabServices& services, QWidget* parent) -> ViewerTab* {
             return new FaultLocationView(services, parent);
         }},
        {QStringLiteral("distance"),
         [](const TabServices& services, QWidget* parent) -> ViewerTab* {
             return new DistanceView(services, parent);
         }},
        {QStringLiteral("overcurrent"),
         [](const TabServices& services, QWidget* parent) -> ViewerTab* {
             return new OvercurrentView(services, parent);
         }},
        {QStringLiteral("directional"),
         [](const TabServices& services, QWidget* parent) -> ViewerTab* {
             return new DirectionalView(services, parent);
         }},
        {QStringLiteral("differential"),
         [](const TabServices& services, QWidget* parent) -> ViewerTab* {
             return new DifferentialView(services, parent);
         }},
    };
}

}  // namespace velmor::ui
