#pragma once

// Registers the occupants' components by their type names and the built-in occupant templates
// (OccupantTemplates) as resources. Once at start-up, before any template is loaded; a second call
// changes nothing.
void RegisterOccupantComponents();
