/*
 * Ties a HUD tint to three sliders. Start pushes hudColor into the sliders once; from then on
 * Update reads them back into hudColor and repaints the images. A missing slider leaves its
 * channel at the value hudColor already holds.
 */
#include "vehicle/dashboard/Tavik_DashboardColors.h"

#include "platform/ui/Image.h"
#include "platform/ui/Slider.h"

void Tavik_DashboardColors::Start() {
    if (images.empty()) {
        SetEnabled(false);
        return;
    }
    if (ob::Slider* r = red.Get()) {
        r->SetValue(hudColor.r);
    }
    if (ob::Slider* g = green.Get()) {
        g->SetValue(hudColor.g);
    }
    if (ob::Slider* b = blue.Get()) {
        b->SetValue(hudColor.b);
    }
}

void Tavik_DashboardColors::Update() {
    if (const ob::Slider* r = red.Get()) {
        hudColor.r = r->GetValue();
    }
    if (const ob::Slider* g = green.Get()) {
        hudColor.g = g->GetValue();
    }
    if (const ob::Slider* b = blue.Get()) {
        hudColor.b = b->GetValue();
    }
    for (const ob::Ref<ob::Image>& image : images) {
        if (!image) {
            continue;
        }
        // Each image keeps its own transparency.
        const ob::Color tint{hudColor.r, hudColor.g, hudColor.b, image->GetColor().a};
        // Comparing first means an image that already has the colour gets no SetColor call.
        if (image->GetColor() != tint) {
            image->SetColor(tint);
        }
    }
}
