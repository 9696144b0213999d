#pragma once

// Registers the small damage components of car templates (glass panes, door-leaf guards, jointed
// mirrors and the data-only markers) by their names, with the fields templates set. Safe to call
// again.
void RegisterSmallDamageComponents();
