#pragma once

#include <QIcon>
#include <QPixmap>

// The front end's pictures, kept as Qt resources (drawn by art/draw_art.cpp).
namespace tapvane::qtui::art {

QIcon icon();
QPixmap banner();
QPixmap arrowUp();
QPixmap arrowDown();

}  // namespace tapvane::qtui::art
