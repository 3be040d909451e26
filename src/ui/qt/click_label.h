#pragma once

#include <QLabel>
#include <QMouseEvent>
#include <functional>

namespace tapvane::qtui {

// A label that acts on a left click, with the hand cursor of a link.
class ClickLabel : public QLabel {
  public:
    explicit ClickLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {
        setCursor(Qt::PointingHandCursor);
    }

    std::function<void()> onClick;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
            onClick) {
            onClick();
            return;
        }
        QLabel::mouseReleaseEvent(event);
    }
};

}  // namespace tapvane::qtui
