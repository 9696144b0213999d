#pragma once

// Registers the dashboard components by type name with their plain and reference fields, so that
// scene files can carry them: Tavik_UIDashboardButton, Tavik_UIDashboardDisplay,
// Tavik_DashboardInputs, Tavik_DashboardObjects and Tavik_DashboardColors. A second call changes
// nothing.
void RegisterDashboardComponents();
