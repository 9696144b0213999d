#pragma once

namespace ob::UI {

// Registers every interface component by its type name (RectTransform, Canvas, Image, Text,
// Button, ...) with the fields that are plain data, so that scene files can create them. Properties
// behind setters (text, sprite, anchors, layout settings) are left to code.
void RegisterComponents();

} // namespace ob::UI
