#include "DashboardControls.h"

// Placeholder until the instruments exist.
void TDashboardControls::CreateInstruments(QWidget*) {}
void TDashboardControls::ApplyReadings(const TelemetryReadings&) {}
